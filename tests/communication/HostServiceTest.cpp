// The real Kestrelhost under the "websocket" strategy with the real QuolenService: forwarding,
// "LightPing", retries, and the start of the service program for "QuolenConfig".
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <regex>

#include "ServiceHarness.hpp"
#include "communication/ForwardingClient.hpp"
#include "platform/ChildProcess.hpp"
#include "platform/Processes.hpp"
#include "support/HostProcess.hpp"
#include "support/TestHelpers.hpp"
#include "tools/Base64.hpp"
#include "tools/JsonHelpers.hpp"
#include "tools/WriteStrategy.hpp"

using namespace QuolenTest;
using Quolen::Tools::browserAnswer;
using Quolen::Tools::makeErrorAnswer;
using Clock = std::chrono::steady_clock;

namespace {

const std::string configRequest = transactionRequest("QuolenConfig");

// Kills, when the test ends, every copy of the installed service program that a host started.
struct StartedServices {
    explicit StartedServices(std::filesystem::path program) : program(std::move(program)) {}
    ~StartedServices()
    {
        for (const int pid : Quolen::Platform::processesRunningProgram(program.string())) {
            Quolen::Platform::killProcess(pid);
        }
    }
    std::size_t running() const { return Quolen::Platform::processesRunningProgram(program.string()).size(); }
    std::filesystem::path program;
};


} // namespace

TEST(HostWithService, forwardsEveryRequestButLightPingAndRelaysTheAnswer)
{
    HostProcess host;
    const unsigned short port = freePort();
    host.writeConfiguration(serviceConfiguration(port));
    Quolen::Platform::BackgroundChild service({QUOLENSERVICE_PATH}, host.environment(), host.workFolder().string());
    ASSERT_TRUE(waitUntilAccepting(port));

    const std::string plain = transactionRequest("Unknown");
    const std::string otherProtocol = transactionRequest("Unknown", "Other");
    const std::string frontControllerError = expectedAnswer(otherProtocol);
    struct Case {
        const char* what;
        std::string request;
        std::string expected; // empty: checked by pattern below
    };
    const Case cases[] = {
        {"plain", plain, expectedAnswer(plain)},
        // The service's base64 answer is relayed as it came.
        {"base64", base64Of(plain), base64Of(expectedAnswer(plain))},
        // The service answers its own error plain; the host encodes it for a base64 request.
        {"base64, other protocol", base64Of(otherProtocol), base64Of(frontControllerError)},
        {"plain, other protocol", otherProtocol, frontControllerError},
    };
    for (const Case& c : cases) {
        const HostRun run = host.runMessage(c.request);
        EXPECT_EQ(run.exitStatus, 0) << c.what;
        EXPECT_EQ(run.frame, browserAnswer(c.expected)) << c.what;
    }

    // "LightPing" is the host's own, with the local date and time.
    const std::regex dateAnswer(R"(\{"success":"\d{4}-[A-Z][a-z]{2}-\d{2} \d{2}:\d{2}:\d{2}"\}\n)");
    const HostRun ping = host.runMessage(transactionRequest("LightPing"));
    EXPECT_TRUE(std::regex_match(ping.frame, dateAnswer)) << ping.frame;
    const HostRun ping64 = host.runMessage(base64Of(transactionRequest("LightPing")));
    // The browser gets the base64 text as a JSON string: "<base64>" and a line feed.
    ASSERT_GE(ping64.frame.size(), 3U);
    const auto decoded = Quolen::Tools::decodeIfBase64(ping64.frame.substr(1, ping64.frame.size() - 3));
    EXPECT_TRUE(decoded.first);
    EXPECT_TRUE(std::regex_match(decoded.second, dateAnswer)) << decoded.second;

    // Two hosts at the same time get each its own answer.
    const std::string first = transactionRequest("First");
    const std::string second = transactionRequest("Second");
    auto a = std::async(std::launch::async, [&] { return host.runMessage(first).frame; });
    auto b = std::async(std::launch::async, [&] { return host.runMessage(second).frame; });
    EXPECT_EQ(a.get(), browserAnswer(expectedAnswer(first)));
    EXPECT_EQ(b.get(), browserAnswer(expectedAnswer(second)));
}

TEST(HostWithService, anUnreachableServiceIsTriedFiveTimesASecondApart)
{
    HostProcess host;
    host.writeConfiguration(serviceConfiguration(freePort(), R"("Log": {"Info": "True"},)"));
    const auto start = Clock::now();
    const HostRun run = host.runMessage(transactionRequest("Unknown"));
    const auto took = Clock::now() - start;
    EXPECT_EQ(run.frame, makeErrorAnswer("Connection refused"));
    EXPECT_GE(took, std::chrono::milliseconds(3900));
    const std::string log = readFile(host.logFile());
    for (int attempt = 0; attempt < 5; ++attempt) {
        EXPECT_NE(log.find("Trying to send message to the server - " + std::to_string(attempt) + " - Msg - "),
                  std::string::npos);
    }
    EXPECT_EQ(occurrencesOf(log, "Trying again send message to the server - sleeping 1000"), 4U);
    EXPECT_NE(log.find("Exception in sendMsgToServer - Number of attempts exceeded - Connection refused"),
              std::string::npos);
}

TEST(HostWithService, aDeliveredRequestIsNeverSentTwice)
{
    struct Case {
        const char* what;
        ScriptedServer::Reply reply;
        std::string expected;
    };
    const Case cases[] = {
        // The close's own text is no answer of the service.
        {"closed instead of answering", ScriptedServer::Reply::Close,
         makeErrorAnswer("The WebSocket stream was gracefully closed at both endpoints")},
        {"no answer in time", ScriptedServer::Reply::Silence, makeErrorAnswer("The socket was closed due to a timeout")},
    };
    for (const Case& c : cases) {
        ScriptedServer server(c.reply);
        HostProcess host;
        // The answer's time limit is a setting; one second keeps the test short.
        host.writeConfiguration(serviceConfiguration(server.port(), R"("ForwardingAnswerSeconds": 1,)"));
        const auto start = Clock::now();
        const HostRun run = host.runMessage(transactionRequest("InstallA1Certificate"));
        EXPECT_EQ(run.frame, c.expected) << c.what;
        EXPECT_EQ(server.requestsSeen(), 1) << c.what;
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(4)) << c.what << ": no pause for a retry";
    }
}

TEST(HostWithService, quolenConfigStartsTheServiceProgramBesideTheHostOnce)
{
    HostProcess host;
    host.installIntoWorkFolder();
    StartedServices started(host.servicePath());
    const unsigned short port = freePort();
    host.writeConfiguration(serviceConfiguration(port, R"("Log": {"Info": "True"},)"));
    const std::string configuration =
        Quolen::Tools::jsonToString(Quolen::Tools::readJsonFile((host.workFolder() / "server.json").string()));

    const HostRun first = host.runMessage(configRequest);
    EXPECT_EQ(first.frame, configuration);
    EXPECT_EQ(started.running(), 1U);
    EXPECT_NE(readFile(host.logFile()).find("Trying connection after initializing server - 0"), std::string::npos);
    const std::string request = transactionRequest("Unknown");
    EXPECT_EQ(host.runMessage(request).frame, browserAnswer(expectedAnswer(request)));

    // Running already: probed, not started again.
    const HostRun second = host.runMessage(base64Of(configRequest));
    EXPECT_EQ(second.frame, browserAnswer(base64Of(configuration)));
    EXPECT_NE(readFile(host.logFile()).find("Trying connection to server - 0"), std::string::npos);
    EXPECT_EQ(started.running(), 1U);
}

TEST(HostWithService, serverNameMustNameAProgramBesideTheHost)
{
    HostProcess host;
    host.installIntoWorkFolder();
    StartedServices started(host.servicePath());
    for (const std::string name : {"", "../work/QuolenService", "/bin/true", "NoSuchProgram", "."}) {
        Json::Value configuration = Quolen::Tools::parseRequest(serviceConfiguration(freePort()));
        configuration["ServerName"] = name;
        host.writeConfiguration(Quolen::Tools::jsonToString(configuration));
        const auto start = Clock::now();
        const HostRun run = host.runMessage(base64Of(configRequest));
        EXPECT_EQ(run.frame, browserAnswer(base64Of(makeErrorAnswer("Exception in processesConfigMsg")))) << name;
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(3)) << name << ": nothing started, nothing probed";
    }
    EXPECT_EQ(started.running(), 0U);
}

TEST(QuolenService, exitsWithAFailureWhenTheServiceCannotStart)
{
    for (const std::string& configuration : {std::string(), std::string(R"({"StrategyServer": "defaultwebext"})")}) {
        TempDir folder;
        if (!configuration.empty()) {
            std::ofstream(folder / "server.json") << configuration;
        }
        Quolen::Platform::BackgroundChild service({QUOLENSERVICE_PATH}, {{"HOME", folder.path().string()}},
                                                  folder.path().string());
        EXPECT_EQ(service.waitForExit(std::chrono::seconds(20)), std::optional<int>(1)) << configuration;
    }
}

TEST(QuolenService, keepsAcceptingAfterRunningOutOfDescriptors)
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' own checks open descriptors (UBSan probes memory through a pipe), so a
    // service that is out of them reports its first error as a fault of its own.
    GTEST_SKIP() << "needs a build without sanitizers";
#endif
    TempDir folder;
    const unsigned short port = freePort();
    std::ofstream(folder / "server.json")
        << serviceConfiguration(port, R"("Log": {"Info": "True"}, "WebSocketHandshakeSeconds": 60,)");
    // Room for a handful of connections only.
    Quolen::Platform::BackgroundChild service(
        {"/usr/bin/prlimit", "--nofile=24:24", QUOLENSERVICE_PATH},
        {{"HOME", folder.path().string()}, {"XDG_STATE_HOME", (folder / "state").string()}}, folder.path().string());
    ASSERT_TRUE(waitUntilAccepting(port));
    const auto log = [&] {
        return readFile(folder / "state" / "WebExtension-QuolenService" / "QuolenService-QuolenService-Info.log");
    };
    {
        net::io_context loop;
        std::vector<tcp::socket> held;
        for (int i = 0; i < 40; ++i) {
            // Once the service is out of descriptors, a connection may be reset: that is the
            // state this test wants, not a failure of it.
            boost::system::error_code ignored;
            held.emplace_back(loop).connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port), ignored);
        }
        ASSERT_TRUE(eventually([&] { return log().find("Too many open files") != std::string::npos; })) << log();
    }
    // Once the connections are gone, the listener takes new ones again.
    const std::string request = transactionRequest("Unknown");
    EXPECT_EQ(Quolen::Communication::sendMsgToServer("127.0.0.1", std::to_string(port), request), expectedAnswer(request));
}
