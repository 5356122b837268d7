// The modal boxes that a PIN dialog raises over itself.
#pragma once

#include <gtk/gtk.h>

namespace QuolenDialog {

/// Shows an error box (caption "Erro", error icon, OK) over parent and waits
/// until the user dismisses it. text must be UTF-8.
void showErrorBox(GtkWindow* parent, const char* text);

/// Asks whether the user really wants to close a dialog that cannot be
/// cancelled. Returns true for "Cancelar" (close), false for "Voltar a
/// instalar", the default, or when the box itself is closed.
bool confirmClose(GtkWindow* parent);

} // namespace QuolenDialog
