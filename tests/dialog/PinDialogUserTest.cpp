// The main flows of both PIN dialogs driven as a person would: the window is
// found by its caption, keys are typed, buttons clicked with the mouse and the
// window closed through the window manager.
#include "GtkLookup.hpp"
#include "XSession.hpp"

#include "dialog/QuolenDllDialog.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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

// The person at the keyboard: runs on its own thread while the test's main
// thread is inside the dialog call. Each step waits for what a person would
// wait for (a window to appear or go) and gives up after a few seconds.
class Person {
public:
    /// Waits for a visible window whose caption matches the pattern; returns its id.
    std::string waitForWindow(const std::string& captionPattern)
    {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            std::string found;
            if (runTool({"xdotool", "search", "--onlyvisible", "--name", captionPattern}, &found) == 0 &&
                !firstLine(found).empty()) {
                return firstLine(found);
            }
            std::this_thread::sleep_for(50ms);
        }
        throw std::runtime_error("no window " + captionPattern);
    }

    void waitUntilGone(const std::string& captionPattern)
    {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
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

    /// Waits for the dialog, brings it to the front and gives it the keyboard.
    void focusDialog()
    {
        const std::string window = waitForWindow("^Quolen Service$");
        xdotool({"windowactivate", "--sync", window});
        xdotool({"windowfocus", "--sync", window});
    }

    void type(const std::string& text) { xdotool({"type", "--delay", "20", text}); }
    void press(const std::string& keys) { xdotool({"key", keys}); }

    /// Clicks the button with this label in the dialog or in its open box.
    void click(const std::string& label)
    {
        const auto position = onGtkThread<std::pair<int, int>>([&label]() -> std::pair<int, int> {
            GtkWidget* window = findMessageBox();
            if (window == nullptr || findButton(window, label) == nullptr) {
                window = findPinDialog();
            }
            GtkWidget* button = window != nullptr ? findButton(window, label) : nullptr;
            if (button == nullptr || !gtk_widget_get_visible(button)) {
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
        if (position.first < 0) {
            throw std::runtime_error("no button " + label);
        }
        xdotool({"mousemove", "--sync", std::to_string(position.first), std::to_string(position.second), "click", "1"});
    }

    /// Waits until a message box is open (the close confirmation has no caption to search for).
    std::string waitForBox()
    {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string box = onGtkThread<std::string>([] {
                GtkWidget* found = findMessageBox();
                return found != nullptr && gtk_widget_get_mapped(found) ? describeMessageBox(found) : std::string();
            });
            if (!box.empty()) {
                return box;
            }
            std::this_thread::sleep_for(50ms);
        }
        throw std::runtime_error("no message box");
    }

    bool boxOpen()
    {
        return onGtkThread<bool>([] { return findMessageBox() != nullptr; });
    }

    bool dialogOpen()
    {
        return onGtkThread<bool>([] { return findPinDialog() != nullptr; });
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
    /// hanging; keeps trying until the dialog call has returned.
    void giveUp(const std::atomic<bool>& returned)
    {
        while (!returned) {
            onGtkThread<bool>([] {
                if (GtkWidget* dialog = findPinDialog()) {
                    gtk_widget_destroy(dialog);
                }
                return true;
            });
            std::this_thread::sleep_for(100ms);
        }
    }

private:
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
    const std::string pin = runDialog(false, false, [](Person& person) {
        person.focusDialog();
        person.type("0000");
        person.press("Return");
        person.waitForWindow("^Erro$");
        person.press("Return");
        person.waitUntilGone("^Erro$");
        person.focusDialog();
        person.type("1234");
        person.press("Return");
    });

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
        std::this_thread::sleep_for(200ms);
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
        while (person.boxOpen()) {
            std::this_thread::sleep_for(20ms);
        }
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

} // namespace
