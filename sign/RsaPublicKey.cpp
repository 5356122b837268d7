// RSA public keys: extraction from OpenSSL keys, rebuilding, PKCS#1 v1.5 verification.
#include "sign/RsaPublicKey.hpp"

#include "sign/OpenSslError.hpp"
#include "sign/OpenSslInit.hpp"
#include "sign/OpenSslTypes.hpp"
#include "sign/SignExceptions.hpp"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/rsa.h>

#include <climits>

namespace quolen::sign {

namespace {

Bytes bignumBytes(const EVP_PKEY* key, const char* parameter, const char* failure)
{
    BIGNUM* raw = nullptr;
    // On failure the OpenSSL error queue is cleared, so only this exception reports the problem.
    if (EVP_PKEY_get_bn_param(key, parameter, &raw) != 1) {
        ERR_clear_error();
        throw SignBaseException(failure);
    }
    // The BIGNUM is owned from this point, so it is freed on every path below, including the
    // throws.
    const BignumPtr number(raw);
    Bytes bytes(static_cast<std::size_t>(BN_num_bytes(number.get())));
    // A zero value has no bytes, and this is treated as an extraction failure. BN_bn2bin writes a
    // minimal big-endian value with no leading zero bytes.
    if (bytes.empty() || BN_bn2bin(number.get(), bytes.data()) <= 0) {
        throw SignBaseException(failure);
    }
    return bytes;
}

// The block inside a PKCS#1 type 1 signature, or nothing when the signature does not open.
bool recoverSignedBlock(EVP_PKEY* key, const unsigned char* signature, std::size_t signatureLength, Bytes& block)
{
    // The verify-recover operation with PKCS#1 padding undoes the RSA operation and strips the
    // type 1 padding, which leaves only the signed payload.
    const EvpPkeyCtxPtr context(EVP_PKEY_CTX_new(key, nullptr));
    if (!context || EVP_PKEY_verify_recover_init(context.get()) <= 0
        || EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) <= 0) {
        return false;
    }
    // The buffer is first sized to the key size, the largest payload possible. It is then shrunk
    // to the length OpenSSL actually reports.
    std::size_t length = static_cast<std::size_t>(EVP_PKEY_get_size(key));
    block.assign(length, 0);
    if (EVP_PKEY_verify_recover(context.get(), block.data(), &length, signature, signatureLength) <= 0) {
        return false;
    }
    block.resize(length);
    return true;
}

// Checks a recovered DigestInfo. Its algorithm may carry the NULL parameter or
// none: tokens sign without it, OpenSSL with it.
bool digestInfoMatches(const Bytes& block, int digestNid, const unsigned char* expected, std::size_t expectedLength)
{
    const unsigned char* cursor = block.data();
    // d2i advances cursor past the parsed DER. Requiring the cursor to land exactly at the end
    // rejects a block that carries trailing bytes after the DigestInfo.
    const X509SigPtr digestInfo(d2i_X509_SIG(nullptr, &cursor, static_cast<long>(block.size())));
    if (!digestInfo || cursor != block.data() + block.size()) {
        return false;
    }
    const X509_ALGOR* algorithm = nullptr;
    const ASN1_OCTET_STRING* digest = nullptr;
    X509_SIG_get0(digestInfo.get(), &algorithm, &digest);
    const ASN1_OBJECT* object = nullptr;
    int parameterType = V_ASN1_UNDEF;
    X509_ALGOR_get0(&object, &parameterType, nullptr, algorithm);
    // The algorithm OID must match the requested digest. Any parameter other than absent or NULL
    // is rejected.
    if (OBJ_obj2nid(object) != digestNid || (parameterType != V_ASN1_UNDEF && parameterType != V_ASN1_NULL)) {
        return false;
    }
    // Both the length and the bytes must match, so a truncated or padded expected digest fails.
    return static_cast<std::size_t>(ASN1_STRING_length(digest)) == expectedLength
        && std::equal(expected, expected + expectedLength, ASN1_STRING_get0_data(digest));
}

} // namespace

RsaPublicKey::RsaPublicKey(Bytes modulusBytes, Bytes exponentBytes, Bytes keyIdBytes)
    : modulus(std::move(modulusBytes))
    , exponent(std::move(exponentBytes))
    , keyId(std::move(keyIdBytes))
{
}

RsaPublicKey::RsaPublicKey(const EVP_PKEY* key)
{
    // A null key and a non-RSA key are rejected with the same message, before any parameter is
    // read.
    if (key == nullptr || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
        throw SignBaseException("Cannot get RSA key from private key");
    }
    modulus = bignumBytes(key, OSSL_PKEY_PARAM_RSA_N, "Cannot extract modulus");
    exponent = bignumBytes(key, OSSL_PKEY_PARAM_RSA_E, "Cannot extract exponent");
}

EVP_PKEY* RsaPublicKey::toEvpKey() const
{
    initOpenSsl();
    // BN_bin2bn takes an int length. Larger byte strings are refused here instead of being
    // truncated by the cast.
    if (modulus.size() > INT_MAX || exponent.size() > INT_MAX) {
        throw ArchiveException("RSA key too large", "BN_bin2bn");
    }
    const BignumPtr n(BN_bin2bn(modulus.data(), static_cast<int>(modulus.size()), nullptr));
    const BignumPtr e(BN_bin2bn(exponent.data(), static_cast<int>(exponent.size()), nullptr));
    // The guards free n, e, the builder, the parameters and the context on every exit. Only the
    // final key escapes to the caller.
    throwOpenSslError(!n || !e, "BN_bin2bn", "Memory allocation failure");
    const OsslParamBuildPtr builder(OSSL_PARAM_BLD_new());
    throwOpenSslError(!builder, "OSSL_PARAM_BLD_new", "Memory allocation failure");
    throwOpenSslError(OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) != 1
                          || OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) != 1,
                      "OSSL_PARAM_BLD_push_BN", "Cannot set RSA key values");
    const OsslParamPtr parameters(OSSL_PARAM_BLD_to_param(builder.get()));
    throwOpenSslError(!parameters, "OSSL_PARAM_BLD_to_param", "Memory allocation failure");
    const EvpPkeyCtxPtr context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    throwOpenSslError(!context, "EVP_PKEY_CTX_new_from_name", "Cannot create RSA key context");
    throwOpenSslError(EVP_PKEY_fromdata_init(context.get()) <= 0, "EVP_PKEY_fromdata_init", "Cannot build RSA key");
    EVP_PKEY* key = nullptr;
    // Selecting EVP_PKEY_PUBLIC_KEY builds a key from n and e alone, so no private component is
    // needed.
    throwOpenSslError(EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, parameters.get()) <= 0,
                      "EVP_PKEY_fromdata", "Cannot build RSA key");
    return key;
}

bool RsaPublicKey::verify(const unsigned char* signature, std::size_t signatureLength, const std::string& digestName,
                          const unsigned char* expected, std::size_t expectedLength) const
{
    initOpenSsl();
    int digestNid = NID_undef;
    if (!digestName.empty()) {
        // OBJ_txt2nid accepts a short name, a long name or dotted OID text. The name is resolved
        // before any key is built, so an unknown name throws even when the signature is valid.
        digestNid = OBJ_txt2nid(digestName.c_str());
        if (digestNid == NID_undef) {
            ERR_clear_error();
            throw SignException("Algoritmo de hash n\xC3\xA3o identificado");
        }
    }
    const EvpPkeyPtr key(toEvpKey());
    Bytes block;
    // A null signature counts as one that does not open, so the result is false rather than an
    // exception.
    const bool opened = signature != nullptr && recoverSignedBlock(key.get(), signature, signatureLength, block);
    // A signature that does not open is a failed verification, not an error to report later.
    ERR_clear_error();
    if (!opened) {
        return false;
    }
    if (digestName.empty()) {
        // With no digest name, the recovered payload must equal expected exactly, byte for byte
        // and in length.
        return block.size() == expectedLength && std::equal(block.begin(), block.end(), expected);
    }
    return digestInfoMatches(block, digestNid, expected, expectedLength);
}

bool RsaPublicKey::verify(const Bytes& signature, const std::string& digestName, const Bytes& expected) const
{
    return verify(signature.data(), signature.size(), digestName, expected.data(), expected.size());
}

bool RsaPublicKey::operator==(const RsaPublicKey& other) const
{
    // Moduli are compared byte for byte, so a modulus with an extra leading zero byte compares
    // unequal.
    if (modulus != other.modulus) {
        return false;
    }
    // Compare exponents as numbers: from the last byte back, extra leading bytes must be zero.
    const Bytes& longer = exponent.size() >= other.exponent.size() ? exponent : other.exponent;
    const Bytes& shorter = exponent.size() >= other.exponent.size() ? other.exponent : exponent;
    const std::size_t extra = longer.size() - shorter.size();
    for (std::size_t i = 0; i < extra; ++i) {
        if (longer[i] != 0) {
            return false;
        }
    }
    return std::equal(shorter.begin(), shorter.end(), longer.begin() + static_cast<std::ptrdiff_t>(extra));
}

} // namespace quolen::sign
