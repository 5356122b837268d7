// The frame that the window manager gives the dialog and its boxes.
#pragma once

#include <gtk/gtk.h>

namespace QuolenDialog {

/// Asks the window manager for a frame that can only be moved and closed: no
/// minimize button (a minimized box would hide the dialog while the caller
/// waits for it) and no maximize button. A window manager that offers to
/// minimize all the same (some ignore that request) sees the window come back
/// at once. Call before the window is shown.
void allowOnlyMoveAndClose(GtkWidget* window);

} // namespace QuolenDialog
