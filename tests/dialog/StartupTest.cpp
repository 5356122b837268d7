// What a process that links the dialog library pays and keeps: no GTK until a
// dialog is asked for, no dialog and no crash without a display, and its locale.
#include "dialog/QuolenDllDialog.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

bool gtkLoaded()
{
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str().find("libgtk-3") != std::string::npos;
}

int g_validatorCalls = 0;
PinValidator g_validator = [](std::string) -> std::pair<bool, std::string> {
    ++g_validatorCalls;
    return {true, "Logado com sucesso."};
};

TEST(DialogStartup, linkingTheLibraryLoadsNoGtkAndAMissingValidatorShowsNothing)
{
    ASSERT_FALSE(gtkLoaded());

    CQuolenDllDialog dialog;
    PinValidator empty;
    EXPECT_EQ(dialog.showPin("m", nullptr, true), "");
    EXPECT_EQ(dialog.showPinConfirmation("m", &empty, true), "");

    EXPECT_FALSE(gtkLoaded());
}

TEST(DialogStartup, withoutUsableDisplayBothDialogsCancelAndKeepTheLocale)
{
    // Each case in turn, in one process: the process must survive all of them.
    ::setenv("LC_ALL", "C.UTF-8", 1);
    ::setenv("GDK_BACKEND", "x11", 1);
    ::unsetenv("WAYLAND_DISPLAY");
    for (const char* display : {"", ":4093"}) {
        if (*display == '\0') {
            ::unsetenv("DISPLAY");
        } else {
            ::setenv("DISPLAY", display, 1);
        }
        CQuolenDllDialog dialog;
        EXPECT_EQ(dialog.showPin("m", &g_validator, true), "") << display;
        EXPECT_EQ(dialog.showPinConfirmation("m", &g_validator, false), "") << display;
    }

    EXPECT_TRUE(gtkLoaded());
    EXPECT_EQ(g_validatorCalls, 0);
    EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
}

} // namespace
