// The one place that turns PKCS#11 return values into the library's exception.
#pragma once

namespace quolen::sign {

/**
 * Does nothing for CKR_OK (0). Any other value throws HardwareException, whose
 * text is the value's standard name (or its decimal value) followed by
 * " (operation)" when an operation name is given.
 * @throws HardwareException for a non-zero return value.
 */
void checkPkcs11(unsigned long returnValue, const char* operation);

} // namespace quolen::sign
