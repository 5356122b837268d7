// An RSA public key as big-endian byte strings, with signature verification.
#pragma once

#include "sign/Bytes.hpp"

#include <cstddef>
#include <string>

typedef struct evp_pkey_st EVP_PKEY;

namespace quolen::sign {

struct RsaPublicKey {
    Bytes modulus;  ///< n, big-endian, no leading zero bytes
    Bytes exponent; ///< e, big-endian
    Bytes keyId;    ///< CKA_ID on a token; empty for keys from other sources

    RsaPublicKey() = default;
    RsaPublicKey(Bytes modulus, Bytes exponent, Bytes keyId = Bytes());
    /**
     * Takes n and e out of an OpenSSL key; the key stays the caller's.
     * @throws SignBaseException "Cannot get RSA key from private key" for a key
     *         that is not RSA, "Cannot extract modulus" / "Cannot extract exponent".
     */
    explicit RsaPublicKey(const EVP_PKEY* key);

    /// A new OpenSSL key holding n and e; the caller frees it (EVP_PKEY_free).
    /// @throws ArchiveException when OpenSSL cannot build it.
    EVP_PKEY* toEvpKey() const;

    /**
     * With a digest name (short or long OpenSSL name): true when signature is a
     * PKCS#1 v1.5 signature over a DigestInfo of that algorithm and expected as
     * digest; the DigestInfo may carry the NULL parameter or none. With an empty
     * name: true when the signature's PKCS#1 type 1 block holds exactly expected.
     * @throws SignException "Algoritmo de hash não identificado" for an unknown name.
     */
    bool verify(const unsigned char* signature, std::size_t signatureLength, const std::string& digestName,
                const unsigned char* expected, std::size_t expectedLength) const;
    bool verify(const Bytes& signature, const std::string& digestName, const Bytes& expected) const;

    /// Equal moduli byte for byte, equal exponents as numbers; keyId is ignored.
    bool operator==(const RsaPublicKey& other) const;
    bool operator!=(const RsaPublicKey& other) const { return !(*this == other); }
};

} // namespace quolen::sign
