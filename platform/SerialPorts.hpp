// The present serial ports with the friendly names of their USB receivers.
#pragma once

#include <string>
#include <vector>

namespace Quolen::Platform {

struct SerialPort {
    std::string deviceNode;   ///< what to open, e.g. "/dev/ttyACM0"
    std::string friendlyName; ///< e.g. "u-blox 7 GPS/GNSS (/dev/ttyACM0)"; the bare node for unknown devices
};

/// @return the tty devices that sit on real hardware, in name order.
std::vector<SerialPort> presentSerialPorts(const std::string& ttyClassRoot = "/sys/class/tty");

/// @return the receiver's name for a USB vendor and product (lower-case hex), or empty.
std::string friendlyNameOfUsbDevice(const std::string& vendor, const std::string& product);

} // namespace Quolen::Platform
