// Sign on a token through the real host, which shows its own PIN dialog on a private X display:
// a person types a wrong PIN, reads the error, then types the right one.
#include "CertificateHost.hpp"

#include "support/SoftHsmToken.hpp"
#include "support/XSession.hpp"
#include "tools/JsonHelpers.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

using namespace QuolenTest;
using namespace std::chrono_literals;

namespace {

constexpr auto kPatience = 60s;

/// The person at the keyboard, seen from outside the host: windows found by their titles with
/// xdotool, keys typed into whatever window has the keyboard. Every wait is bounded.
class Person {
public:
    /// @return the id of the visible window whose title matches, once there is one.
    std::string waitForWindow(const std::string& titlePattern)
    {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (std::chrono::steady_clock::now() < deadline) {
            std::string found;
            if (runTool({"xdotool", "search", "--onlyvisible", "--name", titlePattern}, &found) == 0) {
                const std::string window = found.substr(0, found.find('\n'));
                if (!window.empty()) {
                    return window;
                }
            }
            std::this_thread::sleep_for(50ms);
        }
        throw std::runtime_error("no window " + titlePattern);
    }

    void waitUntilGone(const std::string& titlePattern)
    {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (std::chrono::steady_clock::now() < deadline) {
            std::string found;
            if (runTool({"xdotool", "search", "--onlyvisible", "--name", titlePattern}, &found) != 0
                || found.empty()) {
                return;
            }
            std::this_thread::sleep_for(50ms);
        }
        throw std::runtime_error("window stays: " + titlePattern);
    }

    /// Brings the window to the front and waits until the window manager has given it the keyboard.
    void focus(const std::string& window)
    {
        xdotool({"windowactivate", window});
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        std::string active;
        while (runTool({"xdotool", "getactivewindow"}, &active) != 0 || active.substr(0, active.find('\n')) != window) {
            if (std::chrono::steady_clock::now() >= deadline) {
                throw std::runtime_error("the window manager never activated " + window);
            }
            std::this_thread::sleep_for(20ms);
        }
    }

    void type(const std::string& text) { xdotool({"type", "--delay", "40", text}); }
    void press(const std::string& key) { xdotool({"key", key}); }

private:
    static void xdotool(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), "xdotool");
        if (runTool(arguments) != 0) {
            throw std::runtime_error("xdotool " + arguments[1] + " failed");
        }
    }
};

} // namespace

TEST(SignWithDialog, aPersonTypesAWrongPinThenTheRightOneAndTheTokenSigns)
{
    XSession::instance();
    SoftHsmToken token;
    const TestCertificate& person = TestPki::shared().person();
    token.writeCertificateWithKey(person, "01");
    CertificateHost store;
    const std::string content = "assinado depois do PIN digitado";

    Json::Value request = Quolen::Tools::parseRequest(requestOf("Sign"));
    request["RepositoryType"] = "PKCS11";
    request["DyLibProvider"] = SoftHsmToken::modulePath;
    request["Sign"] = "RSA";
    request["Hash"] = "SHA256";
    request["Encoding"] = "base64";
    request["applayDigest"] = "true";
    request["Criterio"]["FingerPrint"] = person.fingerprint();
    request["Content"][0]["Id"] = "1";
    request["Content"][0]["Value"] = base64Text(content);
    auto running = std::async(std::launch::async, [&] {
        return store.host.run(HostProcess::frame(Quolen::Tools::jsonToString(request)), 3 * kPatience);
    });

    Person someone;
    const std::string dialog = someone.waitForWindow("^Quolen Service$");
    someone.focus(dialog);
    someone.type("errado-7731");
    someone.press("Return");
    const std::string error = someone.waitForWindow("^Erro$");
    someone.focus(error);
    someone.press("Return");
    someone.waitUntilGone("^Erro$");
    someone.focus(dialog);
    someone.type(SoftHsmToken::userPin);
    someone.press("Return");

    const HostRun run = running.get();
    ASSERT_TRUE(run.frameComplete) << run.errorOutput;
    const Json::Value answer = Quolen::Tools::parseRequest(run.frame);
    EXPECT_TRUE(opensslVerifiesSignature(person, "sha256", content, answer["success"]["detail"][0]["Value"].asString()))
        << run.frame;
    EXPECT_EQ(std::string::npos, store.log().find("errado-7731")) << "a PIN reached the log";
    EXPECT_NE(std::string::npos, store.log().find("Pin is incorrect. Please enter it again.")) << store.log();
}
