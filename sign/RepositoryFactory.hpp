// Builds the repository named by a request's repository type.
#pragma once

#include "sign/RootRepository.hpp"

#include <cstddef>
#include <string>

namespace quolen::sign {

/// Longest PKCS#11 module path a token repository accepts.
constexpr std::size_t MAX_MODULE_PATH_LENGTH = 255;

/**
 * "SOFTWARE": a file repository; "PKCS11": a token repository for modulePath;
 * "CAPI" or "": the certificate-store repository (machine stores when
 * machineStore). Exact, case-sensitive comparison. The caller owns the result.
 * @throws std::exception (no text) for any other type.
 * @throws SignBaseException for a module path longer than 255 characters.
 */
RootRepository* createRepository(const std::string& type, const std::string& modulePath, bool machineStore);

} // namespace quolen::sign
