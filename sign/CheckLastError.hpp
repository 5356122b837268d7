// Turns the calling thread's last platform error into the library's platform exception.
#pragma once

#include <cstdint>
#include <vector>

namespace quolen::sign {

/**
 * Reads the calling thread's last platform error. 0: returns. Otherwise resets it to 0;
 * a code found in acceptedCodes returns quietly; any other is thrown.
 * @throws CapiException with the code's English text and functionName.
 */
void checkLastError(const std::vector<std::uint32_t>& acceptedCodes, const char* functionName);

} // namespace quolen::sign
