// The present serial ports with the friendly names of their USB receivers.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace Quolen::Platform {

struct SerialPort {
    std::string deviceNode;   ///< what to open, e.g. "/dev/ttyACM0"
    std::string friendlyName; ///< e.g. "u-blox 7 GPS/GNSS (/dev/ttyACM0)"; the bare node for unknown devices
};

/// @return whether the device is a UART placeholder with no hardware behind it: its serial
/// information (TIOCGSERIAL) reads and names the port type unknown. A device that cannot be
/// opened, or answers no serial information (a pseudo-terminal, a USB modem), is no placeholder.
bool isPlaceholderUart(const std::string& deviceNode);

/// @return the tty devices that sit on hardware, in name order, leaving out the ports that
/// are not USB devices and for which isPlaceholder (given the device node) says true.
std::vector<SerialPort> presentSerialPorts(const std::string& ttyClassRoot = "/sys/class/tty",
                                           const std::function<bool(const std::string&)>& isPlaceholder
                                           = isPlaceholderUart);

/// @return the receiver's name for a USB vendor and product (lower-case hex), or empty.
std::string friendlyNameOfUsbDevice(const std::string& vendor, const std::string& product);

} // namespace Quolen::Platform
