// The certificate list of a request, installed entry by entry into the user's store.
#include "command/InstallChainCertificateCommand.hpp"

#include "app/Logger.hpp"
#include "command/ChainInstallation.hpp"
#include "sign/OSRepository.hpp"
#include "tools/JsonHelpers.hpp"
#include "tools/ProtocolKeys.hpp"

#include <stdexcept>

namespace Quolen::Command {

namespace {

const std::string prefix = "InstallChainCertificateCommand";
const std::string commitPrefix = "InstallChainCertificate"; // the commit's texts name the transaction

// The type test comes first because the JSON library's empty() is false for strings and numbers,
// so "Certificates": "abc" would otherwise pass; null, an empty array and an empty object all
// fail.
bool hasElements(const Json::Value& list)
{
    return (list.isArray() || list.isObject()) && !list.empty();
}

} // namespace

InstallChainCertificateCommand::InstallChainCertificateCommand() = default;
InstallChainCertificateCommand::~InstallChainCertificateCommand() = default;

bool InstallChainCertificateCommand::validateTransaction(const std::string& request)
{
    // The parsed request and its list are kept in members, so executeTransaction installs only
    // what this phase checked and needs this phase to have run first.
    return runPhase(Phase::validate, prefix, [&] {
        m_request = Tools::parseRequest(request);
        m_certificateList = Tools::getJsonValue(Tools::Key::Certificates, m_request);
        if (!hasElements(m_certificateList)) {
            // {0} takes __LINE__ and {1} the phase name, by argument order after the format text.
            App::logInfo("Throw - List of certificate must contain one or more values - Function - {1} - line: {0}",
                         __LINE__, phaseName(Phase::validate));
            throw std::invalid_argument("Lista de certificados deve conter um ou mais valores");
        }
    });
}

bool InstallChainCertificateCommand::configureTransaction(const std::string&)
{
    // Nothing to prepare; here and in validate the phase log is left at runPhase's default, while
    // execute and commit pass PhaseLog::off.
    return runPhase(Phase::configure, prefix, [] {});
}

bool InstallChainCertificateCommand::executeTransaction(const std::string&)
{
    return runPhase(
        Phase::execute, prefix,
        [&] {
            // The header goes into m_result before installCertificates adds the per-entry results
            // to the same value, which commitTransaction later returns.
            writeAnswerHeader(m_result, "InstallChainCertificate");
            // The current user's stores; the request's "CertificatesAccount" does not choose them.
            quolen::sign::OSRepository store(false);
            installCertificates(m_certificateList, store, m_result);
        },
        PhaseLog::off);
}

std::string InstallChainCertificateCommand::commitTransaction(const std::string&)
{
    return commitAnswer(commitPrefix, m_result, PhaseLog::off);
}

bool InstallChainCertificateCommand::rollbackTransaction(const std::string&)
{
    return plainRollback();
}

} // namespace Quolen::Command
