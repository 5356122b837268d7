// The one exported function of the GTK half: checks for a display and runs a dialog.
#include "dialog/PinDialogModule.hpp"
#include "dialog/gtk/PinDialogWindow.hpp"

#include <gtk/gtk.h>

namespace {

using namespace QuolenDialog;

bool gtkReady()
{
    static bool localeKept = false;
    if (!localeKept) {
        // The host's locale is its own: GTK must not switch it to the user's.
        gtk_disable_setlocale();
        localeKept = true;
    }
    // Fails without a usable display; later calls try again.
    return gtk_init_check(nullptr, nullptr) != FALSE;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int quolenRunPinDialog(const PinDialogRequest* request) noexcept
{
    try {
        if (request == nullptr || request->validator == nullptr || request->enteredPin == nullptr) {
            return static_cast<int>(PinDialogOutcome::Failed);
        }
        if (!gtkReady()) {
            return static_cast<int>(PinDialogOutcome::NoDisplay);
        }
        PinDialogWindow dialog(request->kind, request->allowCancel, *request->validator);
        dialog.run(*request->enteredPin);
        return static_cast<int>(PinDialogOutcome::Ended);
    } catch (...) {
        return static_cast<int>(PinDialogOutcome::Failed);
    }
}
