// The exported class: serialises dialog calls and hands each to the GTK half.
#include "dialog/QuolenDllDialog.hpp"

#include "dialog/GtkModule.hpp"
#include "dialog/SecretWipe.hpp"

#include <mutex>

namespace {

using namespace QuolenDialog;

// GTK is driven from one thread at a time, and the system never overlaps
// dialog calls; a second thread simply waits for the first dialog to end.
std::mutex& dialogCallMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Set while this thread is inside a dialog call. A validator that asks for a
// PIN again runs on that same thread, inside the open dialog: waiting for the
// lock would be waiting for itself.
thread_local bool t_inDialogCall = false;

class DialogCallMark {
public:
    DialogCallMark() noexcept { t_inDialogCall = true; }
    ~DialogCallMark() { t_inDialogCall = false; }
    DialogCallMark(const DialogCallMark&) = delete;
    DialogCallMark& operator=(const DialogCallMark&) = delete;
};

std::string runDialog(PinDialogKind kind, const PinValidator* validator, bool allowCancel) noexcept
{
    std::string enteredPin;
    // A nested call (from a validator) ends at once, as a cancel.
    if (validator == nullptr || !*validator || t_inDialogCall) {
        return enteredPin;
    }
    const DialogCallMark mark;
    try {
        // Reserved up front so that storing the PIN never reallocates and
        // leaves a stray copy on the heap.
        enteredPin.reserve(kMaxPinBytes + 1);
        std::lock_guard<std::mutex> lock(dialogCallMutex());
        GtkModule* module = GtkModule::instance();
        if (module == nullptr) {
            return enteredPin;
        }
        const PinDialogRequest request{kind, allowCancel, validator, &enteredPin};
        if (module->run(request) != PinDialogOutcome::Ended) {
            wipeString(enteredPin);
        }
    } catch (...) {
        wipeString(enteredPin);
    }
    // Returned in place: the caller's text is this very object, no copy stays behind.
    return enteredPin;
}

} // namespace

CQuolenDllDialog::CQuolenDllDialog() = default;

CQuolenDllDialog& CQuolenDllDialog::operator=(const CQuolenDllDialog&)
{
    return *this;
}

CQuolenDllDialog& CQuolenDllDialog::operator=(CQuolenDllDialog&&)
{
    return *this;
}

std::string CQuolenDllDialog::showPin(std::string, PinValidator* validator, bool allowCancel)
{
    return runDialog(PinDialogKind::Pin, validator, allowCancel);
}

std::string CQuolenDllDialog::showPinConfirmation(std::string, PinValidator* validator, bool allowCancel)
{
    return runDialog(PinDialogKind::PinConfirmation, validator, allowCancel);
}
