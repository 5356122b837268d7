// GetVersion: the version the build compiled in, through the real host; a request that is no JSON.
#include "command/VersionCommand.hpp"

#include "support/HostProcess.hpp"
#include "support/TestHelpers.hpp"
#include "tools/CommandException.hpp"

#include <gtest/gtest.h>

#include <string>

TEST(VersionCommand, answersTheProjectVersionThroughTheHost)
{
    QuolenTest::HostProcess host;
    const QuolenTest::HostRun run = host.runMessage(
        R"({"Service":{"strategy":"WebExtension","vesion":"1"},"transaction":{"name":"GetVersion","vesion":"1"}})");
    ASSERT_TRUE(run.frameComplete) << run.rawOutput;
    // CMake's project version, as the build passes it on.
    EXPECT_EQ(run.frame, R"({"success":{"Service":{"strategy":"WebExtension","vesion":"1"},)"
                         R"("VersionApp":")" QUOLEN_VERSION_STRING R"(",)"
                         R"("transaction":{"name":"GetVersion","vesion":"1"}}})" "\n");
}

TEST(VersionCommand, requestThatIsNoJsonFailsValidation)
{
    Quolen::Command::VersionCommand command;
    const std::string text = QuolenTest::messageOf<Quolen::Exceptions::CommandException>(
        [&] { command.validateTransaction("{\"transaction\":"); });
    EXPECT_EQ(text.rfind("Error at Command: VersionCommand - validateTransaction - exception - Error at Json: "
                         "Error while parsing request: {\"transaction\":",
                         0),
              0u)
        << text;
}
