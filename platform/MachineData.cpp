// Reads /sys: adapters from class/net, serial numbers from class/dmi/id and block/*, with the
// disk serials that udev recorded.
#include "platform/MachineData.hpp"

#include <fstream>

#include "platform/SysfsFiles.hpp"

namespace Quolen::Platform {

namespace fs = std::filesystem;

namespace {

// The short serial udev recorded for a block device ("E:ID_SERIAL_SHORT=..." in the file named
// after its "b<major>:<minor>"); empty when there is none or it cannot be read.
std::string udevDiskSerial(const fs::path& udevDataRoot, const std::string& majorMinor)
{
    if (majorMinor.empty()) {
        return {};
    }
    std::ifstream record(udevDataRoot / ("b" + majorMinor));
    static const std::string key = "E:ID_SERIAL_SHORT=";
    for (std::string line; std::getline(record, line);) {
        if (line.compare(0, key.size(), key) == 0) {
            const auto end = line.find_last_not_of(" \t\r");
            return end < key.size() ? std::string() : line.substr(key.size(), end - key.size() + 1);
        }
    }
    return {};
}

// A disk's serial from the first source that has one: the disk itself (virtio), its device
// (NVMe, some SCSI), then udev's record (SATA and USB disks, which the kernel does not publish).
std::string diskSerial(const fs::path& block, const fs::path& udevDataRoot)
{
    for (const char* attribute : {"serial", "device/serial"}) {
        std::string serial = readAttribute(block / attribute);
        if (!serial.empty()) {
            return serial;
        }
    }
    return udevDiskSerial(udevDataRoot, readAttribute(block / "dev"));
}

} // namespace

std::vector<NetworkAdapter> physicalNetworkAdapters(const std::string& netClassRoot)
{
    std::vector<NetworkAdapter> adapters;
    for (const fs::path& entry : sortedFolderEntries(netClassRoot)) {
        std::error_code error;
        if (!fs::exists(entry / "device", error)) {
            continue;
        }
        std::string address = readAttribute(entry / "address");
        if (!address.empty()) {
            adapters.push_back({entry.filename().string(), std::move(address)});
        }
    }
    return adapters;
}

std::vector<std::string> hardwareSerialNumbers(HardwareKind kind, const std::string& sysRoot,
                                               const std::string& udevDataRoot)
{
    std::vector<std::string> serials;
    const auto add = [&serials](const fs::path& file) {
        std::string serial = readAttribute(file);
        if (!serial.empty()) {
            serials.push_back(std::move(serial));
        }
    };
    switch (kind) {
    case HardwareKind::MemoryChip:
        break;
    case HardwareKind::Baseboard:
        add(fs::path(sysRoot) / "class/dmi/id/board_serial");
        break;
    case HardwareKind::DiskDrive:
        for (const fs::path& block : sortedFolderEntries(fs::path(sysRoot) / "block")) {
            std::string serial = diskSerial(block, udevDataRoot);
            if (!serial.empty()) {
                serials.push_back(std::move(serial));
            }
        }
        break;
    }
    return serials;
}

} // namespace Quolen::Platform
