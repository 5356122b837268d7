// The block a token signs with CKM_RSA_PKCS: a DER DigestInfo, or raw bytes.
#pragma once

#include "sign/Bytes.hpp"

#include <string>

namespace quolen::sign {

/**
 * With a hash name, the DER DigestInfo of RFC 8017 (section 9.2) around digest:
 * the algorithm's identifier WITH its NULL parameter, as PKCS#1 v1.5 requires
 * and OpenSSL 3 verifies. With an empty name, digest unchanged.
 * @throws SignException "Hash algorithm not found" for a name OpenSSL does not know,
 *         "Digest length does not match the hash algorithm" for a digest of the wrong size;
 *         SignBaseException "Cannot convert signature struct in DER (i2d_X509_SIG)".
 */
Bytes tokenSignatureInput(const std::string& hashName, const Bytes& digest);

} // namespace quolen::sign
