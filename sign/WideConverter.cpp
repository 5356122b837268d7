// Byte-per-code-unit conversions; written as loops because the C library's and
// the standard codecvt conversions are not byte-clean on glibc.
#include "sign/WideConverter.hpp"

#include <openssl/crypto.h>

#include <stdexcept>

namespace quolen::sign {

// It holds no state, so this one const instance serves every caller.
const WideConverter wideConverter{};

std::wstring WideConverter::from_bytes(const std::string& bytes) const
{
    std::wstring wide;
    wide.reserve(bytes.size());
    for (char c : bytes) {
        // Going through unsigned char keeps bytes from 0x80 up positive where char is signed: 0xE9
        // becomes code unit 233.
        wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    }
    return wide;
}

std::string WideConverter::to_bytes(const std::wstring& wide) const
{
    std::string bytes;
    bytes.reserve(wide.size());
    for (wchar_t c : wide) {
        // A negative wchar_t converts to a huge unsigned long, so it is refused just like 0x100.
        const auto value = static_cast<unsigned long>(c);
        if (value > 0xFF) {
            throw std::range_error("wide character above 255 cannot be narrowed");
        }
        bytes.push_back(static_cast<char>(value));
    }
    return bytes;
}

std::string narrowLowBytes(const std::wstring& wide)
{
    std::string bytes;
    bytes.reserve(wide.size());
    for (wchar_t c : wide) {
        // Only the low byte survives: U+0141 (0x141) becomes 0x41, the byte of 'A'.
        bytes.push_back(static_cast<char>(static_cast<unsigned long>(c) & 0xFFu));
    }
    return bytes;
}

void wipeSecret(std::string& secret) noexcept
{
    if (!secret.empty()) {
        OPENSSL_cleanse(secret.data(), secret.size());
    }
    secret.clear();
}

void wipeSecret(std::wstring& secret) noexcept
{
    if (!secret.empty()) {
        // The size counts code units, so it is scaled by sizeof(wchar_t) to overwrite every byte
        // of each unit.
        OPENSSL_cleanse(secret.data(), secret.size() * sizeof(wchar_t));
    }
    secret.clear();
}

} // namespace quolen::sign
