// Outside texts repeated into answers and log lines are cut to a bound, so one huge request
// cannot make a huge answer or a huge log.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Quolen::Tools {

/// How much of a value a page sent an error answer repeats.
inline constexpr std::size_t answerExcerptLimit = 1024;

/// @return text when it holds at most limit bytes; else its first limit bytes followed by
/// " ... [cut: N bytes in all]".
inline std::string boundedText(std::string_view text, std::size_t limit)
{
    if (text.size() <= limit) {
        return std::string(text);
    }
    return std::string(text.substr(0, limit)) + " ... [cut: " + std::to_string(text.size()) + " bytes in all]";
}

/// @return text as an error answer may repeat it: its first answerExcerptLimit bytes, marked
/// as cut when longer.
inline std::string answerExcerpt(std::string_view text)
{
    return boundedText(text, answerExcerptLimit);
}

} // namespace Quolen::Tools
