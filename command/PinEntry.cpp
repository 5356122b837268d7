// Password and PIN conversions, token login and key-file check shared by the PIN validators.
#include "command/PinEntry.hpp"

#include "app/Logger.hpp"
#include "app/QuolenServiceApplication.hpp"
#include "command/PhaseFailure.hpp"
#include "dialog/QuolenDllDialog.hpp"
#include "sign/PKCS11Repository.hpp"
#include "sign/RepositoryFactory.hpp"
#include "sign/RootRepository.hpp"
#include "sign/SignExceptions.hpp"
#include "sign/SoftwareKeyFiles.hpp"
#include "sign/WideConverter.hpp"

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace Quolen::Command {

namespace {

// A validator's own log line; a log that fails is passed over, the validator must answer.
void logQuietly(const char* format, int line) noexcept
{
    // {0} is the caller's line and {1} kValidatorName; any failure of the log is swallowed so that
    // the noexcept callers never terminate.
    try {
        App::logInfo(format, line, kValidatorName);
    } catch (...) {
    }
}

} // namespace

WideSecret::~WideSecret()
{
    // Runs on every way out of scope, including unwinding when a login throws.
    quolen::sign::wipeSecret(m_text);
}

std::wstring passwordToWide(const std::string& password)
{
    // Unlike tokenPinToWide, no length limit applies, because a key file needs every byte of the
    // password.
    return quolen::sign::wideConverter.from_bytes(password);
}

std::wstring tokenPinToWide(const std::string& pin)
{
    std::wstring wide;
    // At most kTokenPinLimit units are pushed, so this reservation means the string never
    // reallocates and leaves no unwiped copy behind.
    wide.reserve(kTokenPinLimit);
    for (std::size_t i = 0; i < pin.size() && i < kTokenPinLimit; ++i) {
        // The cast to unsigned char comes first so that byte 0xE9 becomes unit 233 rather than a
        // sign-extended negative value; a 200-byte PIN gives 128 units.
        wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(pin[i])));
    }
    return wide;
}

quolen::sign::PKCS11Repository& tokenOf(const std::shared_ptr<quolen::sign::RootRepository>& repository)
{
    // Null both for an empty pointer and for a repository that is not a token, so both cases
    // throw.
    auto* token = dynamic_cast<quolen::sign::PKCS11Repository*>(repository.get());
    if (token == nullptr) {
        throw std::invalid_argument("Repository not created");
    }
    return *token;
}

std::string askPin(const std::string& message, std::function<std::pair<bool, std::string>(std::string)> validator,
                   const char* phase, int line)
{
    std::string pin = App::QuolenServiceApplication::getInstance().showPin(message, std::move(validator), true);
    // An empty PIN is how the dialog reports a cancel; refuseRequest logs it and throws.
    if (pin.empty()) {
        refuseRequest("Pin Operation Canceled", phase, line, "Cancelado");
    }
    return pin;
}

std::optional<std::pair<bool, std::string>> noticeAnswer(const std::string& text, bool accepted, int line)
{
    // The check comes before any logging, so a typed PIN never reaches the log.
    if (!isPinDialogNotice(text)) {
        return std::nullopt;
    }
    App::logInfo("{2}: - Function - {1} - line: {0}", line, kValidatorName, text);
    return std::make_pair(accepted, std::string("Erro Loged"));
}

std::pair<bool, std::string> tryTokenLogin(quolen::sign::RootRepository& token, const std::string& pin,
                                           int line) noexcept
{
    // The default stays for every failure except a refused login.
    std::pair<bool, std::string> answer{false, "Erro Genérico"};
    try {
        // The wide copy of the PIN is wiped even when login throws.
        const WideSecret widePin(tokenPinToWide(pin));
        token.login(widePin.text());
        // The answer is set before the log, so a log that throws afterwards is only reported as
        // unexpected and the success answer stays.
        answer = {true, "Logado com sucesso."};
        App::logInfo("User logged in successfully - Function - {1} - line: {0}", line, kValidatorName);
    } catch (const quolen::sign::RepositoryLoginException&) {
        answer.second = "Pin incorreto. Informe novamente.";
        // Nested so that a failing log cannot escape this noexcept function.
        try {
            App::logInfo("Pin is incorrect. Please enter it again. - Function - {1} - line: {0}", line,
                         kValidatorName);
        } catch (...) {
        }
    } catch (const std::exception& error) {
        logUnexpectedPinFailure(line, error.what());
    } catch (...) {
    }
    return answer;
}

void logUnexpectedPinFailure(int line) noexcept
{
    logQuietly("Exception - Unexpected PIN function error - Function - {1} - line: {0}", line);
}

void logUnexpectedPinFailure(int line, const char* what) noexcept
{
    try {
        App::logInfo("Exception - Unexpected PIN function error - {2} - Function - {1} - line: {0}", line,
                     kValidatorName, what);
    } catch (...) {
    }
}

void logUnexpectedPasswordFailure(int line) noexcept
{
    logQuietly("Exception - Unexpected Password function error - Function - {1} - line: {0}", line);
}

void reopenToken(std::shared_ptr<quolen::sign::RootRepository>& token, const std::string& modulePath,
                 int line) noexcept
{
    try {
        // The new repository is built before assignment, so a failure leaves token untouched; the
        // assignment releases the old session.
        std::shared_ptr<quolen::sign::RootRepository> fresh(quolen::sign::createRepository("PKCS11", modulePath, false));
        token = std::move(fresh);
    } catch (const std::exception& error) {
        // The next attempt goes to the session that is still open.
        logUnexpectedPinFailure(line, error.what());
    } catch (...) {
    }
}

KeyFileTry tryKeyFile(const std::string& path, const std::string& password) noexcept
{
    try {
        const WideSecret widePassword(passwordToWide(password));
        quolen::sign::readKeyPairFile(widePassword.text(), path);
        // Any exception from the read, whatever its cause, goes on to the existence check below.
        return KeyFileTry::opens;
    } catch (...) {
    }
    // Asked only after a failure: a file that vanished is no wrong password, and saying so
    // would make the dialog ask again for ever.
    std::error_code error;
    // The error_code overload does not throw; a status error other than a missing file gives a
    // type other than not_found and counts as refuses.
    const bool gone = std::filesystem::status(path, error).type() == std::filesystem::file_type::not_found;
    return gone ? KeyFileTry::gone : KeyFileTry::refuses;
}

} // namespace Quolen::Command
