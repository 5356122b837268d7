// Tests of the application object: named PIN callbacks, the logging switch and its file, the service entry.
#include "app/Logger.hpp"
#include "app/QuolenServiceApplication.hpp"
#include "tools/JsonHelpers.hpp"

#include "support/LogCapture.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Quolen::App::PinCallbacks;
using Quolen::App::QuolenServiceApplication;

/// Runs the test inside a temporary current folder, where the application reads "server.json",
/// with the home and state folders (and so the log) there too.
class ApplicationInTemporaryFolder : public ::testing::Test {
protected:
    ~ApplicationInTemporaryFolder() override { Quolen::App::logInfoEnabled = false; }

    void writeConfiguration(const std::string& text)
    {
        std::ofstream(m_folder / "server.json") << text;
    }

    Json::Value readConfiguration() { return Quolen::Tools::readJsonFile((m_folder / "server.json").string()); }

    QuolenTest::TempDir m_folder;

private:
    QuolenTest::ScopedEnvironment m_home{"HOME", m_folder.path().string()};
    QuolenTest::ScopedEnvironment m_state{"XDG_STATE_HOME", (m_folder / "state").string()};
    QuolenTest::ScopedCurrentFolder m_current{m_folder.path()};
};

TEST(QuolenServiceApplicationCallbacks, forwardsToTheNamedCallbackAndAnswersEmptyWithoutOne)
{
    auto& application = QuolenServiceApplication::getInstance();
    EXPECT_EQ(&application, &QuolenServiceApplication::getInstance());

    int calls = 0;
    application.setCallbacks({});
    EXPECT_EQ("", application.showPin("m", [](std::string) { return std::make_pair(true, std::string()); }, true));

    std::vector<std::string> seen;
    PinCallbacks onlyShowPin;
    onlyShowPin["showPin"] = [&](std::string message, PinValidator validator, bool allowCancel) {
        ++calls;
        seen.push_back(message);
        seen.push_back(allowCancel ? "cancel" : "no-cancel");
        // A scripted user: tries a wrong PIN first, then the right one.
        for (const std::string pin : {"0000", "1234"}) {
            if (validator(pin).first) {
                return pin;
            }
        }
        return std::string();
    };
    ASSERT_TRUE(application.setCallbacks(onlyShowPin));

    const auto validator = [](std::string pin) { return std::make_pair(pin == "1234", std::string("Pin incorreto.")); };
    EXPECT_EQ("1234", application.showPin("Informe o PIN", validator, false));
    EXPECT_EQ((std::vector<std::string>{"Informe o PIN", "no-cancel"}), seen);
    EXPECT_EQ("", application.showPinConfirmation("Informe o PIN", validator, true));
    EXPECT_EQ(1, calls);
}

TEST_F(ApplicationInTemporaryFolder, withoutAConfigurationNothingIsReadOrWritten)
{
    auto& application = QuolenServiceApplication::getInstance();
    EXPECT_FALSE(application.configure());
    EXPECT_FALSE(application.isLogInfoEnabled());

    Quolen::App::logInfoEnabled = true;
    EXPECT_FALSE(application.setMonitoring(false));
    EXPECT_TRUE(Quolen::App::logInfoEnabled); // unchanged
    EXPECT_FALSE(std::filesystem::exists(m_folder / "server.json"));

    EXPECT_FALSE(application.run());
}

TEST_F(ApplicationInTemporaryFolder, isLogInfoEnabledReadsTheOpenedConfiguration)
{
    struct Case {
        std::string configuration;
        bool enabled;
    };
    const std::vector<Case> cases = {
        {R"({"Log":{"Info":"TRUE"}})", true},  {R"({"Log":{"Info":"True"}})", true},
        {R"({"Log":{"Info":"true"}})", true},  {R"({"Log":{"Info":"False"}})", false},
        {R"({"Log":{"Info":""}})", false},     {R"({"StrategyServer":"defaultwebext"})", false},
        {R"({"Log":{"Info":"True "}})", false}, {R"({"Log":{"Info":true}})", true},
        {R"({"Log":{"Info":false}})", false},
    };
    auto& application = QuolenServiceApplication::getInstance();
    for (const auto& c : cases) {
        writeConfiguration(c.configuration);
        application.configure();
        EXPECT_EQ(c.enabled, application.isLogInfoEnabled()) << c.configuration;
    }
}

TEST_F(ApplicationInTemporaryFolder, setMonitoringWritesTheSwitchBackAndThenTurnsLogging)
{
    writeConfiguration(R"({"StrategyServer":"defaultwebext","Servers":[]})");
    auto& application = QuolenServiceApplication::getInstance();
    application.configure();

    QuolenTest::LogCapture log; // turns logging on
    ASSERT_TRUE(application.setMonitoring(false));
    EXPECT_FALSE(Quolen::App::logInfoEnabled);
    EXPECT_NE(std::string::npos, log.text().find("Changed monitoring status for: True"));
    EXPECT_EQ("False", readConfiguration()["Log"]["Info"].asString());
    EXPECT_EQ("defaultwebext", readConfiguration()["StrategyServer"].asString());
    EXPECT_FALSE(application.isLogInfoEnabled());

    log.clear();
    ASSERT_TRUE(application.setMonitoring(true));
    EXPECT_TRUE(Quolen::App::logInfoEnabled);
    EXPECT_EQ("", log.text()); // logging was off when it was switched
    EXPECT_EQ("True", readConfiguration()["Log"]["Info"].asString());
    EXPECT_TRUE(application.isLogInfoEnabled());
}

TEST_F(ApplicationInTemporaryFolder, configureCreatesTheServiceOnlyForTheWebsocketStrategy)
{
    struct Case {
        std::string configuration;
        bool created;
    };
    const std::vector<Case> cases = {
        {R"({"StrategyServer":"WebSocket","Servers":[]})", true},
        {R"({"StrategyServer":"websocket"})", true},
        {R"({"StrategyServer":"defaultwebext"})", false},
        {R"({"Servers":[]})", false},
    };
    auto& application = QuolenServiceApplication::getInstance();
    for (const auto& c : cases) {
        writeConfiguration(c.configuration);
        EXPECT_EQ(c.created, application.configure()) << c.configuration;
    }
    // Started with no server entries: nothing to listen on, and nothing failed.
    writeConfiguration(R"({"StrategyServer":"websocket","Servers":[]})");
    EXPECT_TRUE(application.run());
}

} // namespace
