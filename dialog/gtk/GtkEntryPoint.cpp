// The one exported function of the GTK half: checks for a display and runs a dialog.
#include "dialog/PinDialogModule.hpp"
#include "dialog/gtk/DisplayLoss.hpp"
#include "dialog/gtk/PinDialogWindow.hpp"

#include <gtk/gtk.h>

#include <memory>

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
    if (gtk_init_check(nullptr, nullptr) == FALSE) {
        return false;
    }
    GdkDisplay* display = gdk_display_get_default();
    surviveDisplayLoss(display);
    // One round trip finds a server that went away since the last dialog
    // before any window is built on it.
    gdk_display_sync(display);
    return true;
}

// One dialog call. Filled in by showDialog; the window lives here, outside the
// code that a lost display leaves behind, so that its secrets can still be wiped.
struct DialogCall {
    const PinDialogRequest* request;
    std::unique_ptr<PinDialogWindow> window;
    PinDialogOutcome outcome;
};

// Everything that drives GTK, run so that a lost X server returns from it.
void showDialog(void* data)
{
    auto* call = static_cast<DialogCall*>(data);
    if (!gtkReady()) {
        call->outcome = PinDialogOutcome::NoDisplay;
        return;
    }
    const PinDialogRequest& request = *call->request;
    call->window.reset(new PinDialogWindow(request.kind, request.allowCancel, *request.validator));
    call->window->run(*request.enteredPin);
    call->window->close();
    call->outcome = PinDialogOutcome::Ended;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int quolenRunPinDialog(const PinDialogRequest* request) noexcept
{
    try {
        if (request == nullptr || request->validator == nullptr || request->enteredPin == nullptr) {
            return static_cast<int>(PinDialogOutcome::Failed);
        }
        // A lost X server stays lost: GTK keeps the broken display as its default.
        if (displayLost()) {
            return static_cast<int>(PinDialogOutcome::NoDisplay);
        }
        DialogCall call{request, nullptr, PinDialogOutcome::Failed};
        if (!runUnlessDisplayLost(showDialog, &call)) {
            // Lost before a window was up: nothing shown. Lost with the window
            // open: the dialog ended, as a cancel unless a PIN was accepted.
            if (call.window == nullptr) {
                return static_cast<int>(PinDialogOutcome::NoDisplay);
            }
            call.window->abandon();
            return static_cast<int>(PinDialogOutcome::Ended);
        }
        return static_cast<int>(call.outcome);
    } catch (...) {
        return static_cast<int>(PinDialogOutcome::Failed);
    }
}
