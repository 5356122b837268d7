// Sign's CMS signatures through the real host (the user's NSS database) and on a token (the
// in-process road with a scripted PIN dialog), each checked with "openssl cms -verify".
#include "CertificateHost.hpp"
#include "EnrolmentFixtures.hpp"

#include "app/QuolenServiceApplication.hpp"
#include "support/CmsChecks.hpp"
#include "support/ShellCommand.hpp"
#include "support/SoftHsmToken.hpp"
#include "support/TestHelpers.hpp"
#include "tools/Base64.hpp"
#include "tools/JsonHelpers.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace QuolenTest;

namespace {

// The bytes hold an embedded NUL, so the length is taken from sizeof minus the terminator.
// Building the string from the char pointer alone would stop at the NUL.
const char kBinaryBytes[] = "bytes \x00\x01\xFE\xFF da p\xC3\xA1gina";
const std::string kBinaryContent(kBinaryBytes, sizeof kBinaryBytes - 1);

// Always signs with the shared person certificate.
Json::Value cmsRequest(const std::string& signType, const std::string& encoding, const std::string& value)
{
    return signRequest(TestPki::shared().person(), "CMS", signType, encoding, value);
}

// The base64 "Value" of the first detail item, decoded back to the signature's bytes.
std::vector<unsigned char> signatureOf(const Json::Value& answer)
{
    return Quolen::Tools::decodeBase64Content(answer["success"]["detail"][0]["Value"].asString());
}

/// The SHA-256 of bytes in hexadecimal, as "openssl dgst" prints it.
std::string opensslSha256Hex(const std::string& bytes, const TempDir& folder)
{
    // Overwrites the file "digested" in folder. The first 64 characters of the "-r" output are the
    // 32-byte digest in hexadecimal, which come before the file name.
    writeFile(folder / "digested", bytes);
    const std::string printed = opensslOutput("dgst -sha256 -r " + (folder / "digested").string());
    return printed.substr(0, 64);
}

} // namespace

// Attached signatures carry their content, so openssl verifies them on their own. Detached ones
// are verified with the content handed in beside them.
TEST(SignCmsHost, eachKindOfContentGivesASignatureThatOpensslVerifies)
{
    CertificateHost store;
    TestPki& pki = TestPki::shared();
    // The root is added with the trust flags ",C,C", and the person's key is imported together
    // with the issuing and intermediate certificates.
    store.user.addCertificate(pki.root(), "root", ",C,C");
    store.user.importWithKey(pki.person(), {&pki.issuing(), &pki.intermediate()});
    const std::string text = "contrato de presta\xC3\xA7\xC3\xA3o de servi\xC3\xA7os";
    const std::string base64 = base64Text(kBinaryContent);
    // openssl computes the digest on its own, for the case where the page sends the digest in
    // place of the content.
    const std::string digestHex = opensslSha256Hex(kBinaryContent, store.dir);

    struct Case {
        std::string what;
        Json::Value request;
        std::optional<std::string> detachedContent; // what openssl gets beside a detached signature
        std::string signedContent;                  // what the signature covers
    };
    Json::Value ofDigest = cmsRequest("detached", "base64", digestHex);
    // With applayDigest "false" the value already is the digest. The signature still verifies
    // against the original bytes.
    ofDigest["applayDigest"] = "false";
    const std::vector<Case> cases = {
        {"attached text", cmsRequest("attached", "text", text), std::nullopt, text},
        {"detached text", cmsRequest("detached", "text", text), text, text},
        {"detached bytes", cmsRequest("detached", "base64", base64), kBinaryContent, kBinaryContent},
        {"detached digest given", ofDigest, kBinaryContent, kBinaryContent},
        // An attached signature of base64 contents carries their hexadecimal text.
        {"attached bytes", cmsRequest("attached", "base64", base64), std::nullopt, hexOf(kBinaryContent, true)},
    };
    for (const Case& c : cases) {
        const Json::Value answer = store.answer(Quolen::Tools::jsonToString(c.request));
        ASSERT_TRUE(answer.isMember("success")) << c.what << ": " << answer;
        // The single content item's Id comes back as the text "1".
        EXPECT_EQ("1", answer["success"]["detail"][0]["Id"].asString()) << c.what;
        const OpensslCmsVerification verification = opensslCmsVerify(signatureOf(answer), c.detachedContent, store.dir);
        EXPECT_TRUE(verification.verified) << c.what << ": " << verification.log;
        EXPECT_EQ(c.signedContent, verification.content) << c.what;
        // Every case expects SHA256 as the digest algorithm inside the CMS structure.
        EXPECT_EQ("SHA256", inspectCms(signatureOf(answer)).digestAlgorithm) << c.what;
    }
}

TEST(SignCmsHost, largeContentsGiveTheSignaturesSmallOnesGive)
{
    CertificateHost store;
    TestPki& pki = TestPki::shared();
    store.user.addCertificate(pki.root(), "root", ",C,C");
    store.user.importWithKey(pki.person(), {&pki.issuing(), &pki.intermediate()});
    // 16 MiB of every byte value, as a page sends a large document.
    std::string document(16 * 1024 * 1024, '\0');
    for (std::size_t i = 0; i < document.size(); ++i) {
        // Each byte is the low 8 bits of the index times the constant, shifted right by 13, so the
        // byte values vary along the document.
        document[i] = static_cast<char>((i * 2654435761u) >> 13);
    }
    // The first 6000 bytes of the document, used for the cases that don't need the full size.
    const std::string small = document.substr(0, 6000);
    std::string wrapped = base64Text(small); // base64 in lines, as a PEM body
    // Each insertion makes the text one character longer, so the next break is 65 further on. The
    // breaks land at 64, 129, 194 and so on, which gives lines of 64 characters.
    for (std::size_t at = 64; at < wrapped.size(); at += 65) {
        wrapped.insert(at, "\n");
    }
    const std::string plainText(9000, 't');
    // Quotes, a newline and a backslash that JSON has to escape in the request, between 10,000
    // plain letters.
    const std::string escapedText = std::string(5000, 'a') + "\"aspas\" e\nlinhas\\" + std::string(5000, 'b');
    struct Case {
        std::string what;
        Json::Value request;
        std::optional<std::string> detachedContent;
        std::string signedContent;
    };
    const std::vector<Case> cases = {
        {"detached bytes of 16 MiB", cmsRequest("detached", "base64", base64Text(document)), document, document},
        {"attached bytes", cmsRequest("attached", "base64", base64Text(small)), std::nullopt, hexOf(small, true)},
        {"detached bytes in lines", cmsRequest("detached", "base64", wrapped), small, small},
        {"attached plain text", cmsRequest("attached", "text", plainText), std::nullopt, plainText},
        {"detached text with escapes", cmsRequest("detached", "text", escapedText), escapedText, escapedText},
    };
    for (const Case& c : cases) {
        const Json::Value answer = store.answer(Quolen::Tools::jsonToString(c.request));
        ASSERT_TRUE(answer.isMember("success")) << c.what << ": " << answer.toStyledString().substr(0, 2000);
        EXPECT_EQ("1", answer["success"]["detail"][0]["Id"].asString()) << c.what;
        const OpensslCmsVerification verification = opensslCmsVerify(signatureOf(answer), c.detachedContent, store.dir);
        EXPECT_TRUE(verification.verified) << c.what << ": " << verification.log;
        // Uses EXPECT_TRUE on == rather than EXPECT_EQ, so that a mismatch of up to 16 MiB is not
        // printed in full.
        EXPECT_TRUE(c.signedContent == verification.content) << c.what;
    }
}

TEST(SignCmsHost, hashNamesAndSignTypes)
{
    CertificateHost store;
    store.user.importWithKey(TestPki::shared().person());
    struct Case {
        std::string hash;
        std::string algorithm;
    };
    // "SHA1" and "SHA-1" both give SHA1, "SHA-256" gives SHA256, and "SHA512" falls back to
    // SHA256.
    for (const Case& c : std::vector<Case>{{"SHA1", "SHA1"}, {"SHA-1", "SHA1"}, {"SHA-256", "SHA256"},
                                           {"SHA512", "SHA256"}}) {
        Json::Value request = cmsRequest("attached", "text", "texto");
        request["Hash"] = c.hash;
        const Json::Value answer = store.answer(Quolen::Tools::jsonToString(request));
        EXPECT_EQ(c.algorithm, inspectCms(signatureOf(answer)).digestAlgorithm) << c.hash << ": " << answer;
    }
    // The sign type is compared exactly, so "Attached" with a capital letter is refused.
    EXPECT_EQ("Error at Command: Sign - executeTransaction - exception - Type(Attached/Detached) inválido",
              store.error(Quolen::Tools::jsonToString(cmsRequest("Attached", "text", "texto"))));
}

TEST(SignCmsToken, signsOnTheTokenOnceThePinIsRight)
{
    SoftHsmToken token;
    token.writeCertificateWithKey(TestPki::shared().person(), "01");
    const TempDir folder;
    int asked = 0;
    Quolen::App::QuolenServiceApplication::getInstance().setCallbacks(
        {{"showPin", [&](std::string, PinValidator validator, bool) {
              ++asked;
              return validator(SoftHsmToken::userPin).first ? std::string(SoftHsmToken::userPin) : std::string();
          }}});
    Json::Value request = cmsRequest("detached", "base64", base64Text(kBinaryContent));
    request["RepositoryType"] = "PKCS11";
    request["DyLibProvider"] = SoftHsmToken::modulePath;

    // runOnRoad runs in this process, so the callbacks set on the application instance are
    // reached.
    const Json::Value answer = Quolen::Tools::parseRequest(runOnRoad(Quolen::Tools::jsonToString(request)));
    // Cleared at once, because the lambda holds a reference to the local "asked", and later tests
    // must not call it.
    Quolen::App::QuolenServiceApplication::getInstance().setCallbacks({});

    // The dialog is shown exactly once, because the first PIN is right.
    EXPECT_EQ(1, asked);
    const OpensslCmsVerification verification = opensslCmsVerify(signatureOf(answer), kBinaryContent, folder);
    EXPECT_TRUE(verification.verified) << verification.log << answer;
}
