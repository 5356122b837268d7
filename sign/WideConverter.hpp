// Narrow <-> wide texts one code unit per byte, and wiping of secrets.
#pragma once

#include <string>

namespace quolen::sign {

/// Converts between bytes and wide texts whose code units are those byte values
/// (0-255). Policy names keep their UTF-8 bytes this way, so narrowing one gives
/// back the UTF-8 text unchanged. Stateless, so one instance serves all threads.
class WideConverter {
public:
    /// Each byte becomes the wide code unit of the same value.
    std::wstring from_bytes(const std::string& bytes) const;
    /// Each code unit becomes the byte of the same value.
    /// @throws std::range_error for a code unit above 255.
    std::string to_bytes(const std::wstring& wide) const;
};

/// The process-wide converter.
extern const WideConverter wideConverter;

/// Keeps the low eight bits of each wide character: how PINs and passwords
/// reach OpenSSL and PKCS#11 modules. Stored key files depend on this narrowing.
std::string narrowLowBytes(const std::wstring& wide);

/// Overwrites a secret in place (not optimised away) and empties it.
void wipeSecret(std::string& secret) noexcept;
void wipeSecret(std::wstring& secret) noexcept;

} // namespace quolen::sign
