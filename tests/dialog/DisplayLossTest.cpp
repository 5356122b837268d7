// Losing the X server while the dialogs are in use: the call ends as a cancel
// would, every later call too, and the process goes on.
#include "GtkLookup.hpp"
#include "support/XSession.hpp"

#include "dialog/QuolenDllDialog.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

using namespace QuolenTest;

enum class Moment { DialogOpen, ErrorBoxOpen, BetweenCalls };

struct LossCase {
    const char* name;
    Moment moment;
};

void PrintTo(const LossCase& loss, std::ostream* out)
{
    *out << loss.name;
}

// Presses OK from an idle callback of its own: the error box it opens runs a
// nested loop, in which the hook that called this must keep running.
void pressOkLater(GtkWidget* dialog)
{
    g_idle_add(
        [](gpointer button) -> gboolean {
            gtk_button_clicked(GTK_BUTTON(button));
            return G_SOURCE_REMOVE;
        },
        findNamed(dialog, "ok-button"));
}

// Kills the test's X server at the given moment, makes one more dialog call
// after that, prints what both calls returned and leaves the process with
// status 0; it runs in a child process of its own, whose X server it may kill.
[[noreturn]] void loseServerAndCallAgain(Moment moment)
{
    // A call that never returns fails the test instead of hanging it.
    ::alarm(120);
    XSession& session = XSession::instance();
    int validatorCalls = 0;
    PinValidator validator = [&validatorCalls](std::string) -> std::pair<bool, std::string> {
        ++validatorCalls;
        return {true, "Logado com sucesso."};
    };
    CQuolenDllDialog dialog;
    std::string first;
    if (moment == Moment::BetweenCalls) {
        {
            LoopHook cancel([] {
                GtkWidget* pinDialog = findPinDialog();
                if (!onScreen(pinDialog)) {
                    return false;
                }
                gtk_button_clicked(GTK_BUTTON(findNamed(pinDialog, "cancel-button")));
                return true;
            });
            dialog.showPin("Informe o PIN", &validator, true);
        }
        session.killServer();
        first = dialog.showPin("Informe o PIN", &validator, true);
    } else {
        bool okPressed = false;
        LoopHook kill([&] {
            GtkWidget* pinDialog = findPinDialog();
            if (!onScreen(pinDialog)) {
                return false;
            }
            if (moment == Moment::ErrorBoxOpen && !onScreen(findMessageBox())) {
                // OK on the empty fields opens the error box.
                if (!okPressed) {
                    okPressed = true;
                    pressOkLater(pinDialog);
                }
                return false;
            }
            session.killServer();
            return true;
        });
        first = moment == Moment::ErrorBoxOpen ? dialog.showPinConfirmation("Informe o PIN", &validator, true)
                                               : dialog.showPin("Informe o PIN", &validator, false);
    }
    const std::string second = dialog.showPinConfirmation("Informe o PIN", &validator, false);
    std::fprintf(stderr, "first='%s' second='%s' validator calls=%d\n", first.c_str(), second.c_str(),
                 validatorCalls);
    std::exit(0);
}

class DisplayLoss : public ::testing::TestWithParam<LossCase> {
};

TEST_P(DisplayLoss, callEndsAsACancelAndTheProcessGoesOn)
{
    // A fresh process (not a fork of this one) starts an X server of its own,
    // so the rest of this binary keeps its display.
    GTEST_FLAG_SET(death_test_style, "threadsafe");

    EXPECT_EXIT(loseServerAndCallAgain(GetParam().moment), ::testing::ExitedWithCode(0),
                "first='' second='' validator calls=0");
}

INSTANTIATE_TEST_SUITE_P(WhileInUse, DisplayLoss,
                         ::testing::Values(LossCase{"DialogOpen", Moment::DialogOpen},
                                           LossCase{"ErrorBoxOpen", Moment::ErrorBoxOpen},
                                           LossCase{"BetweenCalls", Moment::BetweenCalls}),
                         [](const ::testing::TestParamInfo<LossCase>& info) { return std::string(info.param.name); });

} // namespace
