// Machine data and serial ports read from fixture /sys trees.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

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

namespace {

// Sees every open of one file (inotify): the ports listing must open no device.
class OpenWatch {
public:
    explicit OpenWatch(const std::string& file) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd < 0 || inotify_add_watch(m_fd, file.c_str(), IN_OPEN) < 0) {
            throw std::runtime_error("cannot watch " + file);
        }
    }
    ~OpenWatch() { ::close(m_fd); }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    /// @return how many opens happened since the last call.
    int opens()
    {
        int count = 0;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t got; (got = ::read(m_fd, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                count += (event->mask & IN_OPEN) != 0;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return count;
    }

private:
    int m_fd;
};

} // namespace

TEST(SerialPorts, hardwarePortsWithReceiverNamesAndNoPlaceholders)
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

    // The board's ports name a pseudo-terminal of the test as their device node, so that any
    // open of them is seen (and no real device is ever touched).
    const QuolenTest::PseudoTerminal terminal;
    OpenWatch watch(terminal.slavePath());
    ::close(::open(terminal.slavePath().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_EQ(watch.opens(), 1); // the watch sees an open

    const auto tty = [&sys](const std::string& name, const fs::path& device, const char* type,
                            const std::string& node) {
        fs::create_directories(sys / "tty" / name);
        fs::create_directory_symlink(device, sys / "tty" / name / "device");
        if (type != nullptr) {
            putFile(sys / "tty" / name / "type", type);
        }
        if (!node.empty()) {
            putFile(sys / "tty" / name / "uevent", "MAJOR=4\nDEVNAME=" + node + "\n");
        }
    };
    const fs::path board = sys / "devices/platform/serial8250";
    tty("ttyACM0", usb / "1-1:1.0", nullptr, "");
    tty("ttyUSB0", prolific / "1-2:1.0", "0\n", ""); // USB ports are real, whatever their type says
    tty("ttyS0", board, "4\n", terminal.slaveDeviceName()); // a 16550A
    tty("ttyS1", board, "0\n", terminal.slaveDeviceName()); // unknown: a placeholder, left out
    tty("ttyS2", board, nullptr, terminal.slaveDeviceName()); // no type to read: kept
    fs::create_directories(sys / "tty/tty1");                 // a virtual console: no device

    const auto ports = presentSerialPorts((sys / "tty").string());
    std::vector<std::string> names;
    for (const SerialPort& port : ports) {
        names.push_back(port.friendlyName);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"u-blox 7 GPS/GNSS (/dev/ttyACM0)", terminal.slavePath(),
                                               terminal.slavePath(), "Prolific USB-to-Serial Comm Port (/dev/ttyUSB0)"}));
    EXPECT_EQ(ports.at(0).deviceNode, "/dev/ttyACM0");
    EXPECT_EQ(watch.opens(), 0);
    EXPECT_EQ(friendlyNameOfUsbDevice("1546", "01a8"), "u-blox Virtual COM Port");
    EXPECT_EQ(friendlyNameOfUsbDevice("0403", "6001"), "");
}
