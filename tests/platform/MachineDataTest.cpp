// Machine data and serial ports read from fixture /sys trees.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/MachineData.hpp"
#include "platform/SerialPorts.hpp"
#include "support/PseudoTerminal.hpp"
#include "support/TempDir.hpp"
#include "support/TestHelpers.hpp"

using namespace Quolen::Platform;
namespace fs = std::filesystem;
using QuolenTest::putFile;

TEST(MachineData, physicalAdaptersInNameOrder)
{
    QuolenTest::TempDir sys;
    putFile(sys / "net/wlan0/address", "aa:bb:cc:dd:ee:ff\n");
    fs::create_directories(sys / "net/wlan0/device");
    putFile(sys / "net/eth0/address", "00:1a:2b:3c:4d:5e\n");
    fs::create_directories(sys / "net/eth0/device");
    putFile(sys / "net/lo/address", "00:00:00:00:00:00\n"); // virtual: no device
    fs::create_directories(sys / "net/eth1/device");        // no readable address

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
    QuolenTest::TempDir udev;
    putFile(sys / "class/dmi/id/board_serial", "BOARD-123  \n");
    putFile(sys / "block/nvme0n1/device/serial", "NVME-1\n");
    putFile(sys / "block/nvme0n1/dev", "259:0\n");
    putFile(udev / "b259:0", "E:ID_SERIAL_SHORT=NVME-1-UDEV\n"); // the disk's own serial comes first
    fs::create_directories(sys / "block/loop0");
    putFile(sys / "block/loop0/dev", "7:0\n");                  // no serial anywhere: left out
    putFile(sys / "block/sda/dev", "8:0\n");                    // SATA: only udev knows it
    putFile(udev / "b8:0", "S:disk/by-id/ata-X\nE:ID_SERIAL=Maker_Model_SATA-9\nE:ID_SERIAL_SHORT=SATA-9\n");
    putFile(sys / "block/sdb/dev", "8:16\n");
    putFile(udev / "b8:16", "E:ID_SERIAL_SHORT=\n");            // an empty record is no serial
    putFile(sys / "block/vda/serial", "VIRTIO-7\n");            // virtio publishes it on the disk
    putFile(sys / "block/vdb/device/serial", "\n");

    const std::string root = sys.path().string();
    const std::string udevRoot = udev.path().string();
    EXPECT_EQ(hardwareSerialNumbers(HardwareKind::Baseboard, root, udevRoot), (std::vector<std::string>{"BOARD-123"}));
    EXPECT_EQ(hardwareSerialNumbers(HardwareKind::DiskDrive, root, udevRoot),
              (std::vector<std::string>{"NVME-1", "SATA-9", "VIRTIO-7"}));
    EXPECT_TRUE(hardwareSerialNumbers(HardwareKind::MemoryChip, root, udevRoot).empty());
    QuolenTest::TempDir empty;
    EXPECT_TRUE(hardwareSerialNumbers(HardwareKind::Baseboard, empty.path().string(), udevRoot).empty());
    EXPECT_EQ(hardwareSerialNumbers(HardwareKind::DiskDrive, root, (udev / "missing").string()),
              (std::vector<std::string>{"NVME-1", "VIRTIO-7"}));
}

TEST(SerialPorts, hardwarePortsWithReceiverNames)
{
    QuolenTest::TempDir sys;
    // A USB device with its interface below it, as the kernel lays them out.
    const fs::path usb = sys / "devices/usb1/1-1";
    putFile(usb / "idVendor", "1546\n");
    putFile(usb / "idProduct", "01a7\n");
    fs::create_directories(usb / "1-1:1.0");
    const fs::path prolific = sys / "devices/usb1/1-2";
    putFile(prolific / "idVendor", "067b\n");
    putFile(prolific / "idProduct", "2303\n");
    fs::create_directories(prolific / "1-2:1.0");
    fs::create_directories(sys / "devices/platform/serial8250");

    fs::create_directories(sys / "tty/ttyACM0");
    fs::create_directory_symlink(usb / "1-1:1.0", sys / "tty/ttyACM0/device");
    fs::create_directories(sys / "tty/ttyUSB0");
    fs::create_directory_symlink(prolific / "1-2:1.0", sys / "tty/ttyUSB0/device");
    fs::create_directories(sys / "tty/ttyS0");
    fs::create_directory_symlink(sys / "devices/platform/serial8250", sys / "tty/ttyS0/device");
    fs::create_directories(sys / "tty/tty1"); // a virtual console: no device

    // A UART the kernel lists with no hardware behind it: left out.
    fs::create_directories(sys / "tty/ttyS1");
    fs::create_directory_symlink(sys / "devices/platform/serial8250", sys / "tty/ttyS1/device");

    // Only ports on the board are asked; the answer here stands in for the devices' own.
    std::vector<std::string> asked;
    const auto placeholder = [&asked](const std::string& node) {
        asked.push_back(node);
        return node == "/dev/ttyS1";
    };
    const auto ports = presentSerialPorts((sys / "tty").string(), placeholder);
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[0].deviceNode, "/dev/ttyACM0");
    EXPECT_EQ(ports[0].friendlyName, "u-blox 7 GPS/GNSS (/dev/ttyACM0)");
    EXPECT_EQ(ports[1].friendlyName, "/dev/ttyS0");
    EXPECT_EQ(ports[2].friendlyName, "Prolific USB-to-Serial Comm Port (/dev/ttyUSB0)");
    EXPECT_EQ(asked, (std::vector<std::string>{"/dev/ttyS0", "/dev/ttyS1"}));
    EXPECT_EQ(friendlyNameOfUsbDevice("1546", "01a8"), "u-blox Virtual COM Port");
    EXPECT_EQ(friendlyNameOfUsbDevice("0403", "6001"), "");
}

// Devices that answer no serial information, or cannot be opened, are never taken for
// placeholders: a pseudo-terminal (as a USB modem does) stays in the list.
TEST(SerialPorts, onlyAnUnknownUartTypeIsAPlaceholder)
{
    const QuolenTest::PseudoTerminal terminal;
    QuolenTest::TempDir dir;
    putFile(dir / "plain", "x");
    for (const std::string& node : {terminal.slavePath(), (dir / "plain").string(), (dir / "missing").string()}) {
        EXPECT_FALSE(isPlaceholderUart(node)) << node;
    }
}
