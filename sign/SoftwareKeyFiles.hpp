// The files of software keys on disk: the password-protected key file of a request and the PKCS#12 output.
#pragma once

#include "sign/FileRepository.hpp"

#include <string>

namespace quolen::sign {

/**
 * Writes the repository's key pair (FileRepository::saveKeyPair) to path. The
 * text goes to a new file, mode 0600, in the same folder, which is flushed to
 * disk and renamed over path: a failure never leaves a partial or readable key
 * file, and a reader sees the old file or the new one.
 * @throws SerializeException when the key cannot be written (nothing is left behind).
 */
void writeKeyPairFile(const FileRepository& repository, const std::wstring& password, const std::string& path);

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
