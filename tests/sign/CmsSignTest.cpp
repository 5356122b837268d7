// CMS signing through a software-key repository, judged by OpenSSL's parser and the openssl command.
#include "CmsTestSigner.hpp"

#include "sign/CmsSign.hpp"
#include "sign/Digest.hpp"
#include "sign/SignExceptions.hpp"
#include "support/CmsChecks.hpp"
#include "support/TestHelpers.hpp"

#include <gtest/gtest.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <streambuf>

using namespace quolen::sign;
using namespace QuolenTest;

namespace {

// Binary content: a text-mode signer would rewrite the line ends or stop at the NUL.
const char contentBytes[] = "linha 1\r\nlinha 2\n\0\xff fim";
// sizeof counts the literal's terminating NUL, so one is taken off; passing the length keeps the
// embedded NUL and the bytes after it, which building from the char pointer alone would drop.
const std::string content(contentBytes, sizeof(contentBytes) - 1);

Bytes toBytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

Bytes signStream(CmsTestSigner& signer, int mode, const std::string& digestName, const std::string& input)
{
    std::istringstream in(input);
    std::ostringstream out;
    // EXPECT rather than ASSERT: a wrong return is reported but the output still comes back, so
    // the caller's later checks run too.
    EXPECT_EQ(signCms(*signer.repository, signer.certificate, mode, digestName, in, out), 1);
    return toBytes(out.str());
}

std::string serialHex(const TestCertificate& certificate)
{
    // Both the BIGNUM and the hex text are allocated by OpenSSL here and released before
    // returning, leaving only the std::string copy that is compared with the layout's signer
    // serial.
    BIGNUM* number = ASN1_INTEGER_to_BN(X509_get0_serialNumber(certificate.x509()), nullptr);
    char* hex = BN_bn2hex(number);
    const std::string text = hex;
    OPENSSL_free(hex);
    BN_free(number);
    return text;
}

std::string oneLine(const X509_NAME* name)
{
    // X509_NAME_oneline stops at the buffer size, so a name longer than 511 bytes comes back cut.
    char buffer[512] = {};
    X509_NAME_oneline(name, buffer, sizeof(buffer));
    return buffer;
}

/// What every signature of the person must look like, whatever the mode and digest.
void expectPersonSignerInfo(const CmsLayout& layout, const std::string& digestShortName, const Bytes& messageDigest)
{
    // Whatever the mode or digest: one SignerInfo of version 1 naming issuer and serial, exactly
    // three signed attributes with a UTCTime signing time, no digest parameters, an RSA signature,
    // and only the signer's own certificate embedded, though its repository also holds the CAs.
    const TestCertificate& person = TestPki::shared().person();
    EXPECT_EQ(layout.signerInfos, 1);
    EXPECT_EQ(layout.signerVersion, 1);
    EXPECT_TRUE(layout.issuerAndSerial);
    EXPECT_EQ(layout.signerIssuer, oneLine(X509_get_issuer_name(person.x509())));
    EXPECT_EQ(layout.signerSerialHex, serialHex(person));
    EXPECT_EQ(layout.signedAttributes, (std::set<std::string>{"contentType", "messageDigest", "signingTime"}));
    EXPECT_EQ(layout.signingTimeType, V_ASN1_UTCTIME);
    EXPECT_EQ(layout.messageDigest, messageDigest);
    EXPECT_EQ(layout.digestAlgorithm, digestShortName);
    EXPECT_TRUE(layout.digestParameterAbsent);
    EXPECT_EQ(layout.signatureAlgorithm, "rsaEncryption");
    EXPECT_EQ(layout.certificateSubjects, std::vector<std::string>{oneLine(X509_get_subject_name(person.x509()))});
}

/// The person's certificate with its public key made undecodable (the key's
/// SEQUENCE tag turned into a SET), which OpenSSL still reads as a certificate.
DigitalCertificate withBrokenPublicKey()
{
    Bytes der = TestPki::shared().person().der();
    // subjectPublicKey BIT STRING of a 1024-bit key: 03 81 8D 00, then the key's 30 81 89.
    const Bytes keyStart{0x03, 0x81, 0x8D, 0x00, 0x30, 0x81, 0x89};
    // The first match is taken; if the key is not 1024 bits there is no match, and the exception
    // stops the test instead of some other byte being altered.
    const auto at = std::search(der.begin(), der.end(), keyStart.begin(), keyStart.end());
    if (at == der.end()) {
        throw std::runtime_error("no 1024-bit public key found");
    }
    // at points at the BIT STRING tag, so index 4 is the key's own SEQUENCE tag, 0x30, here made
    // 0x31.
    at[4] = 0x31;
    return DigitalCertificate(der.data(), der.size());
}

/// A stream whose reading breaks after a few bytes, as a failing disk or pipe would.
class BrokenInput : public std::streambuf {
protected:
    // The first call exposes the four bytes as the get area and returns the first; once they are
    // consumed the next call throws, so exactly four bytes are read before the failure.
    int_type underflow() override
    {
        if (m_served) {
            throw std::ios_base::failure("read error");
        }
        m_served = true;
        setg(m_bytes, m_bytes, m_bytes + sizeof(m_bytes));
        return traits_type::to_int_type(m_bytes[0]);
    }

private:
    char m_bytes[4] = {'a', 'b', 'c', 'd'};
    bool m_served = false;
};

/// A stream that serves its bytes a few at a time and cannot tell how many are
/// left, as a pipe would: content must be read on until it ends.
class PiecewiseInput : public std::streambuf {
public:
    explicit PiecewiseInput(const std::string& bytes)
        : m_bytes(bytes)
    {
    }

protected:
    // Each call exposes at most 1000 more bytes of the copy; 2500 bytes, for example, come as
    // 1000, 1000 and 500, then end of file. The inherited seeking reports failure, so the size
    // cannot be learned in advance.
    int_type underflow() override
    {
        if (m_served == m_bytes.size()) {
            return traits_type::eof();
        }
        char* first = m_bytes.data() + m_served;
        m_served += std::min<std::size_t>(1000, m_bytes.size() - m_served);
        setg(first, first, m_bytes.data() + m_served);
        return traits_type::to_int_type(*first);
    }

private:
    // An owned copy: the get area points into it, so it must live as long as the buffer.
    std::string m_bytes;
    std::size_t m_served = 0;
};

/// size bytes of every value, NUL and line ends among them.
std::string patternOf(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        // Within each aligned run of 256 bytes i / 256 is fixed and 7 is odd, so i * 7 covers
        // every value once; the added i / 256 shifts each run: byte 1 is 7, byte 257 is 8.
        bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    }
    return bytes;
}

} // namespace

TEST(CmsSign, attachedAndDetachedSignaturesVerifyWithOpenssl)
{
    struct Case {
        int mode;
        const char* digestName;
        const char* digestShortName;
    };
    // The first name is what is passed, the second what the layout reports: lower-case "sha1" must
    // be accepted and reported as "SHA1".
    const Case cases[] = {
        {CMS_SIGNATURE_ATTACHED, "SHA256", "SHA256"},
        {CMS_SIGNATURE_DETACHED, "SHA256", "SHA256"},
        {CMS_SIGNATURE_ATTACHED, "sha1", "SHA1"},
        {CMS_SIGNATURE_DETACHED, "SHA512", "SHA512"},
    };
    CmsTestSigner signer(TestPki::shared().person());
    TempDir folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.digestName) + (c.mode == CMS_SIGNATURE_ATTACHED ? " attached" : " detached"));
        const bool attached = c.mode == CMS_SIGNATURE_ATTACHED;
        const Bytes cms = signStream(signer, c.mode, c.digestName, content);

        const CmsLayout layout = inspectCms(cms);
        // The expected messageDigest is computed separately over the content, not taken from the
        // signer.
        expectPersonSignerInfo(layout, c.digestShortName,
                               evpDigest(toBytes(content).data(), content.size(), c.digestName));
        EXPECT_EQ(layout.hasContent, attached);
        EXPECT_EQ(layout.content, attached ? content : "");

        // A detached signature is checked against the content given separately; either way the
        // openssl command must hand back the exact bytes.
        const auto verification = opensslCmsVerify(cms, attached ? std::nullopt : std::optional(content), folder);
        EXPECT_TRUE(verification.verified) << verification.log;
        EXPECT_EQ(verification.content, content);
    }
}

TEST(CmsSign, emptyContentStillSignsAttached)
{
    CmsTestSigner signer(TestPki::shared().person());
    TempDir folder;
    const Bytes cms = signStream(signer, CMS_SIGNATURE_ATTACHED, "SHA256", "");
    // Empty content is still carried, as an empty content rather than none.
    EXPECT_TRUE(inspectCms(cms).hasContent);
    const auto verification = opensslCmsVerify(cms, std::nullopt, folder);
    EXPECT_TRUE(verification.verified) << verification.log;
    EXPECT_EQ(verification.content, "");
}

TEST(CmsSign, contentOfAnySizeIsCarriedWholeFromStreamsThatTellTheirSizeOrNot)
{
    // Around the first read's room (64 KiB), and well beyond it.
    CmsTestSigner signer(TestPki::shared().person());
    // 65535, 65536 and 65537 sit one below, at and one above 64 KiB; 300001 needs several reads
    // and ends off any boundary. Each size is read once from a string stream and once in 1000-byte
    // pieces.
    for (const std::size_t size : {65535u, 65536u, 65537u, 300001u}) {
        const std::string input = patternOf(size);
        for (const bool sized : {true, false}) {
            SCOPED_TRACE(std::to_string(size) + (sized ? " bytes, string stream" : " bytes, piecewise stream"));
            std::istringstream whole(input);
            PiecewiseInput pieces(input);
            std::istream piecewise(&pieces);
            std::ostringstream out;
            ASSERT_EQ(signCms(*signer.repository, signer.certificate, CMS_SIGNATURE_ATTACHED, "SHA256",
                              sized ? static_cast<std::istream&>(whole) : piecewise, out),
                      1);
            const CmsLayout layout = inspectCms(toBytes(out.str()));
            // EXPECT_TRUE with == so that a mismatch prints only the size instead of dumping the
            // whole content.
            EXPECT_TRUE(layout.content == input) << layout.content.size();
            EXPECT_EQ(layout.messageDigest, evpDigest(toBytes(input).data(), input.size(), "SHA256"));
        }
    }
    // And the openssl command agrees on the largest, read piecewise.
    const std::string input = patternOf(300001);
    PiecewiseInput pieces(input);
    std::istream in(&pieces);
    std::ostringstream out;
    ASSERT_EQ(signCms(*signer.repository, signer.certificate, CMS_SIGNATURE_ATTACHED, "SHA256", in, out), 1);
    TempDir folder;
    const auto verification = opensslCmsVerify(toBytes(out.str()), std::nullopt, folder);
    EXPECT_TRUE(verification.verified) << verification.log;
    EXPECT_TRUE(verification.content == input);
}

TEST(CmsSign, signCmsBytesIsDetachedAndTakesAGivenDigestUnchanged)
{
    CmsTestSigner signer(TestPki::shared().person());
    TempDir folder;
    const Bytes input = toBytes(content);
    struct Case {
        const char* digestName;
        bool applyDigest;
    };
    // With applyDigest the input is the content and is digested inside; without it the input is
    // the digest itself. Either way the messageDigest attribute must equal the content's digest
    // and no content is carried.
    for (const Case c : {Case{"SHA256", true}, Case{"SHA256", false}, Case{"SHA1", false}}) {
        SCOPED_TRACE(std::string(c.digestName) + (c.applyDigest ? " content" : " digest"));
        const Bytes digest = evpDigest(input.data(), input.size(), c.digestName);
        Bytes cms;
        EXPECT_EQ(signCmsBytes(*signer.repository, signer.certificate, c.digestName, c.applyDigest ? input : digest,
                               cms, c.applyDigest),
                  1);

        const CmsLayout layout = inspectCms(cms);
        expectPersonSignerInfo(layout, c.digestName, digest);
        EXPECT_FALSE(layout.hasContent);
        // Signed over the digest alone, it still verifies against the content itself.
        const auto verification = opensslCmsVerify(cms, content, folder);
        EXPECT_TRUE(verification.verified) << verification.log;
    }
}

TEST(CmsSign, refusesBadArgumentsWithTheirTexts)
{
    CmsTestSigner signer(TestPki::shared().person());
    const Bytes sha256 = evpDigest(toBytes(content).data(), content.size(), "SHA256");
    // Without this check the "digest without identifier" row could pass merely because the name is
    // unknown.
    ASSERT_NE(EVP_get_digestbyname("MD5-SHA1"), nullptr); // known to OpenSSL, but without an identifier
    struct Case {
        const char* name;
        std::function<int(std::ostream&, Bytes&)> sign;
        const char* message;
    };
    // stream and bytes build the cases' callables: signer is captured by reference and outlives
    // the table, each call makes a fresh input stream, and bytes keeps its own copy of the input.
    const auto stream = [&](int mode, const char* digestName) {
        return [&signer, mode, digestName](std::ostream& out, Bytes&) {
            std::istringstream in(content);
            return signCms(*signer.repository, signer.certificate, mode, digestName, in, out);
        };
    };
    const auto bytes = [&](const char* digestName, Bytes input, bool applyDigest) {
        return [&signer, digestName, input, applyDigest](std::ostream&, Bytes& out) {
            return signCmsBytes(*signer.repository, signer.certificate, digestName, input, out, applyDigest);
        };
    };
    // Digest length rows: SHA-256 gives 32 bytes and SHA-1 gives 20, so 64 bytes under SHA256, 32
    // under SHA1 and 0 under SHA256 all mismatch.
    const Case cases[] = {
        {"unknown digest", stream(CMS_SIGNATURE_ATTACHED, "SHA999"), "Error - Signing - CMS: DigestName inválido"},
        {"empty digest", stream(CMS_SIGNATURE_DETACHED, ""), "Error - Signing - CMS: DigestName inválido"},
        {"digest without identifier", stream(CMS_SIGNATURE_ATTACHED, "MD5-SHA1"),
         "Error - Signing - CMS: DigestName inválido"},
        {"bytes, unknown digest", bytes("SHA999", sha256, true), "Error - Signing - CMS: DigestName inválido"},
        {"mode 2", stream(2, "SHA256"), "Error - Signing - cmsSignatureMode está com valor inválido"},
        {"mode -1", stream(-1, "SHA256"), "Error - Signing - cmsSignatureMode está com valor inválido"},
        {"64-byte digest under SHA256", bytes("SHA256", Bytes(64, 1), false),
         "Error - Signing - CMS: Tamanho do hash não confere com o DigestName"},
        {"SHA-256 digest under SHA1", bytes("SHA1", sha256, false),
         "Error - Signing - CMS: Tamanho do hash não confere com o DigestName"},
        {"empty digest bytes", bytes("SHA256", Bytes(), false),
         "Error - Signing - CMS: Tamanho do hash não confere com o DigestName"},
        {"certificate whose public key does not decode",
         [&](std::ostream& out, Bytes&) {
             std::istringstream in(content);
             return signCms(*signer.repository, withBrokenPublicKey(), CMS_SIGNATURE_ATTACHED, "SHA256", in, out);
         },
         "Error - Signing - CMS: Erro ao criar/adicionar - stack de CMS_SignerInfo"},
        {"input that breaks while read",
         [&](std::ostream& out, Bytes&) {
             BrokenInput broken;
             std::istream in(&broken);
             return signCms(*signer.repository, signer.certificate, CMS_SIGNATURE_ATTACHED, "SHA256", in, out);
         },
         "Error - Signing - CMS: Erro ao ler o conteúdo"},
    };
    // Each refusal must throw SignException with its exact text and leave both outputs untouched.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream out;
        Bytes outBytes;
        EXPECT_EQ(messageOf<SignException>([&] { c.sign(out, outBytes); }), c.message);
        EXPECT_TRUE(out.str().empty());
        EXPECT_TRUE(outBytes.empty());
    }
}

TEST(CmsSign, repositoryFailuresPassThroughAndARefusingOutputGivesZero)
{
    // A repository that holds another certificate's key.
    CmsTestSigner company(TestPki::shared().company());
    // The person's certificate is offered to a repository holding the company's key; the
    // repository's own refusal text, taken from a one-byte sign call, must come out of signCms
    // unchanged.
    const DigitalCertificate person(TestPki::shared().person().x509());
    const std::string repositoryText = messageOf<SignException>([&] { company.repository->sign({1}, person, "SHA256"); });
    std::istringstream in(content);
    std::ostringstream out;
    EXPECT_EQ(messageOf<SignException>(
                  [&] { signCms(*company.repository, person, CMS_SIGNATURE_ATTACHED, "SHA256", in, out); }),
              repositoryText);

    CmsTestSigner signer(TestPki::shared().person());
    std::istringstream again(content);
    std::ostringstream refusing;
    // badbit set before the call makes every write fail; a failing output gives 0, not an
    // exception.
    refusing.setstate(std::ios::badbit);
    EXPECT_EQ(signCms(*signer.repository, signer.certificate, CMS_SIGNATURE_ATTACHED, "SHA256", again, refusing), 0);
}
