// Software keys without certificates: generation bounds, signing, decryption, key files.
#include "support/TestHelpers.hpp"
#include "support/TempDir.hpp"
#include "support/TestPki.hpp"

#include "sign/FileRepository.hpp"
#include "sign/SoftwareKeyFiles.hpp"
#include "sign/PemBlockReader.hpp"
#include "sign/SignExceptions.hpp"
#include "sign/WideConverter.hpp"

#include <gtest/gtest.h>

#include <openssl/ec.h>
#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

using namespace quolen::sign;
using QuolenTest::messageOf;
using QuolenTest::readFile;
using QuolenTest::opensslOutput;
using QuolenTest::writeFile;

namespace {

std::string asText(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

Bytes digestOf(const std::string& data, const char* name)
{
    Bytes digest(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    EXPECT_EQ(EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_get_digestbyname(name), nullptr), 1);
    digest.resize(length);
    return digest;
}

class FileRepositoryKeyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pair = m_repository.makeKeyPair(L"key label", 1024);
        std::ostringstream saved;
        m_repository.saveKeyPair(L"unused", saved);
        std::istringstream in(saved.str());
        writeFile(m_dir / "public.pem", readPemBlock(in));
    }

    // Runs openssl pkeyutl against the repository's public key.
    std::string pkeyutl(const std::string& arguments)
    {
        return opensslOutput("pkeyutl -pubin -inkey " + (m_dir / "public.pem").string() + " " + arguments);
    }

    std::string path(const char* name) const { return (m_dir / name).string(); }

    QuolenTest::TempDir m_dir;
    FileRepository m_repository{L"/unused/path"};
    KeyPair m_pair;
};

} // namespace

TEST_F(FileRepositoryKeyTest, makeKeyPair_givesStateThreeAndTheKeyOfTheRecord)
{
    EXPECT_EQ(m_repository.getState(), FileRepository::STATE_KEY_PAIR);
    EXPECT_EQ(m_repository.getLabel(), L"key label");
    EXPECT_EQ(m_pair.publicKey, m_repository.getPublicKey());
    EXPECT_EQ(m_pair.publicKey.modulus.size(), 128u);
    EXPECT_EQ(m_pair.publicKey.exponent, (Bytes{0x01, 0x00, 0x01}));
    EXPECT_TRUE(m_pair.publicKey.keyId.empty());

    std::unique_ptr<RootRepository> copy(m_repository.clone());
    const KeyPair second = copy->makeKeyPair(L"second", 1024);
    EXPECT_EQ(m_repository.getPublicKey(), second.publicKey) << "clones share one record";
    EXPECT_EQ(m_repository.getLabel(), L"second");
}

TEST_F(FileRepositoryKeyTest, keyPairConstructor_holdsTheGivenKeyInStateThree)
{
    const auto key = std::static_pointer_cast<EVP_PKEY>(m_pair.privateKey);
    const FileRepository carrier(key, L"container", L"/some/path");
    EXPECT_EQ(carrier.getState(), FileRepository::STATE_KEY_PAIR);
    EXPECT_EQ(carrier.getLabel(), L"container");
    EXPECT_EQ(carrier.getPath(), L"/some/path");
    EXPECT_EQ(carrier.getPublicKey(), m_pair.publicKey);
    EXPECT_THROW(FileRepository(std::shared_ptr<EVP_PKEY>(), L"", L""), SignBaseException);
}

TEST_F(FileRepositoryKeyTest, makeKeyPair_lengthOutOfRangeIsRefusedBeforeTouchingTheKey)
{
    for (int bits : {-2048, 0, 512, 1023, 16385, 1 << 30}) {
        const std::string message = messageOf<KeyGenerationException>([&] { m_repository.makeKeyPair(L"x", bits); });
        EXPECT_EQ(message, "Error - Generation key fail - Invalid key length: " + std::to_string(bits)
                               + " bits (allowed 1024 to 16384)");
        EXPECT_EQ(m_repository.getState(), FileRepository::STATE_KEY_PAIR);
        EXPECT_EQ(m_repository.getPublicKey(), m_pair.publicKey);
        EXPECT_EQ(m_repository.getLabel(), L"key label");
    }
}

TEST_F(FileRepositoryKeyTest, signDigest_verifiesWithOpensslForEachHashName)
{
    struct Case {
        std::string hashName;
        const char* opensslDigest;
    };
    const std::vector<Case> cases = {
        {"SHA256", "sha256"}, {"sha256", "sha256"}, {"SHA1", "sha1"}, {"sha512", "sha512"},
        {"2.16.840.1.101.3.4.2.1", "sha256"},
    };
    for (const auto& c : cases) {
        const Bytes digest = digestOf("data to sign", c.opensslDigest);
        const Bytes signature = m_repository.signDigest(c.hashName, digest, m_pair.privateKey);
        EXPECT_EQ(signature.size(), 128u);
        writeFile(m_dir / "digest.bin", asText(digest));
        writeFile(m_dir / "signature.bin", asText(signature));
        const auto verified = pkeyutl("-verify -in " + path("digest.bin") + " -sigfile " + path("signature.bin")
                                      + " -pkeyopt digest:" + c.opensslDigest);
        EXPECT_EQ(verified, "Signature Verified Successfully\n") << c.hashName;

        writeFile(m_dir / "digest.bin", asText(digestOf("other data", c.opensslDigest)));
        const std::string refused = pkeyutl("-verify -in " + path("digest.bin") + " -sigfile "
                                            + path("signature.bin") + " -pkeyopt digest:" + c.opensslDigest);
        EXPECT_NE(refused.find("Signature Verification Failure\n"), std::string::npos) << c.hashName << refused;
        EXPECT_EQ(refused.find("Verified Successfully"), std::string::npos) << c.hashName;
    }
}

TEST_F(FileRepositoryKeyTest, signDigest_withoutHashNamePadsTheBytesUnchanged)
{
    const std::string raw = "exactly these bytes, no DigestInfo";
    const Bytes signature = m_repository.signDigest("", Bytes(raw.begin(), raw.end()), m_pair.privateKey);
    ASSERT_EQ(signature.size(), m_pair.publicKey.modulus.size());

    writeFile(m_dir / "signature.bin", asText(signature));
    EXPECT_EQ(pkeyutl("-verifyrecover -in " + path("signature.bin")), raw);
}

TEST_F(FileRepositoryKeyTest, signDigest_refusesUnknownHashesWrongLengthsAndMissingKeys)
{
    const Bytes digest = digestOf("x", "sha256");
    for (const std::string name : {"SHA999", "CN", "not a hash"}) {
        EXPECT_EQ(messageOf<SignException>([&] { m_repository.signDigest(name, digest, m_pair.privateKey); }),
                  "Error - Signing - Hash algorithm not found")
            << name;
    }
    const Bytes shortDigest(digest.begin(), digest.end() - 1);
    EXPECT_THROW(m_repository.signDigest("SHA256", shortDigest, m_pair.privateKey), SignException);
    const Bytes tooLongForTheKey(200, 0x41);
    EXPECT_THROW(m_repository.signDigest("", tooLongForTheKey, m_pair.privateKey), SignException);
    EXPECT_EQ(messageOf<SignException>([&] { m_repository.signDigest("SHA256", digest, PrivateKeyRef()); }),
              "Error - Signing - There isn't any private key");
    const std::shared_ptr<EVP_PKEY> ecKey(EVP_EC_gen("P-256"), EVP_PKEY_free);
    ASSERT_TRUE(ecKey);
    EXPECT_EQ(messageOf<SignException>([&] { m_repository.signDigest("SHA256", digest, ecKey); }),
              "Error - Signing - Cannot get RSA key from private key (EVP_PKEY_get1_RSA)");
}

TEST_F(FileRepositoryKeyTest, decryptData_opensWhatOpensslEncryptedForThePublicKey)
{
    writeFile(m_dir / "plain.bin", "session key material");
    EXPECT_EQ(pkeyutl("-encrypt -in " + path("plain.bin") + " -out " + path("cipher.bin")), "");
    const std::string cipher = readFile(m_dir / "cipher.bin");
    ASSERT_EQ(cipher.size(), 128u);

    EXPECT_EQ(asText(m_repository.decryptData(Bytes(cipher.begin(), cipher.end()), m_pair.privateKey)),
              "session key material");

    const std::string message = messageOf<DecryptException>(
        [&] { m_repository.decryptData(Bytes(128, 0x5A), m_pair.privateKey); });
    EXPECT_EQ(message.rfind("Error - Decrypt - ", 0), 0u) << message;
    EXPECT_NE(message.find("(EVP_PKEY_decrypt)"), std::string::npos) << message;
}

TEST_F(FileRepositoryKeyTest, keyPairText_roundTripsWithANonAsciiPassword)
{
    // é and ã fit in a byte; € and the emoji keep only their low eight bits.
    const std::wstring password = L"s\u00e9nh\u00e3 \u20ac\U0001F511";
    std::ostringstream saved;
    m_repository.saveKeyPair(password, saved);

    std::istringstream in(saved.str());
    const FileRepository loaded = FileRepository::loadKeyPair(password, in, L"/home/user/alias.pfxk");
    EXPECT_EQ(loaded.getState(), FileRepository::STATE_KEY_PAIR);
    EXPECT_EQ(loaded.getPath(), L"/home/user/alias.pfxk");
    EXPECT_EQ(loaded.getPublicKey(), m_pair.publicKey);

    // The stored file is standard: OpenSSL opens its key with the narrowed bytes.
    std::istringstream blocks(saved.str());
    const std::string publicBlock = readPemBlock(blocks);
    const std::string privateBlock = readPemBlock(blocks);
    EXPECT_EQ(publicBlock.rfind("-----BEGIN PUBLIC KEY-----\n", 0), 0u);
    EXPECT_EQ(privateBlock.rfind("-----BEGIN ENCRYPTED PRIVATE KEY-----\n", 0), 0u);
    writeFile(m_dir / "private.pem", privateBlock);
    writeFile(m_dir / "password.txt", std::string("s\xe9nh\xe3 \xac\x11"));
    EXPECT_EQ(opensslOutput("pkey -in " + path("private.pem") + " -passin file:" + path("password.txt") + " -pubout"),
              publicBlock);
    const std::string parsed = opensslOutput("asn1parse -in " + path("private.pem"));
    EXPECT_NE(parsed.find("PBES2"), std::string::npos) << parsed;
    EXPECT_NE(parsed.find("aes-128-cbc"), std::string::npos) << parsed;
}

TEST_F(FileRepositoryKeyTest, loadKeyPair_opensKeyBlocksThatOpensslWroteUnderThePassword)
{
    // Key files written through OpenSSL's PEM writers (as earlier versions wrote them) and a
    // traditional encrypted RSA block still open.
    writeFile(m_dir / "password.txt", "senha antiga");
    const std::string pass = " -passin file:" + path("password.txt");
    opensslOutput("genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " + path("plain.pem"));
    const std::string publicBlock = opensslOutput("pkey -in " + path("plain.pem") + " -pubout");
    const std::vector<std::string> privateBlocks = {
        opensslOutput("pkey -in " + path("plain.pem") + " -aes-128-cbc -passout file:" + path("password.txt")),
        opensslOutput("rsa -in " + path("plain.pem") + " -traditional -aes128 -passout file:" + path("password.txt")),
    };
    ASSERT_NE(privateBlocks[0].find("BEGIN ENCRYPTED PRIVATE KEY"), std::string::npos) << privateBlocks[0];
    ASSERT_NE(privateBlocks[1].find("Proc-Type: 4,ENCRYPTED"), std::string::npos) << privateBlocks[1];
    for (const std::string& privateBlock : privateBlocks) {
        std::istringstream in(publicBlock + privateBlock);
        const FileRepository loaded = FileRepository::loadKeyPair(L"senha antiga", in, L"");
        std::ostringstream saved;
        loaded.saveKeyPair(L"x", saved);
        std::istringstream blocks(saved.str());
        EXPECT_EQ(readPemBlock(blocks), publicBlock);
        std::istringstream wrong(publicBlock + privateBlock);
        EXPECT_THROW(FileRepository::loadKeyPair(L"senha errada", wrong, L""), SerializeException);
    }
}

TEST_F(FileRepositoryKeyTest, loadKeyPair_wrongPasswordDamagedOrTruncatedTextFailsCleanly)
{
    std::ostringstream saved;
    m_repository.saveKeyPair(L"right password", saved);
    const std::string text = saved.str();

    std::istringstream wrong(text);
    const std::string message = messageOf<SerializeException>(
        [&] { FileRepository::loadKeyPair(L"wrong password", wrong, L""); });
    EXPECT_EQ(message.rfind("Error - Serializing - ", 0), 0u) << message;
    EXPECT_NE(message.find("(PEM_read_bio_PrivateKey)"), std::string::npos) << message;

    const auto secondBlock = text.find("-----BEGIN ENCRYPTED");
    const auto lastEnd = text.rfind("-----END");
    ASSERT_NE(secondBlock, std::string::npos);
    for (std::size_t cut : {std::size_t(0), std::size_t(30), secondBlock, secondBlock + 40, lastEnd, lastEnd + 3}) {
        std::istringstream truncated(text.substr(0, cut));
        EXPECT_THROW(FileRepository::loadKeyPair(L"right password", truncated, L""), SerializeException)
            << "cut at " << cut;
    }
    std::string damaged = text;
    damaged[secondBlock + 100] = damaged[secondBlock + 100] == 'A' ? 'B' : 'A';
    std::istringstream damagedIn(damaged);
    EXPECT_THROW(FileRepository::loadKeyPair(L"right password", damagedIn, L""), SerializeException);
}

TEST_F(FileRepositoryKeyTest, saveKeyPair_inAnEmptyRepositoryFails)
{
    FileRepository empty(L"");
    std::ostringstream out;
    EXPECT_EQ(messageOf<SerializeException>([&] { empty.saveKeyPair(L"x", out); }),
              "Error - Serializing - Cannot save. It lacks public and private key.");
    EXPECT_EQ(messageOf<SignBaseException>([&] { empty.getPublicKey(); }),
              "Cannot extract public key. It lacks a public key.");
}

TEST_F(FileRepositoryKeyTest, keyPairFile_isOwnerOnlyKeepsTheEarlierFileBesideItAndLeavesNothingElse)
{
    namespace fs = std::filesystem;
    const fs::path file = m_dir / "alias.pfxk";
    writeFile(file, "old content");
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    writeFile(m_dir / "alias.pfxk.1", "a kept one");

    writeKeyPairFile(m_repository, L"password", file.string());

    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(m_dir.path())) {
        names.push_back(item.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"alias.pfxk", "alias.pfxk.1", "alias.pfxk.2", "public.pem"}));
    EXPECT_EQ(readFile(m_dir / "alias.pfxk.1"), "a kept one");
    EXPECT_EQ(readFile(m_dir / "alias.pfxk.2"), "old content");
    EXPECT_EQ(pendingKeyFiles(file.string()),
              (std::vector<std::string>{file.string(), file.string() + ".1", file.string() + ".2"}));
    EXPECT_EQ(publicKeyOfKeyFile(file.string()), m_pair.publicKey);
    EXPECT_FALSE(publicKeyOfKeyFile(file.string() + ".1"));
    const FileRepository loaded = readKeyPairFile(L"password", file.string());
    EXPECT_EQ(loaded.getPublicKey(), m_pair.publicKey);
    EXPECT_EQ(loaded.getPath(), wideConverter.from_bytes(file.string()));

    const std::string inMissingFolder = (m_dir / "missing" / "alias.pfxk").string();
    EXPECT_EQ(messageOf<SerializeException>([&] { writeKeyPairFile(m_repository, L"password", inMissingFolder); }),
              "Error - Serializing - Cannot create file \"" + inMissingFolder + "\": No such file or directory");
    EXPECT_FALSE(fs::exists(m_dir / "missing"));
    const fs::path folderInTheWay = m_dir / "folder.pfxk";
    fs::create_directory(folderInTheWay);
    EXPECT_EQ(messageOf<SerializeException>([&] { writeKeyPairFile(m_repository, L"password", folderInTheWay.string()); }),
              "Error - Serializing - Cannot replace file \"" + folderInTheWay.string() + "\": Is a directory");
    fs::remove(folderInTheWay);
    EXPECT_THROW(readKeyPairFile(L"password", (m_dir / "absent.pfxk").string()), SerializeException);
}
