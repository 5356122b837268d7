// Hardware identity of this machine: physical network adapters and hardware serial numbers.
#pragma once

#include <string>
#include <vector>

namespace Quolen::Platform {

struct NetworkAdapter {
    std::string name;       ///< interface name, e.g. "eth0"
    std::string macAddress; ///< as the kernel prints it, e.g. "00:1a:2b:3c:4d:5e"
};

/// @return the adapters that sit on a device (virtual ones such as lo or bridges have none),
/// in name order. An unreadable entry is left out.
std::vector<NetworkAdapter> physicalNetworkAdapters(const std::string& netClassRoot = "/sys/class/net");

enum class HardwareKind { MemoryChip, Baseboard, DiskDrive };

/// @return the serial numbers of that kind that this user may read, in name order; an
/// unreadable or empty one is left out, not an error. Memory chips publish no serial
/// number without privileges, so that list is empty. A disk's serial comes from
/// <sysRoot>/block/<disk>/serial, else .../device/serial, else the ID_SERIAL_SHORT that udev
/// recorded in <udevDataRoot>/b<major>:<minor>.
std::vector<std::string> hardwareSerialNumbers(HardwareKind kind, const std::string& sysRoot = "/sys",
                                               const std::string& udevDataRoot = "/run/udev/data");

} // namespace Quolen::Platform
