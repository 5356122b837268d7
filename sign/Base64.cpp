// Base64 of certificates and requests.
#include "sign/Base64.hpp"

#include "sign/SignExceptions.hpp"

#include <algorithm>

namespace quolen::sign {

namespace {

const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps one alphabet character to its 6-bit value; -1 marks anything else, "=" included.
int valueOf(char c)
{
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

} // namespace

std::string toBase64(Bytes bytes)
{
    std::string text;
    // Four characters per started group of three bytes: 5 bytes reserve 8.
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Three bytes make one 24-bit block, cut into four 6-bit indexes from the top.
        const unsigned long block = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        text.push_back(alphabet[(block >> 18) & 0x3F]);
        text.push_back(alphabet[(block >> 12) & 0x3F]);
        text.push_back(alphabet[(block >> 6) & 0x3F]);
        text.push_back(alphabet[block & 0x3F]);
    }
    // A leftover of 1 byte gives two characters and "==", one of 2 bytes three characters and "=".
    const std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        const unsigned long block = bytes[i] << 16;
        text.push_back(alphabet[(block >> 18) & 0x3F]);
        text.push_back(alphabet[(block >> 12) & 0x3F]);
        text += "==";
    } else if (rest == 2) {
        const unsigned long block = (bytes[i] << 16) | (bytes[i + 1] << 8);
        text.push_back(alphabet[(block >> 18) & 0x3F]);
        text.push_back(alphabet[(block >> 12) & 0x3F]);
        text.push_back(alphabet[(block >> 6) & 0x3F]);
        text.push_back('=');
    }
    return text;
}

Bytes fromBase64(std::string text)
{
    // Padding is counted before each "=" becomes "A" (value 0), so padding decodes as zero bits
    // that are cut off at the end.
    const auto padding = static_cast<std::size_t>(std::count(text.begin(), text.end(), '='));
    std::replace(text.begin(), text.end(), '=', 'A');
    Bytes bytes;
    bytes.reserve(text.size() / 4 * 3 + 2);
    unsigned long block = 0;
    int bits = 0;
    for (char c : text) {
        const int value = valueOf(c);
        if (value < 0) {
            throw SignBaseException("Invalid character in base64 text");
        }
        // The mask keeps the block within 24 bits; whenever 8 or more bits wait, the topmost full
        // byte is emitted.
        block = ((block << 6) | static_cast<unsigned long>(value)) & 0xFFFFFFu;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<unsigned char>((block >> bits) & 0xFF));
        }
    }
    // Four characters with one "=" give 24 bits, three bytes, and the last is dropped. For the
    // text "==" only 12 bits, one byte, come out, and min stops the two padding counts from going
    // below zero bytes.
    bytes.resize(bytes.size() - std::min(padding, bytes.size()));
    return bytes;
}

} // namespace quolen::sign
