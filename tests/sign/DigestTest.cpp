// Hexadecimal SHA digests of texts and files, and raw EVP digests by name.
#include "sign/Digest.hpp"
#include "sign/SignExceptions.hpp"
#include "support/TempDir.hpp"
#include "support/TestPki.hpp"

#include <gtest/gtest.h>

using namespace quolen::sign;

TEST(Digest, hashTextGivesTheFipsVectorsInLowerCaseHex)
{
    const std::string abcSha1 = "a9993e364706816aba3e25717850c26c9cd0d89d";
    const std::string abcSha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    const std::string emptySha512 = "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
                                    "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e";
    EXPECT_EQ(hashText("abc", HASH_SHA1), abcSha1);
    EXPECT_EQ(hashText("abc", HASH_SHA256), abcSha256);
    // Selector values 7 and -1 are outside the named constants, yet both give the SHA-256 digest.
    EXPECT_EQ(hashText("abc", 7), abcSha256);
    EXPECT_EQ(hashText("abc", -1), abcSha256);
    EXPECT_EQ(hashText("", HASH_SHA512), emptySha512);
}

TEST(Digest, hashFileDigestsTheBytesAndFailsForAMissingFile)
{
    QuolenTest::TempDir dir;
    // The explicit length keeps the embedded NUL and the bytes after it, which a plain C-string
    // constructor would drop.
    const std::string binary("a\0b\r\n\xff", 6);
    QuolenTest::writeFile(dir / "data.bin", binary);
    EXPECT_EQ(hashFile((dir / "data.bin").string(), HASH_SHA1), hashText(binary, HASH_SHA1));
    // 128 hex characters is 64 bytes, the SHA-512 digest size.
    EXPECT_EQ(hashFile((dir / "data.bin").string(), HASH_SHA512).size(), 128u);
    EXPECT_THROW(hashFile((dir / "missing").string(), HASH_SHA256), std::exception);
}

TEST(Digest, evpDigestByNameAndItsFailures)
{
    const unsigned char data[] = {'a', 'b', 'c'};
    const Bytes upper = evpDigest(data, sizeof(data), "SHA256");
    ASSERT_EQ(upper.size(), 32u);
    // Digest names are matched regardless of case.
    EXPECT_EQ(upper, evpDigest(data, sizeof(data), "sha256"));
    EXPECT_EQ(upper[0], 0xBA);
    EXPECT_EQ(upper[31], 0xAD);
    EXPECT_EQ(evpDigest(data, sizeof(data), "SHA1").size(), 20u);
    // An empty name gives an empty result, while an unknown name throws.
    EXPECT_TRUE(evpDigest(data, sizeof(data), "").empty());
    // A null pointer with zero length digests empty input and still gives a full 64-byte result.
    EXPECT_EQ(evpDigest(nullptr, 0, "SHA512").size(), 64u);
    try {
        evpDigest(data, sizeof(data), "NOT-A-HASH");
        FAIL() << "no exception";
    } catch (const SignException& e) {
        EXPECT_STREQ(e.what(), "Error - Signing - Invalid option for hash");
    }
}
