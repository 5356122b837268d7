// xdotool steps of a person answering another process's dialog.
#include "support/DialogTypist.hpp"

#include "support/XSession.hpp"

#include <stdexcept>
#include <thread>
#include <vector>

namespace QuolenTest {

namespace {

using namespace std::chrono_literals;

std::string firstLine(const std::string& text)
{
    return text.substr(0, text.find('\n'));
}

void xdotool(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "xdotool");
    if (runTool(arguments) != 0) {
        // After the insert, arguments[1] is the xdotool subcommand, such as "key" or "type", so
        // the error names the step that failed.
        throw std::runtime_error("xdotool " + arguments[1] + " failed");
    }
}

// A title as an anchored xdotool pattern (the titles used here hold no pattern characters).
std::string wholeTitle(const std::string& title)
{
    return "^" + title + "$";
}

} // namespace

std::string DialogTypist::visibleWindow(const std::string& title)
{
    // A failed search and a search that finds nothing both give an empty id, so callers treat both
    // as "no such window".
    std::string found;
    if (runTool({"xdotool", "search", "--onlyvisible", "--name", wholeTitle(title)}, &found) != 0) {
        return std::string();
    }
    // The search prints one id per line and may list several matches; only the first is used.
    return firstLine(found);
}

std::string DialogTypist::focusWindow(const std::string& title)
{
    // One deadline covers both loops, so the window appearing and the window taking the keyboard
    // share a single kPatience.
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    std::string window;
    while ((window = visibleWindow(title)).empty()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            throw std::runtime_error("no window titled " + title);
        }
        std::this_thread::sleep_for(50ms);
    }
    // Asked again while waiting: a window still being mapped may miss the first request.
    while (true) {
        runTool({"xdotool", "windowactivate", window});
        std::string active;
        std::string focus;
        // Both checks must agree: the window manager's active window and the X input focus.
        // Activation alone can leave keystrokes going elsewhere. The result of windowactivate is
        // not checked, because these two queries decide.
        if (runTool({"xdotool", "getactivewindow"}, &active) == 0 && firstLine(active) == window &&
            runTool({"xdotool", "getwindowfocus"}, &focus) == 0 && firstLine(focus) == window) {
            return window;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            throw std::runtime_error("the window titled " + title + " never got the keyboard");
        }
        std::this_thread::sleep_for(50ms);
    }
}

void DialogTypist::waitUntilGone(const std::string& title)
{
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!visibleWindow(title).empty()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            throw std::runtime_error("the window titled " + title + " stays");
        }
        std::this_thread::sleep_for(50ms);
    }
}

// The 20 ms between keystrokes gives the receiving dialog time to take each character.
void DialogTypist::type(const std::string& text)
{
    xdotool({"type", "--delay", "20", text});
}

void DialogTypist::press(const std::string& keys)
{
    xdotool({"key", keys});
}

// Focus comes first so that Return lands on the box. The wait afterwards keeps the caller's next
// keys out of the closing box.
void DialogTypist::acknowledgeErrorBox()
{
    focusWindow("Erro");
    press("Return");
    waitUntilGone("Erro");
}

} // namespace QuolenTest
