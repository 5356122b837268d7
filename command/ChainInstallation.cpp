// The presence check and the per-entry installation of a certificate list.
#include "command/ChainInstallation.hpp"

#include "sign/DigitalCertificate.hpp"
#include "sign/RootRepository.hpp"
#include "sign/SignExceptions.hpp"
#include "tools/JsonHelpers.hpp"
#include "tools/ProtocolKeys.hpp"

#include <exception>
#include <optional>
#include <string>

namespace Quolen::Command {

namespace {

using quolen::sign::CertificateChain;
using quolen::sign::DigitalCertificate;

std::optional<DigitalCertificate> findStored(const DigitalCertificate& certificate, quolen::sign::RootRepository& store)
{
    try {
        return store.findByFingerprint(certificate.getFingerprint());
    } catch (const quolen::sign::DigitalCertiNotFoundException&) {
        return std::nullopt;
    }
}

} // namespace

Presence checkCertificatePresence(const DigitalCertificate& certificate, quolen::sign::RootRepository& store)
{
    const std::optional<DigitalCertificate> stored = findStored(certificate, store);
    if (!stored) {
        return Presence::absent;
    }
    switch (store.getChain(*stored).status) {
    case CertificateChain::COMPLETE:
    case CertificateChain::OUT_OF_VALIDITY:
        return Presence::installed;
    case CertificateChain::INCOMPLETE:
        return Presence::incomplete;
    default:
        return Presence::faulty;
    }
}

void installCertificates(Json::Value& certificateList, quolen::sign::RootRepository& store, Json::Value& result)
{
    // By index: a list given as an object fails here with the JSON library's text.
    for (Json::ArrayIndex i = 0; i < certificateList.size(); ++i) {
        const Json::Value& entry = certificateList[i];
        const std::string text = Tools::getJsonString(Tools::Key::base64, entry);
        if (text.empty()) {
            continue;
        }
        const std::string id = Tools::getJsonString(Tools::Key::Id, entry);
        const DigitalCertificate certificate(text);
        const Presence presence = checkCertificatePresence(certificate, store);

        Json::Value& outcome = result[Tools::Key::Certificates][i];
        outcome[Tools::Key::Id] = id;
        outcome[Tools::Key::SuccessfullyInstalled] = "Not Installed";
        if (presence == Presence::installed) {
            outcome[Tools::Key::SuccessfullyInstalled] = "Already Installed";
            continue;
        }
        // Absent, incomplete and faulty certificates are (re)installed. Only the store's own
        // word that it holds the certificate counts as installed; a refusal or failure leaves
        // the entry "Not Installed" and the next entries still get their turn.
        try {
            if (store.addCertificate(certificate)) {
                outcome[Tools::Key::SuccessfullyInstalled] = "Successfully Installed";
            }
        } catch (const std::exception&) {
        }
    }
}

} // namespace Quolen::Command
