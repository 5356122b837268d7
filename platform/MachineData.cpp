// Reads /sys: adapters from class/net, serial numbers from class/dmi/id and block/*/device.
#include "platform/MachineData.hpp"

#include "platform/SysfsFiles.hpp"

namespace Quolen::Platform {

namespace fs = std::filesystem;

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

std::vector<std::string> hardwareSerialNumbers(HardwareKind kind, const std::string& sysRoot)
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
            add(block / "device/serial");
        }
        break;
    }
    return serials;
}

} // namespace Quolen::Platform
