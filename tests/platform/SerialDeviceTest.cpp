// Serial devices: the exclusive open's failures, and the device node a tty's uevent names.
#include "platform/SerialDevice.hpp"
#include "platform/SerialPorts.hpp"

#include "support/PseudoTerminal.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

using namespace Quolen::Platform;
namespace fs = std::filesystem;

TEST(SerialDevice, openFailsForMissingNonTerminalAndHeldDevices)
{
    QuolenTest::TempDir folder;
    std::ofstream(folder / "plain") << "not a device";
    QuolenTest::PseudoTerminal terminal;
    std::error_code error;
    // The first open holds the pseudo-terminal's slave side, and the fixture confirms it is now
    // marked exclusive.
    const int held = openSerialDeviceExclusive(terminal.slavePath(), error);
    ASSERT_GE(held, 0) << error.message();
    EXPECT_TRUE(terminal.slaveIsExclusive());

    // The three cases are a missing path (ENOENT), a plain file that is no terminal (ENOTTY), and
    // the device already held (EBUSY).
    const std::pair<std::string, int> cases[] = {
        {(folder / "missing").string(), ENOENT},
        {(folder / "plain").string(), ENOTTY},
        {terminal.slavePath(), EBUSY},
    };
    for (const auto& [path, code] : cases) {
        // A failed open returns -1 and reports its reason through the error_code out-parameter.
        EXPECT_EQ(openSerialDeviceExclusive(path, error), -1) << path;
        EXPECT_EQ(error.value(), code) << path;
    }
    // Releasing before closing clears the exclusive mark. The check after the close shows this,
    // and the reopen below only succeeds because of it.
    releaseSerialDevice(held);
    closeSerialDevice(held);
    EXPECT_FALSE(terminal.slaveIsExclusive());
    const int again = openSerialDeviceExclusive(terminal.slavePath(), error);
    EXPECT_GE(again, 0) << error.message();
    closeSerialDevice(again);
}

TEST(SerialPorts, deviceNodeComesFromTheUeventName)
{
    QuolenTest::TempDir sys;
    const fs::path usb = sys / "devices/usb1/1-1";
    fs::create_directories(usb / "1-1:1.0");
    // The friendly name expected below comes from this vendor and product pair, read from the USB
    // device two levels above each tty's device link.
    std::ofstream(usb / "idVendor") << "1546\n";
    std::ofstream(usb / "idProduct") << "01a7\n";
    // The three uevents cover a DEVNAME with a subfolder, which is kept under /dev; a DEVNAME that
    // climbs out of /dev; and no DEVNAME at all. The last two fall back to the entry's own name.
    const std::pair<std::string, std::string> entries[] = {
        {"ttyACM0", "MAJOR=166\nMINOR=0\nDEVNAME=pts/999999\n"},
        {"ttyACM1", "DEVNAME=../../etc/passwd\n"}, // climbs out of /dev: the entry's name holds
        {"ttyACM2", "MAJOR=166\n"},
    };
    for (const auto& [name, uevent] : entries) {
        fs::create_directories(sys / "tty" / name);
        std::ofstream(sys / "tty" / name / "uevent") << uevent;
        // Each tty's device link points at the interface folder, whose parent holds the idVendor
        // and idProduct files.
        fs::create_directory_symlink(usb / "1-1:1.0", sys / "tty" / name / "device");
    }

    const auto ports = presentSerialPorts((sys / "tty").string());
    // All three entries are listed, in the order of their entry names.
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[0].deviceNode, "/dev/pts/999999");
    EXPECT_EQ(ports[0].friendlyName, "u-blox 7 GPS/GNSS (/dev/pts/999999)");
    EXPECT_EQ(ports[1].deviceNode, "/dev/ttyACM1");
    EXPECT_EQ(ports[2].deviceNode, "/dev/ttyACM2");
}
