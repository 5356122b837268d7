// The RSA key sizes the library agrees to generate.
#pragma once

namespace quolen::sign {

constexpr int kMinRsaKeyBits = 1024;
constexpr int kMaxRsaKeyBits = 16384;

/**
 * Refuses a key length outside kMinRsaKeyBits..kMaxRsaKeyBits, before any key
 * material is touched: below it the key is breakable, above it generation runs
 * for many minutes and the request comes from outside.
 * @throws KeyGenerationException "Invalid key length: <bits> bits (allowed 1024 to 16384)".
 */
void checkRsaKeyLength(int bits);

} // namespace quolen::sign
