// RSA public keys: equality, rebuilding and PKCS#1 v1.5 verification.
#include "sign/OpenSslTypes.hpp"
#include "sign/RsaPublicKey.hpp"
#include "sign/SignExceptions.hpp"
#include "support/TestPki.hpp"

#include <gtest/gtest.h>

#include <openssl/ec.h>
#include <openssl/rsa.h>

using namespace quolen::sign;

namespace {

const QuolenTest::EvpKey& key()
{
    static const QuolenTest::EvpKey shared = QuolenTest::newRsaKey();
    return shared;
}

// Raw PKCS#1 type 1 signature of block with the private key.
Bytes signBlock(const Bytes& block)
{
    EvpPkeyCtxPtr context(EVP_PKEY_CTX_new(key().get(), nullptr));
    EXPECT_EQ(EVP_PKEY_sign_init(context.get()), 1);
    EXPECT_EQ(EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING), 1);
    std::size_t length = 0;
    EXPECT_EQ(EVP_PKEY_sign(context.get(), nullptr, &length, block.data(), block.size()), 1);
    Bytes signature(length);
    EXPECT_EQ(EVP_PKEY_sign(context.get(), signature.data(), &length, block.data(), block.size()), 1);
    signature.resize(length);
    return signature;
}

Bytes sha256Of(const std::string& text)
{
    Bytes digest(32);
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr);
    return digest;
}

// DigestInfo of SHA-256: the algorithm with the NULL parameter, or without any.
Bytes digestInfo(const Bytes& digest, bool withNull)
{
    Bytes info = withNull ? Bytes{0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02,
                                  0x01, 0x05, 0x00, 0x04, 0x20}
                          : Bytes{0x30, 0x2f, 0x30, 0x0b, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                  0x65, 0x03, 0x04, 0x02, 0x01, 0x04, 0x20};
    info.insert(info.end(), digest.begin(), digest.end());
    return info;
}

} // namespace

TEST(RsaPublicKey, exponentsCompareAsNumbersAndModuliAsBytes)
{
    const RsaPublicKey a({0xC0, 0x01}, {0x01, 0x00, 0x01});
    EXPECT_EQ(a, RsaPublicKey({0xC0, 0x01}, {0x00, 0x01, 0x00, 0x01}, {0x09}));
    EXPECT_NE(a, RsaPublicKey({0xC0, 0x01}, {0x01, 0x01, 0x00, 0x01}));
    EXPECT_NE(a, RsaPublicKey({0x00, 0xC0, 0x01}, {0x01, 0x00, 0x01}));
    EXPECT_NE(a, RsaPublicKey({0xC0, 0x01}, {0x03}));
}

TEST(RsaPublicKey, roundTripsThroughAnOpenSslKey)
{
    const RsaPublicKey extracted(key().get());
    EXPECT_EQ(extracted.exponent, Bytes({0x01, 0x00, 0x01}));
    EXPECT_EQ(extracted.modulus.size(), 128u);
    EXPECT_NE(extracted.modulus[0], 0);
    EvpPkeyPtr rebuilt(extracted.toEvpKey());
    EXPECT_EQ(EVP_PKEY_eq(rebuilt.get(), key().get()), 1);

    EvpPkeyPtr ec(EVP_EC_gen("P-256"));
    ASSERT_TRUE(ec);
    try {
        RsaPublicKey notRsa(ec.get());
        FAIL() << "accepted";
    } catch (const SignBaseException& e) {
        EXPECT_STREQ(e.what(), "Cannot get RSA key from private key");
    }
}

TEST(RsaPublicKey, verifyAcceptsDigestInfoWithOrWithoutNullAndRejectsOtherDigests)
{
    const RsaPublicKey publicKey(key().get());
    const Bytes digest = sha256Of("data");
    const Bytes other = sha256Of("other");
    for (bool withNull : {true, false}) {
        const Bytes signature = signBlock(digestInfo(digest, withNull));
        EXPECT_TRUE(publicKey.verify(signature, "SHA256", digest)) << withNull;
        EXPECT_TRUE(publicKey.verify(signature, "sha256", digest)) << withNull;
        EXPECT_FALSE(publicKey.verify(signature, "SHA256", other)) << withNull;
        EXPECT_FALSE(publicKey.verify(signature, "SHA1", digest)) << withNull;
    }
    // Without a digest name the block is compared as it is.
    const Bytes raw = {1, 2, 3, 4, 5};
    EXPECT_TRUE(publicKey.verify(signBlock(raw), "", raw));
    EXPECT_FALSE(publicKey.verify(signBlock(raw), "", Bytes({1, 2, 3, 4})));
    // Garbage, a short signature and a trailing byte after the DigestInfo fail quietly.
    Bytes trailing = digestInfo(digest, true);
    trailing.push_back(0);
    EXPECT_FALSE(publicKey.verify(signBlock(trailing), "SHA256", digest));
    EXPECT_FALSE(publicKey.verify(Bytes(128, 0x55), "SHA256", digest));
    EXPECT_FALSE(publicKey.verify(Bytes(3, 0x55), "SHA256", digest));
    EXPECT_FALSE(publicKey.verify(Bytes(), "", raw));
    try {
        publicKey.verify(signBlock(raw), "NOT-A-HASH", raw);
        FAIL() << "accepted";
    } catch (const SignException& e) {
        EXPECT_STREQ(e.what(), "Error - Signing - Algoritmo de hash n\xC3\xA3o identificado");
    }
}
