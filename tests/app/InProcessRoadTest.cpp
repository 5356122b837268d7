// Tests of the in-process road: in this process for its answers and log lines, and through the
// real Kestrelhost binary fed framed requests on standard input.
#include "app/InProcessRoad.hpp"
#include "app/Logger.hpp"
#include "tools/Base64.hpp"

#include "support/HostProcess.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TempDir.hpp"

#include <spdlog/sinks/ostream_sink.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using Quolen::App::runDefaultStrategyToWebExtension;

const std::string kNotFound = "Error at Command Controller: Transaction not found - ";

std::string request(const std::string& strategy, const std::string& transaction)
{
    return "{\"Service\":{\"strategy\":\"" + strategy + "\",\"vesion\":\"1\"},\"transaction\":{\"name\":\"" +
           transaction + "\",\"vesion\":\"1\"}}";
}

TEST(InProcessRoad, answersEachFailureWithItsText)
{
    struct Case {
        std::string request;
        std::string answer;
    };
    const std::vector<Case> cases = {
        {request("WebExtension", "listcertificate"), kNotFound + "listcertificate"},
        {request("Other", "Ping"),
         "{\"error\":\"Erro em criar o front controller. N\xC3\xA3o foi encontrado "
         "[\\\"Service\\\"][\\\"strategy\\\"] v\xC3\xA1lido na mesnagem.\"}\n"},
        {"{not json", "{\"error\":\"Error at Json: Failed to parse message - Factory Front Controller\"}\n"},
        {"{\"Service\":[1]}", "{\"error\":\"Error at Json: Failed to create Factory Front Controller\"}\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.answer, runDefaultStrategyToWebExtension(c.request)) << c.request;
    }
}

TEST(InProcessRoad, logsTheRequestOnEntryAndTheAnswerOnExit)
{
    QuolenTest::TempDir folder;
    QuolenTest::ScopedEnvironment home("HOME", folder.path().string());
    QuolenTest::ScopedEnvironment state("XDG_STATE_HOME", (folder / "state").string());
    if (!Quolen::App::currentLogger()) {
        Quolen::App::initLogger();
    }
    const auto logger = Quolen::App::currentLogger();
    ASSERT_TRUE(logger);
    std::ostringstream logged;
    logger->sinks().push_back(std::make_shared<spdlog::sinks::ostream_sink_mt>(logged));
    Quolen::App::logInfoEnabled = true;

    const std::string unknown = request("WebExtension", "Nope");
    runDefaultStrategyToWebExtension(unknown);

    Quolen::App::logInfoEnabled = false;
    logger->sinks().pop_back();
    const std::string text = logged.str();
    const std::string entry = "Init runDefaultStrategyToWebExtension - Msg - " + unknown + " Function";
    const std::string exit = "Init runDefaultStrategyToWebExtension - Msg - " + kNotFound + "Nope Function";
    const auto entryAt = text.find(entry);
    ASSERT_NE(std::string::npos, entryAt) << text;
    EXPECT_NE(std::string::npos, text.find(exit, entryAt)) << text;
    EXPECT_NE(std::string::npos, text.find("-----Registered transaction - VerifyCms")) << text;
}

TEST(InProcessRoadHost, answersAnUnknownTransactionWithThePlainText)
{
    QuolenTest::HostProcess host;
    const QuolenTest::HostRun run = host.runMessage(request("WebExtension", "NoSuchTransaction"));
    EXPECT_EQ(0, run.exitStatus);
    ASSERT_TRUE(run.frameComplete);
    EXPECT_EQ(kNotFound + "NoSuchTransaction", run.frame);
}

TEST(InProcessRoadHost, lightPingUnderDefaultWebExtIsNoTransaction)
{
    QuolenTest::HostProcess host; // the project's server.json names "defaultwebext"
    const QuolenTest::HostRun run = host.runMessage(request("WebExtension", "LightPing"));
    EXPECT_EQ(0, run.exitStatus);
    ASSERT_TRUE(run.frameComplete);
    EXPECT_EQ(kNotFound + "LightPing", run.frame);
}

TEST(InProcessRoadHost, base64RequestGetsTheEncodedAnswer)
{
    QuolenTest::HostProcess host;
    const std::string plain = request("WebExtension", "ListCertificat\xC3\xA9");
    const std::string encoded = Quolen::Tools::encodeBase64(reinterpret_cast<const unsigned char*>(plain.data()),
                                                           plain.size());
    const QuolenTest::HostRun run = host.runMessage(encoded);
    EXPECT_EQ(0, run.exitStatus);
    ASSERT_TRUE(run.frameComplete);
    const std::string expected = kNotFound + "ListCertificat\xC3\xA9";
    EXPECT_EQ(Quolen::Tools::encodeBase64(reinterpret_cast<const unsigned char*>(expected.data()), expected.size()),
              run.frame);
}

} // namespace
