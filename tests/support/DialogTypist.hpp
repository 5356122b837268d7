// A person at the keyboard of the test's X display (XSession), for windows of another process:
// finds them by title, brings them to the front and types, all through xdotool, waiting on what
// the X server reports rather than on fixed pauses.
#pragma once

#include <chrono>
#include <string>

namespace QuolenTest {

class DialogTypist {
public:
    /// How long each wait lasts before the step counts as failed.
    static constexpr std::chrono::seconds kPatience{60};

    /// Waits for a visible window whose whole title is title, then gives it the keyboard: the
    /// window manager activates it and the X input focus is on it. @return its window id.
    /// @throws std::runtime_error when it does not appear or never gets the keyboard.
    std::string focusWindow(const std::string& title);
    /// Waits until no visible window has this whole title. @throws std::runtime_error.
    void waitUntilGone(const std::string& title);
    /// Types text into the window that has the keyboard.
    void type(const std::string& text);
    /// Presses keys (xdotool key names, e.g. "Return", "Tab").
    void press(const std::string& keys);
    /// Answers a dialog's error box: waits for the "Erro" box, presses Enter on it and waits
    /// until it is gone.
    void acknowledgeErrorBox();

private:
    std::string visibleWindow(const std::string& title);
};

} // namespace QuolenTest
