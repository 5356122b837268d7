// The present serial ports with the friendly names of their USB receivers.
#pragma once

#include <string>
#include <vector>

namespace Quolen::Platform {

struct SerialPort {
    std::string deviceNode;   ///< what to open, e.g. "/dev/ttyACM0"
    std::string friendlyName; ///< e.g. "u-blox 7 GPS/GNSS (/dev/ttyACM0)"; the bare node for unknown devices
};

/// @return the tty devices that sit on hardware, in name order. A port that is no USB device and
/// whose serial driver reports its type unknown (the tty's "type" attribute reads 0) is a UART
/// placeholder with nothing behind it and is left out; a tty without that attribute (a
/// pseudo-terminal, a USB modem) stays. No device node is opened: on real hardware an open
/// raises DTR and RTS, which can reset what is attached.
std::vector<SerialPort> presentSerialPorts(const std::string& ttyClassRoot = "/sys/class/tty");

/// @return the receiver's name for a USB vendor and product (lower-case hex), or empty.
std::string friendlyNameOfUsbDevice(const std::string& vendor, const std::string& product);

} // namespace Quolen::Platform
