// Installing a page's list of certificates into a certificate store, entry by entry.
#pragma once

#include <json/value.h>

namespace quolen::sign {
class DigitalCertificate;
class RootRepository;
} // namespace quolen::sign

namespace Quolen::Command {

/// What the store already knows of a certificate.
enum class Presence {
    absent,     ///< in none of its stores
    installed,  ///< stored with a valid chain, or one whose only fault is a validity period
    incomplete, ///< stored, but an issuer of its chain is missing
    faulty,     ///< stored, with any other chain fault (an untrusted root, a bad signature...)
};

/// @throws SearchCertificateException (or the store's own exception) when the store cannot be
///         searched; a certificate that is not found is absent, not an error.
Presence checkCertificatePresence(const quolen::sign::DigitalCertificate& certificate,
                                  quolen::sign::RootRepository& store);

/**
 * Installs the entries of certificateList ({"Id", "base64"} objects) in list order, each
 * presence check seeing the certificates added before it, and writes the outcome of each handled
 * entry at its own index of result["Certificates"]: {"Id", "SuccessfullyInstalled"} with
 * "Already Installed" (present, not added again), "Successfully Installed" (the store says it
 * holds it now) or "Not Installed" (the store refused or failed). An entry without "base64" text
 * is skipped and leaves its index null; when every entry is skipped, result has no "Certificates".
 * What was added stays added when a later entry ends the installation.
 * @throws std::invalid_argument or SignBaseException for a "base64" text that is no certificate;
 *         Json::LogicError for a list that is no array or an entry that is no object; the
 *         exceptions of checkCertificatePresence.
 */
void installCertificates(Json::Value& certificateList, quolen::sign::RootRepository& store, Json::Value& result);

} // namespace Quolen::Command
