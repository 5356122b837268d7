// Dialog notices, widened secrets and their wiping.
#include "command/PinValidation.hpp"

#include "app/Logger.hpp"
#include "dialog/QuolenDllDialog.hpp"
#include "sign/WideConverter.hpp"

#include <algorithm>

namespace Quolen::Command {

bool isLoggedDialogNotice(const std::string& text, int line) noexcept
{
    // Only the whole fixed text counts: a PIN that merely contains "Dialogs Erro" is a PIN,
    // and must never reach the log.
    if (!isPinDialogNotice(text)) {
        return false;
    }
    try {
        App::logInfo("{2}: - Function - {1} - line: {0}", line, "operator ()", text);
    } catch (...) {
        // The notice is answered whether or not the log took it.
    }
    return true;
}

WidePin::WidePin(const std::string& typed)
{
    const std::size_t length = std::min(typed.size(), maxPinCharacters);
    m_text.reserve(maxPinCharacters);
    for (std::size_t i = 0; i < length; ++i) {
        m_text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(typed[i])));
    }
}

WidePin::~WidePin()
{
    quolen::sign::wipeSecret(m_text);
}

} // namespace Quolen::Command
