// Upper-casing for the routing's comparisons: ASCII letters only, every other byte unchanged.
#pragma once

#include <string>

namespace Quolen::Tools {

/// @return the text with a-z turned into A-Z; no locale is consulted.
inline std::string toUpperAscii(std::string text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

} // namespace Quolen::Tools
