// The token repository against real SoftHSM2 tokens, one token store per test.
#include "sign/CertificateRequest.hpp"
#include "sign/PKCS11Repository.hpp"
#include "sign/RepositoryFactory.hpp"
#include "sign/SignExceptions.hpp"
#include "support/SoftHsmToken.hpp"
#include "support/TestHelpers.hpp"
#include "support/TestPki.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace quolen::sign;
using QuolenTest::SoftHsmToken;
using QuolenTest::TestCertificate;
using QuolenTest::messageOf;
using QuolenTest::TestPki;

namespace {

std::unique_ptr<PKCS11Repository> openToken()
{
    return std::make_unique<PKCS11Repository>(SoftHsmToken::modulePathWide().c_str());
}

TestCertificate issueFor(const RsaPublicKey& publicKey, const std::string& commonName)
{
    return QuolenTest::issueCertificate(&TestPki::shared().issuing(), TestPki::endEntityOptions(commonName),
                                        QuolenTest::publicKeyOf(publicKey));
}

std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

/// Stock OpenSSL's PKCS#1 v1.5 check of a signature over data.
bool opensslVerifies(X509* certificate, const char* hashName, const Bytes& data, const Bytes& signature)
{
    EVP_PKEY* key = X509_get0_pubkey(certificate);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    const bool verified = EVP_DigestVerifyInit(context, nullptr, EVP_get_digestbyname(hashName), nullptr, key) == 1
        && EVP_DigestVerify(context, signature.data(), signature.size(), data.data(), data.size()) == 1;
    EVP_MD_CTX_free(context);
    return verified;
}

Bytes digestOf(const char* hashName, const Bytes& data)
{
    Bytes digest(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_get_digestbyname(hashName), nullptr);
    digest.resize(length);
    return digest;
}

/// A logged-in repository holding a key pair made through it and the certificate issued for it.
class SoftHsmKey : public ::testing::Test {
protected:
    SoftHsmKey()
        : repository(openToken())
    {
        repository->login(L"1234");
        keyPair = repository->makeKeyPair(L"Chave de teste", 1024);
        issued = std::make_unique<TestCertificate>(issueFor(keyPair.publicKey, "Token Holder"));
        certificate = std::make_unique<DigitalCertificate>(issued->x509());
        EXPECT_TRUE(repository->addCertificate(*certificate));
    }

    SoftHsmToken token;
    std::unique_ptr<PKCS11Repository> repository;
    KeyPair keyPair;
    std::unique_ptr<TestCertificate> issued;
    std::unique_ptr<DigitalCertificate> certificate;
    const Bytes data = Bytes{'d', 'o', 'c', 'u', 'm', 'e', 'n', 't', 'o'};
};

} // namespace

TEST(SoftHsmRepository, opensTheLastInitialisedTokenNotTheBlankSlotAfterIt)
{
    SoftHsmToken token("Primeiro");
    token.addToken("Segundo");
    // A certificate of its own on each token, to tell which one was opened.
    for (const std::string label : {"Primeiro", "Segundo"}) {
        const Bytes der = issueFor(RsaPublicKey(QuolenTest::newRsaKey().get()), label).der();
        QuolenTest::writeFile(token.folder() / (label + ".der"), std::string(der.begin(), der.end()));
        token.run({"pkcs11-tool", "--module", SoftHsmToken::modulePath, "--token-label", label, "--login", "--pin",
                   SoftHsmToken::userPin, "--write-object", (token.folder() / (label + ".der")).string(), "--type",
                   "cert", "--label", label});
    }
    // SoftHSM orders its slots by its own ids: the last listed label is the expected token.
    std::istringstream listing(token.run({"pkcs11-tool", "--module", SoftHsmToken::modulePath, "--list-slots"}));
    std::string line;
    std::string lastLabel;
    while (std::getline(listing, line)) {
        if (line.find("token label") != std::string::npos) {
            lastLabel = line.substr(line.find(':') + 2);
        }
    }
    ASSERT_FALSE(lastLabel.empty());

    auto repository = openToken();
    std::vector<std::string> names;
    repository->forEachCertificate(FILTER_ALL, [&](const DigitalCertificate& c) { names.push_back(c.getCommonName()); });
    EXPECT_EQ(names, std::vector<std::string>{lastLabel});
}

TEST(SoftHsmRepository, loginRefusesAWrongPinOnceThenAcceptsTheRightOneTwice)
{
    SoftHsmToken token;
    auto repository = openToken();
    // One wrong try only: the token must never come near its lock-out.
    EXPECT_EQ(messageOf<RepositoryLoginException>([&] { repository->login(L"9999"); }),
              "Error - Login repository - CKR_PIN_INCORRECT");
    EXPECT_NO_THROW(repository->login(L"1234"));
    EXPECT_NO_THROW(repository->login(L"1234")) << "already logged in counts as success";
    EXPECT_FALSE(repository->getTokenInfo());
    EXPECT_EQ(repository->getMechanismInfo(), 2);
}

TEST(SoftHsmRepository, factoryMakesATokenRepository)
{
    SoftHsmToken token;
    std::unique_ptr<RootRepository> repository(createRepository("PKCS11", SoftHsmToken::modulePath, false));
    EXPECT_NE(dynamic_cast<PKCS11Repository*>(repository.get()), nullptr);
}

TEST(SoftHsmRepository, requestSignedOnTheTokenVerifiesUnderStockOpenSsl)
{
    SoftHsmToken token;
    auto repository = openToken();
    repository->login(L"1234");
    const CertificateRequest request =
        repository->createCsrFromFields(L"Chave A3", L"BR", L"", L"", L"", L"", L"Titular do Token", 1024);
    EXPECT_EQ(X509_REQ_verify(request.request(), X509_REQ_get0_pubkey(request.request())), 1);
}

TEST_F(SoftHsmKey, keyPairsGetRandomIdsAndTheCertificateIsTiedToItsKeys)
{
    EXPECT_EQ(keyPair.publicKey.modulus.size(), 128u);
    EXPECT_EQ(keyPair.publicKey.exponent, (Bytes{0x01, 0x00, 0x01}));
    ASSERT_EQ(keyPair.publicKey.keyId.size(), 8u);
    // Made within the same second: the ids must still differ.
    const KeyPair second = repository->makeKeyPair(L"Outra chave", 1024);
    EXPECT_NE(second.publicKey.keyId, keyPair.publicKey.keyId);

    // Public key, private key and certificate share the id and the certificate's label.
    const std::string objects = token.runPkcs11Tool({"--list-objects"});
    EXPECT_EQ(occurrences(objects, QuolenTest::hexOf(keyPair.publicKey.keyId)), 3u) << objects;
    EXPECT_EQ(occurrences(objects, validityLabel(*certificate)), 3u) << objects;
    EXPECT_EQ(occurrences(objects, "Outra chave"), 2u) << objects;

    EXPECT_FALSE(repository->addCertificate(*certificate)) << "already on the token";
    EXPECT_EQ(occurrences(token.runPkcs11Tool({"--list-objects", "--type", "cert"}), "Certificate Object"), 1u);
}

TEST_F(SoftHsmKey, signaturesVerifyUnderStockOpenSslForEveryDigest)
{
    for (const char* hashName : {"SHA1", "SHA256", "SHA384", "SHA512"}) {
        EXPECT_TRUE(opensslVerifies(issued->x509(), hashName, data, repository->sign(data, *certificate, hashName)))
            << hashName;
        const Bytes digest = digestOf(hashName, data);
        const Bytes plain = repository->signHash(digest, *certificate, hashName);
        EXPECT_TRUE(opensslVerifies(issued->x509(), hashName, data, plain)) << hashName;
        // The token pads: asking for padding must not pad a second time.
        EXPECT_EQ(repository->signWithMechanismFor(digest, *certificate, hashName, true), plain) << hashName;
        EXPECT_EQ(repository->signWithMechanismFor(digest, *certificate, hashName, false), plain) << hashName;
    }
}

TEST_F(SoftHsmKey, rawSigningDecryptionAndRefusals)
{
    // Empty hash name: the bytes are signed as they are.
    const Bytes raw = {1, 2, 3, 4, 5};
    EXPECT_TRUE(keyPair.publicKey.verify(repository->signDigest("", raw, keyPair.privateKey), "", raw));

    // Decryption of what OpenSSL encrypted for the certificate's key.
    const Bytes secret = {'s', 'e', 'g', 'r', 'e', 'd', 'o'};
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(X509_get0_pubkey(issued->x509()), nullptr);
    std::size_t length = 0;
    ASSERT_EQ(EVP_PKEY_encrypt_init(context), 1);
    ASSERT_EQ(EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING), 1);
    ASSERT_EQ(EVP_PKEY_encrypt(context, nullptr, &length, secret.data(), secret.size()), 1);
    Bytes cipher(length);
    ASSERT_EQ(EVP_PKEY_encrypt(context, cipher.data(), &length, secret.data(), secret.size()), 1);
    EVP_PKEY_CTX_free(context);
    cipher.resize(length);
    EXPECT_EQ(repository->decrypt(cipher, *certificate), secret);

    EXPECT_EQ(messageOf<SignException>([&] { repository->signHash(Bytes(32, 7), *certificate, "NOPE"); }),
              "Error - Signing - Hash algorithm not found");
    EXPECT_EQ(messageOf<SignException>([&] { repository->signHash(Bytes(20, 7), *certificate, "SHA256"); }),
              "Error - Signing - Digest length does not match the hash algorithm");
    const DigitalCertificate stranger(TestPki::shared().person().x509());
    EXPECT_EQ(messageOf<SignException>([&] { repository->sign(data, stranger, "SHA256"); }),
              "Error - Signing - DigitalCertificate not found in this hardware");
    EXPECT_EQ(messageOf<SignException>([&] { repository->signUnchecked(data, stranger, "SHA256"); }),
              "Error - Signing - No Private Key found for this certificate");
}

TEST_F(SoftHsmKey, secondRepositoryAndLogoutLeaveNothingCallingIntoTheModule)
{
    // A second repository of the same module while the first lives.
    auto second = openToken();
    std::unique_ptr<RootRepository> clone(repository->clone());
    repository.reset();
    EXPECT_TRUE(opensslVerifies(issued->x509(), "SHA256", data, clone->sign(data, *certificate, "SHA256")))
        << "the clone keeps the first session and its login";

    // Logging out of every repository unloads the module; destroying them
    // afterwards and opening a new one must not call into the unloaded code.
    clone->logout();
    second->logout();
    EXPECT_THROW(clone->sign(data, *certificate, "SHA256"), SignException);
    clone.reset();
    second.reset();

    auto later = openToken();
    later->login(L"1234");
    EXPECT_TRUE(opensslVerifies(issued->x509(), "SHA256", data, later->sign(data, *certificate, "SHA256")));
}

TEST_F(SoftHsmKey, repositoriesOnManyThreadsSignWithOneTokenAtOnce)
{
    // The service opens a repository per request on its connection threads, all
    // on the one token: every signature must come out whole and verify.
    constexpr int threadCount = 8;
    constexpr int signaturesPerThread = 25;
    std::atomic<int> verified{0};
    std::vector<std::string> failures(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            try {
                auto own = openToken();
                own->login(L"1234");
                for (int i = 0; i < signaturesPerThread; ++i) {
                    Bytes message = data;
                    message.push_back(static_cast<unsigned char>(t));
                    message.push_back(static_cast<unsigned char>(i));
                    if (opensslVerifies(issued->x509(), "SHA256", message, own->sign(message, *certificate, "SHA256"))) {
                        ++verified;
                    }
                }
            } catch (const std::exception& e) {
                failures[t] = e.what();
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures, std::vector<std::string>(threadCount));
    EXPECT_EQ(verified.load(), threadCount * signaturesPerThread);
}

TEST_F(SoftHsmKey, wrongPinIsRefusedWhileAnotherRepositoryOfTheTokenIsLoggedIn)
{
    // The token keeps one login for the whole process; the first repository holds it.
    // The right PIN beside it works and does not disturb it: its key handle still signs.
    auto second = openToken();
    EXPECT_NO_THROW(second->login(L"1234"));
    const Bytes raw = {1, 2, 3};
    EXPECT_TRUE(keyPair.publicKey.verify(repository->signDigest("", raw, keyPair.privateKey), "", raw));

    // One wrong try only: the token must never come near its lock-out.
    auto third = openToken();
    EXPECT_EQ(messageOf<RepositoryLoginException>([&] { third->login(L"9999"); }),
              "Error - Login repository - CKR_PIN_INCORRECT");
    EXPECT_THROW(third->sign(data, *certificate, "SHA256"), SignException);
    EXPECT_THROW(third->makeKeyPair(L"Intrusa", 1024), KeyGenerationException);
    EXPECT_EQ(occurrences(token.runPkcs11Tool({"--list-objects"}), "Intrusa"), 0u);

    // The right PIN afterwards logs the token in again, for every repository.
    third->login(L"1234");
    EXPECT_TRUE(opensslVerifies(issued->x509(), "SHA256", data, third->sign(data, *certificate, "SHA256")));
    EXPECT_TRUE(opensslVerifies(issued->x509(), "SHA256", data, repository->sign(data, *certificate, "SHA256")));
}

TEST_F(SoftHsmKey, keyOperationsAfterAnotherRepositorysWrongPinSayTheTokenWasLoggedOut)
{
    // arrange: the first repository is logged in and holds its key
    const Bytes digest = digestOf("SHA256", data);
    ASSERT_TRUE(opensslVerifies(issued->x509(), "SHA256", data,
                                repository->signDigest("SHA256", digest, keyPair.privateKey)));

    // act: one wrong try only (the token must never come near its lock-out) logs the token out
    auto other = openToken();
    EXPECT_EQ(messageOf<RepositoryLoginException>([&] { other->login(L"9999"); }),
              "Error - Login repository - CKR_PIN_INCORRECT");

    // assert: every key operation says what happened, not that the key is gone
    const std::string loggedOut = "The token was logged out by a refused PIN; log in again";
    EXPECT_EQ(messageOf<SignException>([&] { repository->signDigest("SHA256", digest, keyPair.privateKey); }),
              "Error - Signing - " + loggedOut + " (signInit)");
    EXPECT_EQ(messageOf<DecryptException>([&] { repository->decryptData(Bytes(128, 7), keyPair.privateKey); }),
              "Error - Decrypt - " + loggedOut + " (decryptInit)");
    EXPECT_EQ(messageOf<SignException>([&] { repository->sign(data, *certificate, "SHA256"); }),
              "Error - Signing - " + loggedOut);

    // after a right login the repository signs again, and a key that is not there is called so
    repository->login(L"1234");
    EXPECT_TRUE(opensslVerifies(issued->x509(), "SHA256", data, repository->sign(data, *certificate, "SHA256")));
    const DigitalCertificate stranger(TestPki::shared().person().x509());
    EXPECT_EQ(messageOf<SignException>([&] { repository->signUnchecked(data, stranger, "SHA256"); }),
              "Error - Signing - No Private Key found for this certificate");
}
