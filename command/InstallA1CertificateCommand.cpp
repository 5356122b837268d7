// InstallA1Certificate: the key file's password, then certificate and key joined, written as
// PKCS#12, installed into the store, and the key file removed.
#include "command/InstallA1CertificateCommand.hpp"

#include "app/Logger.hpp"
#include "command/EnrolmentRequest.hpp"
#include "command/PinEntry.hpp"
#include "command/SoftwareKeyLocation.hpp"
#include "sign/DigitalCertificate.hpp"
#include "sign/FileRepository.hpp"
#include "sign/OSRepository.hpp"
#include "sign/RepositoryFactory.hpp"
#include "sign/SignExceptions.hpp"
#include "sign/SoftwareKeyFiles.hpp"
#include "sign/WideConverter.hpp"
#include "tools/JsonHelpers.hpp"
#include "tools/ProtocolKeys.hpp"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace Quolen::Command {

namespace {

// Passed as the command's name to runLoggedPhase, throwPhaseFailure's siblings and
// loggedCommitAnswer, so each phase's logs and failures begin with it.
const std::string prefix = "InstallA1CertificateCommand";

namespace fs = std::filesystem;

// Whether a certificate with the same serial number and issuer is held by the key's repository.
bool issuedAlready(quolen::sign::RootRepository& keyRepository, const quolen::sign::DigitalCertificate& certificate)
{
    // Details of the certificate being installed, fetched once and compared against every
    // certificate the key file holds.
    const auto wanted = certificate.getDetail();
    bool found = false;
    // FILTER_OWN limits the visit to the repository's own certificates. The callback cannot stop
    // the walk, so found is or-ed: a later non-matching certificate never clears an earlier match.
    keyRepository.forEachCertificate(quolen::sign::FILTER_OWN, [&](const quolen::sign::DigitalCertificate& held) {
        const auto detail = held.getDetail();
        // Serial and issuer must both match, since a serial number is unique only within one
        // issuer.
        found = found || (detail->serialNumber == wanted->serialNumber && detail->issuer == wanted->issuer);
    });
    return found;
}

} // namespace

InstallA1CertificateCommand::InstallA1CertificateCommand() = default;

InstallA1CertificateCommand::~InstallA1CertificateCommand()
{
    // Runs on every path, whether configure or execute succeeded or not, so the last password
    // taken by askPin or checkPassword always reaches wipeSecret.
    quolen::sign::wipeSecret(m_keyPassword);
}

bool InstallA1CertificateCommand::validateTransaction(const std::string& request)
{
    // Every check runs inside runLoggedPhase, so a refuseRequest, a parse failure or a rejected
    // certificate ends the validate phase through it.
    return runLoggedPhase(Phase::validate, prefix, [&] {
        const char* phase = "validateTransaction";
        m_request = Tools::parseRequest(request);
        m_alias = Tools::getJsonString(Tools::Key::Alias, m_request);
        m_repositoryType = Tools::getJsonString(Tools::Key::RepositoryType, m_request);
        m_certificatePem = Tools::getJsonString(Tools::Key::CertificatePem, m_request);
        // The order sets which refusal a bad request gets: a missing certificate is reported
        // first, then an empty type, and only then a type other than "SOFTWARE".
        if (m_certificatePem.empty()) {
            refuseRequest("Certificate PEN argument is invalid", phase, __LINE__,
                          "Certificate PEN argument is invalid");
        }
        if (m_repositoryType.empty()) {
            refuseRequest("Repository type argument is invalid", phase, __LINE__,
                          "Repository type argument is invalid");
        }
        if (m_repositoryType != Tools::Key::SOFTWARE) {
            refuseRequest("Transaction Install Certificate in File - Available only for PFX repositories", phase,
                          __LINE__, "Transacao Install Certificate in File - Disponível apenas para repositórios PFX");
        }
        // The cleaned text is used twice: the certificate is built from it here, and configure
        // matches it against the alias's pending key files.
        m_certificatePem = cleanCertificateText(m_certificatePem, true);
        // Built once in validate and reused in execute by issuedAlready and addCertificate.
        m_certificate = std::make_shared<quolen::sign::DigitalCertificate>(m_certificatePem);
        // The alias is defaulted before checkAlias, so the default value is checked too. The alias
        // becomes part of the key-file and output paths.
        m_alias = aliasOrDefault(m_alias, "Transaction create certtificate", phase);
        checkAlias(m_alias);
    });
}

bool InstallA1CertificateCommand::configureTransaction(const std::string&)
{
    return runLoggedPhase<quolen::sign::InitException>(Phase::configure, prefix, [&] {
        const char* phase = "configureTransaction";
        // No module path is given here; InstallA3 passes its DyLibProvider in this argument.
        m_repository.reset(quolen::sign::createRepository(m_repositoryType, std::string(), false));
        // Logged before the null check, so the attempt shows in the log even when createRepository
        // returns nothing.
        App::logInfo("Creating repository class - Function - {1} - line: {0}", __LINE__, phase);
        if (!m_repository) {
            refuseRequest("Repository not created", phase, __LINE__, "Repository not created");
        }
        // The alias may have several pending keys (a request repeated with one alias); the
        // certificate belongs to one of them.
        m_keyFilePath = pendingKeyFileFor(m_alias, m_certificatePem);
        // The error_code overload of status does not throw, so each outcome is handled here.
        std::error_code error;
        const fs::file_status status = fs::status(m_keyFilePath, error);
        // not_found is tested before error, so a missing key file is always answered as "CSR not
        // found", whatever error holds. Any other failure, such as a denied path, is thrown as
        // filesystem_error.
        if (status.type() == fs::file_type::not_found) {
            refuseRequest("CSR not found", phase, __LINE__, "CSR não encontrada.");
        }
        if (error) {
            throw fs::filesystem_error("Cannot reach the key file", m_keyFilePath, error);
        }
        // askPin calls checkPassword with each entered text. checkPassword stores every attempt in
        // m_keyPassword, and askPin's result then replaces it.
        m_keyPassword = askPin("Confirme novamente a senha de seu certificado:",
                              [this](std::string text) { return checkPassword(text); }, phase);
        // checkPassword ends the dialog with true when the key file vanished, so this flag is what
        // turns that ending into a refusal.
        if (m_keyFileGone) {
            refuseRequest("CSR not found", phase, __LINE__, "CSR não encontrada.");
        }
    });
}

std::pair<bool, std::string> InstallA1CertificateCommand::checkPassword(const std::string& text)
{
    try {
        // A notice text gets its own answer, and neither the stored password nor the key file is
        // touched.
        if (const auto notice = noticeAnswer(text, false)) {
            return *notice;
        }
        // The previous attempt goes to wipeSecret before this attempt replaces it.
        quolen::sign::wipeSecret(m_keyPassword);
        m_keyPassword = text;
        // Returning false keeps the dialog open, so the user is asked again.
        if (text.empty()) {
            App::logInfo("Password not entered for CSR generation. Rerun the CSR generation and enter the password. "
                         "- Function - {1} - line: {0}",
                         __LINE__, kValidatorName);
            App::logInfo("Exception - Unexpected PIN function error - {2} - Function - {1} - line: {0}", __LINE__,
                         kValidatorName, "");
            return {false, "Senha não informada para geração de CSR. Execute novamente a geração de CSR e informe a "
                           "senha."};
        }
        // The whole password: the key file was encrypted with every byte of it.
        const KeyFileTry tried = tryKeyFile(m_keyFilePath, text);
        // Both a refused password and a vanished file are logged as a load error before they are
        // told apart.
        if (tried != KeyFileTry::opens) {
            App::logInfo("Error loading PKCS5 file : {2} - Function - {1} - line: {0}", __LINE__, kValidatorName,
                         m_keyFilePath);
        }
        if (tried == KeyFileTry::gone) {
            // Installed by another request while the dialog was open: the dialog ends, and
            // configure says the key file is gone.
            m_keyFileGone = true;
            return {true, "CSR não encontrada."};
        }
        if (tried == KeyFileTry::refuses) {
            App::logInfo("Pin is incorrect. Please enter it again. - Function - {1} - line: {0}", __LINE__,
                         kValidatorName);
            return {false, "Senha incorreta. Informe novamente."};
        }
        // The repository login takes the wide form. WideSecret holds that copy only for this
        // scope.
        const WideSecret password(passwordToWide(text));
        m_repository->login(password.text());
        App::logInfo("User logged in successfully - Function - {1} - line: {0}", __LINE__, kValidatorName);
        return {true, "Logado com sucesso."};
    } catch (const std::exception& error) {
        logUnexpectedPinFailure(__LINE__, error.what());
        return {false, "Erro Genérico"};
    } catch (...) {
        logUnexpectedPinFailure(__LINE__);
        return {false, "Erro Genérico"};
    }
}

bool InstallA1CertificateCommand::executeTransaction(const std::string&)
{
    return runLoggedPhase(Phase::execute, prefix, [&] {
        const char* phase = "executeTransaction";
        writeAnswerHeader(m_result, "InstallA1Certificate");
        // One password both decrypts the key file and protects the PKCS#12 file written below.
        const WideSecret password(passwordToWide(m_keyPassword));
        App::logInfo("Pfx file name: {2} - Function - {1} - line: {0}", __LINE__, phase, m_keyFilePath);
        // Checked again because the key file may have been removed between configure and execute.
        if (!std::ifstream(m_keyFilePath, std::ios::binary)) {
            refuseRequest("Pfx temp file not exist", phase, __LINE__, "Pfx file not exist");
        }
        quolen::sign::FileRepository keyRepository = quolen::sign::readKeyPairFile(password.text(), m_keyFilePath);
        // The check runs before addCertificate, so a certificate the key file already holds never
        // reaches the output file or the store. The thrown text is the failure answer.
        if (issuedAlready(keyRepository, *m_certificate)) {
            App::logInfo("Certificate already issued - Function - {1} - line: {0}", __LINE__, phase);
            throw std::invalid_argument("Certificado já emitido");
        }
        keyRepository.addCertificate(*m_certificate);

        // Refuses a certificate that did not join the key before the output file is touched, and
        // replaces an earlier file only with a complete new one.
        const std::string outputPath = pkcs12OutputPathFor(m_alias);
        App::logInfo("Pfx file: {2} - Function - {1} - line: {0}", __LINE__, phase, outputPath);
        quolen::sign::writePkcs12File(keyRepository, password.text(), outputPath);
        App::logInfo("Certificate saved in Desktop - Function - {1} - line: {0}", __LINE__, phase);

        // The store import comes after writePkcs12File, so a failure to write the desktop file
        // stops before the store is changed.
        quolen::sign::OSRepository store(false);
        store.importFileRepository(keyRepository);
        App::logInfo("Certificate added in CAPI - Function - {1} - line: {0}", __LINE__, phase);

        // Set before the key file is removed. If remove throws, the phase still fails, although
        // the certificate is installed.
        m_result["Status"] = "true";
        // Removed here, not on the way out of the phase: a failure to remove it is this
        // transaction's error answer, although the certificate is installed.
        App::logInfo("make_finally executing - Function - {1} - line: {0}", __LINE__, kValidatorName);
        // This is the throwing overload: a file that is already gone returns false quietly, and
        // any other failure throws out of the phase.
        fs::remove(m_keyFilePath);
    });
}

std::string InstallA1CertificateCommand::commitTransaction(const std::string&)
{
    // The answer is built from m_result, which holds only the header when execute failed before
    // setting "Status".
    return loggedCommitAnswer(prefix, m_result);
}

bool InstallA1CertificateCommand::rollbackTransaction(const std::string&)
{
    return plainRollback(PhaseLog::on);
}

} // namespace Quolen::Command
