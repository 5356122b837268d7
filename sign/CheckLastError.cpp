// The one place where a platform error code becomes an exception.
#include "sign/CheckLastError.hpp"

#include "platform/ErrorText.hpp"
#include "sign/SignExceptions.hpp"
#include "sign/WideConverter.hpp"

#include <algorithm>

namespace quolen::sign {

void checkLastError(const std::vector<std::uint32_t>& acceptedCodes, const char* functionName)
{
    const int code = Quolen::Platform::lastError();
    if (code == 0) {
        return;
    }
    Quolen::Platform::setLastError(0);
    // Codes are compared as the unsigned 32-bit values callers list, whatever their sign here.
    const auto unsignedCode = static_cast<std::uint32_t>(code);
    if (std::find(acceptedCodes.begin(), acceptedCodes.end(), unsignedCode) != acceptedCodes.end()) {
        return;
    }
    throw CapiException(wideConverter.from_bytes(Quolen::Platform::errorText(code)), functionName);
}

} // namespace quolen::sign
