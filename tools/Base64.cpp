// Base64 encoding and the decode/encode guards of the request road.
#include "tools/Base64.hpp"

#include <array>
#include <stdexcept>
#include <utility>

namespace Quolen::Tools {

const std::string base64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

namespace {

constexpr int notInAlphabet = -1;

// Reverse table built once; lookups stay branch-free over the whole input.
const std::array<int, 256>& decodeTable()
{
    static const std::array<int, 256> table = [] {
        std::array<int, 256> t{};
        t.fill(notInAlphabet);
        for (std::size_t i = 0; i < 64; ++i) {
            t[static_cast<unsigned char>(base64Alphabet[i])] = static_cast<int>(i);
        }
        return t;
    }();
    return table;
}

bool inAlphabet(char c)
{
    return decodeTable()[static_cast<unsigned char>(c)] != notInAlphabet;
}

// The decoders' output: six bits a character in, whole bytes out, most significant bits first.
class SextetPacker {
public:
    explicit SextetPacker(std::size_t characters) { m_bytes.reserve(characters / 4 * 3 + 2); }

    void add(int value)
    {
        m_accumulator = (m_accumulator << 6) | static_cast<unsigned>(value);
        m_bits += 6;
        if (m_bits >= 8) {
            m_bits -= 8;
            m_bytes.push_back(static_cast<unsigned char>((m_accumulator >> m_bits) & 0xFF));
        }
    }

    std::vector<unsigned char> take() { return std::move(m_bytes); }

private:
    std::vector<unsigned char> m_bytes;
    unsigned m_accumulator = 0;
    int m_bits = 0;
};

} // namespace

std::string encodeBase64(const unsigned char* bytes, std::size_t count)
{
    std::string out;
    out.reserve((count + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= count; i += 3) {
        const unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += base64Alphabet[(v >> 18) & 63];
        out += base64Alphabet[(v >> 12) & 63];
        out += base64Alphabet[(v >> 6) & 63];
        out += base64Alphabet[v & 63];
    }
    const std::size_t rest = count - i;
    if (rest == 1) {
        const unsigned v = bytes[i] << 16;
        out += base64Alphabet[(v >> 18) & 63];
        out += base64Alphabet[(v >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        const unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += base64Alphabet[(v >> 18) & 63];
        out += base64Alphabet[(v >> 12) & 63];
        out += base64Alphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::vector<unsigned char> decodeBase64(const std::string& text)
{
    const auto& table = decodeTable();
    SextetPacker out(text.size());
    for (char c : text) {
        const int value = table[static_cast<unsigned char>(c)];
        if (value == notInAlphabet) {
            break; // "=" or any other character ends the data
        }
        out.add(value);
    }
    return out.take();
}

std::vector<unsigned char> decodeBase64Content(const std::string& text)
{
    const auto& table = decodeTable();
    SextetPacker out(text.size());
    std::size_t dataCharacters = 0;
    std::size_t padding = 0;
    for (char c : text) {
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

std::pair<bool, std::string> decodeIfBase64(std::string text)
{
    // Two leading alphabet characters are exactly what yields at least one byte.
    if (text.size() < 2 || !inAlphabet(text[0]) || !inAlphabet(text[1])) {
        return {false, std::move(text)};
    }
    const std::vector<unsigned char> bytes = decodeBase64(text);
    return {true, std::string(bytes.begin(), bytes.end())};
}

bool isBase64Text(const std::string& text)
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
    for (std::size_t i = 0; i < dataEnd; ++i) {
        if (!inAlphabet(text[i])) {
            return false;
        }
    }
    return true;
}

std::pair<bool, std::string> encodeUnlessBase64(std::string text)
{
    if (isBase64Text(text)) {
        return {false, std::move(text)};
    }
    return {true, encodeBase64(reinterpret_cast<const unsigned char*>(text.data()), text.size())};
}

} // namespace Quolen::Tools
