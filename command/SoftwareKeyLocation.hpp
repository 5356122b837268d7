// Where the software (A1) key of an enrolment lives: the key file in the user's profile folder
// and the PKCS#12 output on the desktop, both named after the request's alias.
#pragma once

#include <string>

namespace Quolen::Command {

/// The alias a request without one (or with an empty one) stands for.
inline constexpr const char* kDefaultAlias = "1234";

/// Refuses an alias that would not name a file inside its folder, before any path is built:
/// one holding "/", "\", ":", a NUL or any other control character, one that is "." or "..",
/// or one so long that a file name it needs (its key file, a kept copy of it, its PKCS#12
/// file) would not fit a file name's 255 bytes.
/// @throws std::invalid_argument "Alias argument is invalid".
void checkAlias(const std::string& alias);

/// The key file of alias: the profile folder, "/", the alias and ".pfxk".
/// @throws std::runtime_error when the profile folder is unknown (never an empty prefix).
std::string keyFilePathFor(const std::string& alias);

/// The key file of alias that holds the key of the certificate in certificateText: among the
/// alias's pending key files (its key file and the kept copies of earlier ones, which the
/// public key at the start of each file tells apart without a password), the one whose key is
/// the certificate's. Without such a one: the alias's key file, or else its first kept copy,
/// and the alias's key file path when it has none (which the caller finds missing).
/// @throws std::runtime_error when the profile folder is unknown.
std::string pendingKeyFileFor(const std::string& alias, const std::string& certificateText);

/// The PKCS#12 file of alias: the desktop folder, "/", the alias and "_out.pfx".
/// @throws std::runtime_error when the desktop folder is unknown.
std::string pkcs12OutputPathFor(const std::string& alias);

} // namespace Quolen::Command
