// Serial ports from /sys/class/tty: a tty with a device link is hardware; its USB ancestor names it.
#include "platform/SerialPorts.hpp"

#include <filesystem>
#include <fstream>

#include "platform/SysfsFiles.hpp"

namespace Quolen::Platform {

namespace {

namespace fs = std::filesystem;

// Walks up from the tty's device to the USB device that carries idVendor/idProduct.
std::pair<std::string, std::string> usbIdentity(const fs::path& device)
{
    std::error_code error;
    fs::path current = fs::canonical(device, error);
    for (int depth = 0; !error && depth < 8 && current.has_relative_path(); ++depth, current = current.parent_path()) {
        if (fs::exists(current / "idVendor", error) && fs::exists(current / "idProduct", error)) {
            return {readAttribute(current / "idVendor"), readAttribute(current / "idProduct")};
        }
    }
    return {};
}

// The device node below /dev: the kernel's DEVNAME from the tty's uevent (it may name a
// sub-folder, as "pts/3" does), else the tty's own name. A name that climbs out of /dev is ignored.
std::string deviceNodeName(const fs::path& tty)
{
    std::ifstream uevent(tty / "uevent");
    std::string line;
    while (std::getline(uevent, line)) {
        if (line.rfind("DEVNAME=", 0) == 0) {
            const std::string name = line.substr(8);
            if (!name.empty() && name.front() != '/' && name.find("..") == std::string::npos) {
                return name;
            }
        }
    }
    return tty.filename().string();
}

// The serial core's port type of the tty; 0 (PORT_UNKNOWN) is a port that probed no hardware.
// Only serial-core ttys have the attribute.
bool isUnknownUartType(const fs::path& tty)
{
    return readAttribute(tty / "type") == "0";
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
    for (const fs::path& entry : sortedFolderEntries(ttyClassRoot)) {
        std::error_code missing;
        if (!fs::exists(entry / "device", missing)) {
            continue; // virtual consoles and pseudo-terminals
        }
        const std::string node = "/dev/" + deviceNodeName(entry);
        const auto [vendor, product] = usbIdentity(entry / "device");
        // The kernel lists a fixed number of UARTs whether or not hardware answers behind
        // them; only ports on the board can be such placeholders, USB ones are always real.
        if (vendor.empty() && isUnknownUartType(entry)) {
            continue;
        }
        const std::string name = friendlyNameOfUsbDevice(vendor, product);
        ports.push_back({node, name.empty() ? node : name + " (" + node + ")"});
    }
    return ports;
}

} // namespace Quolen::Platform
