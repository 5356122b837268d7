// Reads /sys: adapters from class/net, serial numbers from class/dmi/id and block/*/device.
#include "platform/MachineData.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace Quolen::Platform {

namespace {

namespace fs = std::filesystem;

// One short attribute file; sysfs values are one line.
std::string firstLine(const fs::path& file)
{
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) {
        return {};
    }
    const auto end = line.find_last_not_of(" \t\r\n");
    const auto begin = line.find_first_not_of(" \t");
    return end == std::string::npos ? std::string() : line.substr(begin, end - begin + 1).substr(0, 256);
}

std::vector<fs::path> sortedEntries(const fs::path& folder)
{
    std::vector<fs::path> entries;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        entries.push_back(it->path());
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

} // namespace

std::vector<NetworkAdapter> physicalNetworkAdapters(const std::string& netClassRoot)
{
    std::vector<NetworkAdapter> adapters;
    for (const fs::path& entry : sortedEntries(netClassRoot)) {
        std::error_code error;
        if (!fs::exists(entry / "device", error)) {
            continue;
        }
        std::string address = firstLine(entry / "address");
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
        std::string serial = firstLine(file);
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
        for (const fs::path& block : sortedEntries(fs::path(sysRoot) / "block")) {
            add(block / "device/serial");
        }
        break;
    }
    return serials;
}

} // namespace Quolen::Platform
