// GetGeoCoordinate through the real host with pseudo-terminals as receivers, and in-process where
// the application object must be seen.
#include "command/GetGeoCoordinateCommand.hpp"

#include "ReceiverFixture.hpp"
#include "app/QuolenServiceApplication.hpp"
#include "app/Settings.hpp"
#include "platform/SerialDevice.hpp"
#include "support/HostProcess.hpp"
#include "support/LogCapture.hpp"
#include "tools/CommandException.hpp"
#include "tools/JsonHelpers.hpp"

#include <gtest/gtest.h>

#include <json/json.h>

#include <chrono>
#include <string>

using GpsTest::FakeReceiver;
using GpsTest::ReceiverTree;
using GpsTest::sentence;
using Quolen::Command::GetGeoCoordinateCommand;
using QuolenTest::HostProcess;
using QuolenTest::HostRun;
using QuolenTest::PseudoTerminal;
using namespace std::chrono_literals;

namespace {

// Every host run and the in-process run send this request. The same Service and transaction
// objects come back inside the success answer, as the byte-for-byte check below shows.
const std::string request =
    R"({"Service":{"strategy":"WebExtension","vesion":"1"},"transaction":{"name":"GetGeoCoordinate","vesion":"1"}})";

// The vendor and product that the platform names "u-blox 7 GPS/GNSS", and a Prolific adapter.
const char* const ublox7[] = {"1546", "01a7"};
// These pairs go into idVendor and idProduct of the fake USB device, so they decide which ports
// the command takes for receivers.
const char* const prolific[] = {"067b", "2303"};

// Sentences of a receiver with a fix and of one without.
const std::string position = sentence("GPGLL,4916.446,N,12311.118,W,225444.00,A");
// sentence() adds the checksum and line end. The GPGLL position is 4916.446 N, 12311.118 W, which
// gives 49 + 16.446/60 = 49.2741 and -(123 + 11.118/60) = -123.1853, the numbers the tests expect.
const std::string satellitesInUse = sentence("GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1");
// Mode 1 with every satellite field empty: no satellite is in use.
const std::string noSatellitesInUse = sentence("GPGSA,A,1,,,,,,,,,,,,,,,");
// Reports three satellites in view, which the tests expect to be too few for an available
// receiver.
const std::string fewSatellitesInView = sentence("GPGSV,1,1,03,07,40,083,30,09,17,308,25,12,07,344,20");

/// Runs the transaction in a host whose server.json points the port list at @p tree.
Json::Value askHost(const ReceiverTree& tree, double waitSeconds, std::chrono::milliseconds limit = 30s)
{
    // Each call starts its own host with its own work folder, so the settings written here reach
    // no other test.
    HostProcess host;
    // Starts from the host's own server.json and changes only the attribute-tree root and the
    // wait, so the rest of the configuration stays as the host has it.
    Json::Value configuration = Quolen::Tools::readJsonFile((host.workFolder() / "server.json").string());
    configuration["SysfsRoot"] = tree.root();
    configuration["GpsTimeoutSeconds"] = waitSeconds;
    host.writeConfiguration(configuration.toStyledString());
    // limit bounds the whole host run. It must exceed the GPS wait unless the test expects the
    // host to answer before that wait ends.
    const HostRun run = host.run(HostProcess::frame(request), limit);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitStatus, 0) << run.errorOutput;
    EXPECT_TRUE(run.frameComplete) << run.rawOutput;
    // After a failed expectation above, the frame may be partial, and the checks on the answer
    // then fail as well.
    return Quolen::Tools::parseRequest(run.frame);
}

// When the receiver is not available, the tests expect both coordinates to be 0.
struct Outcome {
    std::string status;
    double longitude;
    double latitude;
};

// The GeoJSON point stores its coordinates as [longitude, latitude], so index 0 holds the
// longitude.
void expectOutcome(const Json::Value& answer, const Outcome& expected)
{
    const Json::Value& success = answer["success"];
    EXPECT_EQ(success["HardwareStatus"].asString(), expected.status) << answer.toStyledString();
    const Json::Value& coordinates = success["Coordinate"]["geometry"]["coordinates"];
    // A failed ASSERT returns only from this helper, so the reads below never index a short array.
    // The calling test goes on.
    ASSERT_EQ(coordinates.size(), 2u) << answer.toStyledString();
    EXPECT_NEAR(coordinates[0].asDouble(), expected.longitude, 1e-9);
    EXPECT_NEAR(coordinates[1].asDouble(), expected.latitude, 1e-9);
}

} // namespace

TEST(GetGeoCoordinate, answersTheReceiversPositionAsAGeoJsonPoint)
{
    PseudoTerminal terminal;
    ReceiverTree tree;
    tree.addPort("ttyACM0", terminal.slaveDeviceName(), ublox7[0], ublox7[1]);
    FakeReceiver receiver(terminal, satellitesInUse + position);

    // The fake receiver repeats its sentences every 200 ms, so a 20-second wait leaves plenty of
    // room.
    Json::Value answer = askHost(tree, 20);
    expectOutcome(answer, {"Available", -123.1853, 49.2741});
    // The rest of the answer, byte for byte.
    answer["success"]["Coordinate"]["geometry"]["coordinates"] = Json::Value(Json::arrayValue);
    // The coordinates were emptied above, so this text comparison does not depend on how doubles
    // print. The expected text ends with a newline.
    EXPECT_EQ(Quolen::Tools::jsonToString(answer),
              R"({"success":{"Coordinate":{"geometry":{"coordinates":[],"type":"Point"},"type":"Feature"},)"
              R"("HardwareStatus":"Available","Service":{"strategy":"WebExtension","vesion":"1"},)"
              R"("transaction":{"name":"GetGeoCoordinate","vesion":"1"}}})" "\n");
}

TEST(GetGeoCoordinate, statusFollowsWhatTheReceiverReports)
{
    struct Case {
        const char* what;
        std::string sentences;
        double waitSeconds;
        Outcome expected;
    };
    // The GSA case first sends one sentence with satellites in use and then three without, and
    // still expects the GSA status. In the GNGLL case the latitude is -(23 + 32.51/60) =
    // -23.541833… and the longitude is -(46 + 37.89/60) = -46.6315.
    const Case cases[] = {
        {"three GSA without satellites", satellitesInUse + noSatellitesInUse + noSatellitesInUse + noSatellitesInUse,
         20, {"Satellites(GSA) not available", 0.0, 0.0}},
        {"three GSV with few satellites in view", fewSatellitesInView + fewSatellitesInView + fewSatellitesInView, 20,
         {"Satellites(GSV) not available", 0.0, 0.0}},
        {"combined-systems talker", sentence("GNGLL,2332.5100,S,04637.8900,W,120000.00,A,A"), 20,
         {"Available", -46.6315, -23.541833333333333}},
        {"sentences that fail to decode do not stop the reading",
         "$GPGLL,,,,,225444.00,V\r\n$GPGLL,4916.45,N,12311.12,W,2254,A\r\n" + position, 20,
         {"Available", -123.1853, 49.2741}},
        // "V": the receiver has no valid fix, whatever digits it sends.
        {"position flagged invalid",
         sentence("GPGLL,4916.446,N,12311.118,W,225444.00,V") + noSatellitesInUse + noSatellitesInUse
             + noSatellitesInUse,
         20, {"Satellites(GSA) not available", 0.0, 0.0}},
        {"silent receiver", "", 1, {"Not Available", 0.0, 0.0}},
    };
    // Each case gets its own terminal, tree and receiver, so no sentences carry over from one case
    // to the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PseudoTerminal terminal;
        ReceiverTree tree;
        tree.addPort("ttyACM0", terminal.slaveDeviceName(), ublox7[0], ublox7[1]);
        FakeReceiver receiver(terminal, c.sentences);
        // The silent case waits 1 second instead of 20, because only the wait bound can end it.
        expectOutcome(askHost(tree, c.waitSeconds), c.expected);
        // The port must have been opened, so the status comes from reading and not from finding no
        // receiver.
        EXPECT_TRUE(receiver.wasOpened());
    }
}

TEST(GetGeoCoordinate, receiverGoingAwayEndsTheWaitAtOnce)
{
    PseudoTerminal terminal;
    ReceiverTree tree;
    tree.addPort("ttyACM0", terminal.slaveDeviceName(), ublox7[0], ublox7[1]);
    // With goesAway, the receiver closes the master side as soon as the command opens the port.
    FakeReceiver receiver(terminal, "", FakeReceiver::Behaviour::goesAway);
    // The bound is far beyond the host's time limit: only the end of reading can answer in time.
    expectOutcome(askHost(tree, 600, 60s), {"Not Available", 0.0, 0.0});
    EXPECT_TRUE(receiver.wasOpened());
}

TEST(GetGeoCoordinate, receiversThatCannotBeOpenedAreSkipped)
{
    // busy is held open exclusively below, so the command cannot open it.
    PseudoTerminal busy;
    PseudoTerminal free;
    ReceiverTree tree;
    // In name order: a receiver another reader holds, one whose node is gone, a built-in port,
    // then the receiver that answers.
    tree.addPort("ttyACM0", busy.slaveDeviceName(), ublox7[0], ublox7[1]);
    // No such pseudo-terminal node exists, so opening this port fails.
    tree.addPort("ttyACM1", "pts/999999", ublox7[0], ublox7[1]);
    // A platform device with no USB vendor, which the command does not take for a receiver.
    tree.addBuiltInPort("ttyS0");
    tree.addPort("ttyUSB0", free.slaveDeviceName(), prolific[0], prolific[1]);
    std::error_code error;
    // Held through the whole host run and closed only after the answer.
    const int held = Quolen::Platform::openSerialDeviceExclusive(busy.slavePath(), error);
    // If this fails, the test stops here, before any receiver starts.
    ASSERT_GE(held, 0) << error.message();
    FakeReceiver answering(free, position);

    // Only ttyUSB0, last in name order and carrying the Prolific pair, can give this answer.
    expectOutcome(askHost(tree, 20), {"Available", -123.1853, 49.2741});
    Quolen::Platform::closeSerialDevice(held);
}

TEST(GetGeoCoordinate, withoutReceiverAnswersAtOnce)
{
    ReceiverTree tree;
    tree.addBuiltInPort("ttyS0");
    tree.addPort("ttyUSB0", "ttyUSB0", "0403", "6001"); // a USB adapter that is no receiver
    // The wait is 600 s but the host limit is 20 s. With no receiver found, the command must
    // answer without waiting.
    expectOutcome(askHost(tree, 600, 20s), {"Not Available", 0.0, 0.0});
}

TEST(GetGeoCoordinate, deviceOfAFriendlyName)
{
    // Only the text inside the parentheses after a known receiver name counts as the device.
    // Anything else gives an empty string.
    const std::pair<std::wstring, std::string> cases[] = {
        {L"u-blox Virtual COM Port (/dev/ttyACM0)", "/dev/ttyACM0"},
        {L"u-blox 7 GPS/GNSS (/dev/pts/3)", "/dev/pts/3"},
        {L"Prolific USB-to-Serial Comm Port (/dev/ttyUSB1)", "/dev/ttyUSB1"},
        {L"Prolific USB-to-Serial Comm Port", ""},      // no device node
        {L"U-BLOX 7 GPS/GNSS (/dev/ttyACM0)", ""},     // names compare case-sensitively
        {L"/dev/ttyS0", ""},                            // not a receiver
    };
    for (const auto& [name, device] : cases) {
        // receiverDevice is static and needs no host or settings.
        EXPECT_EQ(GetGeoCoordinateCommand::receiverDevice(name), device);
    }
}

TEST(GetGeoCoordinate, waitBoundComesFromTheSetting)
{
    // Only a positive number in range is taken as the wait. Absent, zero, negative, too large or
    // string values fall back to 30 s, and 2.5 s becomes 2500 ms.
    const std::pair<Json::Value, std::chrono::milliseconds> cases[] = {
        {Json::Value(), 30s},          {Json::Value(2.5), 2500ms}, {Json::Value(0), 30s},
        {Json::Value(-1), 30s},        {Json::Value(1e9), 30s},    {Json::Value("5"), 30s},
    };
    for (const auto& [value, bound] : cases) {
        // A fresh object for each case, so no setting from an earlier case remains.
        Json::Value configuration(Json::objectValue);
        if (!value.isNull()) {
            configuration["GpsTimeoutSeconds"] = value;
        }
        Quolen::App::loadSettings(configuration);
        EXPECT_EQ(GetGeoCoordinateCommand::waitBound().count(), bound.count()) << value.toStyledString();
    }
    // Restores the default settings, so later tests do not see the last case's value.
    Quolen::App::loadSettings(Json::Value());
}

TEST(GetGeoCoordinate, failedSentenceClearsTheApplicationsPosition)
{
    PseudoTerminal terminal;
    ReceiverTree tree;
    tree.addPort("ttyACM0", terminal.slaveDeviceName(), ublox7[0], ublox7[1]);
    // The first GLL line fails to decode. The three empty GSA sentences then decide the status.
    FakeReceiver receiver(terminal, "$GPGLL,,,,,225444.00,V\r\n" + noSatellitesInUse + noSatellitesInUse
                                        + noSatellitesInUse);
    Json::Value configuration(Json::objectValue);
    // In-process, the command reads the global settings, so the tree root and wait are loaded here
    // rather than from a server.json.
    configuration["SysfsRoot"] = tree.root();
    configuration["GpsTimeoutSeconds"] = 20;
    Quolen::App::loadSettings(configuration);
    auto& application = Quolen::App::QuolenServiceApplication::getInstance();
    // Nonzero starting values, so reading 0 afterwards shows that the command cleared them.
    application.setLatitude(12.5);
    application.setLongitude(-7.25);

    // Captures the log from here on, so the decoder's error line can be found.
    QuolenTest::LogCapture log;
    GetGeoCoordinateCommand command;
    // The four steps run in the order the host uses, and each must succeed before the next.
    // commitTransaction returns the answer text.
    ASSERT_TRUE(command.validateTransaction(request));
    ASSERT_TRUE(command.configureTransaction(request));
    ASSERT_TRUE(command.executeTransaction(request));
    const Json::Value answer = Quolen::Tools::parseRequest(command.commitTransaction(request));
    // Restores the default settings before the checks, so later tests start from them.
    Quolen::App::loadSettings(Json::Value());

    expectOutcome(answer, {"Satellites(GSA) not available", 0.0, 0.0});
    EXPECT_EQ(application.getLatitude(), 0.0);
    EXPECT_EQ(application.getLongitude(), 0.0);
    // The text between ">" and "<" is the raw line, with its line end included.
    EXPECT_NE(log.text().find("Error while decoding >$GPGLL,,,,,225444.00,V\r\n< :  is not lat or lng"),
              std::string::npos)
        << log.text();
}
