// Survives the loss of the X server: the open dialog ends like a cancel and the
// process goes on, where Xlib and GDK would end the whole process.
#pragma once

#include <gtk/gtk.h>

namespace QuolenDialog {

/// Replaces the I/O-error handling of Xlib, which GDK sets to end the process,
/// for display. Call on the dialog thread each time GTK is ready (GDK installs
/// its own handler when it opens a display). Displays other than X11 are left
/// as they are.
void surviveDisplayLoss(GdkDisplay* display) noexcept;

/// True once the X server has been lost. It stays lost for the rest of the
/// process: GTK, whose default display it was, must not be used again.
bool displayLost() noexcept;

/// Runs body(context) on this thread. When the X server is lost inside it,
/// Xlib's error handler resumes here instead of returning into GDK: body and
/// whatever GTK was doing are left where they stood (nothing in between may
/// own anything that needs a destructor), and the result is false. True when
/// body returned. An exception from body passes through.
bool runUnlessDisplayLost(void (*body)(void*), void* context);

} // namespace QuolenDialog
