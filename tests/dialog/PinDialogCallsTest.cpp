// Dialog calls that meet each other: a validator that asks again on the
// dialog's own thread, and a second thread that asks while a dialog is open.
#include "GtkLookup.hpp"
#include "support/XSession.hpp"

#include "dialog/QuolenDllDialog.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using namespace QuolenTest;
using namespace std::chrono_literals;

// Ends the process when a test does not finish in time: a call that waits for
// itself never returns, and the test must fail rather than hang.
class Watchdog {
public:
    explicit Watchdog(const char* what) : m_what(what), m_thread([this] { watch(); }) {}
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    void watch()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_changed.wait_for(lock, 90s, [this] { return m_done; })) {
            std::fprintf(stderr, "%s\n", m_what);
            std::abort();
        }
    }

    const char* m_what;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_done = false;
    std::thread m_thread;
};

// Types pin into the shown dialog and presses OK; true once done.
bool enterPin(const char* pin)
{
    GtkWidget* dialog = findPinDialog();
    if (!onScreen(dialog)) {
        return false;
    }
    gtk_entry_set_text(GTK_ENTRY(findNamed(dialog, "pin-entry")), pin);
    gtk_button_clicked(GTK_BUTTON(findNamed(dialog, "ok-button")));
    return true;
}

// Whether the thread sleeps (state S in /proc): blocked, here in the library.
bool threadSleeps(pid_t thread)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::string::size_type nameEnd = line.rfind(')');
    return nameEnd != std::string::npos && line.compare(nameEnd, 3, ") S") == 0;
}

class PinDialogCalls : public ::testing::Test {
protected:
    void SetUp() override { XSession::instance(); }

    std::vector<std::string> calls()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }

    void record(const std::string& call)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(call);
    }

    std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

TEST_F(PinDialogCalls, validatorAskingAgainOnTheDialogThreadGetsEmptyAtOnce)
{
    Watchdog watchdog("a dialog call from a validator never returned");
    PinValidator validator;
    validator = [&](std::string pin) -> std::pair<bool, std::string> {
        CQuolenDllDialog nested;
        record("validator " + pin);
        record("nested showPin '" + nested.showPin("Informe o PIN", &validator, true) + "'");
        record("nested showPinConfirmation '" + nested.showPinConfirmation("Informe o PIN", &validator, false) + "'");
        return {pin == "1234", "Pin incorreto. Informe novamente."};
    };
    LoopHook typist([] { return enterPin("1234"); });

    CQuolenDllDialog dialog;
    const std::string pin = dialog.showPin("Informe o PIN", &validator, true);

    EXPECT_EQ(pin, "1234");
    EXPECT_EQ(calls(), (std::vector<std::string>{"validator 1234", "nested showPin ''", "nested showPinConfirmation ''"}));
}

TEST_F(PinDialogCalls, callFromAnotherThreadWaitsForTheOpenDialogThenShowsItsOwn)
{
    Watchdog watchdog("serialised dialog calls never ended");
    PinValidator validator = [&](std::string pin) -> std::pair<bool, std::string> {
        record("validator " + pin);
        return {true, "Logado com sucesso."};
    };
    std::thread other;
    std::atomic<pid_t> otherThread{0};
    std::atomic<bool> otherReturned{false};
    std::string otherPin;
    // Runs on whichever thread runs GTK's loop: first this one, then the other.
    enum class Stage { StartOther, WaitForOther, FirstPin, SecondPin } stage = Stage::StartOther;
    LoopHook driver([&] {
        switch (stage) {
        case Stage::StartOther:
            if (onScreen(findPinDialog())) {
                other = std::thread([&] {
                    otherThread = ::gettid();
                    CQuolenDllDialog dialog;
                    otherPin = dialog.showPin("Informe o PIN", &validator, true);
                    otherReturned = true;
                });
                stage = Stage::WaitForOther;
            }
            return false;
        case Stage::WaitForOther:
            // The other call must be waiting inside the library, or back already.
            if (otherReturned || (otherThread != 0 && threadSleeps(otherThread))) {
                record(otherReturned ? "other returned while the first dialog was open" : "other waits");
                stage = Stage::FirstPin;
            }
            return false;
        case Stage::FirstPin:
            if (enterPin("1111")) {
                stage = Stage::SecondPin;
            }
            return false;
        case Stage::SecondPin:
            return enterPin("2222");
        }
        return true;
    });

    CQuolenDllDialog dialog;
    const std::string firstPin = dialog.showPin("Informe o PIN", &validator, true);
    other.join();

    EXPECT_EQ(firstPin, "1111");
    EXPECT_EQ(otherPin, "2222");
    EXPECT_EQ(calls(), (std::vector<std::string>{"other waits", "validator 1111", "validator 2222"}));
}

} // namespace
