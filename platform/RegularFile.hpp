// Opening a file for reading only when it is a regular file, so that a FIFO or a device with an
// expected name can never hold the reader.
#pragma once

#include <istream>
#include <memory>
#include <string>

namespace Quolen::Platform {

/// Opens path (links followed) for binary reading. The open itself never waits: a FIFO without
/// a writer, a device, a socket or a folder is refused before anything is read.
/// @return the stream, which owns the file; null when the path cannot be opened or is not a
/// regular file.
std::unique_ptr<std::istream> openRegularFile(const std::string& path);

} // namespace Quolen::Platform
