// Bridges the store's password attempts to the PIN dialog's validator protocol.
#include "app/StorePasswordDialog.hpp"

#include "app/QuolenServiceApplication.hpp"
#include "sign/WideConverter.hpp"

#include <string>
#include <utility>

namespace Quolen::App {

Quolen::Platform::PasswordPrompt storePasswordThroughShowPin()
{
    return [](const Quolen::Platform::PasswordAttempt& attempt) {
        using Quolen::Platform::PasswordTry;
        const PinValidator validator = [&attempt](std::string text) -> std::pair<bool, std::string> {
            if (isPinDialogNotice(text)) {
                return {false, "Erro Loged"};
            }
            switch (attempt(text)) {
            case PasswordTry::Accepted: return {true, "Logado com sucesso."};
            case PasswordTry::Refused: return {false, "Senha incorreta. Informe novamente."};
            case PasswordTry::NoMoreTries: break;
            }
            // Accepting ends the dialog: the store has had its last try and knows the outcome.
            return {true, ""};
        };
        std::string typed = QuolenServiceApplication::getInstance().showPin("", validator, true);
        quolen::sign::wipeSecret(typed);
    };
}

} // namespace Quolen::App
