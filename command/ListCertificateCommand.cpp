// The ListCertificate transaction: repository choice, certificate descriptions and the filter.
#include "command/ListCertificateCommand.hpp"

#include "app/Logger.hpp"
#include "command/RequestParameters.hpp"
#include "platform/TimeZone.hpp"
#include "sign/Base64.hpp"
#include "sign/DateTimePeriod.hpp"
#include "sign/DigitalCertificate.hpp"
#include "sign/RepositoryFactory.hpp"
#include "sign/RootRepository.hpp"
#include "sign/SignExceptions.hpp"
#include "sign/WideConverter.hpp"
#include "tools/JsonHelpers.hpp"
#include "tools/ProtocolKeys.hpp"
#include "tools/TextCase.hpp"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <stdexcept>

namespace Quolen::Command {

namespace {

const std::string prefix = "ListCertificate";
const std::string className = "ListCertificateCommand";
// Shared by validFrom and validUntil, so both ends of the validity are written alike.
const std::string validityFormat = "%Y-%m-%d %H:%M:%S%F%Q";
const std::string notFoundText = "Não existem certificados no respositório";

// The serial number as pages show it: hexadecimal digits without blanks and leading zeros, upper
// case ("00 1a 2b" gives "1A2B", "00" gives "0").
std::string displaySerial(std::string serial)
{
    if (!serial.empty()) {
        // The empty check keeps size() - 1 from wrapping, and min keeps one character when all are
        // zeros: in "00" find_first_not_of gives npos, min gives 1 and "0" remains, while "00 1a
        // 2b" is cut at 2 before its blanks go.
        const std::size_t firstDigit = std::min(serial.find_first_not_of('0'), serial.size() - 1);
        serial.erase(0, firstDigit);
    }
    serial.erase(std::remove(serial.begin(), serial.end(), ' '), serial.end());
    return Tools::toUpperAscii(serial);
}

const char* holderType(int holderKind)
{
    switch (holderKind) {
    // Every kind besides person and company reads "UNDEFINED".
    case quolen::sign::DigitalCertificateDetail::HOLDER_PERSON: return "PF";
    case quolen::sign::DigitalCertificateDetail::HOLDER_COMPANY: return "PJ";
    default: return "UNDEFINED";
    }
}

} // namespace

ListCertificateCommand::ListCertificateCommand()
{
    App::logInfo("ListCertificateCommand created - {0}", className);
}

ListCertificateCommand::~ListCertificateCommand() = default;

bool ListCertificateCommand::validateTransaction(const std::string& request)
{
    return runLoggedPhase(Phase::validate, prefix, [&] {
        m_request = Tools::parseRequest(request);
        m_repositoryType = Tools::getJsonString(Tools::Key::RepositoryType, m_request);
        m_filter = Tools::getJsonString(Tools::Key::Filter, m_request);
        // Comparing and storing the upper-case form lets "capi" pass and gives configure and
        // createRepository one spelling to test.
        const std::string type = Tools::toUpperAscii(m_repositoryType);
        if (type != Tools::Key::SOFTWARE && type != Tools::Key::PKCS11 && type != Tools::Key::CAPI) {
            refuseRequest("Repository type argument is invalid", "validateTransaction", __LINE__,
                          "Repository type argument is invalid");
        }
        m_repositoryType = type;
    });
}

bool ListCertificateCommand::configureTransaction(const std::string&)
{
    return runLoggedPhase<quolen::sign::InitException>(Phase::configure, prefix, [&] {
        const std::string module = trimmedMember(m_request, Tools::Key::DyLibProvider);
        const std::string account = trimmedMember(m_request, Tools::Key::CertificatesAccount);
        App::logInfo("strDyLibRepository: {2} - Function - {1} - line: {0}", __LINE__, "configureTransaction",
                     module);
        App::logInfo("strCertificatesAccount: {2} - Function - {1} - line: {0}", __LINE__,
                     "configureTransaction", account);
        // The account is compared only in normalized form, and only whether it equals
        // machineAccount reaches the repository.
        const std::string normalized = normalizedAccount(account);
        if (normalized != machineAccount && normalized != userAccount) {
            refuseRequest("Certificates Account argument is invalid", "configureTransaction", __LINE__,
                          "Certificates Account argument is invalid");
        }
        // Only PKCS11 needs a module; SOFTWARE and CAPI go on with an empty one.
        if (m_repositoryType == Tools::Key::PKCS11 && module.empty()) {
            refuseRequest("DyLib Repository type argument is invalid", "configureTransaction", __LINE__,
                          "DyLib Repository argument is invalid");
        }
        // Releasing the old repository first means a repeated configure never holds two
        // repositories at once.
        m_repository.reset();
        m_repository.reset(quolen::sign::createRepository(m_repositoryType, module, normalized == machineAccount));
        // A null from createRepository is refused here, before execute would dereference it.
        if (!m_repository) {
            refuseRequest("Repository not created", "configureTransaction", __LINE__, "Repository not created");
        }
    });
}

bool ListCertificateCommand::executeTransaction(const std::string&)
{
    return runLoggedPhase(Phase::execute, prefix, [&] {
        writeAnswerHeader(m_result, "ListCertificate");
        // Each certificate the repository yields for FILTER_OWN goes to describeInto, which
        // appends its description to "detail" or leaves it out.
        m_repository->forEachCertificate(
            quolen::sign::FILTER_OWN,
            [this](const quolen::sign::DigitalCertificate& certificate) { describeInto(certificate); });
        // "detail" exists only once describeInto has appended to it, so its absence covers an
        // empty repository, certificates that could not be described and a filter that matched
        // none.
        if (!m_result.isMember("detail")) {
            m_result["NotFound"] = notFoundText;
            App::logInfo("Resultlist is empty -> " + notFoundText + " - Function - {1} - line: {0}", __LINE__,
                         "executeTransaction");
        }
    });
}

std::string ListCertificateCommand::commitTransaction(const std::string&)
{
    return loggedCommitAnswer(prefix, m_result);
}

bool ListCertificateCommand::rollbackTransaction(const std::string&)
{
    return plainRollback(PhaseLog::on);
}

void ListCertificateCommand::describeInto(const quolen::sign::DigitalCertificate& certificate)
{
    Json::Value item;
    try {
        item = describe(certificate);
    } catch (const std::exception& error) {
        // One certificate that cannot be shown (a subject without common name) must not hide the
        // user's other certificates.
        App::logInfo("Certificate left out: {2} - {3} - Function - {1} - line: {0}", __LINE__, "executeTransaction",
                     certificate.getFingerprint(), error.what());
        return;
    }
    // The filter tests the description's "issuedTo" as a substring after upper-casing both:
    // "silva" keeps "Maria Silva"; an empty filter keeps every described certificate.
    if (!m_filter.empty()
        && Tools::toUpperAscii(item["issuedTo"].asString()).find(Tools::toUpperAscii(m_filter)) == std::string::npos) {
        return;
    }
    m_result["detail"].append(item);
}

Json::Value ListCertificateCommand::describe(const quolen::sign::DigitalCertificate& certificate)
{
    using quolen::sign::DigitalCertificateDetail;
    const std::unique_ptr<DigitalCertificateDetail> detail = certificate.getDetail();

    Json::Value item(Json::objectValue);
    item["issuedTo"] = certificate.getCommonName();
    item["issuedBy"] = detail->issuer;
    item["issuedByFull"] = detail->issuerFull;
    item["fingerprint"] = detail->fingerprint; // getFingerprint's text: one SHA-1 per certificate
    item["validFrom"] = detail->validity.formatBegin(validityFormat);
    // Only the end is moved to local time; validFrom is written as the detail gives it.
    item["validUntil"] = localValidityEnd(detail->validity.end());
    item["serialNumber"] = displaySerial(detail->serialNumber);
    for (const std::string& usage : detail->keyUsages) {
        // Appending to a missing member creates an array, so with no usages "Keyusage" is absent
        // from the item rather than an empty list; the same holds for the policies.
        item["Keyusage"].append(usage);
    }
    for (const std::wstring& policy : detail->policyNames) {
        // Policy names are wide strings, turned into bytes by the shared converter before they go
        // into JSON.
        item["ICPBrasilCertificatePolicy"].append(quolen::sign::wideConverter.to_bytes(policy));
    }
    item["Email"] = detail->email;
    item["Version"] = detail->version;
    // Any holder kind besides HOLDER_NONE counts as ICP.
    item["IsICP"] = detail->holderKind != DigitalCertificateDetail::HOLDER_NONE;
    item["TypeRepository"] = certificate.getCertificateType();
    item["Type"] = holderType(detail->holderKind);
    // The holder's personal data stay out of the description: pages get only the kind.
    for (const char* key : {"DataNascimento", "CPF", "PIS", "RG", "OrgaoExpedidor", "UF"}) {
        item[key] = "";
    }
    // The numeric holder kind, which also fills "OIDDiretiva" below.
    item["TipoCertificado"] = detail->holderKind;
    item["OIDDiretiva"] = detail->holderKind;
    item["Base64Certificado"] = quolen::sign::toBase64(certificate.getEncoded());
    return item;
}

std::string ListCertificateCommand::localValidityEnd(const boost::posix_time::ptime& utcEnd)
{
    namespace pt = boost::posix_time;
    pt::ptime end = utcEnd;
    // Special values such as not-a-date-time are formatted unshifted, since they cannot be moved.
    if (!end.is_special()) {
        // UTC minus local time of the request's moment.
        const pt::time_duration bias = pt::minutes(Platform::currentTimeZoneBias().biasInForceMinutes());
        // The shift must not carry the end out of the years a time can hold (a notAfter of
        // 9999-12-31 east of UTC): the certificate would be lost from the list. The end stops at
        // the first or last second that can be written.
        const pt::ptime first(boost::gregorian::date(1400, 1, 1));
        const pt::ptime last(boost::gregorian::date(9999, 12, 31), pt::hours(23) + pt::minutes(59) + pt::seconds(59));
        // A negative bias moves the end later by -bias; with a bias of -60 minutes and an end at
        // 23:30:00 on the last day, last - end is 29:59, under 60 minutes, so the end becomes
        // last.
        if (bias.is_negative() && last - end <= -bias) {
            end = last;
        } else if (!bias.is_negative() && end - first <= bias) {
            end = first;
        } else {
            // With local time three hours behind UTC the bias is +180 minutes, and an end at 02:00
            // UTC is written 23:00 the day before.
            end -= bias;
        }
    }
    return quolen::sign::formatTime(end, validityFormat);
}

} // namespace Quolen::Command
