// Key blob reading with OpenSSL's parameter builder (no deprecated key structures).
#include "sign/KeyBlob.hpp"

#include "sign/OpenSslTypes.hpp"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/pemerr.h>

#include <cstdint>
#include <stdexcept>

namespace quolen::sign {

namespace {

// The key's numbers start right after this 16-byte header, at blob offset 16.
constexpr std::size_t HEADER_LENGTH = 16;
constexpr unsigned char TYPE_PUBLIC = 6;
constexpr unsigned char TYPE_PRIVATE = 7;
constexpr unsigned char VERSION = 2;
constexpr std::uint32_t MAGIC_RSA_PUBLIC = 0x31415352;  // "RSA1"
constexpr std::uint32_t MAGIC_RSA_PRIVATE = 0x32415352; // "RSA2"
constexpr std::uint32_t MAGIC_DSS_PUBLIC = 0x31535344;  // "DSS1"
constexpr std::uint32_t MAGIC_DSS_PRIVATE = 0x32535344; // "DSS2"
// These are the fixed byte lengths of q and of the private value x in a DSS body, whatever the
// header's bit length says.
constexpr std::size_t DSS_Q_LENGTH = 20;
constexpr std::size_t DSS_X_LENGTH = 20;

// The first byte is the lowest, so the value is the same on any host byte order.
std::uint32_t littleEndian32(const unsigned char* bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8)
           | (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

// Walks the numbers of the body in order; the length check has made sure they all fit.
class BodyReader {
public:
    explicit BodyReader(const unsigned char* cursor) : m_cursor(cursor) {}

    // Reads the next length bytes as a little-endian number and moves past them. A null result is
    // kept here and later refused by pushNumber.
    BignumPtr next(std::size_t length)
    {
        BignumPtr number(BN_lebin2bn(m_cursor, static_cast<int>(length), nullptr));
        m_cursor += length;
        return number;
    }

private:
    const unsigned char* m_cursor;
};

// Returns false for a null number as well as for a failed push, so a failed conversion aborts the
// key just like a builder failure.
bool pushNumber(OSSL_PARAM_BLD* builder, const char* name, const BignumPtr& number)
{
    return number && OSSL_PARAM_BLD_push_BN(builder, name, number.get()) == 1;
}

// Imports the built parameters as a full key pair when isPrivate is set, otherwise as a public key
// only. Any failure gives null. A created key is owned by the returned pointer and freed with
// EVP_PKEY_free.
std::shared_ptr<EVP_PKEY> keyFromParameters(const char* algorithm, OSSL_PARAM_BLD* builder, bool isPrivate)
{
    OsslParamPtr parameters(OSSL_PARAM_BLD_to_param(builder));
    EvpPkeyCtxPtr context(EVP_PKEY_CTX_new_from_name(nullptr, algorithm, nullptr));
    EVP_PKEY* key = nullptr;
    if (!parameters || !context || EVP_PKEY_fromdata_init(context.get()) <= 0
        || EVP_PKEY_fromdata(context.get(), &key, isPrivate ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY,
                             parameters.get())
               <= 0) {
        return nullptr;
    }
    return std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free);
}

// The body order is the 4-byte public exponent, then the modulus. A private body adds five
// half-length numbers (two primes, two CRT exponents, the coefficient), then the private exponent
// at modulus length.
std::shared_ptr<EVP_PKEY> rsaBody(const unsigned char* body, std::size_t modulusLength, std::size_t halfLength,
                                  bool isPrivate)
{
    BodyReader reader(body);
    const BignumPtr exponent = reader.next(4);
    const BignumPtr modulus = reader.next(modulusLength);
    OsslParamBuildPtr builder(OSSL_PARAM_BLD_new());
    if (!builder || !pushNumber(builder.get(), OSSL_PKEY_PARAM_RSA_N, modulus)
        || !pushNumber(builder.get(), OSSL_PKEY_PARAM_RSA_E, exponent)) {
        return nullptr;
    }
    // Numbers pushed by reference must live until the parameters are built.
    BignumPtr factors[5];
    BignumPtr privateExponent;
    if (isPrivate) {
        for (BignumPtr& factor : factors) {
            factor = reader.next(halfLength);
        }
        privateExponent = reader.next(modulusLength);
        if (!pushNumber(builder.get(), OSSL_PKEY_PARAM_RSA_D, privateExponent)
            || !pushNumber(builder.get(), OSSL_PKEY_PARAM_RSA_FACTOR1, factors[0])
            || !pushNumber(builder.get(), OSSL_PKEY_PARAM_RSA_FACTOR2, factors[1])
            || !pushNumber(builder.get(), OSSL_PKEY_PARAM_RSA_EXPONENT1, factors[2])
            || !pushNumber(builder.get(), OSSL_PKEY_PARAM_RSA_EXPONENT2, factors[3])
            || !pushNumber(builder.get(), OSSL_PKEY_PARAM_RSA_COEFFICIENT1, factors[4])) {
            return nullptr;
        }
    }
    return keyFromParameters("RSA", builder.get(), isPrivate);
}

// The body holds p, q and g, then y for a public key or x for a private one. The p, g and y
// lengths come from the header's bit length.
std::shared_ptr<EVP_PKEY> dssBody(const unsigned char* body, std::size_t length, bool isPrivate)
{
    BodyReader reader(body);
    const BignumPtr p = reader.next(length);
    const BignumPtr q = reader.next(DSS_Q_LENGTH);
    const BignumPtr g = reader.next(length);
    BignumPtr y;
    BignumPtr x;
    if (isPrivate) {
        // The private blob carries x only: y = g^x mod p.
        x = reader.next(DSS_X_LENGTH);
        y.reset(BN_new());
        OpenSslPtr<BN_CTX, BN_CTX_free> context(BN_CTX_new());
        // If any number is null or the modular power fails, the whole key is null.
        if (!y || !context || !p || !g || !x || BN_mod_exp(y.get(), g.get(), x.get(), p.get(), context.get()) != 1) {
            return nullptr;
        }
    } else {
        y = reader.next(length);
    }
    OsslParamBuildPtr builder(OSSL_PARAM_BLD_new());
    if (!builder || !pushNumber(builder.get(), OSSL_PKEY_PARAM_FFC_P, p)
        || !pushNumber(builder.get(), OSSL_PKEY_PARAM_FFC_Q, q) || !pushNumber(builder.get(), OSSL_PKEY_PARAM_FFC_G, g)
        || !pushNumber(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, y)
        || (isPrivate && !pushNumber(builder.get(), OSSL_PKEY_PARAM_PRIV_KEY, x))) {
        return nullptr;
    }
    return keyFromParameters("DSA", builder.get(), isPrivate);
}

} // namespace

std::shared_ptr<EVP_PKEY> rsaFromKeyBlob(const Bytes& blob, bool expectPrivate)
{
    if (blob.size() < HEADER_LENGTH) {
        throw std::runtime_error("Invalid length of key");
    }
    const unsigned char type = blob[0];
    if (type != TYPE_PUBLIC && type != TYPE_PRIVATE) {
        throw std::runtime_error("Invalid key type");
    }
    const bool isPrivate = type == TYPE_PRIVATE;
    // Both the type byte and, further down, the magic must match what the caller expects. A blob
    // whose type and magic disagree therefore fails one of the two checks.
    if (isPrivate != expectPrivate) {
        throw std::runtime_error(expectPrivate ? "Expecting private key" : "Expecting public key");
    }
    if (blob[1] != VERSION) {
        throw std::runtime_error("Invalid version");
    }
    // Header bytes 2 to 7 are not examined. Only the type, the version, the magic and the bit
    // length decide.
    const std::uint32_t magic = littleEndian32(&blob[8]);
    const std::uint32_t bits = littleEndian32(&blob[12]);
    bool isDss = false;
    bool magicPrivate = false;
    switch (magic) {
    case MAGIC_RSA_PUBLIC: break;
    case MAGIC_RSA_PRIVATE: magicPrivate = true; break;
    case MAGIC_DSS_PUBLIC: isDss = true; break;
    case MAGIC_DSS_PRIVATE: isDss = magicPrivate = true; break;
    default: throw std::runtime_error("Invalid magic number");
    }
    if (magicPrivate != expectPrivate) {
        throw std::runtime_error(expectPrivate ? "Expecting private key" : "Expecting public key");
    }

    // Both lengths round up. For 2048 bits the modulus takes 256 bytes and each half takes 128.
    // For 1023 bits they are 128 and 64.
    const std::size_t modulusLength = (static_cast<std::size_t>(bits) + 7) / 8;
    const std::size_t halfLength = (static_cast<std::size_t>(bits) + 15) / 16;
    std::size_t needed = 0;
    // For 2048 bits a private RSA body needs 4 + 512 + 640 = 1156 bytes and a public one needs
    // 260. Each DSS count is 24 bytes more than dssBody reads, so those bytes must be present but
    // are skipped.
    if (isDss) {
        needed = isPrivate ? 64 + 2 * modulusLength : 44 + 3 * modulusLength;
    } else {
        needed = isPrivate ? 4 + 2 * modulusLength + 5 * halfLength : 4 + modulusLength;
    }
    // The subtraction cannot wrap because the header length was checked first. A short body is
    // reported through OpenSSL's error queue and a null return, not an exception.
    if (blob.size() - HEADER_LENGTH < needed) {
        ERR_raise(ERR_LIB_PEM, PEM_R_KEYBLOB_TOO_SHORT);
        return nullptr;
    }
    const unsigned char* body = blob.data() + HEADER_LENGTH;
    // Either family is accepted here: a DSS magic gives a DSA key and an RSA magic gives an RSA
    // key.
    return isDss ? dssBody(body, modulusLength, isPrivate) : rsaBody(body, modulusLength, halfLength, isPrivate);
}

} // namespace quolen::sign
