// checkPkcs11: PKCS#11 return values to HardwareException.
#include "sign/Pkcs11Error.hpp"

#include "sign/Pkcs11Api.hpp"
#include "sign/SignExceptions.hpp"

namespace quolen::sign {

void checkPkcs11(unsigned long returnValue, const char* operation)
{
    if (returnValue != CKR_OK) {
        throw HardwareException(returnValue, operation);
    }
}

} // namespace quolen::sign
