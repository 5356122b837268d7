// Tests of the in-process road: in this process for its answers and log lines, and through the
// real Kestrelhost binary fed framed requests on standard input.
#include "app/InProcessRoad.hpp"
#include "tools/Base64.hpp"

#include "support/HostProcess.hpp"
#include "support/LogCapture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Quolen::App::runDefaultStrategyToWebExtension;

// The transaction name is appended directly after this prefix.
const std::string kNotFound = "Error at Command Controller: Transaction not found - ";

// strategy and transaction are pasted in unescaped, so they must not contain quotes or
// backslashes.
std::string request(const std::string& strategy, const std::string& transaction)
{
    return "{\"Service\":{\"strategy\":\"" + strategy + "\",\"vesion\":\"1\"},\"transaction\":{\"name\":\"" +
           transaction + "\",\"vesion\":\"1\"}}";
}

// An unknown transaction is answered with plain text. An unknown strategy, text that is not JSON
// and a "Service" that is no object each get a JSON error object ending in a newline.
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
        // The answer is compared whole, byte for byte. The request labels the failing case.
        EXPECT_EQ(c.answer, runDefaultStrategyToWebExtension(c.request)) << c.request;
    }
}

TEST(InProcessRoad, logsTheRequestOnEntryAndTheAnswerOnExit)
{
    // LogCapture collects the log lines this process writes while it lives.
    QuolenTest::LogCapture log;
    const std::string unknown = request("WebExtension", "Nope");
    runDefaultStrategyToWebExtension(unknown);

    const std::string text = log.text();
    const std::string entry = "Init runDefaultStrategyToWebExtension - Msg - " + unknown + " Function";
    // The exit line uses the same "Init ... - Msg -" wording as the entry line but holds the
    // answer. The search starts at entryAt, so the exit line must come after the entry line.
    const std::string exit = "Init runDefaultStrategyToWebExtension - Msg - " + kNotFound + "Nope Function";
    const auto entryAt = text.find(entry);
    ASSERT_NE(std::string::npos, entryAt) << text;
    EXPECT_NE(std::string::npos, text.find(exit, entryAt)) << text;
}

TEST(InProcessRoadHost, answersAnUnknownTransactionWithThePlainText)
{
    QuolenTest::HostProcess host;
    const QuolenTest::HostRun run = host.runMessage(request("WebExtension", "NoSuchTransaction"));
    EXPECT_EQ(0, run.exitStatus);
    ASSERT_TRUE(run.frameComplete);
    // A browser takes only JSON: the plain text reaches it as a JSON string.
    EXPECT_EQ("\"" + kNotFound + "NoSuchTransaction\"\n", run.frame);
}

// This host uses the default configuration.
TEST(InProcessRoadHost, lightPingUnderDefaultWebExtIsNoTransaction)
{
    QuolenTest::HostProcess host; // the project's server.json names "defaultwebext"
    const QuolenTest::HostRun run = host.runMessage(request("WebExtension", "LightPing"));
    EXPECT_EQ(0, run.exitStatus);
    ASSERT_TRUE(run.frameComplete);
    EXPECT_EQ("\"" + kNotFound + "LightPing\"\n", run.frame);
}

TEST(InProcessRoadHost, base64RequestGetsTheEncodedAnswer)
{
    QuolenTest::HostProcess host;
    // The non-ASCII bytes must survive decoding, the name lookup and re-encoding unchanged.
    const std::string plain = request("WebExtension", "ListCertificat\xC3\xA9");
    const std::string encoded = Quolen::Tools::encodeBase64(reinterpret_cast<const unsigned char*>(plain.data()),
                                                           plain.size());
    const QuolenTest::HostRun run = host.runMessage(encoded);
    EXPECT_EQ(0, run.exitStatus);
    ASSERT_TRUE(run.frameComplete);
    const std::string expected = kNotFound + "ListCertificat\xC3\xA9";
    // The whole not-found text is encoded and then sent as a JSON string, followed by a newline.
    EXPECT_EQ("\"" + Quolen::Tools::encodeBase64(reinterpret_cast<const unsigned char*>(expected.data()), expected.size())
                  + "\"\n",
              run.frame);
}

} // namespace
