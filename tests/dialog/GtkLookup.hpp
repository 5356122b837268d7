// Finds the dialogs' windows and widgets through GTK's public calls, the way an
// accessibility tool would. Call only on the thread that runs the dialog.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <future>
#include <string>

namespace QuolenTest {

inline constexpr const char* kDialogCaption = "Quolen Service";

/// The visible PIN dialog window, or nullptr.
GtkWidget* findPinDialog();
/// The visible message box (error or close confirmation), or nullptr.
GtkWidget* findMessageBox();
/// The widget below root with this widget name, or nullptr.
GtkWidget* findNamed(GtkWidget* root, const char* name);
/// The button below root with this label, or nullptr.
GtkWidget* findButton(GtkWidget* root, const std::string& label);
/// "title|text" of a message box.
std::string describeMessageBox(GtkWidget* box);

/// Calls step every few milliseconds from GTK's default main loop (whichever
/// thread runs it, including the dialog's own loop and the nested loops of its
/// boxes) until step returns true or the hook is destroyed.
class LoopHook {
public:
    explicit LoopHook(std::function<bool()> step);
    ~LoopHook();
    LoopHook(const LoopHook&) = delete;
    LoopHook& operator=(const LoopHook&) = delete;

private:
    std::function<bool()> m_step;
    guint m_source = 0;
};

/// True when window is on the screen: mapped by the X server, not withdrawn.
bool onScreen(GtkWidget* window);

/// Runs work on the thread that runs GTK's default main loop and waits for it.
/// For a driver thread while the test's main thread is inside a dialog call.
template <typename Result>
Result onGtkThread(std::function<Result()> work)
{
    struct Call {
        std::function<Result()> work;
        std::promise<Result> result;
    } call{std::move(work), {}};
    std::future<Result> done = call.result.get_future();
    // An idle source, not g_main_context_invoke: that one runs the work on the
    // calling thread whenever the loop happens to be idle.
    g_idle_add(
        [](gpointer data) -> gboolean {
            auto* pending = static_cast<Call*>(data);
            pending->result.set_value(pending->work());
            return G_SOURCE_REMOVE;
        },
        &call);
    return done.get();
}

} // namespace QuolenTest
