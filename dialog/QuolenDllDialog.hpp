// Public interface of the PIN dialog library: the exported class that asks the
// user for a PIN in a modal window until the caller's validator accepts one.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#define QUOLEN_DLL_DIALOG_API __attribute__((visibility("default")))

/// Checks a text from a PIN dialog. The argument is either a PIN typed by the
/// user (UTF-8) or exactly one of the fixed notices below. Returns
/// (accepted, message): an accepted PIN ends the dialog; on a refused PIN the
/// message (system code page, UTF-8 here) is shown to the user. The answer to a
/// notice is ignored. A validator must not throw.
using PinValidator = std::function<std::pair<bool, std::string>(std::string)>;

/// The notices that a dialog sends to the validator after its own error box.
/// A validator recognises a notice by comparing the whole text with these
/// (isPinDialogNotice), never by a part of it: whatever else arrives was typed
/// by the user and is a PIN. The dialogs never pass a typed text equal to a
/// notice; they refuse it themselves.
namespace PinDialogNotice {
/// PIN field of the single-entry dialog too long.
inline constexpr std::string_view kPinTooLong = "Dialogs Erro:Senha deve ser menor-0.";
/// PIN field of the confirmation dialog too long.
inline constexpr std::string_view kConfirmationDialogPinTooLong = "Dialogs Erro:Senha deve ser menor-1.";
/// Confirmation field too long.
inline constexpr std::string_view kConfirmationTooLong = "Dialogs Erro:Senha deve ser menor-2.";
/// PIN field empty.
inline constexpr std::string_view kPinEmpty = "Dialogs Erro:A senha deve ser preenchida.";
/// Confirmation field empty.
inline constexpr std::string_view kConfirmationEmpty = "Dialogs Erro:A senha de confirmacao deve ser preenchida.";
/// PIN and confirmation differ.
inline constexpr std::string_view kPinsDiffer = "Dialogs Erro:Senhas nao conferem";

inline constexpr std::array<std::string_view, 6> kAll = {
    kPinTooLong, kConfirmationDialogPinTooLong, kConfirmationTooLong,
    kPinEmpty, kConfirmationEmpty, kPinsDiffer};
} // namespace PinDialogNotice

/// True only when text is exactly one of the dialog's notices.
inline bool isPinDialogNotice(std::string_view text)
{
    for (std::string_view notice : PinDialogNotice::kAll) {
        if (text == notice) {
            return true;
        }
    }
    return false;
}

/// The two PIN dialogs. The object holds nothing; create one per dialog call.
/// Calls run on the calling thread and block it until the dialog ends; calls
/// from several threads are served one after the other. A call made on the
/// thread of an open dialog (from its validator) returns "" at once.
class QUOLEN_DLL_DIALOG_API CQuolenDllDialog {
public:
    CQuolenDllDialog();
    /// Does nothing; returns *this.
    CQuolenDllDialog& operator=(const CQuolenDllDialog& other);
    /// Does nothing; returns *this.
    CQuolenDllDialog& operator=(CQuolenDllDialog&& other);

    /// Asks for one PIN. message is accepted but not shown (the dialog shows
    /// its fixed prompt). validator is the caller's and must outlive the call.
    /// allowCancel false hides "Cancelar" and makes closing the window ask first.
    /// Returns the first PIN (UTF-8) that the validator accepted, or "" when the
    /// user cancelled, no display is usable (for the rest of the process once
    /// the X server was lost, also while the dialog was open), the dialog could
    /// not be shown or the call is nested in another. Never throws.
    std::string showPin(std::string message, PinValidator* validator, bool allowCancel);

    /// As showPin, with the PIN typed twice (PIN and confirmation).
    std::string showPinConfirmation(std::string message, PinValidator* validator, bool allowCancel);
};
