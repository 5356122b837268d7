// Reading a stream's bytes with a bound on how long to wait for them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>

namespace Quolen::Platform {

/// A timeout that never passes: wait until bytes arrive or the input ends.
constexpr std::chrono::milliseconds waitWithoutLimit{-1};

/// Reads up to count bytes from the stream's descriptor, bypassing its stdio buffer (so the
/// stream must not have been read through stdio), waiting at most timeout for the first byte
/// (waitWithoutLimit: as long as it takes).
/// @return the bytes read, 0 at the end of input, -1 when the time passed first or the read failed.
long readWithTimeout(std::FILE* stream, char* buffer, std::size_t count, std::chrono::milliseconds timeout);

} // namespace Quolen::Platform
