// Machine data and serial ports read from fixture /sys trees.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/MachineData.hpp"
#include "platform/SerialPorts.hpp"
#include "support/TempDir.hpp"

using namespace Quolen::Platform;
namespace fs = std::filesystem;

namespace {

void writeText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

} // namespace

TEST(MachineData, physicalAdaptersInNameOrder)
{
    QuolenTest::TempDir sys;
    writeText(sys / "net/wlan0/address", "aa:bb:cc:dd:ee:ff\n");
    fs::create_directories(sys / "net/wlan0/device");
    writeText(sys / "net/eth0/address", "00:1a:2b:3c:4d:5e\n");
    fs::create_directories(sys / "net/eth0/device");
    writeText(sys / "net/lo/address", "00:00:00:00:00:00\n"); // virtual: no device
    fs::create_directories(sys / "net/eth1/device");          // no readable address

    const auto adapters = physicalNetworkAdapters((sys / "net").string());
    ASSERT_EQ(adapters.size(), 2u);
    EXPECT_EQ(adapters[0].name, "eth0");
    EXPECT_EQ(adapters[0].macAddress, "00:1a:2b:3c:4d:5e");
    EXPECT_EQ(adapters[1].name, "wlan0");
    EXPECT_TRUE(physicalNetworkAdapters((sys / "missing").string()).empty());
}

TEST(MachineData, serialNumbersLeaveOutWhatCannotBeRead)
{
    QuolenTest::TempDir sys;
    writeText(sys / "class/dmi/id/board_serial", "BOARD-123  \n");
    writeText(sys / "block/sdb/device/serial", "DISK-B\n");
    writeText(sys / "block/sda/device/serial", "DISK-A\n");
    fs::create_directories(sys / "block/loop0");
    writeText(sys / "block/sdc/device/serial", "\n");

    const std::string root = sys.path().string();
    EXPECT_EQ(hardwareSerialNumbers(HardwareKind::Baseboard, root), (std::vector<std::string>{"BOARD-123"}));
    EXPECT_EQ(hardwareSerialNumbers(HardwareKind::DiskDrive, root), (std::vector<std::string>{"DISK-A", "DISK-B"}));
    EXPECT_TRUE(hardwareSerialNumbers(HardwareKind::MemoryChip, root).empty());
    QuolenTest::TempDir empty;
    EXPECT_TRUE(hardwareSerialNumbers(HardwareKind::Baseboard, empty.path().string()).empty());
}

TEST(SerialPorts, hardwarePortsWithReceiverNames)
{
    QuolenTest::TempDir sys;
    // A USB device with its interface below it, as the kernel lays them out.
    const fs::path usb = sys / "devices/usb1/1-1";
    writeText(usb / "idVendor", "1546\n");
    writeText(usb / "idProduct", "01a7\n");
    fs::create_directories(usb / "1-1:1.0");
    const fs::path prolific = sys / "devices/usb1/1-2";
    writeText(prolific / "idVendor", "067b\n");
    writeText(prolific / "idProduct", "2303\n");
    fs::create_directories(prolific / "1-2:1.0");
    fs::create_directories(sys / "devices/platform/serial8250");

    fs::create_directories(sys / "tty/ttyACM0");
    fs::create_directory_symlink(usb / "1-1:1.0", sys / "tty/ttyACM0/device");
    fs::create_directories(sys / "tty/ttyUSB0");
    fs::create_directory_symlink(prolific / "1-2:1.0", sys / "tty/ttyUSB0/device");
    fs::create_directories(sys / "tty/ttyS0");
    fs::create_directory_symlink(sys / "devices/platform/serial8250", sys / "tty/ttyS0/device");
    fs::create_directories(sys / "tty/tty1"); // a virtual console: no device

    const auto ports = presentSerialPorts((sys / "tty").string());
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[0].deviceNode, "/dev/ttyACM0");
    EXPECT_EQ(ports[0].friendlyName, "u-blox 7 GPS/GNSS (/dev/ttyACM0)");
    EXPECT_EQ(ports[1].friendlyName, "/dev/ttyS0");
    EXPECT_EQ(ports[2].friendlyName, "Prolific USB-to-Serial Comm Port (/dev/ttyUSB0)");
    EXPECT_EQ(friendlyNameOfUsbDevice("1546", "01a8"), "u-blox Virtual COM Port");
    EXPECT_EQ(friendlyNameOfUsbDevice("0403", "6001"), "");
}
