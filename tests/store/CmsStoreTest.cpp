// CMS signing with a key of the user's certificate database, and verification against the
// chains the store builds, on a temporary NSS database.
#include "StoreFixture.hpp"

#include "sign/CmsSign.hpp"
#include "sign/CmsVerify.hpp"
#include "sign/SignExceptions.hpp"
#include "sign/WideConverter.hpp"
#include "support/CmsChecks.hpp"
#include "support/TestHelpers.hpp"

#include <optional>
#include <sstream>

using namespace quolen::sign;
using namespace QuolenTest;

namespace {

// Helpers that fill the user database, sign m_content through the repository and verify bytes with
// it.
class CmsStoreTest : public StoreFixture {
protected:
    /// Root trusted for e-mail and object signing, its CAs, and signer with its key.
    void fillDatabase(const TestCertificate& signer, const char* rootTrust = ",C,C")
    {
        // The three trust fields are TLS, e-mail and object signing; the CAs carry none, so they
        // are accepted only through the root.
        m_user.addCertificate(m_pki.root(), "root", rootTrust);
        m_user.addCertificate(m_pki.intermediate(), "intermediate", ",,");
        m_user.addCertificate(m_pki.issuing(), "issuing", ",,");
        m_user.importWithKey(signer);
    }

    Bytes sign(OSRepository& repository, const TestCertificate& signer, int mode)
    {
        std::istringstream in(m_content);
        std::ostringstream out;
        // signCms must return 1; its DER output is collected from the stream and turned into
        // bytes.
        EXPECT_EQ(signCms(repository, certificateOf(signer), mode, "SHA256", in, out), 1);
        const std::string der = out.str();
        return Bytes(der.begin(), der.end());
    }

    CmsVerificationResult verify(OSRepository& repository, const Bytes& cms)
    {
        std::istringstream in(std::string(cms.begin(), cms.end()));
        return verifyCms(repository, in);
    }

    // The same content is signed and compared after verification in every test of this fixture.
    const std::string m_content = "contrato assinado com a chave do banco de certificados";
};

} // namespace

TEST_F(CmsStoreTest, signaturesOfTheStoreVerifyWithOpensslAndWithTheStoresChains)
{
    fillDatabase(m_pki.person());
    OSRepository repository(false);
    // Both modes must pass the openssl command line; for the detached one the content is handed
    // over separately, and the content openssl reports must be m_content either way.
    for (const int mode : {CMS_SIGNATURE_ATTACHED, CMS_SIGNATURE_DETACHED}) {
        SCOPED_TRACE(mode);
        const Bytes cms = sign(repository, m_pki.person(), mode);
        const bool attached = mode == CMS_SIGNATURE_ATTACHED;
        const auto verification =
            opensslCmsVerify(cms, attached ? std::nullopt : std::optional<std::string>(m_content), m_dir);
        EXPECT_TRUE(verification.verified) << verification.log;
        EXPECT_EQ(verification.content, m_content);
    }
    // With its last argument true, signCmsBytes yields a signature that is checked with the
    // content passed alongside, as for a detached one.
    Bytes detached;
    signCmsBytes(repository, certificateOf(m_pki.person()), "SHA256", Bytes(m_content.begin(), m_content.end()),
                 detached, true);
    EXPECT_TRUE(opensslCmsVerify(detached, m_content, m_dir).verified);

    // A verified result is 1 with an empty message, and it carries the attached content back.
    const CmsVerificationResult result = verify(repository, sign(repository, m_pki.person(), CMS_SIGNATURE_ATTACHED));
    EXPECT_EQ(result.verified, 1);
    EXPECT_EQ(result.message, L"");
    EXPECT_EQ(std::string(result.content.begin(), result.content.end()), m_content);
    // The expected root set is a single null KnownRootEntry.
    EXPECT_EQ(result.rootsFound, std::unordered_set<KnownRootEntry>{nullptr});
    // Compared as sets, so the order of the policy names does not count.
    const auto names = certificateOf(m_pki.person()).getDetail()->policyNames;
    EXPECT_EQ(result.policyNames, std::unordered_set<std::wstring>(names.begin(), names.end()));
}

TEST_F(CmsStoreTest, theStoresChainDecidesWhatVerifies)
{
    // Made by openssl with the person's key: the store is asked only for chains.
    const Bytes byPerson = opensslCmsSign(m_content, false, m_dir);

    {
        // The signer is in none of the stores.
        m_user.addCertificate(m_pki.root(), "root", ",C,C");
        // Only the root is in the store, so the signer cannot be found and the message names its
        // fingerprint.
        OSRepository repository(false);
        EXPECT_EQ(messageOf<DigitalCertiNotFoundException>([&] { verify(repository, byPerson); }),
                  "Error - Digital Certificate not found - FingerprintOfCertificate: " + m_pki.person().fingerprint());
    }
    {
        // Complete, but its root is not trusted.
        CertificateDatabase untrusted(m_dir / "untrusted");
        // For this block the user store is this database; the other two locations are empty.
        const ScopedStoreSettings settings(untrusted.location(), "", "");
        untrusted.addCertificate(m_pki.root(), "root", ",,");
        untrusted.addCertificate(m_pki.intermediate(), "intermediate", ",,");
        untrusted.addCertificate(m_pki.issuing(), "issuing", ",,");
        untrusted.addCertificate(m_pki.person(), "person", ",,");
        OSRepository repository(false);
        // Every certificate is present but the root carries no trust, so verification throws
        // instead of returning a result.
        EXPECT_EQ(messageOf<SignBaseException>([&] { verify(repository, byPerson); }),
                  "Expected to find root only if chain is valid!");
    }
    {
        // Complete and trusted, the signer only out of its validity: verification itself says so.
        CertificateDatabase outdated(m_dir / "outdated");
        const ScopedStoreSettings settings(outdated.location(), "", "");
        outdated.addCertificate(m_pki.root(), "root", ",C,C");
        outdated.addCertificate(m_pki.intermediate(), "intermediate", ",,");
        outdated.addCertificate(m_pki.issuing(), "issuing", ",,");
        outdated.importWithKey(m_pki.expired());
        OSRepository repository(false);
        // The expired signer can still sign with its key; verification then returns 0 with the
        // expiry message rather than throwing.
        const CmsVerificationResult result = verify(repository, sign(repository, m_pki.expired(), CMS_SIGNATURE_ATTACHED));
        EXPECT_EQ(result.verified, 0);
        // wideConverter turns the UTF-8 literal into the wide string the result carries.
        EXPECT_EQ(result.message, wideConverter.from_bytes("Erro de verificação: certificado expirou"));
    }
}
