// Base64 encoding and the decode/encode guards of the request road.
#include "tools/Base64.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <utility>

namespace Quolen::Tools {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr int notInAlphabet = -1;

// The reverse table, made at compile time: the decoders look it up for every character, and a
// table built on first use costs a guard check on each of millions of look-ups.
constexpr std::array<int, 256> reverseAlphabet = [] {
    std::array<int, 256> table{};
    for (int& value : table) {
        value = notInAlphabet;
    }
    for (std::size_t i = 0; i < 64; ++i) {
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
    }
    return table;
}();

const std::array<int, 256>& decodeTable()
{
    return reverseAlphabet;
}

// A character's six bits already in their place within a group of four, or this bit for a
// character outside the alphabet: a group decodes with four look-ups and three ORs.
constexpr std::uint32_t outsideAlphabet = 0x80000000u;

template <int Shift>
constexpr std::array<std::uint32_t, 256> shiftedAlphabet = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::size_t c = 0; c < 256; ++c) {
        const int value = reverseAlphabet[c];
        table[c] = value == notInAlphabet ? outsideAlphabet : static_cast<std::uint32_t>(value) << Shift;
    }
    return table;
}();

template <int Shift>
std::uint32_t shiftedSextet(char c)
{
    return shiftedAlphabet<Shift>[static_cast<unsigned char>(c)];
}

} // namespace

const std::string base64Alphabet = alphabet;

namespace {

// Whether every character is of the alphabet: a look-up per character without a branch, and a
// test per block, as a signed document of megabytes is checked this way before it is decoded.
bool allInAlphabet(std::string_view text)
{
    constexpr std::size_t block = 64;
    const std::uint32_t* const outside = shiftedAlphabet<0>.data();
    for (std::size_t start = 0; start < text.size(); start += block) {
        const std::size_t end = std::min(text.size(), start + block);
        std::uint32_t found = 0;
        for (std::size_t i = start; i < end; ++i) {
            found |= outside[static_cast<unsigned char>(text[i])];
        }
        if ((found & outsideAlphabet) != 0) {
            return false;
        }
    }
    return true;
}

bool inAlphabet(char c)
{
    return decodeTable()[static_cast<unsigned char>(c)] != notInAlphabet;
}

// The decoders' output: six bits a character in, whole bytes out, most significant bits first.
// Whole groups of four alphabet characters go three bytes at a time straight into storage sized
// once for the whole text; anything else (line breaks, padding, a stray character) goes one
// character at a time.
class SextetPacker {
public:
    explicit SextetPacker(std::size_t characters) : m_bytes(characters / 4 * 3 + 3), m_out(m_bytes.data()) {}

    /// Decodes whole groups of four alphabet characters from text on, as many as follow one
    /// another, when no partial byte is pending. @return the characters decoded.
    std::size_t addGroups(const char* text, std::size_t count)
    {
        if (m_bits != 0) {
            return 0;
        }
        std::size_t done = 0;
        unsigned char* out = m_out;
        for (; done + 4 <= count; done += 4, out += 3) {
            const std::uint32_t v = shiftedSextet<18>(text[done]) | shiftedSextet<12>(text[done + 1])
                | shiftedSextet<6>(text[done + 2]) | shiftedSextet<0>(text[done + 3]);
            if ((v & outsideAlphabet) != 0) {
                break;
            }
            out[0] = static_cast<unsigned char>(v >> 16);
            out[1] = static_cast<unsigned char>(v >> 8);
            out[2] = static_cast<unsigned char>(v);
        }
        m_out = out;
        return done;
    }

    void add(int value)
    {
        m_accumulator = (m_accumulator << 6) | static_cast<unsigned>(value);
        m_bits += 6;
        if (m_bits >= 8) {
            m_bits -= 8;
            *m_out++ = static_cast<unsigned char>((m_accumulator >> m_bits) & 0xFF);
        }
    }

    std::vector<unsigned char> take()
    {
        m_bytes.resize(static_cast<std::size_t>(m_out - m_bytes.data()));
        return std::move(m_bytes);
    }

private:
    std::vector<unsigned char> m_bytes;
    unsigned char* m_out;
    unsigned m_accumulator = 0;
    int m_bits = 0;
};

} // namespace

std::string encodeBase64(const unsigned char* bytes, std::size_t count)
{
    // Sized once and written in place: no capacity checks per character.
    std::string out((count + 2) / 3 * 4, '\0');
    char* o = out.data();
    std::size_t i = 0;
    for (; i + 3 <= count; i += 3, o += 4) {
        const unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        o[0] = alphabet[(v >> 18) & 63];
        o[1] = alphabet[(v >> 12) & 63];
        o[2] = alphabet[(v >> 6) & 63];
        o[3] = alphabet[v & 63];
    }
    const std::size_t rest = count - i;
    if (rest == 1) {
        const unsigned v = bytes[i] << 16;
        o[0] = alphabet[(v >> 18) & 63];
        o[1] = alphabet[(v >> 12) & 63];
        o[2] = '=';
        o[3] = '=';
    } else if (rest == 2) {
        const unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8);
        o[0] = alphabet[(v >> 18) & 63];
        o[1] = alphabet[(v >> 12) & 63];
        o[2] = alphabet[(v >> 6) & 63];
        o[3] = '=';
    }
    return out;
}

std::vector<unsigned char> decodeBase64(std::string_view text)
{
    const auto& table = decodeTable();
    SextetPacker out(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        i += out.addGroups(text.data() + i, text.size() - i);
        if (i == text.size()) {
            break;
        }
        const int value = table[static_cast<unsigned char>(text[i])];
        if (value == notInAlphabet) {
            break; // "=" or any other character ends the data
        }
        out.add(value);
        ++i;
    }
    return out.take();
}

std::vector<unsigned char> decodeBase64Content(std::string_view text)
{
    const auto& table = decodeTable();
    SextetPacker out(text.size());
    std::size_t dataCharacters = 0;
    std::size_t padding = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (padding == 0) {
            const std::size_t decoded = out.addGroups(text.data() + i, text.size() - i);
            dataCharacters += decoded;
            i += decoded;
            if (i == text.size()) {
                break;
            }
        }
        const char c = text[i++];
        if (c == '\r' || c == '\n') {
            continue;
        }
        if (c == '=') {
            ++padding;
            continue;
        }
        const int value = table[static_cast<unsigned char>(c)];
        if (value == notInAlphabet || padding > 0) {
            throw std::invalid_argument("Invalid character in base64 text");
        }
        ++dataCharacters;
        out.add(value);
    }
    // Padding, when present, must complete the last group of four exactly.
    const std::size_t lastGroup = dataCharacters % 4;
    if (lastGroup == 1 || (padding > 0 && (lastGroup == 0 || lastGroup + padding != 4))) {
        throw std::invalid_argument("Truncated base64 text");
    }
    return out.take();
}

std::optional<std::string> decodedIfBase64(std::string_view text)
{
    // Two leading alphabet characters are exactly what yields at least one byte.
    if (text.size() < 2 || !inAlphabet(text[0]) || !inAlphabet(text[1])) {
        return std::nullopt;
    }
    const std::vector<unsigned char> bytes = decodeBase64(text);
    return std::string(bytes.begin(), bytes.end());
}

std::pair<bool, std::string> decodeIfBase64(std::string text)
{
    std::optional<std::string> decoded = decodedIfBase64(text);
    if (!decoded) {
        return {false, std::move(text)};
    }
    return {true, std::move(*decoded)};
}

bool isBase64Text(std::string_view text)
{
    if (text.empty() || text.size() % 4 != 0) {
        return false;
    }
    std::size_t dataEnd = text.size();
    if (text[dataEnd - 1] == '=') {
        --dataEnd;
        if (text[dataEnd - 1] == '=') {
            --dataEnd;
        }
    }
    // A third "=" lands in the data part and fails the alphabet check below.
    return allInAlphabet(text.substr(0, dataEnd));
}

std::pair<bool, std::string> encodeUnlessBase64(std::string text)
{
    if (isBase64Text(text)) {
        return {false, std::move(text)};
    }
    return {true, encodeBase64(reinterpret_cast<const unsigned char*>(text.data()), text.size())};
}

} // namespace Quolen::Tools
