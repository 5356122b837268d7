// Digests: hexadecimal SHA texts of files and texts, raw EVP digests by name.
#pragma once

#include "sign/Bytes.hpp"

#include <cstddef>
#include <istream>
#include <string>

namespace quolen::sign {

/// Digest selectors of hashFile and hashText; any other value means SHA-256.
constexpr int HASH_SHA1 = 0;
constexpr int HASH_SHA256 = 1;
constexpr int HASH_SHA512 = 2;

/**
 * The digest of a whole file in lower-case hexadecimal without separators.
 * @throws CryptoPP::FileStore::OpenErr (a std::exception) when the file cannot be opened.
 */
std::string hashFile(std::string path, int type);

/**
 * The digest of everything left in the stream, in lower-case hexadecimal without separators;
 * for callers that must open the file themselves.
 * @throws CryptoPP::FileStore::ReadErr (a std::exception) when the stream fails while read.
 */
std::string hashStream(std::istream& input, int type);

/// The digest of the text's bytes in lower-case hexadecimal without separators.
std::string hashText(const std::string& text, int type);

/**
 * The raw digest of data with the digest OpenSSL knows by name ("SHA256",
 * "sha256", ...); an empty name gives an empty result.
 * @throws SignException "Invalid option for hash" for an unknown name, or the
 *         text of the failing stage.
 */
Bytes evpDigest(const unsigned char* data, std::size_t length, const std::string& name);

} // namespace quolen::sign
