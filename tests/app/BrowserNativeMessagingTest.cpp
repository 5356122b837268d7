// The real Kestrelhost behind a real browser: headless Chromium loads a small extension that
// sends requests with chrome.runtime.sendNativeMessage and posts what the page received (the
// answer, or the browser's error) to a one-shot receiver on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <json/json.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/ShellCommand.hpp"
#include "support/TempDir.hpp"
#include "support/TestHelpers.hpp"
#include "tools/JsonHelpers.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using QuolenTest::putFile;

namespace {

const char* const hostName = "com.kestrel.test";

std::string findBrowser()
{
    for (const char* candidate : {"/usr/bin/chromium", "/usr/bin/chromium-browser"}) {
        if (::access(candidate, X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

// A listening socket on 127.0.0.1 that takes one HTTP POST and keeps its body.
class OneShotReceiver {
public:
    OneShotReceiver()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(m_fd, 4) != 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("cannot listen on 127.0.0.1");
        }
        m_port = ntohs(address.sin_port);
    }
    ~OneShotReceiver() { ::close(m_fd); }
    OneShotReceiver(const OneShotReceiver&) = delete;
    OneShotReceiver& operator=(const OneShotReceiver&) = delete;

    int port() const { return m_port; }

    /// @return the body of the first POST within the time; empty when none came.
    std::string receive(std::chrono::seconds limit)
    {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            pollfd ready{m_fd, POLLIN, 0};
            if (::poll(&ready, 1, 200) <= 0) {
                continue;
            }
            const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                continue;
            }
            std::string body = readPost(client, deadline);
            ::close(client);
            if (!body.empty()) {
                return body;
            }
        }
        return {};
    }

private:
    static std::string readPost(int client, Clock::time_point deadline)
    {
        std::string data;
        char buffer[65536];
        while (Clock::now() < deadline) {
            const auto headerEnd = data.find("\r\n\r\n");
            if (headerEnd != std::string::npos) {
                const auto field = data.find("Content-Length: ");
                const std::size_t length = field == std::string::npos ? 0 : std::stoul(data.substr(field + 16));
                if (data.size() >= headerEnd + 4 + length) {
                    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
                    (void)::write(client, reply.data(), reply.size());
                    return data.substr(headerEnd + 4, length);
                }
            }
            pollfd ready{client, POLLIN, 0};
            if (::poll(&ready, 1, 200) <= 0) {
                continue;
            }
            const ssize_t n = ::read(client, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            data.append(buffer, static_cast<std::size_t>(n));
        }
        return {};
    }

    int m_fd = -1;
    int m_port = 0;
};

// The browser in a process group of its own, ended with everything it started.
class Browser {
public:
    Browser(const std::string& program, const std::vector<std::string>& arguments, const fs::path& log)
    {
        std::vector<std::string> all{program};
        all.insert(all.end(), arguments.begin(), arguments.end());
        m_pid = ::fork();
        if (m_pid == 0) {
            ::setpgid(0, 0);
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(out, STDOUT_FILENO);
            ::dup2(out, STDERR_FILENO);
            std::vector<char*> argv;
            for (std::string& word : all) {
                argv.push_back(word.data());
            }
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
    }
    ~Browser()
    {
        if (m_pid <= 0) {
            return;
        }
        ::kill(m_pid, SIGTERM);
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (::waitpid(m_pid, nullptr, WNOHANG) == 0 && Clock::now() < deadline) {
            ::usleep(50000);
        }
        ::kill(-m_pid, SIGKILL); // whatever of its group is left
        ::waitpid(m_pid, nullptr, WNOHANG);
    }
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

private:
    pid_t m_pid = -1;
};

// The extension's identity follows from its public key, so the host's manifest can name it.
struct ExtensionKey {
    std::string publicKey; ///< base64 of the DER public key, as the extension manifest takes it
    std::string id;        ///< the extension id the browser derives from it
};

ExtensionKey makeExtensionKey(const fs::path& folder)
{
    const std::string der = (folder / "key.der").string();
    const auto made = QuolenTest::runShellCommand(
        "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 2>/dev/null | openssl pkey -pubout -outform DER > "
        + QuolenTest::shellQuoted(der));
    const auto base64 = QuolenTest::runShellCommand("base64 -w0 " + QuolenTest::shellQuoted(der));
    const auto digest = QuolenTest::runShellCommand("sha256sum " + QuolenTest::shellQuoted(der));
    if (made.status != 0 || base64.status != 0 || digest.status != 0 || digest.output.size() < 32) {
        throw std::runtime_error("cannot make the extension key");
    }
    std::string id;
    for (char c : digest.output.substr(0, 32)) {
        id += static_cast<char>('a' + (c >= 'a' ? c - 'a' + 10 : c - '0'));
    }
    return {base64.output, id};
}

// Sends each request in turn and posts [{"answer": ..., "error": ...}, ...] to the receiver.
std::string backgroundScript(const Json::Value& requests, int port)
{
    return "const requests = " + Quolen::Tools::jsonToString(requests) + ";\n"
           "function send(request) {\n"
           "  return new Promise((resolve) => chrome.runtime.sendNativeMessage('" + hostName + "', request, (answer) => {\n"
           "    const error = chrome.runtime.lastError ? chrome.runtime.lastError.message : null;\n"
           "    resolve({answer: answer === undefined ? null : answer, error});\n"
           "  }));\n"
           "}\n"
           "(async () => {\n"
           "  const results = [];\n"
           "  for (const request of requests) results.push(await send(request));\n"
           "  await fetch('http://127.0.0.1:" + std::to_string(port) + "/', {method: 'POST', body: JSON.stringify(results)});\n"
           "})();\n";
}

Json::Value request(const std::string& name)
{
    Json::Value request;
    request["Service"]["strategy"] = "WebExtension";
    request["Service"]["vesion"] = "1";
    request["transaction"]["name"] = name;
    request["transaction"]["vesion"] = "1";
    return request;
}

} // namespace

TEST(BrowserNativeMessaging, pageReceivesEveryAnswer)
{
    const std::string browser = findBrowser();
    if (browser.empty()) {
        GTEST_SKIP() << "chromium is not installed (scripts/packages.txt installs it)";
    }
    QuolenTest::TempDir dir;
    for (const char* folder : {"extension", "profile/NativeMessagingHosts", "work", "home", "state"}) {
        fs::create_directories(dir / folder);
    }
    const std::string configuration = R"({"StrategyServer": "defaultwebext", "Servers": []})";
    putFile(dir / "work" / "server.json", configuration);

    // The browser starts the host with its own folder as the current one: a wrapper puts the
    // host in the test's folder, with the test's home and state.
    const fs::path wrapper = dir / "host.sh";
    putFile(wrapper, "#!/bin/sh\ncd " + QuolenTest::shellQuoted((dir / "work").string()) + " || exit 1\nHOME="
                + QuolenTest::shellQuoted((dir / "home").string())
                + " XDG_STATE_HOME=" + QuolenTest::shellQuoted((dir / "state").string()) + " exec "
                + QuolenTest::shellQuoted(KESTRELHOST_PATH) + " \"$@\"\n");
    fs::permissions(wrapper, fs::perms::owner_all);

    const ExtensionKey key = makeExtensionKey(dir.path());
    Json::Value hostManifest;
    hostManifest["name"] = hostName;
    hostManifest["description"] = "test host";
    hostManifest["path"] = wrapper.string();
    hostManifest["type"] = "stdio";
    hostManifest["allowed_origins"].append("chrome-extension://" + key.id + "/");
    putFile(dir / "profile/NativeMessagingHosts" / (std::string(hostName) + ".json"),
            Quolen::Tools::jsonToString(hostManifest));

    const std::string nulName("A\0B", 3);
    // A page can send a lone UTF-16 surrogate, which the host's JSON reader turns into bytes
    // that are no UTF-8; the script gets it as a JavaScript escape in place of this mark.
    const std::string loneSurrogateMark = "LONE-SURROGATE";
    Json::Value requests(Json::arrayValue);
    for (const std::string& name : {std::string("QuolenConfig"), std::string("Foo"), nulName, loneSurrogateMark}) {
        requests.append(request(name));
    }
    // ListPKCS11 repeats each module's description: 2 MiB of it make an answer beyond 1 MiB.
    Json::Value modules = request("ListPKCS11");
    modules["ListPCKS11"][0]["os"] = "linux";
    modules["ListPCKS11"][0]["path"] = "/no/such/module.so";
    modules["ListPCKS11"][0]["description"] = std::string(2 * 1024 * 1024, 'n');
    requests.append(modules);
    OneShotReceiver receiver;
    Json::Value extensionManifest;
    extensionManifest["manifest_version"] = 3;
    extensionManifest["name"] = "Kestrel test";
    extensionManifest["version"] = "1";
    extensionManifest["key"] = key.publicKey;
    extensionManifest["permissions"].append("nativeMessaging");
    extensionManifest["host_permissions"].append("http://127.0.0.1/*");
    extensionManifest["background"]["service_worker"] = "background.js";
    putFile(dir / "extension/manifest.json", Quolen::Tools::jsonToString(extensionManifest));
    std::string script = backgroundScript(requests, receiver.port());
    script.replace(script.find(loneSurrogateMark), loneSurrogateMark.size(), "x\\udc00");
    putFile(dir / "extension/background.js", script);

    std::string posted;
    {
        const Browser running(browser,
                              {"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                               "--disable-background-networking", "--disable-component-update", "--disable-sync",
                               "--user-data-dir=" + (dir / "profile").string(),
                               "--load-extension=" + (dir / "extension").string(), "about:blank"},
                              dir / "browser.log");
        posted = receiver.receive(std::chrono::seconds(90));
    }
    ASSERT_FALSE(posted.empty()) << "the extension posted nothing";
    const Json::Value results = Quolen::Tools::parseRequest("{\"results\":" + posted + "}")["results"];
    ASSERT_EQ(results.size(), 5u) << posted.substr(0, 500);

    struct Expected {
        const char* what;
        Json::Value answer;
    };
    const Expected expected[] = {
        {"configuration", Quolen::Tools::parseRequest(configuration)},
        {"plain-text failure", Json::Value("Error at Command Controller: Transaction not found - Foo")},
        {"NUL kept", Json::Value("Error at Command Controller: Transaction not found - " + nulName)},
        // Each of the three bytes the surrogate became arrives as U+FFFD.
        {"bytes that are no UTF-8", Json::Value("Error at Command Controller: Transaction not found - x"
                                                "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD")},
    };
    for (Json::ArrayIndex i = 0; i < 4; ++i) {
        EXPECT_TRUE(results[i]["error"].isNull()) << expected[i].what << ": " << results[i]["error"];
        EXPECT_EQ(results[i]["answer"], expected[i].answer) << expected[i].what;
    }
    // An answer beyond what the browser takes arrives as an error answer that names the limit.
    EXPECT_TRUE(results[4]["error"].isNull()) << results[4]["error"];
    EXPECT_EQ(results[4]["answer"]["error"].asString().rfind("Answer too long: ", 0), 0u) << results[4]["answer"];
}
