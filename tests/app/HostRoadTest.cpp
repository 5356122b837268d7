// The real Kestrelhost binary fed framed requests: routing by strategy and encoding, bad input,
// logging, and the output rules.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <json/json.h>

#include "app/HostOutputRules.hpp"
#include "app/InProcessRoad.hpp"
#include "support/HostProcess.hpp"
#include "support/ShellCommand.hpp"
#include "support/TestHelpers.hpp"
#include "tools/Base64.hpp"
#include "tools/JsonHelpers.hpp"

using namespace Quolen::Tools;
using QuolenTest::HostProcess;
using QuolenTest::HostRun;
using QuolenTest::base64Of;
namespace fs = std::filesystem;

namespace {

// Reads the whole file as bytes. A file that cannot be opened reads as an empty string, so a log
// that was never written and an empty log look the same.
std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// strategyMember is pasted in raw, just before "Servers", so it must be empty or a whole member
// that ends with a comma, such as R"("StrategyServer": "WebSocket",)". logInfo fills "Log"/"Info"
// as a text.
std::string configurationWithStrategy(const std::string& strategyMember, const std::string& logInfo = "False")
{
    // No such program beside the host: the websocket cases must not start a service.
    return R"({"Log": {"Info": ")" + logInfo + R"("}, "ServerName": "NoServiceProgram", )" + strategyMember
        + R"( "Servers": [{"Type": "Local", "dnsname": "localhost", "ip": "127.0.0.1", "name": "LocalServer", "port": "51234"}]})";
}

// QuolenConfig is answered with the configuration file itself. The tests below expect this on
// every strategy.
const std::string configRequest = R"({"Service":{"strategy":"WebExtension","vesion":"1"},"transaction":{"name":"QuolenConfig","vesion":"1"}})";
// LightPing goes down the strategy road. On the in-process road it is answered as a transaction
// not found.
const std::string otherRequest = R"({"Service":{"strategy":"WebExtension","vesion":"1"},"transaction":{"name":"LightPing","vesion":"1"}})";

// Every road, bad input included, must end with status 0, in time, and with a whole frame. These
// are EXPECTs, so the caller's own comparison still runs and reports.
void expectWellFormedRun(const HostRun& run)
{
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitStatus, 0) << run.errorOutput;
    EXPECT_TRUE(run.frameComplete) << run.rawOutput.size() << " bytes";
}

// A text answer as a browser receives it: a JSON string holding the text.
std::string asJsonString(const std::string& text)
{
    // The quoted, escaped text is compared whole with run.frame. The frames in these tests end
    // with a newline after the JSON.
    return jsonToString(Json::Value(text));
}

} // namespace

// Each case gets a fresh host and its own configuration. The request is sent plain or as base64,
// and the whole frame is compared.
TEST(HostRoad, answersByStrategyAndEncoding)
{
    // The configuration answer is the file's document, compact.
    const auto compactConfiguration = [](const std::string& strategyMember) {
        // The probe host is used only for its work folder. Reading the written server.json back
        // and serializing it gives the compact spacing and member order that the host's answer is
        // compared with.
        HostProcess probe;
        probe.writeConfiguration(configurationWithStrategy(strategyMember));
        return jsonToString(readJsonFile((probe.workFolder() / "server.json").string()));
    };
    const std::string inProcessStrategy = R"("StrategyServer": "defaultwebext",)";
    const std::string serviceStrategy = R"("StrategyServer": "WebSocket",)";
    // The in-process road is run here in this process to get the expected answer. The host cases
    // then need no fixed text.
    const std::string inProcessAnswer = Quolen::App::runDefaultStrategyToWebExtension(otherRequest);

    struct Case {
        const char* what;
        std::string strategyMember;
        bool base64;
        std::string request;
        std::string expectedFrame;
    };
    // A base64 answer is itself sent as a JSON string. "websocket2" and an array in place of a
    // text both fall back to the in-process road, just as a missing key does.
    const Case cases[] = {
        {"config, plain", inProcessStrategy, false, configRequest, compactConfiguration(inProcessStrategy)},
        {"config, base64", inProcessStrategy, true, configRequest,
         asJsonString(base64Of(compactConfiguration(inProcessStrategy)))},
        {"config, no strategy key", "", false, configRequest, compactConfiguration("")},
        // The service program cannot be started: a plain request still gets the configuration,
        // a base64 one the encoded error.
        {"config, websocket, plain", serviceStrategy, false, configRequest, compactConfiguration(serviceStrategy)},
        {"config, websocket, base64", serviceStrategy, true, configRequest,
         asJsonString(base64Of(makeErrorAnswer("Exception in processesConfigMsg")))},
        {"in-process, plain", inProcessStrategy, false, otherRequest, asJsonString(inProcessAnswer)},
        {"in-process, base64", inProcessStrategy, true, otherRequest,
         asJsonString(encodeUnlessBase64(inProcessAnswer).second)},
        {"unknown strategy runs in-process", R"("StrategyServer": "websocket2",)", false, otherRequest,
         asJsonString(inProcessAnswer)},
        {"strategy of wrong type runs in-process", R"("StrategyServer": ["websocket"],)", false, otherRequest,
         asJsonString(inProcessAnswer)},
    };
    for (const Case& c : cases) {
        HostProcess host;
        host.writeConfiguration(configurationWithStrategy(c.strategyMember));
        // runMessage adds the length prefix itself. The base64 flag only chooses whether the
        // request text is encoded first.
        const HostRun run = host.runMessage(c.base64 ? base64Of(c.request) : c.request);
        expectWellFormedRun(run);
        // c.what names the failing case, because all cases share one loop.
        EXPECT_EQ(run.frame, c.expectedFrame) << c.what;
    }
}

// The browser starts the host once per request: what the loader brings in before main is paid
// by every request, so the libraries only some requests need are not among them.
TEST(HostRoad, startsWithoutTheCryptoStoreOrDialogToolkitLibraries)
{
    // ldd lists the shared libraries the loader maps at start. shellQuoted keeps a path with
    // spaces as one argument.
    const QuolenTest::ShellCommandResult loaded
        = QuolenTest::runShellCommand("ldd " + QuolenTest::shellQuoted(KESTRELHOST_PATH));
    ASSERT_EQ(loaded.status, 0) << loaded.output;
    // Finding libc proves that ldd really listed this binary's dependencies. Without it, the
    // absence checks below would also pass on output such as an error message.
    ASSERT_NE(loaded.output.find("libc.so"), std::string::npos) << loaded.output;
    // Plain substrings match any version suffix, for example libssl.so.3, and "libboost" matches
    // every Boost library.
    for (const char* library : {"libcrypto.so", "libssl.so", "libnss3.so", "libgtk-3.so", "libboost"}) {
        EXPECT_EQ(loaded.output.find(library), std::string::npos) << library << " in:\n" << loaded.output;
    }
}

TEST(HostRoad, missingConfigurationStillAnswers)
{
    HostProcess host;
    // Without server.json, QuolenConfig gets an error object. Other requests still take the
    // in-process road.
    fs::remove(host.workFolder() / "server.json");
    const HostRun config = host.runMessage(configRequest);
    expectWellFormedRun(config);
    EXPECT_TRUE(parseRequest(config.frame).isMember("error")) << config.frame;

    const HostRun other = host.runMessage(otherRequest);
    expectWellFormedRun(other);
    EXPECT_EQ(other.frame, asJsonString(Quolen::App::runDefaultStrategyToWebExtension(otherRequest)));
}

TEST(HostRoad, badInputGetsAnErrorAnswerAndStatusZero)
{
    // Builds the 4-byte little-endian length. For example, 40 gives the bytes 0x28 0x00 0x00 0x00.
    const auto prefix = [](std::uint32_t n) {
        return std::string{static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
                           static_cast<char>((n >> 16) & 0xFF), static_cast<char>((n >> 24) & 0xFF)};
    };
    struct Case {
        const char* what;
        std::string input;
        std::string errorStart;
    };
    // Two bytes cannot hold a 4-byte length. "{\"transaction\":" is 15 bytes against the 40
    // announced. 0xFFFFFFF0 is 4294967280, far beyond 64 MiB, and only "{}" follows it. An empty
    // errorStart accepts any error text.
    const Case cases[] = {
        {"empty message", prefix(0), "Error at Json: Error while parsing request: \n"},
        {"no input at all", "", "Error at Json: Error while parsing request: \n"},
        {"short length prefix", std::string("\x05\x00", 2), "Error at Json: Truncated message"},
        {"truncated body", prefix(40) + "{\"transaction\":", "Error at Json: Truncated message: 40 bytes announced, 15 received"},
        {"length beyond the 64 MiB cap", prefix(0xFFFFFFF0u) + "{}", "Error at Json: Message too long"},
        {"invalid JSON", HostProcess::frame("{\"transaction\":"), "Error at Json: Error while parsing request: {\"transaction\":\n"},
        {"JSON array", HostProcess::frame("[1,2]"), "Error at Json: Error while parsing request: [1,2]\n"},
        // The JSON library's own text, as when the member is read.
        {"transaction not an object", HostProcess::frame(R"({"transaction":"QuolenConfig"})"), "in Json::Value::"},
        {"trailing comma", HostProcess::frame(R"({"transaction":{"name":"QuolenConfig"},})"),
         "Error at Json: Error while parsing request: "},
        {"byte-order mark", HostProcess::frame("\xEF\xBB\xBF" + configRequest), "Error at Json: Error while parsing request: "},
        {"name not a text", HostProcess::frame(R"({"transaction":{"name":{"a":1}}})"), ""},
        {"deep nesting", HostProcess::frame(std::string(100000, '[')), "Error at Json: Error while parsing request: "},
    };
    // One HostProcess, and so one work folder, serves every case. None of them needs a
    // configuration of its own.
    HostProcess host;
    for (const Case& c : cases) {
        const HostRun run = host.run(c.input);
        expectWellFormedRun(run);
        Json::Value answer;
        ASSERT_NO_THROW(answer = parseRequest(run.frame)) << c.what << ": " << run.frame;
        ASSERT_TRUE(answer["error"].isString()) << c.what << ": " << run.frame;
        // rfind(x, 0) == 0 holds only when the error text starts with errorStart.
        EXPECT_EQ(answer["error"].asString().rfind(c.errorStart, 0), 0u) << c.what << ": " << run.frame;
    }
}

// Whatever the road answers reaches the page: JSON only, no comment, no NUL lost, and never
// more than a browser accepts.
TEST(HostRoad, browserReceivesWholeJsonAnswers)
{
    const std::string notFoundPrefix = "Error at Command Controller: Transaction not found - ";
    // The (pointer, length) constructor keeps the embedded NUL, giving three bytes. A C-string
    // constructor would stop at it.
    const std::string nulName("A\0B", 3);
    Json::Value nulRequest = parseRequest(otherRequest);
    // jsonToString writes the NUL escaped, so the request frame itself carries no raw zero byte.
    nulRequest["transaction"]["name"] = nulName;
    const std::string bigMember(2 * 1024 * 1024, 'x');
    struct Case {
        const char* what;
        std::string configuration;
        std::string input;
        std::string expectedFrame; ///< the frame itself, or the start of its "error" text
        // When true, only the start of the "error" text is checked. When false, the frame must
        // equal expectedFrame byte for byte.
        bool errorStart;
    };
    // Comments in server.json are accepted and gone from the answer. The NUL name comes back whole
    // in the not-found text. A 2 MiB member pushes the configuration answer past 1 MiB, so an
    // "Answer too long" error replaces it.
    const Case cases[] = {
        {"comments in the configuration", "// settings\n{\"StrategyServer\": \"defaultwebext\" // in-process\n}",
         HostProcess::frame(configRequest), "{\"StrategyServer\":\"defaultwebext\"}\n", false},
        {"NUL in the transaction name", "", HostProcess::frame(jsonToString(nulRequest)),
         asJsonString(notFoundPrefix + nulName), false},
        {"NUL in a request that does not parse", "", HostProcess::frame(std::string("{\0}", 3)),
         "Error at Json: Error while parsing request: " + std::string("{\0}", 3) + "\n", true},
        {"answer beyond 1 MiB", R"({"StrategyServer": "defaultwebext", "Big": ")" + bigMember + "\"}",
         HostProcess::frame(configRequest), "Answer too long: ", true},
    };
    for (const Case& c : cases) {
        HostProcess host;
        // An empty configuration keeps the server.json the HostProcess writes by default.
        if (!c.configuration.empty()) {
            host.writeConfiguration(c.configuration);
        }
        const HostRun run = host.run(c.input);
        expectWellFormedRun(run);
        // Every frame stays within 1 MiB, both exact answers and error answers.
        EXPECT_LE(run.frame.size(), 1024u * 1024u) << c.what;
        if (!c.errorStart) {
            EXPECT_EQ(run.frame, c.expectedFrame) << c.what;
            continue;
        }
        Json::Value answer;
        ASSERT_NO_THROW(answer = parseRequest(run.frame)) << c.what << ": " << run.frame.substr(0, 200);
        EXPECT_EQ(answer["error"].asString().rfind(c.expectedFrame, 0), 0u) << c.what << ": " << run.frame.substr(0, 200);
    }
}

// A request of megabytes: the error answer repeats its first KiB only, and the log stays small.
TEST(HostRoad, hugeRequestIsCutInTheAnswerAndTheLog)
{
    HostProcess host;
    host.writeConfiguration(configurationWithStrategy(R"("StrategyServer": "defaultwebext",)", "True"));
    // 4 MiB of 'x' after "{" gives 4194305 bytes that do not parse. Logging is switched on by
    // "True".
    const std::string request = "{" + std::string(4 * 1024 * 1024, 'x');
    const HostRun run = host.runMessage(request);
    expectWellFormedRun(run);
    // The error repeats the first 1024 bytes and then the mark with the full size, here " ...
    // [cut: 4194305 bytes in all]".
    const std::string expected = "Error at Json: Error while parsing request: " + request.substr(0, 1024)
        + " ... [cut: " + std::to_string(request.size()) + " bytes in all]\n";
    const Json::Value answer = parseRequest(run.frame);
    // Only the start is compared, because more text may follow the repeated request.
    EXPECT_EQ(answer["error"].asString().substr(0, expected.size()), expected);
    EXPECT_LT(run.frame.size(), 4096u);
    // The log records the message input, yet it stays under 256 KiB.
    EXPECT_LT(fs::file_size(host.logFile()), 256u * 1024u);
}

// A "Servers" that is no list makes the host go on as if the configuration were empty: the
// in-process road, whatever strategy the file names.
TEST(HostRoad, unusableServerListMeansTheInProcessRoad)
{
    HostProcess host;
    // "Servers" is an object here, not a list.
    host.writeConfiguration(R"({"Log": {"Info": "True"}, "StrategyServer": "websocket",
        "Servers": {"local": {"Type": "Local", "ip": "127.0.0.1", "port": "51234"}}})");
    const HostRun run = host.runMessage(otherRequest);
    expectWellFormedRun(run);
    EXPECT_EQ(run.frame, asJsonString(Quolen::App::runDefaultStrategyToWebExtension(otherRequest)));
    const std::string log = slurp(host.logFile());
    // Two spaces before "***" show that an empty strategy name was logged, not "websocket".
    EXPECT_NE(log.find("Strategy founded:  ***"), std::string::npos) << log;
}

// The configuration is read once per request: here it is a pipe that can be read only once,
// so a second read would wait for a writer that never comes.
TEST(HostRoad, configurationIsReadOncePerRequest)
{
    HostProcess host;
    const fs::path file = host.workFolder() / "server.json";
    fs::remove(file);
    // The FIFO takes the place of server.json. Opening it for reading blocks the host until a
    // writer comes.
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    const std::string content = configurationWithStrategy(R"("StrategyServer": "defaultwebext",)", "True");
    std::thread feeder([&file, &content] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int fd = -1;
        // A non-blocking open for writing fails with ENXIO while no reader has the FIFO open. So
        // the thread polls every 5 ms until the host opens it, for at most 20 seconds.
        while ((fd = ::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 && errno == ENXIO
               && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // One write and a close give the host's reader end-of-file. A second open for reading
        // would then find no writer and block, and the run's 10-second limit would report it as
        // timed out.
        if (fd >= 0) {
            (void)::write(fd, content.data(), content.size());
            ::close(fd);
        }
    });
    const HostRun run = host.run(HostProcess::frame(configRequest), std::chrono::seconds(10));
    // Joined before the checks, so the write has finished and content still lives while the thread
    // uses it.
    feeder.join();
    expectWellFormedRun(run);
    // The answer is the FIFO's content made compact.
    EXPECT_EQ(run.frame, jsonToString(parseRequest(content)));
    EXPECT_NE(slurp(host.logFile()).find("Finalize Kestrelhost - 0 ***"), std::string::npos);
}

TEST(HostRoad, localServerAndStrategyAppearInTheLog)
{
    HostProcess host;
    // "tRUE" still switches logging on, and "defaultWebExt" is logged in capitals. Only a Type of
    // exactly "Local" is listed, so "local" and "Local " are left out. The number 2 is taken as a
    // port like the text "1", and the list keeps its order.
    host.writeConfiguration(R"({"Log": {"Info": "tRUE"}, "StrategyServer": "defaultWebExt", "Servers": [
        {"Type": "Local", "ip": "10.0.0.1", "port": "1"},
        {"Type": "local", "ip": "10.0.0.9", "port": "9"},
        {"Type": "Local", "ip": "10.0.0.2", "port": 2},
        {"Type": "Local ", "ip": "10.0.0.8", "port": "8"}]})");
    expectWellFormedRun(host.runMessage(otherRequest));

    const std::string log = slurp(host.logFile());
    EXPECT_NE(log.find("Init Kestrelhost ***"), std::string::npos) << log;
    const auto first = log.find("Ip - 10.0.0.1 and Port - 1 - finded");
    const auto second = log.find("Ip - 10.0.0.2 and Port - 2 - finded");
    EXPECT_NE(first, std::string::npos);
    EXPECT_NE(second, std::string::npos);
    EXPECT_LT(first, second);
    EXPECT_EQ(log.find("10.0.0.9"), std::string::npos);
    EXPECT_EQ(log.find("10.0.0.8"), std::string::npos);
    EXPECT_NE(log.find("Strategy founded: DEFAULTWEBEXT ***"), std::string::npos);
    EXPECT_NE(log.find("Transaction Name - LightPing ***"), std::string::npos);
    EXPECT_NE(log.find("Finalize Kestrelhost - 3 ***"), std::string::npos);
    // The log file must be 0600 and its folder 0700, whatever the umask.
    EXPECT_EQ(fs::status(host.logFile()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(host.logFile().parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST(HostRoad, requestThatDoesNotParseLogsNoTransactionName)
{
    HostProcess host;
    host.writeConfiguration(configurationWithStrategy(R"("StrategyServer": "defaultwebext",)", "True"));
    // "[1]" is JSON but not an object. The message input is logged, but no transaction name is.
    expectWellFormedRun(host.runMessage("[1]"));

    const std::string log = slurp(host.logFile());
    EXPECT_NE(log.find("Message Input - [1] ***"), std::string::npos) << log;
    EXPECT_EQ(log.find("Transaction Name - "), std::string::npos) << log;
    EXPECT_NE(log.find("Finalize Kestrelhost - 3 ***"), std::string::npos) << log;
}

TEST(HostRoad, logSwitchedOffWritesNoLines)
{
    HostProcess host; // the default configuration has "Info": "False"
    expectWellFormedRun(host.runMessage(configRequest));
    // An empty string stands for a missing log file as well as an empty one.
    EXPECT_EQ(slurp(host.logFile()), "");
}

TEST(HostRoad, unusableLogFolderDoesNotStopTheAnswer)
{
    HostProcess host;
    host.writeConfiguration(configurationWithStrategy(R"("StrategyServer": "defaultwebext",)", "True"));
    // The state folder is a plain file, so no log folder can be made below it.
    std::ofstream(host.root() / "state-file") << "x";
    // XDG_STATE_HOME points at a plain file, so any log folder below it cannot be made. The answer
    // must still carry the configuration's "Servers".
    host.setEnvironment("XDG_STATE_HOME", (host.root() / "state-file").string());
    const HostRun run = host.runMessage(configRequest);
    expectWellFormedRun(run);
    EXPECT_TRUE(parseRequest(run.frame).isMember("Servers")) << run.frame;
}

// routedOutput takes whether the request came as base64, the answer text and the error text.
// configurationOutput takes the same flag, the configuration text and an error text.
TEST(HostOutputRules, rankAndEncodeTheResultTexts)
{
    using Quolen::App::configurationOutput;
    using Quolen::App::routedOutput;
    const std::string notFound = "Error at Command Controller: Transaction not found - X";
    const std::string error = "{\"error\":\"e\"}\n";
    // A plain text answer is written as it is, not decoded because it starts like base64.
    EXPECT_EQ(routedOutput(false, notFound, ""), notFound);
    EXPECT_EQ(routedOutput(false, "YWJj", ""), "YWJj");
    EXPECT_EQ(routedOutput(false, "", error), error);
    // With neither an answer nor an error, a plain request gets a generic error object.
    EXPECT_EQ(routedOutput(false, "", ""), makeErrorAnswer("Erro genéritco - Kestrelhost"));
    // A base64 request with nothing to send gets an empty text.
    EXPECT_EQ(routedOutput(true, "", ""), "");
    // On the base64 road the error outranks the answer and goes out encoded.
    EXPECT_EQ(routedOutput(true, "answer", error), base64Of(error));
    EXPECT_EQ(routedOutput(true, "YWJj", ""), "YWJj"); // a relayed base64 answer goes out as it came
    // A plain configuration request keeps the configuration even when there is an error. The
    // websocket case in answersByStrategyAndEncoding depends on this.
    EXPECT_EQ(configurationOutput(false, "config", error), "config");
    EXPECT_EQ(configurationOutput(true, "config", error), base64Of(error));
    EXPECT_EQ(configurationOutput(true, "config", ""), base64Of("config"));
}
