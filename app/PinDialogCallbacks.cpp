// The host's bridge to the PIN dialog library: one dialog object per call.
#include "app/PinDialogCallbacks.hpp"

#include <memory>
#include <utility>

namespace Quolen::App {

std::string showPinWithDialog(std::string message, PinValidator validator, bool allowCancel)
{
    // The library calls back through the pointer: our copy of the validator outlives the call.
    const auto dialog = std::make_unique<CQuolenDllDialog>();
    return dialog->showPin(std::move(message), &validator, allowCancel);
}

std::string showPinConfirmationWithDialog(std::string message, PinValidator validator, bool allowCancel)
{
    const auto dialog = std::make_unique<CQuolenDllDialog>();
    return dialog->showPinConfirmation(std::move(message), &validator, allowCancel);
}

PinCallbacks dialogPinCallbacks()
{
    return PinCallbacks{
        {"showPin", showPinWithDialog},
        {"showPinConfirmation", showPinConfirmationWithDialog},
    };
}

} // namespace Quolen::App
