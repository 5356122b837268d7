// CMS verification against the chains of a repository, and the texts of its failures.
#include "CmsTestSigner.hpp"

#include "sign/CmsSign.hpp"
#include "sign/CmsVerify.hpp"
#include "sign/CmsVerifyError.hpp"
#include "sign/SignExceptions.hpp"
#include "sign/WideConverter.hpp"
#include "support/CmsChecks.hpp"
#include "support/TestHelpers.hpp"

#include <gtest/gtest.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/x509.h>

#include <algorithm>
#include <sstream>
#include <thread>
#include <vector>

using namespace quolen::sign;
using namespace QuolenTest;

namespace {

// sizeof minus one drops only the terminator, keeping the CR LF, the NUL and the final byte in the
// content.
const char contentBytes[] = "conteúdo assinado\r\n\0\x01";
const std::string content(contentBytes, sizeof(contentBytes) - 1);

Bytes signAttached(CmsTestSigner& signer, const std::string& input = content)
{
    std::istringstream in(input);
    std::ostringstream out;
    // The return value is not checked; a failed signing shows up in the checks made on its output.
    signCms(*signer.repository, signer.certificate, CMS_SIGNATURE_ATTACHED, "SHA256", in, out);
    const std::string der = out.str();
    return Bytes(der.begin(), der.end());
}

CmsVerificationResult verify(RootRepository& chains, const Bytes& cms)
{
    // verifyCms reads a stream, so the bytes are copied into a string behind one.
    std::istringstream in(std::string(cms.begin(), cms.end()));
    return verifyCms(chains, in);
}

std::string text(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

std::wstring wide(const std::string& utf8)
{
    // Expected texts are written as UTF-8 literals and widened here, so they compare with the wide
    // messages.
    return wideConverter.from_bytes(utf8);
}

} // namespace

TEST(CmsVerify, verifiesItsOwnSignatureWithContentPolicyNamesAndRoots)
{
    CmsTestSigner signer(TestPki::shared().person());
    // On success the message is empty, and an unknown root is recorded as a null entry rather than
    // left out, so the set is {nullptr}, not empty.
    const CmsVerificationResult result = verify(*signer.repository, signAttached(signer));
    EXPECT_EQ(result.verified, 1);
    EXPECT_EQ(result.message, L"");
    EXPECT_EQ(text(result.content), content);
    // The expected policy names come from the signer certificate's own details, compared as an
    // unordered set, so order and repeats do not matter.
    const auto names = signer.certificate.getDetail()->policyNames;
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(result.policyNames, std::unordered_set<std::wstring>(names.begin(), names.end()));
    // The test root is none of the known roots.
    EXPECT_EQ(result.rootsFound, std::unordered_set<KnownRootEntry>{nullptr});
}

TEST(CmsVerify, acceptsWhatOpensslSignsAndRefusesItTampered)
{
    CmsTestSigner chains(TestPki::shared().person());
    TempDir folder;
    // Signed by the openssl command with the content attached, so verification must accept a
    // signature made outside this code.
    const Bytes cms = opensslCmsSign(content, false, folder);
    const CmsVerificationResult good = verify(*chains.repository, cms);
    EXPECT_EQ(good.verified, 1);
    EXPECT_EQ(text(good.content), content);

    Bytes tamperedContent = cms;
    const Bytes contentBytes(content.begin(), content.end());
    // The first occurrence of the content in the DER is altered: flipping the low bit of its first
    // byte turns 'c' (0x63) into 'b' (0x62).
    const auto at = std::search(tamperedContent.begin(), tamperedContent.end(), contentBytes.begin(), contentBytes.end());
    ASSERT_NE(at, tamperedContent.end());
    *at ^= 0x01;
    Bytes tamperedSignature = cms;
    // The signature is the last field of the only SignerInfo, at the end of the DER.
    tamperedSignature.back() ^= 0x01;
    for (const Bytes* tampered : {&tamperedContent, &tamperedSignature}) {
        const CmsVerificationResult result = verify(*chains.repository, *tampered);
        EXPECT_EQ(result.verified, 0);
        // OpenSSL attaches no text to a digest or signature mismatch.
        EXPECT_EQ(result.message, L"");
        // A refused signature reports neither roots nor policy names.
        EXPECT_TRUE(result.rootsFound.empty());
        EXPECT_TRUE(result.policyNames.empty());
    }
}

TEST(CmsVerify, contentComesBackAsTheVerificationWroteItOut)
{
    CmsTestSigner signer(TestPki::shared().person());
    std::string large(300001, '\0');
    for (std::size_t i = 0; i < large.size(); ++i) {
        large[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    }
    // The same pattern as in the signing tests: 300001 bytes holding every byte value, with no
    // repeating run.
    const Bytes cms = signAttached(signer, large);
    const CmsVerificationResult whole = verify(*signer.repository, cms);
    EXPECT_EQ(whole.verified, 1);
    EXPECT_TRUE(text(whole.content) == large) << whole.content.size();

    // OpenSSL writes the content out before it compares the digest, so a
    // tampered content fails but still comes back, as it was received.
    Bytes tampered = cms;
    // The first 64 bytes locate where the content starts in the DER; the byte 100000 further on is
    // flipped, and received mirrors that change, so the returned content must match what was
    // actually received.
    const Bytes start(large.begin(), large.begin() + 64);
    const auto at = std::search(tampered.begin(), tampered.end(), start.begin(), start.end());
    ASSERT_NE(at, tampered.end());
    at[100000] ^= 0x01;
    std::string received = large;
    received[100000] ^= 0x01;
    const CmsVerificationResult refused = verify(*signer.repository, tampered);
    EXPECT_EQ(refused.verified, 0);
    EXPECT_TRUE(text(refused.content) == received) << refused.content.size();
}

TEST(CmsVerify, anExpiredSignerGivesTheTranslatedMessageAloneWhateverWasQueuedBefore)
{
    // Issued by the test PKI: the chain is complete, only out of its validity.
    CmsTestSigner expired(TestPki::shared().expired());
    const Bytes cms = signAttached(expired);
    // The expired certificate's chain is complete, so the only failure is its validity, and the
    // message is the translated text alone.
    const std::wstring expected = wide("Erro de verificação: certificado expirou");
    const CmsVerificationResult clean = verify(*expired.repository, cms);
    EXPECT_EQ(clean.verified, 0);
    EXPECT_EQ(clean.message, expected);

    // A chain source that leaves errors on this thread's OpenSSL queue, as any
    // earlier operation may: they must not join the message.
    class LeavesErrorsQueued : public FileRepository {
    public:
        // Copies the signer's repository, so it holds the same key and certificates.
        explicit LeavesErrorsQueued(const FileRepository& shared)
            : FileRepository(shared)
        {
        }
        CertificateChain getChain(const DigitalCertificate& certificate) override
        {
            CertificateChain chain = FileRepository::getChain(certificate);
            // Queued after the chain is built, so the error sits on the queue while verification
            // runs; the message must ignore it, and ERR_peek_error must find the queue empty
            // afterwards.
            ERR_raise_data(ERR_LIB_X509, X509_R_CERT_ALREADY_IN_HASH_TABLE, "stale error data");
            return chain;
        }
    };
    LeavesErrorsQueued chains(*expired.repository);
    const CmsVerificationResult result = verify(chains, cms);
    EXPECT_EQ(result.verified, 0);
    EXPECT_EQ(result.message, expected);
    EXPECT_EQ(ERR_peek_error(), 0u);
}

TEST(CmsVerify, concurrentVerificationsKeepTheirOwnResults)
{
    // The service verifies on many threads: each failure text must be its own.
    CmsTestSigner person(TestPki::shared().person());
    CmsTestSigner expired(TestPki::shared().expired());
    // good and outdated are signed once and only read by the threads; each thread verifies them
    // against its own repositories.
    const Bytes good = signAttached(person);
    const Bytes outdated = signAttached(expired);
    std::vector<std::thread> threads;
    // One counter per thread, sized before any thread starts, so no two threads write the same
    // element.
    std::vector<int> mismatches(4, 0);
    for (std::size_t t = 0; t < mismatches.size(); ++t) {
        threads.emplace_back([&, t] {
            // Each thread has its own repositories: they are used from one thread at a time.
            CmsTestSigner personChains(TestPki::shared().person());
            CmsTestSigner expiredChains(TestPki::shared().expired());
            // Ten rounds per thread, each verifying a good and an expired signature, so successes
            // and failures interleave across threads.
            for (int i = 0; i < 10; ++i) {
                const CmsVerificationResult ok = verify(*personChains.repository, good);
                const CmsVerificationResult refused = verify(*expiredChains.repository, outdated);
                // Each bool adds 0 or 1.
                mismatches[t] += ok.verified != 1 || !ok.message.empty() || text(ok.content) != content;
                mismatches[t] += refused.verified != 0 || refused.message != wide("Erro de verificação: certificado expirou");
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches, std::vector<int>(mismatches.size(), 0));
}

TEST(CmsVerify, inputThatIsNoCmsThrows)
{
    CmsTestSigner signer(TestPki::shared().person());
    const Bytes cms = signAttached(signer);
    // Empty input, plain text, the first half of a valid CMS and all but its last byte: each must
    // throw with the CMS-creation text rather than return 0.
    const Bytes cases[] = {
        {},
        {'n', 'a', 'o', ' ', 'c', 'm', 's'},
        Bytes(cms.begin(), cms.begin() + static_cast<long>(cms.size() / 2)),
        Bytes(cms.begin(), cms.end() - 1),
    };
    for (const Bytes& input : cases) {
        SCOPED_TRACE(input.size());
        EXPECT_EQ(messageOf<SignException>([&] { verify(*signer.repository, input); }),
                  "Error - Signing - Falha ao criar o CMS");
    }
}

TEST(CmsVerify, aCmsWithoutCertificatesSignerOrContentDoesNotVerify)
{
    CmsTestSigner signer(TestPki::shared().person());
    TempDir folder;
    // Certificates and content, but no SignerInfo.
    const Bytes withoutSigner = [&] {
        STACK_OF(X509)* certificates = sk_X509_new_null();
        sk_X509_push(certificates, TestPki::shared().person().x509());
        // With no signer certificate or key and with CMS_PARTIAL, CMS_sign builds a SignedData
        // holding the certificate and no SignerInfo.
        CMS_ContentInfo* cms = CMS_sign(nullptr, nullptr, certificates, nullptr, CMS_BINARY | CMS_PARTIAL);
        // The partial SignedData already holds an empty content to fill.
        ASN1_OCTET_STRING_set(*CMS_get0_content(cms), reinterpret_cast<const unsigned char*>(content.data()),
                              static_cast<int>(content.size()));
        unsigned char* der = nullptr;
        // Given a null pointer, i2d_CMS_ContentInfo allocates the output; a negative length on
        // failure becomes an empty vector, which the assertion below catches.
        const int length = i2d_CMS_ContentInfo(cms, &der);
        Bytes bytes(der, der + std::max(length, 0));
        OPENSSL_free(der);
        CMS_ContentInfo_free(cms);
        // sk_X509_free releases only the stack; the certificate stays owned by the test PKI.
        sk_X509_free(certificates);
        return bytes;
    }();
    ASSERT_FALSE(withoutSigner.empty());
    // Three well-formed inputs that cannot verify: no signer certificate embedded (-nocerts), no
    // SignerInfo, and a detached signature with no content supplied. Each gives 0 with no message
    // rather than throwing.
    const struct {
        const char* name;
        Bytes cms;
    } cases[] = {
        {"signer certificate left out", opensslCmsSign(content, false, folder, "-nocerts")},
        {"no signer", withoutSigner},
        {"detached, content not given", opensslCmsSign(content, true, folder)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CmsVerificationResult result = verify(*signer.repository, c.cms);
        EXPECT_EQ(result.verified, 0);
        EXPECT_EQ(result.message, L"");
        EXPECT_TRUE(result.policyNames.empty());
    }
}

TEST(CmsVerify, aCertificateWhoseChainHasNoRootThrows)
{
    // The repository knows the signer but none of its CAs.
    CmsTestSigner withoutCas(TestPki::shared().person(), false);
    CmsTestSigner signer(TestPki::shared().person());
    EXPECT_EQ(messageOf<SignBaseException>([&] { verify(*withoutCas.repository, signAttached(signer)); }),
              "Expected to find root only if chain is valid!");
}

TEST(CmsVerify, chainRootTakesTheLastCertificateOfAValidOrOnlyOutdatedChain)
{
    TestPki& pki = TestPki::shared();
    const DigitalCertificate person(pki.person().x509());
    const DigitalCertificate root(pki.root().x509());
    // Only COMPLETE and OUT_OF_VALIDITY chains give a root, their last certificate; an incomplete
    // chain, a platform failure and even a COMPLETE chain with no certificates all throw.
    for (const int status : {CertificateChain::COMPLETE, CertificateChain::OUT_OF_VALIDITY}) {
        EXPECT_EQ(chainRoot(CertificateChain{status, {person, root}}), root);
    }
    for (const CertificateChain& chain : {CertificateChain{CertificateChain::INCOMPLETE, {person}},
                                          CertificateChain{CertificateChain::PLATFORM_FAILURE, {}},
                                          CertificateChain{CertificateChain::COMPLETE, {}}}) {
        EXPECT_EQ(messageOf<SignBaseException>([&] { chainRoot(chain); }),
                  "Expected to find root only if chain is valid!");
    }
}

TEST(CmsVerify, knownRootsAreFoundByThumbprintInAnyWriting)
{
    // Seven known roots; a thumbprint is found whether written in upper or lower case, with spaces
    // or with colons between the bytes.
    EXPECT_EQ(knownRoots().size(), 7u);
    for (const std::string thumbprint : {"A9822E6C6933C63C148C2DCAA44A5CF1AAD2C42E",
                                         "a9 82 2e 6c 69 33 c6 3c 14 8c 2d ca a4 4a 5c f1 aa d2 c4 2e",
                                         "A9:82:2E:6C:69:33:C6:3C:14:8C:2D:CA:A4:4A:5C:F1:AA:D2:C4:2E"}) {
        const KnownRootEntry entry = findKnownRoot(thumbprint);
        ASSERT_NE(entry, nullptr) << thumbprint;
        // Each entry's second member is a KnownRoot pair of a name and a number, compared whole
        // here.
        EXPECT_EQ(entry->second, KnownRoot("ICP-Brasil v2", 1));
    }
    EXPECT_EQ(findKnownRoot("4EB6D578499B1CCF5F581EAD56BE3D9B6744A5E5")->second.second, 2);
    // The test root's own fingerprint matches none of them.
    EXPECT_EQ(findKnownRoot(DigitalCertificate(TestPki::shared().root().x509()).getFingerprint()), nullptr);
}

TEST(CmsVerify, translateVerifyErrorKnowsBothOpensslWordings)
{
    // Only exact whole texts are translated, in both the no-space and one-space forms after the
    // colon; a trailing space, a doubled space, lower-case "verify", an unknown reason, two texts
    // run together and bytes that are not UTF-8 all come back unchanged.
    const struct {
        const char* openssl;
        const char* message;
    } cases[] = {
        {"Verify error:certificate has expired", "Erro de verificação: certificado expirou"},
        {"Verify error: certificate has expired", "Erro de verificação: certificado expirou"},
        // OpenSSL 3 hyphenates "self-signed", lower-cases some reasons, says "unsuitable"
        // and gave "invalid CA certificate" another code.
        {"Verify error:self signed certificate", "Erro de verificação: certificado auto-assinado"},
        {"Verify error: self-signed certificate", "Erro de verificação: certificado auto-assinado"},
        {"Verify error: self-signed certificate in certificate chain",
         "Erro de verificação: certificado auto-assinado na cadeia de certificados"},
        {"Verify error:unsupported certificate purpose", "Erro de verificação: propósito de certificado não suportado"},
        {"Verify error: unsuitable certificate purpose", "Erro de verificação: propósito de certificado não suportado"},
        {"Verify error:Different CRL scope", "Erro de verificação: escopo de LCR diferente"},
        {"Verify error: different CRL scope", "Erro de verificação: escopo de LCR diferente"},
        {"Verify error: unsupported extension feature", "Erro de verificação: recurso de extensão não suportado"},
        {"Verify error: invalid CA certificate", "Erro de verificação: certificado de AC inválido"},
        {"Verify error: unable to get local issuer certificate",
         "Erro de verificação: não foi possível obter o certificado local do emissor"},
        // Kept as published: a final space, and no space after the colon.
        {"Verify error:key usage does not include CRL signing",
         "Erro de verificação: uso da chave não inclui assinatura de LCR "},
        {"Verify error: unhandled critical CRL extension", "Erro de verificação:extensão crítica de LCR não tratada "},
        // Anything else comes back as it was.
        {"", ""},
        {"Verify error:certificate has expired ", "Verify error:certificate has expired "},
        {"Verify error:  certificate has expired", "Verify error:  certificate has expired"},
        {"verify error:certificate has expired", "verify error:certificate has expired"},
        {"Verify error: path loop", "Verify error: path loop"},
        {"Verify error:certificate has expiredVerify error:certificate revoked",
         "Verify error:certificate has expiredVerify error:certificate revoked"},
        {"falha \xC3\xA7\xFF", "falha \xC3\xA7\xFF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(translateVerifyError(c.openssl), wide(c.message)) << c.openssl;
    }
}

TEST(CmsVerify, messagesNarrowedToEightBitsAreUtf8)
{
    // The commands keep the low eight bits of each wide unit; the page must receive UTF-8.
    const std::wstring message = translateVerifyError("Verify error: certificate is not yet valid");
    // narrowLowBytes keeps the low eight bits of each unit, so the message must hold one unit per
    // UTF-8 byte: "çã" is C3 A7 C3 A3, found right after the 16 bytes of "Erro de verifica".
    EXPECT_EQ(narrowLowBytes(message), u8"Erro de verificação: certificado ainda não é válido");
    EXPECT_EQ(narrowLowBytes(message).find("\xC3\xA7\xC3\xA3"), std::string("Erro de verifica").size());
}
