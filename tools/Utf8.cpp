// UTF-8 validation and UTF-8/UTF-32 conversion written out by hand: the C library's
// multibyte functions depend on the process locale, which CI leaves unset.
#include "tools/Utf8.hpp"

#include <climits>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace Quolen::Tools {

namespace {

bool isScalarValue(std::uint32_t cp)
{
    return cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
}

// Decodes one well-formed sequence at text[pos]. @return its length, or 0 when the bytes
// there are no well-formed UTF-8 (overlong forms, surrogates and truncated tails included).
std::size_t decodeOne(const std::string& text, std::size_t pos, std::uint32_t& codePoint)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    std::size_t length;
    std::uint32_t minimum;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        minimum = 0x80;
        codePoint = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        minimum = 0x800;
        codePoint = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        minimum = 0x10000;
        codePoint = lead & 0x07;
    } else {
        return 0;
    }
    if (pos + length > text.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(pos + i);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    if (codePoint < minimum || !isScalarValue(codePoint)) {
        return 0;
    }
    return length;
}

void appendUtf8(std::string& out, std::uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Calls onScalar(position, length, code point) for each well-formed sequence and
// onStrayByte(position) for every byte that starts none, resynchronising on the next.
template <typename OnScalar, typename OnStrayByte>
void forEachPiece(const std::string& text, OnScalar onScalar, OnStrayByte onStrayByte)
{
    std::uint32_t cp = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = decodeOne(text, pos, cp);
        if (length == 0) {
            onStrayByte(pos);
            ++pos;
            continue;
        }
        onScalar(pos, length, cp);
        pos += length;
    }
}

// As forEachPiece, skipping the stray bytes.
template <typename OnScalar>
void forEachScalar(const std::string& text, OnScalar onScalar)
{
    forEachPiece(text, onScalar, [](std::size_t) {});
}

// @return the position of the first byte from pos on that is not ASCII (the text's size when
// there is none), read eight bytes at a time: answers are mostly ASCII and may be a MiB long.
std::size_t endOfAsciiRun(const std::string& text, std::size_t pos)
{
    constexpr std::uint64_t highBits = 0x8080808080808080ULL;
    for (; pos + 8 <= text.size(); pos += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + pos, sizeof word);
        if (word & highBits) {
            break;
        }
    }
    while (pos < text.size() && static_cast<unsigned char>(text[pos]) < 0x80) {
        ++pos;
    }
    return pos;
}

std::string dropInvalidSequences(std::string text)
{
    if (isValidUtf8(text)) {
        return text; // the usual case, handed on: an answer of megabytes is not copied
    }
    std::string out;
    out.reserve(text.size());
    forEachScalar(text, [&](std::size_t pos, std::size_t length, std::uint32_t) { out.append(text, pos, length); });
    return out;
}

} // namespace

std::string toUtf8(std::string systemText)
{
    return dropInvalidSequences(std::move(systemText));
}

std::string fromUtf8(std::string utf8Text)
{
    return dropInvalidSequences(std::move(utf8Text));
}

bool isValidUtf8(const std::string& text)
{
    std::uint32_t cp = 0;
    for (std::size_t pos = endOfAsciiRun(text, 0); pos < text.size(); pos = endOfAsciiRun(text, pos)) {
        const std::size_t length = decodeOne(text, pos, cp);
        if (length == 0) {
            return false;
        }
        pos += length;
    }
    return true;
}

std::string withStrayBytesReplaced(std::string text)
{
    if (isValidUtf8(text)) {
        return text;
    }
    static const char replacement[] = "\xEF\xBF\xBD"; // U+FFFD
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    forEachPiece(
        text, [&](std::size_t pos, std::size_t length, std::uint32_t) { out.append(text, pos, length); },
        [&](std::size_t) { out.append(replacement, sizeof replacement - 1); });
    return out;
}

std::string bytesAsUtf8Text(std::string bytes)
{
    if (isValidUtf8(bytes)) {
        return bytes; // handed on: a content of megabytes is not copied
    }
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char byte : bytes) {
        appendUtf8(out, static_cast<unsigned char>(byte));
    }
    return out;
}

std::string wideToUtf8(const std::wstring& wide)
{
    if (wide.size() > static_cast<std::size_t>(INT_MAX)) {
        throw std::length_error("Wide string cannot be more than INT_MAX characters long.");
    }
    std::string out;
    out.reserve(wide.size());
    for (wchar_t c : wide) {
        const auto cp = static_cast<std::uint32_t>(c);
        if (!isScalarValue(cp)) {
            return {};
        }
        appendUtf8(out, cp);
    }
    return out;
}

std::wstring utf8ToWide(const std::string& utf8Text)
{
    std::wstring out;
    out.reserve(utf8Text.size());
    forEachScalar(utf8Text, [&](std::size_t, std::size_t, std::uint32_t cp) { out += static_cast<wchar_t>(cp); });
    return out;
}

} // namespace Quolen::Tools
