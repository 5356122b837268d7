// Removing every occurrence of a part from a text, as the request readers clean what pages send.
#pragma once

#include <string>

namespace Quolen::Tools {

/// Removes every occurrence of part from text, left to right, each search going on from where
/// the last occurrence was removed. part must not be empty.
inline void eraseAll(std::string& text, const std::string& part)
{
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at)) {
        text.erase(at, part.size());
    }
}

} // namespace Quolen::Tools
