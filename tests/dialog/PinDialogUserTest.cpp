// The main flows of both PIN dialogs driven as a person would: the window is
// found by its caption, keys are typed, buttons clicked with the mouse and the
// window closed through the window manager.
#include "GtkLookup.hpp"
#include "support/XSession.hpp"

#include "dialog/QuolenDllDialog.hpp"

#include <gtest/gtest.h>

#include <gdk/gdkx.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace QuolenTest;
using namespace std::chrono_literals;

std::string firstLine(const std::string& text)
{
    return text.substr(0, text.find('\n'));
}

// True when the window manager has put the window on the screen and given it
// the keyboard, as GTK has seen it: keys typed now reach it.
bool shownWithKeyboard(GtkWidget* window)
{
    GdkWindow* surface = window != nullptr ? gtk_widget_get_window(window) : nullptr;
    return surface != nullptr && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_WITHDRAWN) == 0 &&
           gtk_window_is_active(GTK_WINDOW(window));
}

// The person at the keyboard: runs on its own thread while the test's main
// thread is inside the dialog call. Each step first waits for the state a
// person would wait for (the window on the screen with the keyboard, the
// pointer on the button) and gives up after a generous bound, never after a
// fixed pause.
class Person {
public:
    /// Waits until the probe, run on the GTK thread, returns a non-empty text; returns it.
    std::string waitFor(const std::string& what, const std::function<std::string()>& probe)
    {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (true) {
            std::string seen = onGtkThread<std::string>(probe);
            if (!seen.empty()) {
                return seen;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                throw std::runtime_error("gave up waiting for " + what);
            }
            std::this_thread::sleep_for(20ms);
        }
    }

    void waitUntil(const std::string& what, const std::function<bool()>& condition)
    {
        waitFor(what, [&condition] { return condition() ? std::string("yes") : std::string(); });
    }

    void waitUntilGone(const std::string& captionPattern)
    {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        std::string found = "?";
        while (std::chrono::steady_clock::now() < deadline) {
            if (runTool({"xdotool", "search", "--onlyvisible", "--name", captionPattern}, &found) != 0 ||
                firstLine(found).empty()) {
                return;
            }
            std::this_thread::sleep_for(50ms);
        }
        throw std::runtime_error("window stays: " + captionPattern);
    }

    /// Waits for the dialog, asks the window manager to bring it to the front
    /// and waits until both the window manager (whose alt+F4 closes its
    /// active window) and GTK (which gets the keys) have it active.
    void focusDialog()
    {
        const std::string window = waitFor("the dialog on the screen", [] {
            GtkWidget* dialog = findPinDialog();
            GdkWindow* surface = dialog != nullptr ? gtk_widget_get_window(dialog) : nullptr;
            if (findMessageBox() != nullptr || surface == nullptr ||
                (gdk_window_get_state(surface) & GDK_WINDOW_STATE_WITHDRAWN) != 0) {
                return std::string();
            }
            return std::to_string(gdk_x11_window_get_xid(surface));
        });
        xdotool({"windowactivate", window});
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        std::string active;
        while (runTool({"xdotool", "getactivewindow"}, &active) != 0 || firstLine(active) != window) {
            if (std::chrono::steady_clock::now() >= deadline) {
                throw std::runtime_error("the window manager never activated the dialog");
            }
            std::this_thread::sleep_for(20ms);
        }
        waitUntil("the dialog to get the keyboard", [] { return shownWithKeyboard(findPinDialog()); });
    }

    void type(const std::string& text) { xdotool({"type", "--delay", "20", text}); }
    void press(const std::string& keys) { xdotool({"key", keys}); }

    /// Waits until the PIN field holds this text: every key typed before has been handled.
    void waitForPinText(const std::string& text)
    {
        waitUntil("the PIN field to read " + text, [&text] {
            GtkWidget* dialog = findPinDialog();
            GtkWidget* entry = dialog != nullptr ? findNamed(dialog, "pin-entry") : nullptr;
            return entry != nullptr && text == gtk_entry_get_text(GTK_ENTRY(entry));
        });
    }

    /// Clicks the button with this label in the dialog or in its open box:
    /// moves the pointer onto it, waits until GTK sees the pointer on it,
    /// then presses. A window the manager was still placing gets the pointer
    /// moved again to where the button is now.
    void click(const std::string& label)
    {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto position = onGtkThread<std::pair<int, int>>([&label]() -> std::pair<int, int> {
                GtkWidget* window = buttonWindow(label);
                GtkWidget* button = window != nullptr ? findButton(window, label) : nullptr;
                if (button == nullptr || !shownWithKeyboard(window) || !gtk_widget_get_mapped(button)) {
                    return {-1, -1};
                }
                int x = 0;
                int y = 0;
                int originX = 0;
                int originY = 0;
                gtk_widget_translate_coordinates(button, window, gtk_widget_get_allocated_width(button) / 2,
                                                 gtk_widget_get_allocated_height(button) / 2, &x, &y);
                gdk_window_get_origin(gtk_widget_get_window(window), &originX, &originY);
                return {originX + x, originY + y};
            });
            if (position.first >= 0) {
                xdotool({"mousemove", std::to_string(position.first), std::to_string(position.second)});
                if (pointerOn(label)) {
                    xdotool({"click", "1"});
                    return;
                }
            }
            std::this_thread::sleep_for(20ms);
        }
        throw std::runtime_error("could not point at button " + label);
    }

    /// Waits until a message box is on the screen with the keyboard (the close
    /// confirmation has no caption to search for); returns "title|text".
    std::string waitForBox()
    {
        return waitFor("a message box", [] {
            GtkWidget* box = findMessageBox();
            return shownWithKeyboard(box) ? describeMessageBox(box) : std::string();
        });
    }

    void waitUntilBoxGone()
    {
        waitUntil("the message box to close", [] { return findMessageBox() == nullptr; });
    }

    bool boxOpen()
    {
        return onGtkThread<bool>([] { return findMessageBox() != nullptr; });
    }

    bool dialogOpen()
    {
        return onGtkThread<bool>([] { return findPinDialog() != nullptr; });
    }

    /// Widget name of the dialog's focus, "none" without one.
    std::string focusName()
    {
        return onGtkThread<std::string>([] { return focusOf(findPinDialog()); });
    }

    /// Waits until the dialog's focus moves away from previous; returns where to.
    std::string waitForFocusMove(const std::string& previous)
    {
        return waitFor("the focus to leave " + previous, [&previous] {
            const std::string now = focusOf(findPinDialog());
            return now != previous ? now : std::string();
        });
    }

    /// The window functions that the open box (or the dialog when no box is
    /// open) asks its window manager for, read from the X server: "move
    /// close" for a window that may only be moved and closed.
    std::string askedFunctions()
    {
        std::string hints;
        if (runTool({"xprop", "-id", frontWindowId(), "_MOTIF_WM_HINTS"}, &hints) != 0) {
            throw std::runtime_error("could not read the window's hints");
        }
        // "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = flags, functions, decorations, ..."
        unsigned long flags = 0;
        unsigned long functions = 0;
        const std::string::size_type values = hints.find("= ");
        if (values == std::string::npos ||
            std::sscanf(hints.c_str() + values + 2, "%lx, %lx", &flags, &functions) != 2 || (flags & 1) == 0) {
            return "any";
        }
        std::string asked;
        const std::pair<unsigned long, const char*> names[] = {
            {1, "all"}, {2, "resize"}, {4, "move"}, {8, "minimize"}, {16, "maximize"}, {32, "close"}};
        for (const auto& [bit, name] : names) {
            if ((functions & bit) != 0) {
                asked += (asked.empty() ? "" : " ") + std::string(name);
            }
        }
        return asked;
    }

    /// Minimizes the open box (or the dialog) through the window manager,
    /// waits until the window manager has done it, then until the window is
    /// back on the screen and has the keyboard again.
    void minimizeAndWaitForReturn()
    {
        static std::atomic<int> minimized{0};
        const int before = minimized;
        const std::string window = onGtkThread<std::string>([] {
            GtkWidget* front = frontWindow();
            g_signal_connect(front, "window-state-event",
                             G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* event, gpointer) -> gboolean {
                                 if ((event->changed_mask & event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0) {
                                     ++minimized;
                                 }
                                 return FALSE;
                             }),
                             nullptr);
            return std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(front)));
        });
        xdotool({"windowminimize", window});
        waitUntil("the window manager to minimize the window", [before] { return minimized > before; });
        waitUntil("the window to come back", [] {
            GdkWindow* surface = gtk_widget_get_window(frontWindow());
            return (gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED) == 0 && gdk_window_is_viewable(surface);
        });
        xdotool({"windowactivate", window});
        waitUntil("the window to get the keyboard back", [] { return shownWithKeyboard(frontWindow()); });
    }

    bool cancelShown()
    {
        return onGtkThread<bool>([] {
            GtkWidget* dialog = findPinDialog();
            GtkWidget* cancel = dialog != nullptr ? findNamed(dialog, "cancel-button") : nullptr;
            return cancel != nullptr && gtk_widget_get_visible(cancel);
        });
    }

    /// Ends the dialog when a step failed, so that the test reports instead of
    /// hanging; keeps trying until the dialog call has returned. A dialog that
    /// cannot even be destroyed ends the process, not ctest's patience.
    void giveUp(const std::atomic<bool>& returned)
    {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (!returned) {
            if (std::chrono::steady_clock::now() >= deadline) {
                std::fprintf(stderr, "the dialog call never returned after its window was destroyed\n");
                std::abort();
            }
            g_idle_add(
                [](gpointer) -> gboolean {
                    if (GtkWidget* dialog = findPinDialog()) {
                        gtk_widget_destroy(dialog);
                    }
                    return G_SOURCE_REMOVE;
                },
                nullptr);
            std::this_thread::sleep_for(100ms);
        }
    }

private:
    static constexpr std::chrono::seconds kPatience{60};

    static GtkWidget* frontWindow()
    {
        GtkWidget* box = findMessageBox();
        return box != nullptr ? box : findPinDialog();
    }

    std::string frontWindowId()
    {
        return onGtkThread<std::string>([] {
            GtkWidget* front = frontWindow();
            return front != nullptr ? std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(front)))
                                    : std::string();
        });
    }

    static std::string focusOf(GtkWidget* dialog)
    {
        GtkWidget* focus = dialog != nullptr ? gtk_window_get_focus(GTK_WINDOW(dialog)) : nullptr;
        return focus != nullptr ? gtk_widget_get_name(focus) : "none";
    }

    // The open box when it has this button, else the dialog.
    static GtkWidget* buttonWindow(const std::string& label)
    {
        GtkWidget* box = findMessageBox();
        return box != nullptr && findButton(box, label) != nullptr ? box : findPinDialog();
    }

    // Waits a little for GTK to see the pointer on the button; false when it
    // does not (the window moved under the pointer's target).
    bool pointerOn(const std::string& label)
    {
        const auto deadline = std::chrono::steady_clock::now() + 2s;
        while (std::chrono::steady_clock::now() < deadline) {
            const bool on = onGtkThread<bool>([&label] {
                GtkWidget* window = buttonWindow(label);
                GtkWidget* button = window != nullptr ? findButton(window, label) : nullptr;
                return button != nullptr && (gtk_widget_get_state_flags(button) & GTK_STATE_FLAG_PRELIGHT) != 0;
            });
            if (on) {
                return true;
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    void xdotool(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), "xdotool");
        if (runTool(arguments) != 0) {
            throw std::runtime_error("xdotool " + arguments[1] + " failed");
        }
    }
};

class PinDialogUser : public ::testing::Test {
protected:
    void SetUp() override { XSession::instance(); }

    // Runs a dialog call on this thread while the person acts on another one.
    std::string runDialog(bool confirmation, bool allowCancel, const std::function<void(Person&)>& actions)
    {
        std::string failure;
        std::atomic<bool> returned{false};
        std::atomic<bool> done{false};
        std::thread person([&] {
            Person someone;
            try {
                actions(someone);
                // A dialog that a wrong keystroke left open fails the test
                // instead of hanging it.
                someone.waitUntilGone("^Quolen Service$");
            } catch (const std::exception& error) {
                failure = error.what();
                someone.giveUp(returned);
            }
            done = true;
        });
        CQuolenDllDialog dialog;
        std::string pin = confirmation ? dialog.showPinConfirmation("Informe o PIN", &m_validator, allowCancel)
                                       : dialog.showPin("Informe o PIN", &m_validator, allowCancel);
        returned = true;
        // The person may still be asking GTK something; keep answering.
        while (!done) {
            g_main_context_iteration(nullptr, FALSE);
            std::this_thread::sleep_for(5ms);
        }
        person.join();
        // Nothing the person queued may reach the next test's dialog.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        EXPECT_EQ(failure, "");
        return pin;
    }

    std::vector<std::string> calls()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }

    std::mutex m_mutex;
    std::vector<std::string> m_calls;
    std::string m_acceptedPin = "1234";
    PinValidator m_validator = [this](std::string text) -> std::pair<bool, std::string> {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(text);
        if (text == m_acceptedPin) {
            return {true, "Logado com sucesso."};
        }
        return {false, "Pin incorreto. Informe novamente."};
    };
};

TEST_F(PinDialogUser, showPin_refusedPinThenRightPinTypedWithEnter)
{
    std::string refusal;

    const std::string pin = runDialog(false, false, [&](Person& person) {
        person.focusDialog();
        person.type("0000");
        person.press("Return");
        refusal = person.waitForBox();
        person.press("Return");
        person.waitUntilBoxGone();
        person.focusDialog();
        person.type("1234");
        person.press("Return");
    });

    EXPECT_EQ(refusal, "Erro|Pin incorreto. Informe novamente.");
    EXPECT_EQ(pin, "1234");
    EXPECT_EQ(calls(), (std::vector<std::string>{"0000", "1234"}));
}

TEST_F(PinDialogUser, showPin_pinWithCedillaReturnsItsUtf8Bytes)
{
    m_acceptedPin = "pin\xC3\xA7";

    const std::string pin = runDialog(false, true, [](Person& person) {
        person.focusDialog();
        person.type("pinç");
        person.press("Return");
    });

    EXPECT_EQ(pin, "pin\xC3\xA7");
}

TEST_F(PinDialogUser, showPinConfirmation_sameEntryTwiceReachesValidatorOnce)
{
    m_acceptedPin = "abc";

    const std::string pin = runDialog(true, false, [](Person& person) {
        person.focusDialog();
        person.type("abc");
        person.press("Tab");
        person.type("abc");
        person.press("Return");
    });

    EXPECT_EQ(pin, "abc");
    EXPECT_EQ(calls(), (std::vector<std::string>{"abc"}));
}

TEST_F(PinDialogUser, cancelClickedWithTheMouseEndsWithEmptyResult)
{
    const std::string pin = runDialog(true, true, [](Person& person) {
        person.focusDialog();
        person.type("1234");
        person.click("Cancelar");
    });

    EXPECT_EQ(pin, "");
    EXPECT_TRUE(calls().empty());
}

TEST_F(PinDialogUser, escapeDoesNothingAndWindowManagerCloseEndsAtOnceWhenCancelAllowed)
{
    bool openAfterEscape = false;

    const std::string pin = runDialog(false, true, [&](Person& person) {
        person.focusDialog();
        person.type("1234");
        person.press("Escape");
        // Keys are handled in order: once the next one shows, Escape has had its turn.
        person.type("5");
        person.waitForPinText("12345");
        openAfterEscape = person.dialogOpen() && !person.boxOpen();
        person.press("alt+F4");
    });

    EXPECT_TRUE(openAfterEscape);
    EXPECT_EQ(pin, "");
    EXPECT_TRUE(calls().empty());
}

TEST_F(PinDialogUser, closeWithoutCancelAsksAndEnterKeepsTheDialog)
{
    bool cancelShown = true;
    bool openAfterEnter = false;
    std::string question;

    const std::string pin = runDialog(false, false, [&](Person& person) {
        person.focusDialog();
        cancelShown = person.cancelShown();
        person.press("alt+F4");
        question = person.waitForBox();
        person.press("Return"); // the default: "Voltar a instalar"
        person.waitUntilBoxGone();
        openAfterEnter = person.dialogOpen();
        person.focusDialog();
        person.press("alt+F4");
        person.waitForBox();
        person.click("Cancelar");
    });

    EXPECT_FALSE(cancelShown);
    EXPECT_EQ(question,
              "|Atenção!! Você está fechando o dialogo e irá perder seu certificado.\nDeseja fechar o dialogo?");
    EXPECT_TRUE(openAfterEnter);
    EXPECT_EQ(pin, "");
    EXPECT_TRUE(calls().empty());
}

TEST_F(PinDialogUser, dialogAndItsBoxesCanOnlyBeMovedAndClosedAndComeBackWhenMinimized)
{
    std::vector<std::string> asked;

    const std::string pin = runDialog(false, false, [&](Person& person) {
        person.focusDialog();
        asked.push_back("dialog: " + person.askedFunctions());
        person.minimizeAndWaitForReturn();
        person.press("Return"); // OK on the empty field
        person.waitForBox();
        asked.push_back("error box: " + person.askedFunctions());
        person.minimizeAndWaitForReturn();
        person.press("Return");
        person.waitUntilBoxGone();
        person.focusDialog();
        person.press("alt+F4");
        person.waitForBox();
        asked.push_back("close confirmation: " + person.askedFunctions());
        person.minimizeAndWaitForReturn();
        person.click("Cancelar");
    });

    EXPECT_EQ(asked, (std::vector<std::string>{"dialog: move close", "error box: move close",
                                               "close confirmation: move close"}));
    EXPECT_EQ(pin, "");
}

struct TabCase {
    const char* name;
    bool confirmation;
    std::vector<std::string> order;
};

void PrintTo(const TabCase& tab, std::ostream* out)
{
    *out << tab.name;
}

class PinDialogTabOrder : public PinDialogUser, public ::testing::WithParamInterface<TabCase> {
};

TEST_P(PinDialogTabOrder, tabGoesThroughTheFieldsThenOkThenCancel)
{
    const TabCase& tab = GetParam();
    std::vector<std::string> visited;

    const std::string pin = runDialog(tab.confirmation, true, [&](Person& person) {
        person.focusDialog();
        visited.push_back(person.focusName());
        while (visited.size() < tab.order.size()) {
            person.press("Tab");
            visited.push_back(person.waitForFocusMove(visited.back()));
        }
        person.press("space"); // presses the button that has the focus
    });

    EXPECT_EQ(visited, tab.order);
    EXPECT_EQ(pin, "");
    EXPECT_TRUE(calls().empty());
}

INSTANTIATE_TEST_SUITE_P(
    BothDialogs, PinDialogTabOrder,
    ::testing::Values(TabCase{"Pin", false, {"pin-entry", "ok-button", "cancel-button"}},
                      TabCase{"PinConfirmation", true,
                              {"pin-entry", "pin-confirmation-entry", "ok-button", "cancel-button"}}),
    [](const ::testing::TestParamInfo<TabCase>& info) { return std::string(info.param.name); });

} // namespace
