// Overwrites secrets in memory so that no PIN outlives the call that used it.
#pragma once

#include <cstddef>
#include <string>
#include <string.h>

namespace QuolenDialog {

/// Zeroes size bytes at data; the compiler may not drop it as a dead store.
inline void wipeBytes(void* data, std::size_t size) noexcept
{
    ::explicit_bzero(data, size);
}

/// Zeroes the whole storage of text (also the unused capacity) and empties it.
inline void wipeString(std::string& text) noexcept
{
    wipeBytes(text.data(), text.capacity());
    text.clear();
}

} // namespace QuolenDialog
