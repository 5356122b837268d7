// Bounds of generated RSA keys.
#include "sign/RsaKeyLength.hpp"

#include "sign/SignExceptions.hpp"

#include <string>

namespace quolen::sign {

void checkRsaKeyLength(int bits)
{
    // Both bounds are inclusive. For example, 512 is refused with the message "Error - Generation
    // key fail - Invalid key length: 512 bits (allowed 1024 to 16384)".
    if (bits < kMinRsaKeyBits || bits > kMaxRsaKeyBits) {
        throw KeyGenerationException("Invalid key length: " + std::to_string(bits) + " bits (allowed "
                                     + std::to_string(kMinRsaKeyBits) + " to " + std::to_string(kMaxRsaKeyBits)
                                     + ")");
    }
}

} // namespace quolen::sign
