// Tests of the transaction map, the controller factories and the two controllers.
#include "manager/CommandControllerFactory.hpp"
#include "manager/CommandControllerWebExtension.hpp"
#include "manager/FrontControllerFactory.hpp"
#include "manager/WebExtensionService.hpp"
#include "tools/JsonException.hpp"
#include "tools/TransactionNotFound.hpp"

#include "support/LogCapture.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Quolen::Manager;
using Quolen::Command::Observer;
using Quolen::Command::observerType;

// The key spelled "vesion" is the one the tests vary: with "1" a controller is made, with "2" none
// is. The transaction name goes in its own object, so a test can change the transaction and keep
// the protocol.
std::string request(const std::string& strategy, const std::string& version, const std::string& transaction)
{
    return "{\"Service\":{\"strategy\":\"" + strategy + "\",\"vesion\":\"" + version +
           "\"},\"transaction\":{\"name\":\"" + transaction + "\",\"vesion\":\"1\"}}";
}

/// A service whose Ping answers from the test, to see that the map reaches overrides.
class ScriptedService : public WebExtensionService {
public:
    // Answers "pong:" plus the request. The result shows that a call through the transaction map
    // ran this override and not the base class body.
    std::string Ping(const std::string& request, Observer observer) override
    {
        observer("event", observerType::executeBegin); // the road's observer must accept it
        return "pong:" + request;
    }
};

// Collects the map's keys in the order the map walks them. Comparing them with an ordered list
// pins both the set of names and their order.
TEST(WebExtensionService, mapsAllSixteenTransactionsInByteOrder)
{
    WebExtensionService service;
    std::vector<std::string> names;
    for (const auto& entry : service.getTransactionMap()) {
        names.push_back(entry.first);
    }
    // Sixteen names in byte order. "DNA" follows "CreateA3CSR" because 'D' comes after 'C'.
    // "ListCSP" precedes "ListCertificate" because 'S' (0x53) is below 'e' (0x65), so upper case
    // sorts before lower case.
    const std::vector<std::string> expected = {
        "CreateA1CSR",  "CreateA3CSR",          "DNA",        "GetCertificate",
        "GetGeoCoordinate", "GetVersion",       "InstallA1Certificate", "InstallA3Certificate",
        "InstallChainCertificate", "ListCSP",   "ListCertificate", "ListPKCS11",
        "Ping",         "Sign",                 "SignWithPKCS5", "VerifyCms",
    };
    EXPECT_EQ(expected, names);
}

TEST(WebExtensionService, logsEveryRegisteredTransactionInByteOrder)
{
    // The capture is made before the service so that the constructor's log lines land in it.
    QuolenTest::LogCapture log;
    WebExtensionService service;
    const std::string text = log.text();

    std::vector<std::string> lines = {"Init - WebExtensionService\n"};
    for (const auto& entry : service.getTransactionMap()) {
        lines.push_back("-----Registered transaction - " + entry.first + "\n");
    }
    lines.push_back("End - WebExtensionService\n");
    // Each line is searched from where the previous line was found, so the lines must appear in
    // this order. Other text may sit between them.
    std::size_t last = 0;
    for (const auto& line : lines) {
        const std::size_t at = text.find(line, last);
        ASSERT_NE(std::string::npos, at) << line << " missing or out of order in:\n" << text;
        last = at;
    }
}

TEST(WebExtensionService, mapReachesTheOverridingOperation)
{
    ScriptedService service;
    // at throws std::out_of_range if "Ping" is not a key. The stored callable gets "r" and a
    // do-nothing observer. "pong:r" can only come from the override.
    EXPECT_EQ("pong:r", service.getTransactionMap().at("Ping")("r", [](std::string, observerType) {}));
}

TEST(FrontControllerFactory, acceptsWebExtensionVersionOneInAnyCaseAndCachesByKey)
{
    FrontControllerCache cache;
    // The lower-case strategy is accepted and cached under "webextension1", which is the strategy
    // text followed by the version.
    QuolenFrontController* lower = createFrontController(cache, request("webextension", "1", "Ping"));
    ASSERT_NE(nullptr, lower);
    EXPECT_EQ(1u, cache.count("webextension1"));

    QuolenFrontController* exact = createFrontController(cache, request("WebExtension", "1", "Ping"));
    ASSERT_NE(nullptr, exact);
    EXPECT_NE(lower, exact); // the key is the text as it stands
    // Same strategy and version but another transaction gives the cached controller, so the
    // transaction name is not part of the key.
    EXPECT_EQ(exact, createFrontController(cache, request("WebExtension", "1", "Sign")));

    // The cache is passed in, so a second cache starts empty and makes its own controller.
    FrontControllerCache otherCache;
    EXPECT_NE(exact, createFrontController(otherCache, request("WebExtension", "1", "Ping")));
}

TEST(FrontControllerFactory, otherProtocolsGiveNoControllerAndBrokenRequestsRaise)
{
    FrontControllerCache cache;
    EXPECT_EQ(nullptr, createFrontController(cache, request("WebExtension", "2", "Ping")));
    EXPECT_EQ(nullptr, createFrontController(cache, request("Other", "1", "Ping")));
    EXPECT_EQ(nullptr, createFrontController(cache, "{\"transaction\":{\"name\":\"Ping\"}}"));
    EXPECT_TRUE(cache.empty());

    struct Case {
        std::string request;
        std::string what;
    };
    // Plain text and a JSON array fail at parsing. An object whose Service is a string parses but
    // fails when the controller is made, with its own message.
    const std::vector<Case> cases = {
        {"not json", "Error at Json: Failed to parse message - Factory Front Controller"},
        {"[1]", "Error at Json: Failed to parse message - Factory Front Controller"},
        {"{\"Service\":\"WebExtension\"}", "Error at Json: Failed to create Factory Front Controller"},
    };
    for (const auto& c : cases) {
        try {
            createFrontController(cache, c.request);
            // Reached only when the call returned instead of throwing.
            ADD_FAILURE() << "no exception for " << c.request;
        } catch (const Quolen::Exceptions::JsonException& error) {
            EXPECT_EQ(c.what, error.what()) << c.request;
        }
    }
}

TEST(CommandControllerFactory, cachesOneControllerPerKeyAndRaisesItsOwnTexts)
{
    CommandControllerFactory factory;
    CommandController* first = factory.createCommandController(request("WebExtension", "1", "Ping"));
    ASSERT_NE(nullptr, first);
    // "DNA" under the same strategy and version reuses the controller made for "Ping".
    EXPECT_EQ(first, factory.createCommandController(request("WebExtension", "1", "DNA")));
    EXPECT_EQ(nullptr, factory.createCommandController(request("WebExtension", "2", "Ping")));
    try {
        // A lone brace fails to parse. The message names the command factory, which tells it apart
        // from the front factory's text.
        factory.createCommandController("{");
        ADD_FAILURE() << "no exception";
    } catch (const Quolen::Exceptions::JsonException& error) {
        EXPECT_STREQ("Error at Json: Failed to parse message - Factory Command Controller", error.what());
    }
}

TEST(CommandControllerWebExtension, runsAFoundTransactionAndRefusesAnUnknownName)
{
    // The controller takes ownership of the scripted service through the unique_ptr.
    CommandControllerWebExtension controller(std::make_unique<ScriptedService>());
    const std::string ping = request("WebExtension", "1", "Ping");
    // do_it hands the whole request text to Ping, so the answer is "pong:" followed by the full
    // JSON.
    EXPECT_EQ("pong:" + ping, controller.do_it(ping));

    try {
        // The lookup is case sensitive: "ping" is not found, and the exception text carries the
        // name as it was given.
        controller.do_it(request("WebExtension", "1", "ping"));
        ADD_FAILURE() << "no exception";
    } catch (const Quolen::Exceptions::TransactionNotFound& error) {
        EXPECT_STREQ("Error at Command Controller: Transaction not found - ping", error.what());
    }
}

TEST(QuolenFrontControllerWebExtension, answersFailuresAsPlainTextAndCarriesNothingOver)
{
    FrontControllerCache cache;
    QuolenFrontController* controller = createFrontController(cache, request("WebExtension", "1", "Ping"));
    ASSERT_NE(nullptr, controller);

    // doPost still reports true for an unknown transaction. The failure text is kept and doGet
    // returns it as plain text, not JSON.
    EXPECT_TRUE(controller->doPost(request("WebExtension", "1", "listcertificate")));
    EXPECT_EQ("Error at Command Controller: Transaction not found - listcertificate", controller->doGet());

    // No command controller for another protocol: an empty result, nothing left from before.
    EXPECT_FALSE(controller->doPost(request("Other", "1", "Ping")));
    EXPECT_EQ("", controller->doGet());

    // A request that fails to parse is also accepted by doPost. doGet then returns the
    // JsonException text from the command factory.
    EXPECT_TRUE(controller->doPost("{broken"));
    EXPECT_EQ("Error at Json: Failed to parse message - Factory Command Controller", controller->doGet());
}

TEST(QuolenFrontControllerWebExtension, knownTransactionIsAnsweredByItsRunner)
{
    FrontControllerCache cache;
    QuolenFrontController* controller = createFrontController(cache, request("WebExtension", "1", "Ping"));
    ASSERT_NE(nullptr, controller);
    // Whatever the command does, the runner answers with a JSON object, never the plain text.
    ASSERT_TRUE(controller->doPost(request("WebExtension", "1", "Ping")));
    const std::string answer = controller->doGet();
    // A first character of '{' is enough to tell the runner's JSON answer apart from the
    // plain-text failures above, which start with "Error".
    EXPECT_EQ('{', answer.front());
    EXPECT_EQ(std::string::npos, answer.find("Transaction not found"));
}

} // namespace
