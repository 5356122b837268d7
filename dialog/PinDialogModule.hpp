// The contract between the exported library and its GTK half, which the library
// loads on the first dialog call so that linking it costs no GTK start-up.
#pragma once

#include "dialog/QuolenDllDialog.hpp"

#include <cstddef>
#include <string>

namespace QuolenDialog {

/// File name of the GTK half; it lies in the same folder as the library.
inline constexpr const char* kGtkModuleFileName = "libQuolenDllDialogGtk.so";
/// Name of the one function the GTK half exports (RunPinDialogFunction).
inline constexpr const char* kRunPinDialogSymbol = "quolenRunPinDialog";

/// A PIN or confirmation holds at most this many characters; more is refused.
inline constexpr std::size_t kMaxPinCharacters = 2047;
/// Bytes of the longest PIN in UTF-8 (4 bytes per character at most).
inline constexpr std::size_t kMaxPinBytes = kMaxPinCharacters * 4;

enum class PinDialogKind : int { Pin = 0, PinConfirmation = 1 };

enum class PinDialogOutcome : int {
    Ended = 0,     ///< the dialog was shown and ended (accepted, cancelled or closed)
    NoDisplay = 1, ///< no usable display: nothing was shown
    Failed = 2,    ///< the dialog could not be created
};

/// One dialog call. The caller owns everything the pointers refer to.
struct PinDialogRequest {
    PinDialogKind kind;
    bool allowCancel;
    const PinValidator* validator; ///< non-null, non-empty
    std::string* enteredPin;       ///< receives the accepted PIN; untouched otherwise
};

/// Runs one dialog on the calling thread until it ends. Never throws.
using RunPinDialogFunction = int (*)(const PinDialogRequest* request);

} // namespace QuolenDialog
