// The rotating log: its switch, where and how the files are made, rotation, and failures that
// must leave the host running.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include <json/json.h>
#include <spdlog/spdlog.h>

#include "app/Logger.hpp"
#include "app/OSTools.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TempDir.hpp"
#include "tools/JsonHelpers.hpp"
#include "tools/Utf8.hpp"

using namespace Quolen::App;
namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A state folder and a current folder with a server.json of its own; no logger left over.
class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        spdlog::drop_all();
        logInfoEnabled = false;
        std::ofstream(m_dir / "server.json") << R"({"Log": {"Info": "true"}})";
    }
    void TearDown() override
    {
        spdlog::drop_all();
        logInfoEnabled = false;
    }
    fs::path logFile() const
    {
        const std::string stem = fs::path(Quolen::Tools::wideToUtf8(getExecutablePath())).stem().string();
        return m_dir / "state" / "WebExtension-QuolenService" / (stem + "-QuolenService-Info.log");
    }

    QuolenTest::TempDir m_dir;
    QuolenTest::ScopedCurrentFolder m_cwd{m_dir.path()};
    QuolenTest::ScopedEnvironment m_state{"XDG_STATE_HOME", (m_dir / "state").string()};
};

} // namespace

TEST(LogSwitch, onOnlyForTrueInAnyCase)
{
    const std::pair<const char*, bool> cases[] = {
        {R"({"Log": {"Info": "true"}})", true},   {R"({"Log": {"Info": "TRUE"}})", true},
        {R"({"Log": {"Info": "True"}})", true},   {R"({"Log": {"Info": "True "}})", false},
        {R"({"Log": {"Info": "1"}})", false},     {R"({"Log": {"Info": 1}})", false},
        // A JSON boolean reads as its text.
        {R"({"Log": {"Info": true}})", true},     {R"({"Log": {"Info": false}})", false},
        {R"({"Log": "True"})", false},            {R"({})", false},
    };
    for (const auto& [text, on] : cases) {
        EXPECT_EQ(isLogSwitchOn(Quolen::Tools::parseRequest(text)), on) << text;
    }
}

TEST_F(LoggerTest, writesPatternedLinesToPrivateFile)
{
    ASSERT_TRUE(initLogger());
    EXPECT_TRUE(logInfoEnabled);
    logInfo("Transaction Name - {0}", std::string("Ping"));
    logInfo("Exception - {2} - Function - {1} - line: {0}", 42, "doPost", "boom");

    const std::string content = slurp(logFile());
    EXPECT_NE(content.find("] [QuolenService-Info] [info] [thread "), std::string::npos) << content;
    EXPECT_NE(content.find("Transaction Name - Ping ***\n"), std::string::npos) << content;
    EXPECT_NE(content.find("Exception - boom - Function - doPost - line: 42 ***"), std::string::npos) << content;
    EXPECT_EQ(fs::status(logFile()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(logFile().parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(LoggerTest, switchOffWritesNothingAndSecondInitKeepsFirstLogger)
{
    ASSERT_TRUE(initLogger());
    EXPECT_FALSE(initLogger());
    logInfo("still logging - {0}", 1);
    logInfoEnabled = false;
    logInfo("must not appear");
    const std::string content = slurp(logFile());
    EXPECT_NE(content.find("still logging - 1"), std::string::npos);
    EXPECT_EQ(content.find("must not appear"), std::string::npos);
}

TEST_F(LoggerTest, badFormatNeverReachesTheCaller)
{
    ASSERT_TRUE(initLogger());
    EXPECT_NO_THROW(logInfo("unbalanced {0", 1));
    EXPECT_NO_THROW(logInfo("missing argument {3}", 1));
}

TEST_F(LoggerTest, unusableStateFolderKeepsWhateverLoggerWasHeld)
{
    // Whatever an earlier initLogger of this process left (or nothing) must survive a failed one.
    const auto before = currentLogger();
    // The state folder is a plain file: no log folder can be made below it.
    std::ofstream(m_dir / "state") << "x";
    EXPECT_FALSE(initLogger());
    EXPECT_TRUE(logInfoEnabled); // the switch is read before the folder is made
    EXPECT_EQ(currentLogger(), before);
    EXPECT_NO_THROW(logInfo("nowhere to go - {0}", 1));
}

TEST_F(LoggerTest, textArgumentsAreCutToTheLineBound)
{
    ASSERT_TRUE(initLogger());
    const std::string huge(3 * logArgumentLimit, 'y');
    logInfo("Message Input - {0} - {1}", huge, 7);
    std::ifstream in(logFile());
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find(std::string(logArgumentLimit, 'y') + " ... [cut: " + std::to_string(huge.size())
                        + " bytes in all] - 7 ***"),
              std::string::npos);
    EXPECT_LT(text.size(), logArgumentLimit + 1024);
}

TEST_F(LoggerTest, rotatesPastFiveMebibytesUnderTheSameNameWithIndex)
{
    ASSERT_TRUE(initLogger());
    const std::string chunk(logArgumentLimit, 'x'); // the longest text a line repeats whole
    logInfo("{0}", chunk);
    const auto lineLength = fs::file_size(logFile());
    const auto linesPerFile = 5242880 / lineLength;
    for (std::uintmax_t i = 1; i < linesPerFile + 2; ++i) { // the file's worth, then two lines past it
        logInfo("{0}", chunk);
    }
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(logFile().parent_path())) {
        names.insert(entry.path().filename().string());
        EXPECT_EQ(entry.status().permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    }
    const std::string name = logFile().filename().string();
    EXPECT_EQ(names, (std::set<std::string>{name, name + ".1"}));
    EXPECT_EQ(std::count(std::istreambuf_iterator<char>(std::ifstream(logFile().string() + ".1").rdbuf()), {}, '\n'),
              static_cast<long>(linesPerFile));
    EXPECT_EQ(fs::file_size(logFile()), 2 * lineLength);
}
