// Opening a serial device for one reader alone, and discarding what its queues hold.
#pragma once

#include <string>
#include <system_error>

namespace Quolen::Platform {

/// Opens a serial device for reading and writing, in raw mode (no line editing, no CR/LF
/// translation, no echo, modem lines ignored), non-blocking, not the controlling terminal,
/// closed on exec, and claimed exclusively: TIOCEXCL turns away later opens by other programs,
/// and an exclusive lock turns away another host that opens it the same way (also when it runs
/// with the privilege that TIOCEXCL lets through).
/// @return the descriptor, which the caller owns (closeSerialDevice, or hand it on); -1 with
///         @p error set on failure. A device that another reader holds gives EBUSY; a path that
///         is no terminal gives ENOTTY.
int openSerialDeviceExclusive(const std::string& path, std::error_code& error);

/// Discards the bytes waiting in the device's input and output queues. Failures are ignored:
/// a device that cannot be purged is still read.
void purgeSerialDevice(int descriptor);

/// Gives up the exclusive claim of openSerialDeviceExclusive while the descriptor is still open,
/// so the device can be opened again at once even where the terminal outlives this descriptor
/// (a pseudo-terminal whose other side stays open). Failures are ignored.
void releaseSerialDevice(int descriptor);

/// Closes a descriptor of openSerialDeviceExclusive that was not handed on. Failures are ignored.
void closeSerialDevice(int descriptor);

} // namespace Quolen::Platform
