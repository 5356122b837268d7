// The block a token signs: RFC 8017 DigestInfo encodings, raw bytes, refusals.
#include "sign/Pkcs11DigestInfo.hpp"
#include "sign/SignExceptions.hpp"

#include <gtest/gtest.h>

using quolen::sign::Bytes;
using quolen::sign::SignException;
using quolen::sign::tokenSignatureInput;

TEST(Pkcs11DigestInfo, prefixesAreThoseOfRfc8017WithTheNullParameter)
{
    // The DER prefixes of RFC 8017 section 9.2, note 1.
    const struct {
        const char* hashName;
        Bytes prefix;
    } cases[] = {
        {"SHA1", {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e, 0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14}},
        {"SHA256", {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01, 0x05,
                    0x00, 0x04, 0x20}},
        {"SHA384", {0x30, 0x41, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x02, 0x05,
                    0x00, 0x04, 0x30}},
        {"sha512", {0x30, 0x51, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x03, 0x05,
                    0x00, 0x04, 0x40}},
    };
    for (const auto& c : cases) {
        // The last byte of each DER prefix is the length of the digest octet string, 0x14, 0x20,
        // 0x30 or 0x40, meaning 20, 32, 48 or 64 bytes. So each digest has exactly the length its
        // hash name requires, and the 0xA5 filler shows any byte that is dropped or shifted.
        const Bytes digest(c.prefix.back(), 0xA5);
        Bytes expected = c.prefix;
        expected.insert(expected.end(), digest.begin(), digest.end());
        // The lowercase "sha512" case is expected to encode the same as an uppercase name would.
        EXPECT_EQ(tokenSignatureInput(c.hashName, digest), expected) << c.hashName;
    }
}

TEST(Pkcs11DigestInfo, emptyHashNameLeavesTheBytesAsGiven)
{
    const Bytes raw = {0x00, 0x01, 0x02, 0xFF};
    // With no hash name nothing is prefixed and no length is checked, so even four bytes come back
    // unchanged.
    EXPECT_EQ(tokenSignatureInput("", raw), raw);
}

TEST(Pkcs11DigestInfo, unknownHashAndWrongDigestLengthAreRefused)
{
    const struct {
        const char* hashName;
        std::size_t digestLength;
        const char* message;
    } cases[] = {
        {"NOT-A-HASH", 32, "Error - Signing - Hash algorithm not found"},
        {"SHA256", 20, "Error - Signing - Digest length does not match the hash algorithm"},
        {"SHA1", 32, "Error - Signing - Digest length does not match the hash algorithm"},
    };
    for (const auto& c : cases) {
        try {
            tokenSignatureInput(c.hashName, Bytes(c.digestLength, 1));
            // If the call returns, ADD_FAILURE records that and the loop still goes on to the
            // remaining cases.
            ADD_FAILURE() << c.hashName << " must be refused";
        } catch (const SignException& error) {
            // Only SignException is caught, so any other exception type fails the test. The exact
            // message text is part of what is checked.
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}
