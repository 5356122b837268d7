// The host's PIN callbacks, which show the dialogs of the PIN dialog library.
#pragma once

#include "app/QuolenServiceApplication.hpp"

#include <string>

namespace Quolen::App {

/// Shows the single-entry PIN dialog (modal, on the calling thread) until @p validator accepts a
/// PIN or the user gives up. @return the accepted PIN (UTF-8), or the empty text on cancel.
std::string showPinWithDialog(std::string message, PinValidator validator, bool allowCancel);

/// As showPinWithDialog, with the dialog that asks for the PIN and its confirmation.
std::string showPinConfirmationWithDialog(std::string message, PinValidator validator, bool allowCancel);

/// @return "showPin" and "showPinConfirmation" bound to the two dialog callbacks above.
PinCallbacks dialogPinCallbacks();

} // namespace Quolen::App
