// Quolen::Command::ListCertificateCommand: answers "ListCertificate" with a description of every
// own certificate of a repository (certificate stores, a PKCS#11 token or software keys).
#pragma once

#include "command/WebExtensionCommand.hpp"

#include <boost/date_time/posix_time/ptime.hpp>
#include <json/value.h>

#include <memory>
#include <string>

namespace quolen::sign {
class DigitalCertificate;
class RootRepository;
} // namespace quolen::sign

namespace Quolen::Command {

/// Request: "RepositoryType" ("SOFTWARE", "PKCS11" or "CAPI", any letter case), "DyLibProvider"
/// (required for "PKCS11"), "CertificatesAccount" ("USER" or "COMPUTER", any letter case, blanks
/// around allowed; empty is "USER") and "Filter" (keep only holders whose name contains it,
/// ignoring letter case). Answer: the header with the name "ListCertificate" and "detail", one
/// description per certificate in enumeration order, or "NotFound" when none is listed.
/// A certificate that cannot be described is left out (and logged); the others are listed.
/// Failures carry the prefix "ListCertificate". No PIN is asked.
class ListCertificateCommand : public WebExtensionCommand {
public:
    ListCertificateCommand();
    ~ListCertificateCommand() override;

    bool validateTransaction(const std::string& request) override;
    bool configureTransaction(const std::string& request) override;
    bool executeTransaction(const std::string& request) override;
    std::string commitTransaction(const std::string& request) override;
    bool rollbackTransaction(const std::string& request) override;

    /// The JSON description of one certificate, "validUntil" moved to the local time zone.
    /// @throws std::exception when the certificate cannot be described (no common name).
    static Json::Value describe(const quolen::sign::DigitalCertificate& certificate);

    /// @return the end of a validity, given in UTC, moved to the local time zone by the offset in
    ///         force now and written "%Y-%m-%d %H:%M:%S%F%Q"; held at the first or last second a
    ///         time can hold when the shift would pass it. Not-a-date-time gives "not-a-date-time".
    static std::string localValidityEnd(const boost::posix_time::ptime& utcEnd);

private:
    void describeInto(const quolen::sign::DigitalCertificate& certificate);

    std::unique_ptr<quolen::sign::RootRepository> m_repository;
    Json::Value m_request;
    Json::Value m_result{Json::objectValue};
    std::string m_repositoryType;
    std::string m_filter;
};

} // namespace Quolen::Command
