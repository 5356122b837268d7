// DER DigestInfo for token signatures.
#include "sign/Pkcs11DigestInfo.hpp"

#include "sign/OpenSslTypes.hpp"
#include "sign/SignExceptions.hpp"

#include <openssl/err.h>
#include <openssl/objects.h>

namespace quolen::sign {

Bytes tokenSignatureInput(const std::string& hashName, const Bytes& digest)
{
    // An empty name hands the bytes to the token as given, with no length check, so the caller
    // must already have built the whole block to sign.
    if (hashName.empty()) {
        return digest;
    }
    const EVP_MD* md = EVP_get_digestbyname(hashName.c_str());
    if (md == nullptr) {
        // Cleared so that a queued OpenSSL error does not carry over into a later, unrelated error
        // report.
        ERR_clear_error();
        throw SignException("Hash algorithm not found");
    }
    // A digest of another size would give a signature that no verifier accepts.
    if (static_cast<int>(digest.size()) != EVP_MD_get_size(md)) {
        throw SignException("Digest length does not match the hash algorithm");
    }
    const char* failure = "Cannot convert signature struct in DER (i2d_X509_SIG)";
    X509SigPtr digestInfo(X509_SIG_new());
    if (!digestInfo) {
        throw SignBaseException(failure);
    }
    X509_ALGOR* algorithm = nullptr;
    ASN1_OCTET_STRING* value = nullptr;
    // X509_SIG_getm hands out the structure's own algorithm and octet string, so setting them
    // fills digestInfo in place; V_ASN1_NULL writes the explicit NULL parameter after the hash
    // identifier.
    X509_SIG_getm(digestInfo.get(), &algorithm, &value);
    if (X509_ALGOR_set0(algorithm, OBJ_nid2obj(EVP_MD_get_type(md)), V_ASN1_NULL, nullptr) != 1
        || ASN1_OCTET_STRING_set(value, digest.data(), static_cast<int>(digest.size())) != 1) {
        ERR_clear_error();
        throw SignBaseException(failure);
    }
    // Two-pass encoding: a null output only measures, then a buffer of exactly that size is
    // written and compared. For SHA-256 the result is 51 bytes: a 19-byte prefix plus the 32-byte
    // digest.
    const int length = i2d_X509_SIG(digestInfo.get(), nullptr);
    if (length <= 0) {
        ERR_clear_error();
        throw SignBaseException(failure);
    }
    Bytes encoded(static_cast<std::size_t>(length));
    unsigned char* cursor = encoded.data();
    if (i2d_X509_SIG(digestInfo.get(), &cursor) != length) {
        ERR_clear_error();
        throw SignBaseException(failure);
    }
    return encoded;
}

} // namespace quolen::sign
