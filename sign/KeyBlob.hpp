// Keys in the PUBLICKEYBLOB / PRIVATEKEYBLOB layout (the key blobs of the other platform's
// key store), read into OpenSSL keys.
#pragma once

#include "sign/Bytes.hpp"

#include <memory>

typedef struct evp_pkey_st EVP_PKEY;

namespace quolen::sign {

/**
 * Reads an RSA ("RSA1"/"RSA2") or DSS ("DSS1"/"DSS2") key blob: a 16-byte header (type 6
 * public or 7 private, version 2, two reserved bytes, the algorithm, the magic and the key
 * length in bits), then the key's numbers, little-endian.
 * @return the key; null when the blob is shorter than its key length needs (OpenSSL's error
 *         queue then holds its key-blob-too-short error) or memory runs out.
 * @throws std::runtime_error "Invalid length of key", "Invalid key type", "Expecting private
 *         key", "Expecting public key", "Invalid version" or "Invalid magic number".
 */
std::shared_ptr<EVP_PKEY> rsaFromKeyBlob(const Bytes& blob, bool expectPrivate);

} // namespace quolen::sign
