// Ping through the real host: the configured servers with the local time they were listed,
// the exact type filter, and the null answer when none qualifies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <json/json.h>

#include "CommandFixtures.hpp"
#include "support/HostProcess.hpp"
#include "tools/JsonHelpers.hpp"

using namespace QuolenTest;
namespace pt = boost::posix_time;

namespace {

// The third server's type "local" differs from "Local" only in letter case, so an exact comparison
// leaves it out. Its empty dnsname is still listed.
const std::string threeServers = R"([
    {"Type": "Local", "dnsname": "localhost", "ip": "127.0.0.1", "name": "LocalServer", "port": "51234"},
    {"Type": "Remote", "dnsname": "far.example", "ip": "10.0.0.2", "name": "Far", "port": "443"},
    {"Type": "local", "dnsname": "", "ip": "127.0.0.2", "name": "lower", "port": "51235"}])";

// The servers text is spliced in raw, so a value that is no list can be put in, as the last case
// of the second test does.
std::string configurationWithServers(const std::string& servers)
{
    return R"({"StrategyServer": "defaultwebext", "Servers": )" + servers + "}";
}

} // namespace

// Each case runs its own host process, which is a new process for every configuration.
TEST(PingCommand, listsTheServersOfTheTypeAskedForWithTheirLocalListingTime)
{
    struct Case {
        const char* what;
        std::string servers;
        std::string parameters;
        // Checked by position, so the answer must keep the configuration's file order.
        std::vector<std::string> names; // "Name" of each listed server, in order
    };
    // Hostname and Port in the first case do not filter anything. An empty ServerType lists every
    // server, just as when no type is given.
    const std::vector<Case> cases = {
        {"no type: every server in file order", threeServers, R"(, "Hostname": "h", "Port": "1")",
         {"LocalServer", "Far", "lower"}},
        {"type compared exactly", threeServers, R"(, "ServerType": "Local")", {"LocalServer"}},
        {"empty type lists all", threeServers, R"(, "ServerType": "")", {"LocalServer", "Far", "lower"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostProcess host;
        host.writeConfiguration(configurationWithServers(c.servers));
        // In POSIX TZ form "<+05>-5" means local time is five hours ahead of UTC. The window below
        // adds those five hours to UTC, so a LastPing written in UTC would fall outside it.
        host.setEnvironment("TZ", "<+05>-5"); // five hours ahead of UTC: local time must differ from UTC
        // second_clock counts whole seconds, so a listing time printed to the second still falls
        // within [before, after].
        const pt::ptime before = pt::second_clock::universal_time() + pt::hours(5);
        const HostRun run = host.runMessage(transactionRequest("Ping", c.parameters));
        const pt::ptime after = pt::second_clock::universal_time() + pt::hours(5);
        // Stops this case when the host wrote no complete frame, rather than parsing a cut one.
        ASSERT_TRUE(run.frameComplete) << run.errorOutput;

        const Json::Value answer = Quolen::Tools::parseRequest(run.frame);
        const Json::Value& servers = answer["success"]["Servers"];
        ASSERT_EQ(servers.size(), c.names.size()) << run.frame;
        for (Json::ArrayIndex i = 0; i < servers.size(); ++i) {
            const Json::Value& server = servers[i];
            EXPECT_EQ(server["Name"].asString(), c.names[i]);
            // getMemberNames returns the keys sorted, so this checks the exact key set: Hostname,
            // Ip, LastPing, Name and Port, and nothing more.
            EXPECT_EQ(server.getMemberNames(), (std::vector<std::string>{"Hostname", "Ip", "LastPing", "Name", "Port"}));
            // time_from_string expects "YYYY-MM-DD hh:mm:ss" text and throws on any other form,
            // which fails the test.
            const pt::ptime listed = pt::time_from_string(server["LastPing"].asString());
            EXPECT_TRUE(before <= listed && listed <= after) << server["LastPing"].asString();
        }
        // The fields are checked only when LocalServer is listed first. They show the mapping
        // dnsname to Hostname, ip to Ip and port to Port.
        if (!c.names.empty() && c.names.front() == "LocalServer") {
            EXPECT_EQ(servers[0]["Hostname"].asString(), "localhost");
            EXPECT_EQ(servers[0]["Ip"].asString(), "127.0.0.1");
            EXPECT_EQ(servers[0]["Port"].asString(), "51234");
        }
        EXPECT_FALSE(answer["success"].isMember("Service")) << "Ping writes no answer header";
    }
}

TEST(PingCommand, answersNullWhenNoServerQualifiesAndFailsOnUnusableInput)
{
    struct Case {
        const char* what;
        std::string configuration;
        std::string parameters;
        std::string answerStart;
    };
    // answerStart is compared as a prefix, so the cause after an error prefix is not checked.
    const std::vector<Case> cases = {
        {"no server of that type", configurationWithServers(threeServers), R"(, "ServerType": "Nope")",
         "{\"success\":null}\n"},
        {"empty server list", configurationWithServers("[]"), "", "{\"success\":null}\n"},
        {"no configuration file", "", "", "{\"success\":null}\n"},
        {"type that is no text", configurationWithServers(threeServers), R"(, "ServerType": {"a": 1})",
         R"({"error":"Error at Command: PingCommand - validateTransaction - exception - )"},
        {"servers that are no list", configurationWithServers(R"({"a": 1})"), "",
         R"({"error":"Error at Command: PingCommand - executeTransaction - exception - )"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostProcess host;
        // For an empty configuration the host's server.json is removed instead of written, and the
        // host then answers null, as it does for an empty list.
        if (c.configuration.empty()) {
            std::filesystem::remove(host.workFolder() / "server.json");
        } else {
            host.writeConfiguration(c.configuration);
        }
        const HostRun run = host.runMessage(transactionRequest("Ping", c.parameters));
        ASSERT_TRUE(run.frameComplete) << run.errorOutput;
        // Compares only the first answerStart.size() characters of the frame.
        EXPECT_EQ(run.frame.substr(0, c.answerStart.size()), c.answerStart) << run.frame;
    }
}
