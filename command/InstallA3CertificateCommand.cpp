// InstallA3Certificate: the token PIN, then the issued certificate stored beside its key.
#include "command/InstallA3CertificateCommand.hpp"

#include "app/Logger.hpp"
#include "command/EnrolmentRequest.hpp"
#include "command/PhaseLog.hpp"
#include "command/PinEntry.hpp"
#include "sign/DigitalCertificate.hpp"
#include "sign/PKCS11Repository.hpp"
#include "sign/RepositoryFactory.hpp"
#include "sign/SignExceptions.hpp"
#include "sign/WideConverter.hpp"
#include "tools/CommandException.hpp"
#include "tools/JsonHelpers.hpp"
#include "tools/ProtocolKeys.hpp"
#include "tools/TextCase.hpp"

#include <stdexcept>

namespace Quolen::Command {

namespace {

// Used as the command's name in every phase log and in the CommandException texts built in
// executeTransaction.
const std::string prefix = "InstallA3CertificateCommand";

// One vendor's module keeps serving the next attempt after a refused PIN; every other token
// is asked again on a new session.
const std::string keepSessionModule = "OcsCryptoki.dll";

} // namespace

InstallA3CertificateCommand::InstallA3CertificateCommand() = default;

InstallA3CertificateCommand::~InstallA3CertificateCommand()
{
    quolen::sign::wipeSecret(m_keyPassword);
}

bool InstallA3CertificateCommand::validateTransaction(const std::string& request)
{
    return runLoggedPhase(Phase::validate, prefix, [&] {
        const char* phase = "validateTransaction";
        m_request = Tools::parseRequest(request);
        // A KeyLength that does not begin with a number fails validation here. The parsed value is
        // only stored.
        m_keyLength = parseLeadingNumber(Tools::getJsonString(Tools::Key::KeyLength, m_request));
        m_repositoryType = Tools::getJsonString(Tools::Key::RepositoryType, m_request);
        m_modulePath = Tools::getJsonString(Tools::Key::DyLibProvider, m_request);
        m_alias = Tools::getJsonString(Tools::Key::Alias, m_request);
        m_certificatePem = Tools::getJsonString(Tools::Key::CertificatePem, m_request);
        // The order sets which refusal a bad request gets: certificate, then an empty type, then a
        // type other than "PKCS11", then a missing module path.
        if (m_certificatePem.empty()) {
            refuseRequest("Certificate PEN argument is invalid", phase, __LINE__,
                          "Certificate PEN argument is invalid");
        }
        if (m_repositoryType.empty()) {
            refuseRequest("Repository type argument is invalid", phase, __LINE__,
                          "Repository type argument is invalid");
        }
        if (m_repositoryType != Tools::Key::PKCS11) {
            refuseRequest("Transaction Install Certificate in Hardware - Available only for PKCS11 repositories",
                          phase, __LINE__,
                          "Trasacao Install Certificate in Hardware - Disponível apenas para repositórios PKCS11");
        }
        if (m_modulePath.empty()) {
            refuseRequest("DyLibProvider argument is invalid", phase, __LINE__,
                          "Install certificate Hardware - Parametro(DyLibProvider) é obrigatario");
        }
        // The module is loaded by the path as given: file names are case-sensitive here.
        m_alias = aliasOrDefault(m_alias, "Transaction create certtificate", phase);
        // Cleaned and parsed in validate, so executeTransaction only reuses the built certificate.
        m_certificatePem = cleanCertificateText(m_certificatePem, false);
        m_certificate = std::make_shared<quolen::sign::DigitalCertificate>(m_certificatePem);
    });
}

bool InstallA3CertificateCommand::configureTransaction(const std::string&)
{
    return runLoggedPhase<quolen::sign::InitException>(Phase::configure, prefix, [&] {
        const char* phase = "configureTransaction";
        // The module path from DyLibProvider is passed through, so the repository opens the token
        // of that module.
        m_repository.reset(quolen::sign::createRepository(m_repositoryType, m_modulePath, false));
        App::logInfo("Creating repository class - Function - {1} - line: {0}", __LINE__, phase);
        if (!m_repository) {
            refuseRequest("Repository not created", phase, __LINE__, "Repository not created");
        }
        // askPin calls checkPin with each entered text until checkPin returns true or the user
        // gives up.
        m_keyPassword = askPin("Entre com o Senha:", [this](std::string text) { return checkPin(text); }, phase);
    });
}

std::pair<bool, std::string> InstallA3CertificateCommand::checkPin(const std::string& text)
{
    // The answer starts as a generic failure, and only tryTokenLogin can turn it into a success.
    // The locked-PIN branch keeps the generic text.
    std::pair<bool, std::string> answer{false, "Erro Genérico"};
    try {
        if (const auto notice = noticeAnswer(text, false)) {
            return *notice;
        }
        quolen::sign::wipeSecret(m_keyPassword);
        m_keyPassword = text;
        // A true result from getTokenInfo is handled as a locked user PIN: no login is tried with
        // the text.
        if (tokenOf(m_repository).getTokenInfo()) {
            App::logInfo("Throw - user PIN has been locked. User login to the token is not possible. "
                         "(CKF_USER_PIN_LOCKED) - Function - {1} - line: {0}",
                         __LINE__, kValidatorName);
            App::logInfo("Exception - Unexpected PIN function error - {2} - Function - {1} - line: {0}", __LINE__,
                         kValidatorName,
                         "User PIN has been locked. User login to the token is not possible. (CKF_USER_PIN_LOCKED)");
        } else if (text.empty()) {
            answer.second = "Senha não informada para transação com PKCS11. Execute novamente a trabsação e informe "
                            "o Pin.";
            App::logInfo("Password not entered for PKCS11 transaction. Perform the job again and report Pin. - "
                         "Function - {1} - line: {0}",
                         __LINE__, kValidatorName);
        } else {
            answer = tryTokenLogin(*m_repository, text);
        }
        // A success returns at once and skips the session reopen below.
        if (answer.first) {
            return answer;
        }
        App::logInfo("Falhou o login e o repositorio deve ser reinicializado senao login falha sempre - Function - "
                     "{1} - line: {0}",
                     __LINE__, kValidatorName);
    } catch (...) {
        logUnexpectedPinFailure(__LINE__);
        answer = {false, "Erro Genérico"};
    }
    // A separate try, so a failure while matching the module name still lets the reopen run.
    try {
        // A case-insensitive substring match on the path. For example, ".../ocscryptoki.DLL"
        // uppercases to contain "OCSCRYPTOKI.DLL", so the session is kept and the failure is
        // answered as it is.
        if (Tools::toUpperAscii(m_modulePath).find(Tools::toUpperAscii(keepSessionModule)) != std::string::npos) {
            App::logInfo("Midia Oberthur - {2} sendo utilizada - Function - {1} - line: {0}", __LINE__, kValidatorName,
                         m_modulePath);
            return answer;
        }
        App::logInfo("Midia Safenet ou Safesign - {2} sendo utilizada - Function - {1} - line: {0}", __LINE__,
                     kValidatorName, m_modulePath);
    } catch (...) {
    }
    // Every other failed attempt (locked, empty, refused or thrown) reopens the token, so the next
    // attempt starts on a new session.
    reopenToken(m_repository, m_modulePath);
    return answer;
}

bool InstallA3CertificateCommand::executeTransaction(const std::string&)
{
    const char* phase = "executeTransaction";
    App::logInfo("Init - {0}", phase);
    try {
        notifyExecuteBegin(std::string());
        writeAnswerHeader(m_result, "InstallA3Certificate");
        addCertificateToToken();
        App::logInfo("Certificate added in Token - Function - {1} - line: {0}", __LINE__, phase);
        m_result["Status"] = "true";
        notifyExecuteEnd(std::string());
        App::logInfo("End - {0}", phase);
    } catch (...) {
        logCaughtFailure(prefix, phase, __LINE__);
        // The token's own failures name their kind before the phase.
        try {
            // Rethrown inside a nested try so that one catch-all does the logging while the
            // handlers below dispatch on the exception's type.
            throw;
        } catch (const quolen::sign::MemoryHardwareFullException& error) {
            throw Exceptions::CommandException(prefix + " - MemoryHardwareFullException - executeTransaction - "
                                               "exception - " + error.what());
        } catch (const quolen::sign::CertificateAddException& error) {
            throw Exceptions::CommandException(prefix + " - CertificateAddException - executeTransaction - "
                                               "exception - " + error.what());
        } catch (...) {
            // Any other failure, including the missing-key refusal, gets the generic failure text
            // for this phase.
            throwPhaseFailure(prefix, phase);
        }
    }
    // Only a completed installation gives the token back; a failed one leaves it as it is.
    App::logInfo("make_finally executing - Function - {1} - line: {0}", __LINE__, kValidatorName);
    // A logout failure is only logged, so a completed installation still answers true.
    try {
        m_repository->logout();
    } catch (const std::exception& error) {
        App::logInfo("Exception - {2} - Function - {1} - line: {0}", __LINE__, kValidatorName, error.what());
    }
    return true;
}

void InstallA3CertificateCommand::addCertificateToToken()
{
    quolen::sign::PKCS11Repository& token = tokenOf(m_repository);
    // Only end-entity certificates need their key present; other certificates are stored without
    // this check.
    if (m_certificate->isEndEntity()) {
        // A certificate stored without its key would be written with an empty CKA_ID and could
        // never sign: the key pair must be on this token already.
        try {
            // The returned key is discarded: the only question is whether the lookup throws.
            token.getPrivateKeyUnchecked(*m_certificate);
        } catch (const quolen::sign::SignException&) {
            throw std::invalid_argument("The token holds no private key for this certificate");
        }
    }
    // Reached only when the certificate is not end-entity or its private key was found.
    token.addCertificate(*m_certificate);
}

std::string InstallA3CertificateCommand::commitTransaction(const std::string&)
{
    // The answer is built from m_result, which has "Status" only after addCertificateToToken
    // succeeded.
    return loggedCommitAnswer(prefix, m_result);
}

bool InstallA3CertificateCommand::rollbackTransaction(const std::string&)
{
    return plainRollback(PhaseLog::on);
}

} // namespace Quolen::Command
