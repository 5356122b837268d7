// Serial ports from /sys/class/tty: a tty with a device link is hardware; its USB ancestor names it.
#include "platform/SerialPorts.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace Quolen::Platform {

namespace {

namespace fs = std::filesystem;

std::string attribute(const fs::path& file)
{
    std::ifstream in(file);
    std::string value;
    std::getline(in, value);
    return value.substr(0, 64);
}

// Walks up from the tty's device to the USB device that carries idVendor/idProduct.
std::pair<std::string, std::string> usbIdentity(const fs::path& device)
{
    std::error_code error;
    fs::path current = fs::canonical(device, error);
    for (int depth = 0; !error && depth < 8 && current.has_relative_path(); ++depth, current = current.parent_path()) {
        if (fs::exists(current / "idVendor", error) && fs::exists(current / "idProduct", error)) {
            return {attribute(current / "idVendor"), attribute(current / "idProduct")};
        }
    }
    return {};
}

} // namespace

std::string friendlyNameOfUsbDevice(const std::string& vendor, const std::string& product)
{
    struct Known {
        const char* vendor;
        const char* product;
        const char* name;
    };
    // The receivers the GPS command looks for, by the names their drivers give them.
    static const Known known[] = {
        {"1546", "01a7", "u-blox 7 GPS/GNSS"},
        {"1546", "", "u-blox Virtual COM Port"},
        {"067b", "", "Prolific USB-to-Serial Comm Port"},
    };
    for (const Known& k : known) {
        if (vendor == k.vendor && (*k.product == '\0' || product == k.product)) {
            return k.name;
        }
    }
    return {};
}

std::vector<SerialPort> presentSerialPorts(const std::string& ttyClassRoot)
{
    std::vector<SerialPort> ports;
    std::error_code error;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(ttyClassRoot, error), end; !error && it != end; it.increment(error)) {
        entries.push_back(it->path());
    }
    std::sort(entries.begin(), entries.end());
    for (const fs::path& entry : entries) {
        std::error_code missing;
        if (!fs::exists(entry / "device", missing)) {
            continue; // virtual consoles and pseudo-terminals
        }
        const std::string node = "/dev/" + entry.filename().string();
        const auto [vendor, product] = usbIdentity(entry / "device");
        const std::string name = friendlyNameOfUsbDevice(vendor, product);
        ports.push_back({node, name.empty() ? node : name + " (" + node + ")"});
    }
    return ports;
}

} // namespace Quolen::Platform
