// Takes over Xlib's reaction to a lost X server. Xlib calls the process's
// I/O-error handler, which GDK sets to one that ends the process, and then the
// display's exit handler, which by default exits. Returning from them is no
// way out either: GDK does not survive the failed calls that follow (it aborts
// when it cannot read the keymap, frees pointers that a failed request never
// set). So the handler never returns into GDK while a dialog runs: it jumps
// back to where the dialog call entered GTK, and GTK is not used again.
#include "dialog/gtk/DisplayLoss.hpp"

#include <gdk/gdkx.h>

#include <atomic>
#include <csetjmp>

namespace QuolenDialog {
namespace {

std::atomic<bool> g_lost{false};
// Xlib calls the handler on the thread whose request found the loss: the
// dialog thread, the only one that drives GTK.
thread_local std::jmp_buf t_resumePoint;
thread_local bool t_resumeArmed = false;
Display* g_watchedDisplay = nullptr;

int onIoError(Display*)
{
    g_lost = true;
    if (t_resumeArmed) {
        t_resumeArmed = false;
        std::longjmp(t_resumePoint, 1);
    }
    // Outside a dialog call (someone else drove GDK): on to the exit handler.
    return 0;
}

// Reached only outside a dialog call. Returning leaves the display marked
// broken in Xlib instead of ending the process.
void keepProcess(Display*, void*)
{
}

} // namespace

void surviveDisplayLoss(GdkDisplay* display) noexcept
{
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) {
        return;
    }
    XSetIOErrorHandler(onIoError);
    Display* xdisplay = gdk_x11_display_get_xdisplay(display);
    if (xdisplay != g_watchedDisplay) {
        XSetIOErrorExitHandler(xdisplay, keepProcess, nullptr);
        g_watchedDisplay = xdisplay;
    }
}

bool displayLost() noexcept
{
    return g_lost.load();
}

bool runUnlessDisplayLost(void (*body)(void*), void* context)
{
    if (setjmp(t_resumePoint) != 0) {
        return false;
    }
    t_resumeArmed = true;
    try {
        body(context);
    } catch (...) {
        t_resumeArmed = false;
        throw;
    }
    t_resumeArmed = false;
    return true;
}

} // namespace QuolenDialog
