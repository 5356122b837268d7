// Chooses the repository implementation for a request's repository type.
#include "sign/RepositoryFactory.hpp"

#include "sign/SignExceptions.hpp"
#include "sign/WideConverter.hpp"

#include <exception>

// Repository implementations, one include each:
// software keys (SOFTWARE):
#include "sign/FileRepository.hpp"

// tokens (PKCS11):
#include "sign/PKCS11Repository.hpp"

// certificate stores (CAPI):
#include "sign/OSRepository.hpp"

namespace quolen::sign {

namespace {

// Module paths are widened one code unit per byte; a path that the fixed-size
// buffer of the token layer could not hold is refused rather than cut.
std::wstring widenModulePath(const std::string& modulePath)
{
    if (modulePath.size() > MAX_MODULE_PATH_LENGTH) {
        throw SignBaseException("PKCS#11 module path longer than 255 characters");
    }
    return wideConverter.from_bytes(modulePath);
}

} // namespace

RootRepository* createRepository(const std::string& type, const std::string& modulePath, bool machineStore)
{
    if (type == "SOFTWARE") {
        return new FileRepository(std::wstring());
    }

    if (type == "PKCS11") {
        const std::wstring widePath = widenModulePath(modulePath);
        return new PKCS11Repository(widePath.c_str());
    }

    if (type == "CAPI" || type.empty()) {
        return new OSRepository(machineStore);
    }

    // Unknown types are refused with a bare standard exception, which callers report as such.
    throw std::exception();
}

} // namespace quolen::sign
