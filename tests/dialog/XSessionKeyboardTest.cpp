// The keyboard of the tests' display, as the applications on it see it: the
// tests press keys through XTEST, and doing so must not change the keyboard
// mapping under the window manager (which would re-make its key grabs while
// keys are on their way) nor lose the Brazilian layout the cedilla test types on.
#include "support/XSession.hpp"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

using namespace QuolenTest;

TEST(XSessionKeyboard, keysPressedByTheTestsChangeNoKeyboardMapping)
{
    XSession::instance();
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    // Xlib reads the mapping now, so that it is told of any change from here on.
    const KeyCode cedilla = XKeysymToKeycode(display, XK_ccedilla);
    XSync(display, False);

    ASSERT_EQ(runTool({"xdotool", "key", "Shift_L"}), 0);
    // The server handles queued input before it answers this round trip.
    XSync(display, False);
    bool remapped = false;
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        remapped = remapped || event.type == MappingNotify;
    }

    EXPECT_FALSE(remapped);
    EXPECT_NE(cedilla, 0);
    EXPECT_EQ(XKeysymToKeycode(display, XK_ccedilla), cedilla);
    XCloseDisplay(display);
}

} // namespace
