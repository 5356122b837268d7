// Window-manager hints for the frames of the PIN dialogs and their boxes.
#include "dialog/gtk/WindowFrame.hpp"

namespace QuolenDialog {
namespace {

// The hints live on the GDK window, which exists only once the widget is realized.
void askForMoveAndClose(GtkWidget* window, gpointer)
{
    GdkWindow* surface = gtk_widget_get_window(window);
    gdk_window_set_functions(surface, GdkWMFunction(GDK_FUNC_MOVE | GDK_FUNC_CLOSE));
    gdk_window_set_decorations(surface, GdkWMDecoration(GDK_DECOR_BORDER | GDK_DECOR_TITLE | GDK_DECOR_MENU));
}

gboolean undoMinimize(GtkWidget* window, GdkEventWindowState* event, gpointer)
{
    if ((event->changed_mask & event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0) {
        gtk_window_deiconify(GTK_WINDOW(window));
    }
    return FALSE;
}

} // namespace

void allowOnlyMoveAndClose(GtkWidget* window)
{
    g_signal_connect(window, "realize", G_CALLBACK(askForMoveAndClose), nullptr);
    g_signal_connect(window, "window-state-event", G_CALLBACK(undoMinimize), nullptr);
}

} // namespace QuolenDialog
