// CreateA3CSR: the token PIN, then a key pair and a PKCS#10 request made on the token.
#include "command/CreateCSRA3Command.hpp"

#include "app/Logger.hpp"
#include "command/PinEntry.hpp"
#include "sign/CertificateRequest.hpp"
#include "sign/PKCS11Repository.hpp"
#include "sign/RepositoryFactory.hpp"
#include "sign/SignExceptions.hpp"
#include "sign/WideConverter.hpp"
#include "tools/JsonHelpers.hpp"
#include "tools/ProtocolKeys.hpp"
#include "tools/TextCase.hpp"

#include <stdexcept>

namespace Quolen::Command {

namespace {

// Passed to each phase runner and to the commit as the name that their log lines and failures
// carry.
const std::string prefix = "CreateCSRA3Command";

} // namespace

CreateCSRA3Command::CreateCSRA3Command() = default;

CreateCSRA3Command::~CreateCSRA3Command()
{
    // m_keyPassword holds the last PIN that checkPin stored. It is handed to wipeSecret before the
    // string is destroyed.
    quolen::sign::wipeSecret(m_keyPassword);
}

bool CreateCSRA3Command::validateTransaction(const std::string& request)
{
    return runLoggedPhase(Phase::validate, prefix, [&] {
        const char* phase = "validateTransaction";
        m_request = Tools::parseRequest(request);
        m_keyLength = parseKeyLength(Tools::getJsonString(Tools::Key::KeyLength, m_request));
        m_alias = Tools::getJsonString(Tools::Key::Alias, m_request);
        // Upper-cased so that "pkcs11" or "Pkcs11" passes the PKCS11 comparison below.
        m_repositoryType = Tools::toUpperAscii(Tools::getJsonString(Tools::Key::RepositoryType, m_request));
        m_modulePath = Tools::getJsonString(Tools::Key::DyLibProvider, m_request);
        m_subject = readSubjectFields(m_request);
        if (m_repositoryType != Tools::Key::PKCS11) {
            refuseRequest("Repository type argument is invalid", phase, __LINE__,
                          "Transacao Create CSR Hardware - Disponível apenas para repositórios PKCS11");
        }
        if (m_modulePath.empty()) {
            refuseRequest("Create CSR Hardware - Parameter (DyLibProvider) is required", phase, __LINE__,
                          "Create CSR Hardware - Parametro(DyLibProvider) é obrigatario");
        }
        // Defaults are applied only after the type and module checks. keyLengthOrDefault also
        // throws for a length outside the library's range, such as 512 or 20000, before any token
        // work is done.
        m_alias = aliasOrDefault(m_alias, "Transaction create CSR", phase);
        m_keyLength = keyLengthOrDefault(m_keyLength, phase);
    });
}

bool CreateCSRA3Command::configureTransaction(const std::string&)
{
    return runLoggedPhase<quolen::sign::InitException>(Phase::configure, prefix, [&] {
        const char* phase = "configureTransaction";
        // The repository is built from the validated type and module path. A null result is
        // refused here, so later phases can dereference m_repository.
        m_repository.reset(quolen::sign::createRepository(m_repositoryType, m_modulePath, false));
        if (!m_repository) {
            refuseRequest("Repository not created", phase, __LINE__, "Repository not created");
        }
        // askPin hands each entered text to checkPin. Through this, checkPin replaces
        // m_keyPassword and may reopen m_repository between attempts.
        m_keyPassword = askPin(std::string(), [this](std::string text) { return checkPin(text); }, phase);
    });
}

std::pair<bool, std::string> CreateCSRA3Command::checkPin(const std::string& text)
{
    try {
        // A text that noticeAnswer recognises is answered as it says, without touching the token
        // or the stored PIN.
        if (const auto notice = noticeAnswer(text, true)) {
            return *notice;
        }
        // The previous attempt's PIN is wiped before it is overwritten by the new text.
        quolen::sign::wipeSecret(m_keyPassword);
        m_keyPassword = text;
        // Starts as a failure so that the locked-token branch below keeps it without attempting a
        // login.
        std::pair<bool, std::string> answer{false, "Erro Genérico"};
        // A true getTokenInfo is treated as a locked user PIN. It is only logged, and no login is
        // tried that could not succeed.
        if (tokenOf(m_repository).getTokenInfo()) {
            App::logInfo("Throw - user PIN has been locked. User login to the token is not possible. "
                         "(CKF_USER_PIN_LOCKED) - Function - {1} - line: {0}",
                         __LINE__, kValidatorName);
        } else if (text.empty()) {
            // An empty PIN is refused before the token sees it.
            answer.second = "Pin não informado para transação com PKCS11. Execute novamente a trabsação e informe o Pin.";
            App::logInfo(answer.second + " - Function - {1} - line: {0}", __LINE__, kValidatorName);
        } else {
            answer = tryTokenLogin(*m_repository, text);
        }
        if (!answer.first) {
            // A token that refused a PIN is asked again on a session of its own.
            reopenToken(m_repository, m_modulePath);
        }
        return answer;
    } catch (...) {
        // Any exception becomes an ordinary refusal with a reopened token, so askPin can ask again
        // instead of the phase failing.
        logUnexpectedPinFailure(__LINE__);
        reopenToken(m_repository, m_modulePath);
        return {false, "Erro Genérico"};
    }
}

bool CreateCSRA3Command::executeTransaction(const std::string&)
{
    return runLoggedPhase(Phase::execute, prefix, [&] {
        writeAnswerHeader(m_result, "CreateA3CSR");
        // Checked before any key is generated. For example, 2048 or 4096 bits is refused when
        // getMechanismInfo returns 1, while 1024 passes regardless.
        if (m_keyLength >= 2048 && tokenOf(m_repository).getMechanismInfo() == 1) {
            refuseRequest("Key length not suported by hardware version", "executeTransaction", __LINE__,
                          "Key length not suported by hardware version.");
        }
        // The key pair is generated on the token that checkPin left logged in, labelled with
        // m_alias, with the subject read in validate.
        const quolen::sign::CertificateRequest request =
            createRequestFromFields(*m_repository, m_alias, m_subject, m_keyLength);
        // The answer written under "Csr" is the base64 of the request.
        m_result["Csr"] = request.toBase64();
    });
}

std::string CreateCSRA3Command::commitTransaction(const std::string&)
{
    // Returns the text of m_result as built by execute.
    return loggedCommitAnswer(prefix, m_result);
}

bool CreateCSRA3Command::rollbackTransaction(const std::string&)
{
    // No state is undone; the rollback is only logged.
    return plainRollback(PhaseLog::on);
}

} // namespace Quolen::Command
