// The configuration file: factory, server list, run-time rewrites and where the file is looked for.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <json/json.h>

#include "app/ConfigurationFactory.hpp"
#include "app/JsonConfigurationFile.hpp"
#include "app/JsonConfigurationServerFile.hpp"
#include "app/OSTools.hpp"
#include "app/Settings.hpp"
#include "sign/LibrarySettings.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TempDir.hpp"
#include "tools/JsonHelpers.hpp"
#include "tools/Utf8.hpp"

using namespace Quolen::Tools;
namespace fs = std::filesystem;

namespace {

void writeText(const fs::path& path, const std::string& text)
{
    // Binary mode puts the bytes on disk exactly as given, which the byte-for-byte comparisons
    // below depend on.
    std::ofstream(path, std::ios::binary) << text;
}

// A's port is a JSON number while B's and C's are text; B shares A's IP with another port, and C
// has no Type or dnsname.
const char* const twoServers = R"({
    "StrategyServer": "defaultwebext",
    "Servers": [
        {"Type": "Local", "dnsname": "localhost", "ip": "127.0.0.1", "name": "A", "port": 8080},
        {"Type": "Remote", "ip": "127.0.0.1", "name": "B", "port": "9000"},
        {"ip": "10.0.0.1", "name": "C", "port": "1"}
    ]
})";

// Each test works in a folder of its own, which is also the current folder.
class ConfigurationTest : public ::testing::Test {
protected:
    QuolenTest::TempDir m_dir;
    // Members are built in declaration order, so the temporary folder exists before it becomes the
    // current one.
    QuolenTest::ScopedCurrentFolder m_cwd{m_dir.path()};
    DefaultConfigurationFactory m_factory;
};

} // namespace

TEST_F(ConfigurationTest, factoryRefusesWhatIsNoObjectOrNull)
{
    // Each pair is a file content and whether the factories accept it: an object or null is read,
    // while an array, a string or broken JSON gives no file object.
    const std::pair<std::string, bool> cases[] = {
        {"{}", true}, {"null", true}, {"[1]", false}, {"\"x\"", false}, {"{", false}};
    for (const auto& [content, readable] : cases) {
        writeText("server.json", content);
        std::unique_ptr<JsonConfigurationFile> file(m_factory.createConfigurationFile("server.json"));
        std::unique_ptr<JsonConfigurationServerFile> servers(m_factory.createConfigurationServerFile("server.json"));
        EXPECT_EQ(file != nullptr, readable) << content;
        EXPECT_EQ(servers != nullptr, readable) << content;
    }
    // A file that does not exist gives no object either.
    EXPECT_EQ(std::unique_ptr<JsonConfigurationFile>(m_factory.createConfigurationFile("missing.json")), nullptr);
}

TEST_F(ConfigurationTest, serversInFileOrderWithNumbersAsText)
{
    writeText("server.json", twoServers);
    std::unique_ptr<JsonConfigurationServerFile> file(m_factory.createConfigurationServerFile("server.json"));
    ASSERT_NE(file, nullptr);
    const auto servers = file->getServers();
    ASSERT_EQ(servers.size(), 3u);
    // ServerEntry takes ip, port, dnsname, name and Type in that order; A's numeric port 8080
    // comes back as the text "8080".
    EXPECT_EQ(servers[0], ServerEntry("127.0.0.1", "8080", "localhost", "A", "Local"));
    // Members that C lacks come back as empty strings.
    EXPECT_EQ(servers[2], ServerEntry("10.0.0.1", "1", "", "C", ""));

    writeText("server.json", "{}");
    file.reset(m_factory.createConfigurationServerFile("server.json"));
    EXPECT_TRUE(file->getServers().empty());

    writeText("server.json", R"({"Servers": {"ip": "1"}})");
    file.reset(m_factory.createConfigurationServerFile("server.json"));
    // A Servers member that is an object and not an array makes getServers throw instead of
    // returning an empty list.
    EXPECT_THROW(file->getServers(), Json::LogicError);
}

TEST_F(ConfigurationTest, setPortMovesOnlyTheServerAtThatIpAndPortAndWritesText)
{
    writeText("server.json", twoServers);
    std::unique_ptr<JsonConfigurationServerFile> file(m_factory.createConfigurationServerFile("server.json"));
    // A port given as a JSON number matches by its text.
    ASSERT_TRUE(file->setPort("127.0.0.1", "8080", 51235));

    const Json::Value written = readJsonFile("server.json");
    EXPECT_EQ(written["Servers"][0]["port"], Json::Value("51235"));
    // B has the same IP as A but port 9000, so the match needs both IP and port.
    EXPECT_EQ(written["Servers"][1]["port"], Json::Value("9000")); // same IP, another server
    EXPECT_EQ(written["Servers"][2]["port"], Json::Value("1"));
    EXPECT_EQ(written["StrategyServer"], Json::Value("defaultwebext"));
    // The object's own snapshot follows the write, not only the file.
    EXPECT_EQ(std::get<1>(file->getServers()[0]), "51235");
    EXPECT_EQ(std::get<1>(file->getServers()[1]), "9000");

    // A server that no entry has rewrites the file unchanged.
    ASSERT_TRUE(file->setPort("192.0.2.1", "1", 1));
    // The port is now 51235, so 8080 matches nothing and this call also leaves the file as written
    // above.
    ASSERT_TRUE(file->setPort("127.0.0.1", "8080", 2));
    EXPECT_EQ(readJsonFile("server.json"), written);
}

TEST_F(ConfigurationTest, setPortRefusesAServerListThatIsNoList)
{
    for (const char* content : {R"({"Servers": {"a": {"ip": "127.0.0.1", "port": "1"}}})", R"({"Servers": "127.0.0.1"})",
                                R"({"Servers": 5})"}) {
        writeText("server.json", content);
        // The object is built from an empty array, not from the file, yet setPort is expected to
        // return false for a server.json whose Servers is no list and to leave its bytes
        // untouched.
        std::unique_ptr<JsonConfigurationServerFile> file(new JsonConfigurationServerFile(Json::Value(Json::arrayValue)));
        EXPECT_FALSE(file->setPort("127.0.0.1", "1", 2)) << content;
        std::ifstream in("server.json", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), content);
    }
}

// A server.json that is a link (for instance into a shared settings folder) stays a link: the
// rewrite replaces the file it points to.
TEST_F(ConfigurationTest, rewritesKeepALinkedConfigurationLinked)
{
    fs::create_directories(m_dir / "shared" / "deeper");
    const fs::path real = m_dir / "shared" / "deeper" / "server.json";
    struct Case {
        const char* what;
        std::vector<std::pair<fs::path, fs::path>> links; ///< (link, what it holds), made in order
    };
    // The third case chains two links, and the inner target "deeper/server.json" is resolved from
    // the shared folder where that link sits.
    const Case cases[] = {
        {"relative link", {{"server.json", "shared/deeper/server.json"}}},
        {"absolute link", {{"server.json", real}}},
        {"link to a link", {{m_dir / "shared" / "server.json", "deeper/server.json"}, {"server.json", "shared/server.json"}}},
    };
    for (const Case& c : cases) {
        // The real file is rewritten for each case, so edits from an earlier case never carry
        // over.
        writeText(real, R"({"ServerName": "svc", "Servers": [{"ip": "127.0.0.1", "port": "1"}]})");
        for (const auto& [link, target] : c.links) {
            // std::filesystem::create_symlink throws when the link path already exists, so any old
            // entry goes first.
            fs::remove(link);
            fs::create_symlink(target, link);
        }
        std::unique_ptr<JsonConfigurationFile> file(m_factory.createConfigurationFile("server.json"));
        ASSERT_NE(file, nullptr) << c.what;
        ASSERT_TRUE(file->setLogInfo(true)) << c.what;
        std::unique_ptr<JsonConfigurationServerFile> servers(m_factory.createConfigurationServerFile("server.json"));
        ASSERT_TRUE(servers->setPort("127.0.0.1", "1", 2)) << c.what;

        // is_symlink looks at the entry itself without following it, so this fails if the rewrite
        // put a plain file in the link's place.
        EXPECT_TRUE(fs::is_symlink("server.json")) << c.what;
        const Json::Value written = readJsonFile(real.string());
        // Both rewrites reach the real file, and the second one keeps the Log member that the
        // first one wrote.
        EXPECT_EQ(written["Log"]["Info"], Json::Value("True")) << c.what;
        EXPECT_EQ(written["Servers"][0]["port"], Json::Value("2")) << c.what;
        for (const auto& [link, target] : c.links) {
            // Removing every link, the inner one included, lets the next case build its chain from
            // nothing.
            fs::remove(link);
        }
    }
}

TEST_F(ConfigurationTest, setLogInfoAddsOrSwitchesTheLogMember)
{
    writeText("server.json", R"({"ServerName": "svc"})");
    std::unique_ptr<JsonConfigurationFile> file(m_factory.createConfigurationFile("server.json"));
    // Log.Info is written as the text "False" or "True", not as a JSON boolean.
    ASSERT_TRUE(file->setLogInfo(false));
    EXPECT_EQ(readJsonFile("server.json")["Log"]["Info"], Json::Value("False"));
    ASSERT_TRUE(file->setLogInfo(true));
    EXPECT_EQ(readJsonFile("server.json")["Log"]["Info"], Json::Value("True"));
    // Other members stay as they were.
    EXPECT_EQ(file->getValue("ServerName"), "svc");
    EXPECT_EQ(file->getJson()["Log"]["Info"], Json::Value("True"));
}

TEST_F(ConfigurationTest, rewritesReportAMissingFileAndKeepTheSnapshot)
{
    // No server.json exists here, so both rewrites return false, the snapshot keeps "x" and no
    // file is created.
    std::unique_ptr<JsonConfigurationFile> file(new JsonConfigurationFile(parseRequest(R"({"Log":{"Info":"x"}})")));
    std::unique_ptr<JsonConfigurationServerFile> servers(new JsonConfigurationServerFile(Json::Value(Json::arrayValue)));
    EXPECT_FALSE(file->setLogInfo(true));
    EXPECT_FALSE(servers->setPort("127.0.0.1", "1", 2));
    EXPECT_EQ(file->getJson()["Log"]["Info"], Json::Value("x"));
    EXPECT_FALSE(fs::exists("server.json"));
}

TEST_F(ConfigurationTest, configurationPathBesideTheExecutableOrBare)
{
    const fs::path executableFolder = fs::path(wideToUtf8(Quolen::App::getExecutablePath())).parent_path();
    // A name unique to this run, so parallel tests never see each other's file.
    const std::string name = "quolen-config-" + m_dir.path().filename().string() + ".json";
    // Before the file exists, a name that is not beside the executable falls back to the bare
    // "server.json".
    EXPECT_EQ(getConfigurationFilePath(name, false), "server.json");
    EXPECT_EQ(getConfigurationFilePath("no-such-program", false), "server.json");
    // An empty name with true gives the executable's folder itself.
    EXPECT_EQ(getConfigurationFilePath("", true), executableFolder.string());

    writeText(executableFolder / name, "{}");
    const std::string found = getConfigurationFilePath(name, false);
    // The file is removed before the check, so a failing expectation still leaves nothing behind
    // in the executable folder.
    fs::remove(executableFolder / name);
    EXPECT_EQ(found, (executableFolder / name).string());
}

TEST_F(ConfigurationTest, consoleJsonInCurrentFolderWinsOnlyForInProcessStrategy)
{
    writeText("Console.Json", R"({"StrategyServer": "DefaultWebExt"})");
    // A Console.Json in the current folder whose StrategyServer is "DefaultWebExt" takes the place
    // of both lookups.
    EXPECT_EQ(getConfigurationFilePath("server.json", false), "Console.Json");
    EXPECT_EQ(getConfigurationFilePath("", true), "Console.Json");

    // Another strategy, a StrategyServer that is no text, or a document that is no object all give
    // the plain fallback.
    for (const char* other : {R"({"StrategyServer": "websocket"})", R"({"StrategyServer": {"x": 1}})", "[]"}) {
        writeText("Console.Json", other);
        EXPECT_EQ(getConfigurationFilePath("no-such-program", false), "server.json") << other;
    }
}

TEST(LibrarySettingsFromConfiguration, trustedModuleFoldersReachTheSigningLibrary)
{
    const struct {
        const char* document;
        std::vector<std::string> folders;
    } cases[] = {
        {R"({"TrustedModuleFolders": ["/opt/token", 7, "/usr/local/lib/token"]})", {"/opt/token", "/usr/local/lib/token"}},
        {R"({"TrustedModuleFolders": "/opt/token"})", {}},
        {"{}", {}},
    };
    for (const auto& c : cases) {
        Json::Value document;
        std::istringstream(c.document) >> document;
        // Each case goes through loadSettings again; the second and third expect no folders right
        // after the first, so each load replaces the list instead of adding to it.
        Quolen::App::loadSettings(document);
        // Only the string elements of the array are kept, in order, so 7 is dropped; a lone string
        // or a missing member gives no folders.
        EXPECT_EQ(quolen::sign::librarySettings().trustedModuleFolders, c.folders) << c.document;
    }
}
