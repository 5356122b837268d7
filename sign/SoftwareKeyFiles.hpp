// The files of software keys on disk: the password-protected key file of a request and the PKCS#12 output.
#pragma once

#include "sign/FileRepository.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace quolen::sign {

/// How many earlier key files of one path are kept beside it (see writeKeyPairFile).
inline constexpr unsigned kKeptKeyFileLimit = 999;

/// The longest addition to a key file's name that its kept copies carry: "." and up to three
/// digits.
inline constexpr std::size_t kKeptKeyFileSuffix = 4;

/**
 * Writes the repository's key pair (FileRepository::saveKeyPair) to path. The
 * text goes to a new file, mode 0600, in the same folder, which is flushed to
 * disk and renamed to path: a failure never leaves a partial or readable key
 * file. A key file already at path is another request's pending key, so it is
 * never replaced: it is kept beside the new one as "<path>.<n>", for the first n
 * from 1 to kKeptKeyFileLimit whose name is free.
 * @throws SerializeException when the key cannot be written, or every kept name
 *         is taken (nothing is lost or left behind).
 */
void writeKeyPairFile(const FileRepository& repository, const std::wstring& password, const std::string& path);

/**
 * The key files written for path that are still there: path itself, then its kept
 * copies "<path>.<n>" in the order of n. Files only; an unreadable folder lists none.
 */
std::vector<std::string> pendingKeyFiles(const std::string& path);

/**
 * The public key that the key file at path holds, read without its password; nothing
 * when the file cannot be read or is no key file.
 */
std::optional<RsaPublicKey> publicKeyOfKeyFile(const std::string& path);

/**
 * Writes the repository's key, certificate and CA certificates as PKCS#12
 * (FileRepository::saveAsPkcs12) to path, owner-only and through a renamed
 * temporary file like writeKeyPairFile. The repository moves to state 1 only
 * once the file is written; a failure leaves its state as it was.
 * @throws SerializeException, or what saveAsPkcs12 throws (nothing is left behind).
 */
void writePkcs12File(FileRepository& repository, const std::wstring& password, const std::string& path);

/**
 * Reads a key file written by writeKeyPairFile: a repository in state 3 whose
 * path is the file's path.
 * @throws SerializeException for a missing file, a wrong password or a damaged file.
 */
FileRepository readKeyPairFile(const std::wstring& password, const std::string& path);

} // namespace quolen::sign
