// SignWithPKCS5: the password of a key file or the PIN of a token, then one RSA signature.
#include "command/SignWithPKCS5Command.hpp"

#include "app/Logger.hpp"
#include "command/EnrolmentRequest.hpp"
#include "command/PinEntry.hpp"
#include "command/SoftwareKeyLocation.hpp"
#include "sign/DigitalCertificate.hpp"
#include "sign/FileRepository.hpp"
#include "sign/RepositoryFactory.hpp"
#include "sign/SignExceptions.hpp"
#include "sign/SoftwareKeyFiles.hpp"
#include "sign/WideConverter.hpp"
#include "tools/Base64.hpp"
#include "tools/JsonHelpers.hpp"
#include "tools/ProtocolKeys.hpp"

#include <filesystem>
#include <stdexcept>

namespace Quolen::Command {

namespace {

// The phases name the transaction in three spellings.
const std::string setUpPrefix = "signWithPkcs5";
const std::string executePrefix = "SignWithPKCS5";
const std::string commitPrefix = "Sign";

} // namespace

SignWithPKCS5Command::SignWithPKCS5Command() = default;

// m_pin holds the key file's password or the token's PIN from the dialog until the command goes;
// wiping it here covers every ending, including a refused request or a rollback.
SignWithPKCS5Command::~SignWithPKCS5Command()
{
    quolen::sign::wipeSecret(m_pin);
}

bool SignWithPKCS5Command::isSoftware() const
{
    // An exact, case-sensitive comparison: any other spelling counts as not software, and
    // validateTransaction then refuses it unless it is exactly PKCS11.
    return m_repositoryType == Tools::Key::SOFTWARE;
}

bool SignWithPKCS5Command::validateTransaction(const std::string& request)
{
    return runLoggedPhase(Phase::validate, setUpPrefix, [&] {
        const char* phase = "validateTransaction";
        // Kept in the member because m_content, read below, may view this document in place; the
        // document must outlive every later phase that reads m_content.
        m_request = Tools::readRequest(request);
        const Json::Value& document = *m_request;
        m_repositoryType = Tools::getJsonString(Tools::Key::RepositoryType, document);
        m_dyLibProvider = Tools::getJsonString(Tools::Key::DyLibProvider, document);
        m_alias = Tools::getJsonString(Tools::Key::Alias, document);
        // When "Content" is not a JSON string, its text is stored in m_convertedContent and
        // m_content views that instead.
        m_content = Tools::textOf(Tools::getJsonMember(Tools::Key::Content, document), m_convertedContent);
        m_certificatePem = Tools::getJsonString(Tools::Key::CertificatePem, document);
        if (m_content.empty()) {
            refuseRequest("Content argument is invalid", phase, __LINE__, "Content argument is invalid");
        }
        if (m_certificatePem.empty()) {
            refuseRequest("certificatePem argument is invalid", phase, __LINE__, "certificatePem argument is invalid");
        }
        m_certificatePem = cleanCertificateText(m_certificatePem, false);
        if (m_repositoryType.empty()) {
            refuseRequest("Repository type argument is invalid", phase, __LINE__,
                          "Repository type argument is invalid");
        }
        // Checked after the empty test, so an empty type gets its own message; a type such as
        // "CAPI" passes that test and is refused here.
        if (m_repositoryType != Tools::Key::PKCS11 && !isSoftware()) {
            refuseRequest("Transaction signWithPkcs5 - Available only for PROVIDER_SOFTWARE and PKCS11 repositories",
                          phase, __LINE__, "Repository type argument is invalid");
        }
        if (m_repositoryType == Tools::Key::PKCS11 && m_dyLibProvider.empty()) {
            refuseRequest("Transaction signWithPkcs5 - Parameter(DyLibProvider) and mandatory with PKCS11", phase,
                          __LINE__, "Transacao signWithPkcs5 - Parametro(DyLibProvider) e obrigatario com PKCS11");
        }
        // Only a key file needs the alias, and checkAlias keeps it a plain file name before any
        // path is built from it. An empty alias goes through the same throw, so both refusals log
        // one line and rethrow the same std::invalid_argument to runLoggedPhase.
        if (isSoftware()) {
            try {
                if (m_alias.empty()) {
                    throw std::invalid_argument("Alias argument is invalid");
                }
                checkAlias(m_alias);
            } catch (const std::invalid_argument&) {
                App::logInfo("Throw - Alias argument is invalid - Function - {1} - line: {0}", __LINE__, phase);
                throw;
            }
        }
    });
}

bool SignWithPKCS5Command::configureTransaction(const std::string&)
{
    return runLoggedPhase<quolen::sign::InitException>(Phase::configure, setUpPrefix, [&] {
        const char* phase = "configureTransaction";
        // reset takes ownership of the factory's raw pointer and releases any earlier repository;
        // a null result is refused just below.
        m_repository.reset(quolen::sign::createRepository(m_repositoryType, m_dyLibProvider, false));
        if (!m_repository) {
            refuseRequest("Repository not created", phase, __LINE__, "Repository not created");
        }
        if (isSoftware()) {
            // The alias may have several pending key files, and the one holding the certificate's
            // key is chosen. Without a match, the path may name no file, which the existence test
            // then refuses before the dialog opens.
            m_keyFilePath = pendingKeyFileFor(m_alias, m_certificatePem);
            if (!std::filesystem::exists(m_keyFilePath)) {
                refuseRequest("pfx file not found", phase, __LINE__, "Arquivo pfx não encontrada.");
            }
        }
        // checkPin is the validator of each typed text and stores that text in m_pin, so the
        // accepted password or PIN is the one executeTransaction later uses.
        m_pin = askPin("Entre com sua senha:", [this](std::string text) { return checkPin(text); }, phase);
        // checkPin accepts a vanished key file only to close the dialog; the refusal is raised
        // here instead.
        if (m_keyFileGone) {
            refuseRequest("pfx file not found", phase, __LINE__, "Arquivo pfx não encontrada.");
        }
    });
}

std::pair<bool, std::string> SignWithPKCS5Command::checkPin(const std::string& text)
{
    try {
        // A text that noticeAnswer recognizes is answered as it says, and m_pin is left untouched.
        if (const auto notice = noticeAnswer(text, false)) {
            return *notice;
        }
        // The previous attempt is wiped before it is overwritten, so a refused secret does not
        // linger in memory.
        quolen::sign::wipeSecret(m_pin);
        m_pin = text;
        // An empty text is refused before any key file or token is tried.
        if (text.empty()) {
            const std::string message =
                "Pin não informado para transação. Execute novamente a trabsação e informe o Pin.";
            App::logInfo(message + " - Function - {1} - line: {0}", __LINE__, kValidatorName);
            return {false, message};
        }
        if (!isSoftware()) {
            // A refused PIN is tried again on the same session: the token keeps the login state.
            return tryTokenLogin(*m_repository, text);
        }
        // The whole password: the key file was encrypted with every byte of it.
        const KeyFileTry tried = tryKeyFile(m_keyFilePath, text);
        if (tried == KeyFileTry::gone) {
            // Installed by another request while the dialog was open: no password can open it.
            m_keyFileGone = true;
            return {true, "Arquivo pfx não encontrada."};
        }
        if (tried == KeyFileTry::refuses) {
            App::logInfo("Pin is incorrect. Please enter it again. - Function - {1} - line: {0}", __LINE__,
                         kValidatorName);
            // false keeps the dialog open for another attempt.
            return {false, "Pin incorreto. Informe novamente."};
        }
        App::logInfo("User logged in successfully - Function - {1} - line: {0}", __LINE__, kValidatorName);
        // The key file is only tested here; executeTransaction reads it again with m_pin to sign.
        return {true, "Logado com sucesso."};
    } catch (...) {
        logUnexpectedPinFailure(__LINE__);
        return {false, "Erro Genérico"};
    }
}

bool SignWithPKCS5Command::executeTransaction(const std::string&)
{
    return runLoggedPhase(Phase::execute, executePrefix, [&] {
        writeAnswerHeader(m_result, "SignWithPKCS5");
        // The hash is always SHA-256, whatever the request holds.
        m_hash = Tools::Key::SHA256;
        // The base64 is decoded only now, so a content with forbidden characters fails in this
        // phase rather than in validation.
        const std::vector<unsigned char> content = Tools::decodeBase64Content(m_content);
        const quolen::sign::DigitalCertificate certificate(m_certificatePem);
        quolen::sign::Bytes signature;
        if (isSoftware()) {
            const WideSecret password(passwordToWide(m_pin));
            std::unique_ptr<quolen::sign::FileRepository> keyRepository;
            try {
                keyRepository = std::make_unique<quolen::sign::FileRepository>(
                    quolen::sign::readKeyPairFile(password.text(), m_keyFilePath));
            } catch (const std::exception&) {
                // Any failure to read or decrypt the key file is reported as a login failure,
                // whatever its own message.
                throw quolen::sign::RepositoryLoginException();
            }
            // The page names the certificate; a signature that its key cannot verify is no signature.
            if (keyRepository->getPublicKey() != certificate.getPublicKey()) {
                throw std::invalid_argument("CertificatePem does not belong to the key of the key file");
            }
            // The key file signs only after its public key has been matched with the
            // certificate's.
            signature = keyRepository->signUnchecked(content, certificate, m_hash);
        } else {
            // The token signs only with the key of the certificate's public key.
            signature = m_repository->signUnchecked(content, certificate, m_hash);
        }
        // The answer holds one value: the signature's bytes in base64 under "detail".
        m_result["detail"]["Value"] = Tools::encodeBase64(signature.data(), signature.size());
    }, "Exception in SignWithPKCS5 - {2} - Function - {1} - line: {0}");
}

std::string SignWithPKCS5Command::commitTransaction(const std::string&)
{
    return loggedCommitAnswer(commitPrefix, m_result);
}

bool SignWithPKCS5Command::rollbackTransaction(const std::string&)
{
    return plainRollback(PhaseLog::on);
}

} // namespace Quolen::Command
