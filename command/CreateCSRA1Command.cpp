// CreateA1CSR: a new password, then a software key pair, its request and its key file.
#include "command/CreateCSRA1Command.hpp"

#include "app/Logger.hpp"
#include "app/QuolenServiceApplication.hpp"
#include "command/PinEntry.hpp"
#include "command/SoftwareKeyLocation.hpp"
#include "sign/CertificateRequest.hpp"
#include "sign/FileRepository.hpp"
#include "sign/RepositoryFactory.hpp"
#include "sign/SignExceptions.hpp"
#include "sign/SoftwareKeyFiles.hpp"
#include "sign/WideConverter.hpp"
#include "tools/JsonHelpers.hpp"
#include "tools/ProtocolKeys.hpp"
#include "tools/TextCase.hpp"

#include <stdexcept>

namespace Quolen::Command {

namespace {

// Log tag handed to every phase wrapper and to the commit answer, so this command's log lines
// carry its name.
const std::string prefix = "CreateCSRA1Command";

} // namespace

CreateCSRA1Command::CreateCSRA1Command() = default;

CreateCSRA1Command::~CreateCSRA1Command()
{
    // The password typed in configureTransaction is wiped here, so it does not outlive the command
    // whichever phase ended the run.
    quolen::sign::wipeSecret(m_keyPassword);
}

bool CreateCSRA1Command::validateTransaction(const std::string& request)
{
    return runLoggedPhase(Phase::validate, prefix, [&] {
        const char* phase = "validateTransaction";
        m_request = Tools::parseRequest(request);
        m_keyLength = parseKeyLength(Tools::getJsonString(Tools::Key::KeyLength, m_request));
        m_alias = Tools::getJsonString(Tools::Key::Alias, m_request);
        // Upper-cased before comparing, so "software" and "Software" both pass the check against
        // SOFTWARE below.
        m_repositoryType = Tools::toUpperAscii(Tools::getJsonString(Tools::Key::RepositoryType, m_request));
        m_subject = readSubjectFields(m_request);
        // The empty case is refused first, so a missing type gets its own message instead of the
        // "only PFX" refusal.
        if (m_repositoryType.empty()) {
            refuseRequest("Repository type argument is invalid", phase, __LINE__,
                          "Repository type argument is invalid");
        }
        if (m_repositoryType != Tools::Key::SOFTWARE) {
            refuseRequest("Transaction create CSR - Only available for PFX repositories", phase, __LINE__,
                          "Transacao Create CSR File - Disponível apenas para repositórios PFX");
        }
        // The default alias is applied before checkAlias, so a missing alias is checked like a
        // given one.
        m_alias = aliasOrDefault(m_alias, "Transaction create CSR", phase);
        checkAlias(m_alias);
        m_keyLength = keyLengthOrDefault(m_keyLength, phase);
    });
}

bool CreateCSRA1Command::configureTransaction(const std::string&)
{
    return runLoggedPhase<quolen::sign::InitException>(Phase::configure, prefix, [&] {
        // Built from the type that validation accepted, with an empty path; a null result is
        // refused rather than used in executeTransaction.
        m_repository.reset(quolen::sign::createRepository(m_repositoryType, std::string(), false));
        if (!m_repository) {
            refuseRequest("Repository not created", "configureTransaction", __LINE__, "Repository not created");
        }
        // checkPassword runs on each entry the dialog offers and stores the accepted text itself;
        // an empty return here is taken as the user giving up.
        m_keyPassword = App::QuolenServiceApplication::getInstance().showPinConfirmation(
            std::string(), [this](std::string text) { return checkPassword(text); }, false);
        if (m_keyPassword.empty()) {
            App::logInfo("Pin is empty - (Canecelado). Password not entered for CSR generation. Rerun the CSR "
                         "generation and enter the password. - Function - {1} - line: {0}",
                         __LINE__, "configureTransaction");
            // Ends the transaction with the text "Cancelado" instead of generating a key under an
            // empty password.
            throw std::invalid_argument("Cancelado");
        }
    });
}

std::pair<bool, std::string> CreateCSRA1Command::checkPassword(const std::string& text)
{
    try {
        // A notice answer returns at once and leaves the stored password as it was.
        if (const auto notice = noticeAnswer(text, true)) {
            return *notice;
        }
        // The earlier attempt is wiped before the new text replaces it, so no stale copy is left
        // in the member.
        quolen::sign::wipeSecret(m_keyPassword);
        m_keyPassword = text;
        // The empty text is already stored at this point; refusing it keeps the dialog asking, and
        // configureTransaction treats an empty result as a cancel.
        if (text.empty()) {
            App::logInfo("Password not entered for CSR generation. Rerun the CSR generation and enter the password. "
                         "- Function - {1} - line: {0}",
                         __LINE__, kValidatorName);
            App::logInfo("Pin is empty - Exception - Unexpected Password function error - Function - {1} - line: {0}",
                         __LINE__, kValidatorName);
            return {false, "Senha não informada para geração de CSR. Execute novamente a geração de CSR e informe a "
                           "senha."};
        }
        // A new password: whatever the user typed twice alike is accepted.
        App::logInfo("User logged in successfully - Function - {1} - line: {0}", __LINE__, kValidatorName);
        return {true, "Logado com sucesso."};
    } catch (...) {
        logUnexpectedPasswordFailure(__LINE__);
        return {false, "Erro Genérico"};
    }
}

bool CreateCSRA1Command::executeTransaction(const std::string&)
{
    return runLoggedPhase(Phase::execute, prefix, [&] {
        const char* phase = "executeTransaction";
        writeAnswerHeader(m_result, "CreateA1CSR");
        // One wide copy of the password serves both the login and the key file's encryption.
        const WideSecret password(passwordToWide(m_keyPassword));
        m_repository->login(password.text());
        const quolen::sign::CertificateRequest request =
            createRequestFromFields(*m_repository, m_alias, m_subject, m_keyLength);
        // Only a file repository can write the key pair file; any other repository type ends the
        // phase with "Repository not created".
        auto* keyRepository = dynamic_cast<quolen::sign::FileRepository*>(m_repository.get());
        if (keyRepository == nullptr) {
            throw std::invalid_argument("Repository not created");
        }
        const std::string path = keyFilePathFor(m_alias);
        App::logInfo("Pfx temp file name: {2} - Function - {1} - line: {0}", __LINE__, phase, path);
        App::logInfo("Opeing pfx file : {2} - Function - {1} - line: {0}", __LINE__, phase, path);
        // Written whole through a new owner-only file renamed into place: a failure leaves no
        // partial key file. An earlier request's key file of this alias is kept beside it, as
        // its certificate may still come.
        quolen::sign::writeKeyPairFile(*keyRepository, password.text(), path);
        App::logInfo("Saving pfx file : {2} - Function - {1} - line: {0}", __LINE__, phase, path);
        // Set last, after the key file is written, so an answer that carries "Csr" always has its
        // key file on disk.
        m_result["Csr"] = request.toBase64();
    });
}

std::string CreateCSRA1Command::commitTransaction(const std::string&)
{
    // Answers with m_result, which holds the header and, after a successful execute, the request.
    return loggedCommitAnswer(prefix, m_result);
}

bool CreateCSRA1Command::rollbackTransaction(const std::string&)
{
    return plainRollback(PhaseLog::on);
}

} // namespace Quolen::Command
