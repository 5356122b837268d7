// Installing into the user's database: category routing and trust, certificates already
// there (a root without any trust included), key pairs completed by their certificate, and file
// repositories with their chain.
#include "StoreFixture.hpp"

#include "support/TestHelpers.hpp"

#include "sign/FileRepository.hpp"
#include "sign/SignExceptions.hpp"

#include <algorithm>

using namespace quolen::sign;
using namespace QuolenTest;

namespace {

class InstallTest : public StoreFixture {
protected:
    bool hasKey(const std::string& nickname) const
    {
        const std::vector<std::string> withKey = m_user.nicknamesWithKey();
        return std::find(withKey.begin(), withKey.end(), nickname) != withKey.end();
    }

    OSRepository m_repository{false};
};

TEST_F(InstallTest, eachCategoryGoesToItsStoreAndRootsAreNeverTrustedForTls)
{
    EXPECT_TRUE(m_repository.addCertificate(certificateOf(m_pki.root())));
    EXPECT_TRUE(m_repository.addCertificate(certificateOf(m_pki.intermediate())));
    EXPECT_TRUE(m_repository.addCertificate(certificateOf(m_pki.company())));

    // Friendly names are the display names; only the root is trusted, and not for TLS servers.
    const std::map<std::string, std::string> trust = m_user.trustByNickname();
    EXPECT_EQ(trust.at("Quolen Test Root CA"), ",C,C");
    EXPECT_EQ(trust.at("Quolen Test Intermediate CA"), ",,");
    EXPECT_EQ(trust.at("EMPRESA TESTE LTDA:12345678000199"), ",,");

    std::vector<std::string> roots;
    m_repository.forEachCertificate(FILTER_ROOT_CA, [&](const DigitalCertificate& certificate) {
        roots.push_back(certificate.getFingerprint());
    });
    EXPECT_EQ(roots, std::vector<std::string>{m_pki.root().fingerprint()});
}

TEST_F(InstallTest, certificateAlreadyThereKeepsTheTrustItsUserGave)
{
    // A user's distrust is not lifted, and a trust for TLS is not lowered.
    m_user.addCertificate(m_pki.root(), "distrusted", "p,p,p");
    m_user.addCertificate(m_pki.selfIssuedWithoutConstraints(), "trusted", "CT,C,C");
    EXPECT_TRUE(m_repository.addCertificate(certificateOf(m_pki.root())));
    EXPECT_TRUE(m_repository.addCertificate(certificateOf(m_pki.selfIssuedWithoutConstraints())));
    const std::map<std::string, std::string> trust = m_user.trustByNickname();
    EXPECT_EQ(trust.at("distrusted"), "p,p,p");
    EXPECT_EQ(trust.at("trusted"), "CT,C,C");
    EXPECT_EQ(trust.size(), 2u);
}

TEST_F(InstallTest, nicknameHeldByAnotherSubjectGetsAShortThumbprint)
{
    // Same display name (common name), other subject: NSS would refuse the name itself.
    CertificateOptions options = TestPki::endEntityOptions("Same Name");
    options.subject = {{"O", "First"}, {"CN", "Same Name"}};
    const TestCertificate first = issueCertificate(&m_pki.issuing(), options, newRsaKey());
    options.subject = {{"O", "Second"}, {"CN", "Same Name"}};
    const TestCertificate second = issueCertificate(&m_pki.issuing(), options, newRsaKey());

    EXPECT_TRUE(m_repository.addCertificate(certificateOf(first)));
    EXPECT_TRUE(m_repository.addCertificate(certificateOf(second)));
    const std::map<std::string, std::string> trust = m_user.trustByNickname();
    EXPECT_EQ(trust.count("Same Name"), 1u);
    EXPECT_EQ(trust.count("Same Name " + second.fingerprint().substr(0, 11).erase(2, 1).erase(4, 1).erase(6, 1)), 1u);
}

TEST_F(InstallTest, keyPairIsInstalledWithItsCertificateEvenWhenTheCertificateIsThere)
{
    // The issued certificate reached the database first (without key): the key must still join it.
    const KeyPair pair = m_repository.makeKeyPair(L"pending", 2048);
    const TestCertificate issued =
        issueCertificate(&m_pki.issuing(), TestPki::endEntityOptions("Pending Holder"), publicKeyOf(pair.publicKey));
    m_user.addCertificate(issued, "Pending Holder", ",,");

    EXPECT_TRUE(m_repository.addCertificate(certificateOf(issued)));
    EXPECT_TRUE(hasKey("Pending Holder"));
    EXPECT_EQ(m_user.trustByNickname().at("Pending Holder"), "u,u,u");

    // The pair is no longer pending: the same certificate is now only a certificate already there.
    EXPECT_TRUE(m_repository.addCertificate(certificateOf(issued)));
    OSRepository fresh(false);
    std::vector<std::string> own;
    fresh.forEachCertificate(FILTER_OWN, [&](const DigitalCertificate& c) { own.push_back(c.getFingerprint()); });
    EXPECT_EQ(own, std::vector<std::string>{issued.fingerprint()});
}

TEST_F(InstallTest, fileRepositoryBringsItsChainEachCertificateInItsOwnStore)
{
    FileRepository file(m_pki.person().sharedKey(), L"person", L"");
    ASSERT_TRUE(file.addCertificate(certificateOf(m_pki.person())));
    ASSERT_TRUE(file.addCertificate(certificateOf(m_pki.intermediate())));
    ASSERT_TRUE(file.addCertificate(certificateOf(m_pki.root())));

    m_repository.importFileRepository(file);

    const std::map<std::string, std::string> trust = m_user.trustByNickname();
    EXPECT_EQ(trust.at("FULANO DE TAL:12345678901"), "u,u,u");
    EXPECT_EQ(trust.at("Quolen Test Intermediate CA"), ",,");
    EXPECT_EQ(trust.at("Quolen Test Root CA"), ",C,C");
    EXPECT_TRUE(hasKey("FULANO DE TAL:12345678901"));
    EXPECT_EQ(file.getState(), FileRepository::STATE_PKCS12);
}

TEST_F(InstallTest, aRootAlreadyThereWithoutAnyTrustTakesTheRootTrustWhenAFileBringsIt)
{
    // What an earlier import left without trust is no choice of the user's; a distrust is.
    const struct {
        std::string before;
        std::string after;
    } cases[] = {{",,", ",C,C"}, {"p,p,p", "p,p,p"}};
    for (const auto& c : cases) {
        const TempDir folder;
        CertificateDatabase user(folder / "user");
        const ScopedStoreSettings settings(user.location(), (folder / "machine").string(),
                                           (folder / "anchors.pem").string());
        user.addCertificate(m_pki.root(), "my root", c.before);
        FileRepository file(m_pki.person().sharedKey(), L"person", L"");
        ASSERT_TRUE(file.addCertificate(certificateOf(m_pki.person())));
        ASSERT_TRUE(file.addCertificate(certificateOf(m_pki.root())));

        OSRepository(false).importFileRepository(file);

        EXPECT_EQ(user.trustByNickname().at("my root"), c.after) << c.before;
    }
}

TEST_F(InstallTest, transientPasswordsAreSettings)
{
    LibrarySettings settings = librarySettings();
    settings.fileImportPkcs12Password = L"another secret";
    setLibrarySettings(settings);
    FileRepository file(m_pki.company().sharedKey(), L"company", L"");
    ASSERT_TRUE(file.addCertificate(certificateOf(m_pki.company())));
    m_repository.importFileRepository(file);
    EXPECT_EQ(m_user.trustByNickname().at("EMPRESA TESTE LTDA:12345678000199"), "u,u,u");
}

} // namespace
