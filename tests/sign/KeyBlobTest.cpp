// Key blobs read against OpenSSL's own writer of that layout, and every refusal of the reader.
#include "support/TestHelpers.hpp"
#include "support/TestPki.hpp"

#include "sign/KeyBlob.hpp"
#include "sign/OpenSslTypes.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pemerr.h>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using namespace quolen::sign;
using QuolenTest::messageOf;

namespace {

// A blob as OpenSSL writes it (its PUBLICKEYBLOB/PRIVATEKEYBLOB writer).
Bytes opensslBlob(EVP_PKEY* key, bool privatePart)
{
    BioPtr memory(BIO_new(BIO_s_mem()));
    const int written = privatePart ? i2b_PrivateKey_bio(memory.get(), key) : i2b_PublicKey_bio(memory.get(), key);
    EXPECT_GT(written, 0);
    char* data = nullptr;
    const long length = BIO_get_mem_data(memory.get(), &data);
    return Bytes(data, data + length);
}

std::shared_ptr<EVP_PKEY> dsaKey()
{
    EvpPkeyCtxPtr parameterContext(EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr));
    EVP_PKEY* parameters = nullptr;
    EXPECT_EQ(EVP_PKEY_paramgen_init(parameterContext.get()), 1);
    EXPECT_EQ(EVP_PKEY_CTX_set_dsa_paramgen_bits(parameterContext.get(), 1024), 1);
    EXPECT_EQ(EVP_PKEY_CTX_set_dsa_paramgen_q_bits(parameterContext.get(), 160), 1);
    EXPECT_EQ(EVP_PKEY_paramgen(parameterContext.get(), &parameters), 1);
    EvpPkeyPtr parameterOwner(parameters);
    EvpPkeyCtxPtr keyContext(EVP_PKEY_CTX_new(parameters, nullptr));
    EVP_PKEY* key = nullptr;
    EXPECT_EQ(EVP_PKEY_keygen_init(keyContext.get()), 1);
    EXPECT_EQ(EVP_PKEY_keygen(keyContext.get(), &key), 1);
    return std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free);
}

// True when a signature by signer verifies with verifier: both hold the same key.
bool sameKey(EVP_PKEY* signer, EVP_PKEY* verifier)
{
    const unsigned char data[] = "blob";
    EvpMdCtxPtr signing(EVP_MD_CTX_new());
    size_t length = 0;
    if (EVP_DigestSignInit(signing.get(), nullptr, EVP_sha256(), nullptr, signer) != 1
        || EVP_DigestSign(signing.get(), nullptr, &length, data, sizeof data) != 1) {
        return false;
    }
    Bytes signature(length);
    EVP_DigestSign(signing.get(), signature.data(), &length, data, sizeof data);
    EvpMdCtxPtr verifying(EVP_MD_CTX_new());
    return EVP_DigestVerifyInit(verifying.get(), nullptr, EVP_sha256(), nullptr, verifier) == 1
           && EVP_DigestVerify(verifying.get(), signature.data(), length, data, sizeof data) == 1;
}

TEST(KeyBlob, readsWhatOpensslWritesForRsaAndDss)
{
    const QuolenTest::EvpKey rsa = QuolenTest::newRsaKey(1024);
    const std::shared_ptr<EVP_PKEY> dsa = dsaKey();
    for (EVP_PKEY* original : {rsa.get(), dsa.get()}) {
        const std::shared_ptr<EVP_PKEY> privateKey = rsaFromKeyBlob(opensslBlob(original, true), true);
        ASSERT_NE(privateKey, nullptr);
        EXPECT_EQ(EVP_PKEY_get_base_id(privateKey.get()), EVP_PKEY_get_base_id(original));
        EXPECT_TRUE(sameKey(privateKey.get(), original));

        const std::shared_ptr<EVP_PKEY> publicKey = rsaFromKeyBlob(opensslBlob(original, false), false);
        ASSERT_NE(publicKey, nullptr);
        EXPECT_EQ(EVP_PKEY_eq(publicKey.get(), original), 1);
    }
}

TEST(KeyBlob, refusesBlobsThatAreNotTheKeyAsked)
{
    const QuolenTest::EvpKey rsa = QuolenTest::newRsaKey(1024);
    const Bytes privateBlob = opensslBlob(rsa.get(), true);
    const Bytes publicBlob = opensslBlob(rsa.get(), false);
    const auto changed = [](Bytes blob, std::size_t at, std::initializer_list<unsigned char> bytes) {
        std::copy(bytes.begin(), bytes.end(), blob.begin() + static_cast<long>(at));
        return blob;
    };
    struct Case {
        Bytes blob;
        bool expectPrivate;
        const char* message;
    };
    const Case cases[] = {
        {Bytes(privateBlob.begin(), privateBlob.begin() + 15), true, "Invalid length of key"},
        {changed(privateBlob, 0, {5}), true, "Invalid key type"},
        {publicBlob, true, "Expecting private key"},
        {privateBlob, false, "Expecting public key"},
        {changed(privateBlob, 1, {3}), true, "Invalid version"},
        {changed(privateBlob, 8, {'X', 'Y', 'Z', 'W'}), true, "Invalid magic number"},
        {changed(privateBlob, 8, {'R', 'S', 'A', '1'}), true, "Expecting private key"},
        {changed(publicBlob, 8, {'D', 'S', 'S', '2'}), false, "Expecting public key"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(messageOf<std::runtime_error>([&] { rsaFromKeyBlob(c.blob, c.expectPrivate); }), c.message);
    }
}

TEST(KeyBlob, shortBodyGivesNoKeyAndOpensslsError)
{
    const QuolenTest::EvpKey rsa = QuolenTest::newRsaKey(1024);
    Bytes blob = opensslBlob(rsa.get(), true);
    blob.pop_back();
    ERR_clear_error();
    EXPECT_EQ(rsaFromKeyBlob(blob, true), nullptr);
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), PEM_R_KEYBLOB_TOO_SHORT);
    ERR_clear_error();
}

} // namespace
