// Keys of the store: signatures and decryption checked with openssl, single-use key
// references, and key pairs made for a request.
#include "StoreFixture.hpp"

#include "support/TestHelpers.hpp"

#include "sign/Digest.hpp"
#include "sign/FileRepository.hpp"
#include "sign/OpenSslTypes.hpp"
#include "sign/SignExceptions.hpp"

#include <openssl/pem.h>

using namespace quolen::sign;
using namespace QuolenTest;

namespace {

// Puts person with its key and company without one into the user database, and extracts person's
// public key for the openssl checks.
class KeysTest : public StoreFixture {
protected:
    KeysTest()
    {
        m_user.importWithKey(m_pki.person(), {}, "person");
        m_user.addCertificate(m_pki.company(), "company", ",,");
        writeFile(m_dir / "person.pem", m_pki.person().pem());
        // With -pubkey and -noout, openssl writes only the certificate's public key, as PEM, to
        // person.pub.
        opensslOutput("x509 -in " + (m_dir / "person.pem").string() + " -pubkey -noout -out "
                      + (m_dir / "person.pub").string());
    }

    // Full paths inside the test folder, so openssl finds the files whatever its working
    // directory.
    std::string path(const std::string& name) const { return (m_dir / name).string(); }

    void write(const std::string& name, const Bytes& bytes) const
    {
        writeFile(m_dir / name, std::string(bytes.begin(), bytes.end()));
    }

    // "Verified OK" when openssl accepts signature over data.txt with the digest and key.
    std::string opensslVerify(const std::string& digest, const Bytes& signature, const std::string& publicKey)
    {
        write("signature.bin", signature);
        return opensslOutput("dgst -" + digest + " -verify " + path(publicKey) + " -signature "
                             + path("signature.bin") + " " + path("data.txt"));
    }

    // Seven bytes signed and encrypted by every test; tests that verify write them to data.txt
    // first.
    const Bytes data = {'s', 'i', 'g', 'n', ' ', 'm', 'e'};
    OSRepository m_repository{false};
};

TEST_F(KeysTest, signaturesOfEveryKindVerifyWithOpenssl)
{
    write("data.txt", data);
    const DigitalCertificate person = certificateOf(m_pki.person());

    // sign hashes the data with SHA256 itself, while signHash takes an SHA1 digest computed here;
    // openssl's dgst check over data.txt must accept both.
    EXPECT_NE(opensslVerify("sha256", m_repository.sign(data, person, "SHA256"), "person.pub").find("Verified OK"),
              std::string::npos);
    const Bytes digest = evpDigest(data.data(), data.size(), "SHA1");
    EXPECT_NE(opensslVerify("sha1", m_repository.signHash(digest, person, "SHA1"), "person.pub").find("Verified OK"),
              std::string::npos);

    // Without a hash name the bytes are signed as they are: openssl recovers them unchanged.
    write("raw.bin", m_repository.sign(data, person, ""));
    // pkeyutl -verifyrecover returns the bytes inside the padding, and equality with data shows no
    // digest structure was wrapped around them.
    const std::string recovered = opensslOutput("pkeyutl -verifyrecover -pubin -inkey " + path("person.pub")
                                                + " -in " + path("raw.bin"));
    EXPECT_EQ(recovered, std::string(data.begin(), data.end()));
}

TEST_F(KeysTest, decryptsWhatOpensslEncryptedForTheCertificate)
{
    write("plain.bin", data);
    // pkeyutl encrypts with RSA PKCS#1 v1.5 padding unless told otherwise; decrypt must give back
    // the seven original bytes.
    opensslOutput("pkeyutl -encrypt -pubin -inkey " + path("person.pub") + " -in " + path("plain.bin") + " -out "
                  + path("cipher.bin"));
    const std::string cipher = readFile(m_dir / "cipher.bin");
    ASSERT_FALSE(cipher.empty());
    EXPECT_EQ(m_repository.decrypt(Bytes(cipher.begin(), cipher.end()), certificateOf(m_pki.person())), data);
}

TEST_F(KeysTest, aKeyReferenceServesOneOperation)
{
    const DigitalCertificate person = certificateOf(m_pki.person());
    const PrivateKeyRef key = m_repository.getPrivateKey(person);
    const Bytes digest = evpDigest(data.data(), data.size(), "SHA256");
    // A 128-byte signature means a 1024-bit key.
    EXPECT_EQ(m_repository.signDigest("SHA256", digest, key).size(), 128u);
    // A second use of the same reference is refused; a new one from getPrivateKey signs again.
    EXPECT_EQ(messageOf<SignException>([&] { m_repository.signDigest("SHA256", digest, key); }),
              "Error - Signing - The key handle is invalid (NCryptSignHash)");
    EXPECT_EQ(m_repository.signDigest("SHA256", digest, m_repository.getPrivateKey(person)).size(), 128u);
}

TEST_F(KeysTest, certificateWithoutKeyInTheStoreCannotSign)
{
    // company has no key in the store: the message starts with the signing prefix and names the
    // call that failed.
    const std::string message = messageOf<SignException>(
        [&] { m_repository.sign(data, certificateOf(m_pki.company()), "SHA256"); });
    EXPECT_EQ(message.rfind("Error - Signing - ", 0), 0u) << message;
    EXPECT_NE(message.find("(CryptAcquireCertificatePrivateKey)"), std::string::npos) << message;
}

TEST_F(KeysTest, keyPairIsAlways2048BitsAndSignsOnceWithExactHashNames)
{
    // Asked for 1024 bits, the pair still has a 256-byte modulus, 2048 bits.
    const KeyPair pair = m_repository.makeKeyPair(L"request", 1024);
    EXPECT_EQ(pair.publicKey.modulus.size(), 256u);

    const EvpKey publicKey = publicKeyOf(pair.publicKey);
    BioPtr out(BIO_new_file(path("pair.pub").c_str(), "w"));
    ASSERT_EQ(PEM_write_bio_PUBKEY(out.get(), publicKey.get()), 1);
    // reset closes the BIO so the PEM is in the file before openssl reads it.
    out.reset();
    write("data.txt", data);
    EXPECT_NE(opensslVerify("sha256", m_repository.signData(data, pair.privateKey, "SHA256"), "pair.pub")
                  .find("Verified OK"),
              std::string::npos);
    // Hash and sign in one step: used once, and only with the exact hash names.
    EXPECT_EQ(messageOf<CapiException>([&] { m_repository.signData(data, pair.privateKey, "SHA256"); }),
              "The key handle is invalid (CryptCreateHash)");
    const KeyPair second = m_repository.makeKeyPair(L"request", 2048);
    // A fresh pair with lowercase "sha256" fails too, so this refusal comes from the name and not
    // from a reused key.
    EXPECT_EQ(messageOf<CapiException>([&] { m_repository.signData(data, second.privateKey, "sha256"); }),
              "Invalid algorithm specified (CryptCreateHash)");
}

} // namespace
