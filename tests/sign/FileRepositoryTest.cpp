// The software-key repository with certificates: its states, enumeration and PKCS#12 output.
#include "support/TestHelpers.hpp"
#include "support/TempDir.hpp"
#include "support/TestPki.hpp"

#include "sign/Digest.hpp"
#include "sign/FileRepository.hpp"
#include "sign/OpenSslTypes.hpp"
#include "sign/RepositoryFactory.hpp"
#include "sign/SignExceptions.hpp"
#include "sign/SoftwareKeyFiles.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace quolen::sign;
using QuolenTest::messageOf;
using QuolenTest::TestPki;

namespace {

DigitalCertificate asCertificate(const QuolenTest::TestCertificate& certificate)
{
    return DigitalCertificate(certificate.x509());
}

// Common names of what an enumeration delivers, in order.
std::vector<std::string> enumerate(FileRepository& repository, unsigned long flags,
                                   RootRepository::Then answer = RootRepository::Continue)
{
    std::vector<std::string> names;
    repository.enumerateCertificates(flags, [&](const DigitalCertificate& certificate) {
        names.push_back(certificate.getCommonName());
        return answer;
    });
    return names;
}

class FileRepositoryTest : public ::testing::Test {
protected:
    // A certificate issued by the test PKI for the repository's current key.
    DigitalCertificate issueOwn(const std::string& commonName)
    {
        return asCertificate(QuolenTest::issueCertificate(&m_pki.issuing(), TestPki::endEntityOptions(commonName),
                                                          QuolenTest::publicKeyOf(m_repository.getPublicKey())));
    }

    TestPki& m_pki = TestPki::shared();
    FileRepository m_repository{L""};
};

// What the repository answers in one state.
struct Observation {
    int state;
    std::string enumerateOwn;  ///< common names delivered for FILTER_OWN, or the failure text
    std::string privateKey;    ///< getPrivateKey(own certificate): "key" or the failure text
    std::string uncheckedKey;  ///< getPrivateKeyUnchecked: "key" or the failure text
    std::string pkcs12;        ///< saveAsPkcs12: "saved" or the failure text

    bool operator==(const Observation& o) const
    {
        return state == o.state && enumerateOwn == o.enumerateOwn && privateKey == o.privateKey
            && uncheckedKey == o.uncheckedKey && pkcs12 == o.pkcs12;
    }
};

std::ostream& operator<<(std::ostream& out, const Observation& o)
{
    return out << "{" << o.state << ", " << o.enumerateOwn << ", " << o.privateKey << ", " << o.uncheckedKey << ", "
               << o.pkcs12 << "}";
}

Observation observe(FileRepository& repository, const DigitalCertificate& own)
{
    // saveAsPkcs12 is tried only where it must fail, so observing never moves the state.
    const auto keyText = [](const std::function<PrivateKeyRef()>& get) {
        try {
            return get() ? std::string("key") : std::string("empty");
        } catch (const SignException& e) {
            return std::string(e.what());
        }
    };
    Observation o;
    o.state = repository.getState();
    try {
        std::string names;
        for (const auto& name : enumerate(repository, FILTER_OWN)) {
            names += name + ";";
        }
        o.enumerateOwn = names;
    } catch (const SearchCertificateException& e) {
        o.enumerateOwn = e.what();
    }
    o.privateKey = keyText([&] { return repository.getPrivateKey(own); });
    o.uncheckedKey = keyText([&] { return repository.getPrivateKeyUnchecked(own); });
    if (o.state == FileRepository::STATE_CERTIFICATE || o.state == FileRepository::STATE_PKCS12) {
        o.pkcs12 = "(not tried)";
    } else {
        std::ostringstream out;
        o.pkcs12 = messageOf<SerializeException>([&] { repository.saveAsPkcs12(L"pw", out); });
    }
    return o;
}

} // namespace

TEST_F(FileRepositoryTest, statesFollowKeyGenerationCertificateAndPkcs12)
{
    const std::string noKey = "Error - Signing - There isn't any private key";
    const std::string cannotSave =
        "Error - Serializing - Cannot save. It lacks either certificate, private key or CA.";
    const DigitalCertificate stranger = asCertificate(m_pki.person());

    // 2: empty.
    EXPECT_EQ(observe(m_repository, stranger),
              (Observation{2,
                           "Error - Searching certificates - PKCS#12's Content is empty or user was not logged in",
                           noKey, noKey, cannotSave}));
    EXPECT_THROW(m_repository.addCertificate(asCertificate(m_pki.root())), CertificateAddException);

    // 3: key pair only. CA certificates do not change the state; a stranger's end entity is refused.
    m_repository.makeKeyPair(L"label", 1024);
    EXPECT_TRUE(m_repository.addCertificate(asCertificate(m_pki.root())));
    EXPECT_FALSE(m_repository.addCertificate(stranger));
    const DigitalCertificate own = issueOwn("Own Certificate");
    EXPECT_EQ(observe(m_repository, own),
              (Observation{3, "", "Error - Signing - DigitalCertificate not present", "key", cannotSave}));

    // 4: with its certificate; another certificate does not open the key.
    EXPECT_TRUE(m_repository.addCertificate(own));
    EXPECT_EQ(observe(m_repository, own), (Observation{4, "Own Certificate;", "key", "key", "(not tried)"}));
    EXPECT_EQ(messageOf<SignException>([&] { m_repository.getPrivateKey(stranger); }),
              "Error - Signing - DigitalCertificate not match in this archive");
    const Bytes data = {'d', 'a', 't', 'a'};
    const Bytes signature = m_repository.sign(data, own, "SHA256");
    EXPECT_TRUE(own.getPublicKey().verify(signature, "SHA256", evpDigest(data.data(), data.size(), "SHA256")));

    // 1: after the PKCS#12 output.
    std::ostringstream pkcs12;
    m_repository.saveAsPkcs12(L"pw", pkcs12);
    EXPECT_FALSE(pkcs12.str().empty());
    EXPECT_EQ(observe(m_repository, own), (Observation{1, "Own Certificate;", "key", "key", "(not tried)"}));

    // A new key pair clears certificate, CA certificates and structure: 3 again.
    m_repository.makeKeyPair(L"again", 1024);
    EXPECT_EQ(observe(m_repository, own),
              (Observation{3, "", "Error - Signing - DigitalCertificate not present", "key", cannotSave}));
    EXPECT_TRUE(enumerate(m_repository, FILTER_ALL).empty());
}

TEST_F(FileRepositoryTest, enumerationFiltersCategoriesAndStops)
{
    m_repository.makeKeyPair(L"", 1024);
    for (const auto* ca : {&m_pki.root(), &m_pki.intermediate(), &m_pki.issuing()}) {
        ASSERT_TRUE(m_repository.addCertificate(asCertificate(*ca)));
    }
    ASSERT_TRUE(m_repository.addCertificate(issueOwn("Own")));
    const std::string root = asCertificate(m_pki.root()).getCommonName();
    const std::string intermediate = asCertificate(m_pki.intermediate()).getCommonName();
    const std::string issuing = asCertificate(m_pki.issuing()).getCommonName();

    struct Case {
        unsigned long flags;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {FILTER_OWN, {"Own"}},
        {FILTER_ROOT_CA, {root}},
        {FILTER_INTERMEDIATE_CA, {intermediate}},
        {FILTER_ISSUING_CA, {issuing}},
        {FILTER_ANY_CA, {root, intermediate, issuing}},
        {FILTER_ALL, {"Own", root, intermediate, issuing}},
        {FILTER_OTHERS, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(enumerate(m_repository, c.flags), c.expected) << std::hex << c.flags;
    }
    // Stop on the own certificate: no CA follows.
    EXPECT_EQ(enumerate(m_repository, FILTER_ALL, RootRepository::Stop), std::vector<std::string>{"Own"});

    const std::string failure = messageOf<SearchCertificateException>([&] {
        m_repository.enumerateCertificates(FILTER_ALL, [](const DigitalCertificate&) -> RootRepository::Then {
            throw std::runtime_error("callback failed");
        });
    });
    EXPECT_EQ(failure, "Error - Searching certificates - callback failed");
}

TEST_F(FileRepositoryTest, pkcs12OpensInStockOpensslWithFriendlyNameAndCurrentAlgorithms)
{
    QuolenTest::TempDir dir;
    m_repository.makeKeyPair(L"", 1024);
    ASSERT_TRUE(m_repository.addCertificate(asCertificate(m_pki.root())));
    ASSERT_TRUE(m_repository.addCertificate(issueOwn("FULANO DE TAL:12345678901")));
    writePkcs12File(m_repository, L"s\u00e9nha", (dir / "out.pfx").string());
    EXPECT_EQ(m_repository.getState(), FileRepository::STATE_PKCS12);
    EXPECT_EQ(std::filesystem::status(dir / "out.pfx").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    QuolenTest::writeFile(dir / "password.txt", "s\xe9nha");

    const std::string info = QuolenTest::opensslOutput("pkcs12 -info -noenc -in " + (dir / "out.pfx").string()
                                                       + " -passin file:" + (dir / "password.txt").string());
    EXPECT_NE(info.find("friendlyName: FULANO DE TAL:12345678901"), std::string::npos) << info;
    EXPECT_NE(info.find("MAC: sha256, Iteration 2048"), std::string::npos) << info;
    EXPECT_NE(info.find("Shrouded Keybag: PBES2, PBKDF2, AES-256-CBC, Iteration 2048, PRF hmacWithSHA256"),
              std::string::npos)
        << info;
    EXPECT_NE(info.find("PKCS7 Encrypted data: PBES2, PBKDF2, AES-256-CBC, Iteration 2048, PRF hmacWithSHA256"),
              std::string::npos)
        << info;
    EXPECT_NE(info.find("subject=C = BR, O = ICP-Brasil, OU = Quolen Test Users, CN = FULANO DE TAL"),
              std::string::npos);
    EXPECT_NE(info.find("CN = " + asCertificate(m_pki.root()).getCommonName()), std::string::npos);
    EXPECT_NE(info.find("-----BEGIN PRIVATE KEY-----"), std::string::npos);

    QuolenTest::writeFile(dir / "password.txt", "senha");
    const std::string refused = QuolenTest::opensslOutput("pkcs12 -info -noenc -in " + (dir / "out.pfx").string()
                                                          + " -passin file:" + (dir / "password.txt").string());
    EXPECT_NE(refused.find("Mac verify error: invalid password?"), std::string::npos) << refused;
    EXPECT_EQ(refused.find("BEGIN PRIVATE KEY"), std::string::npos) << refused;
}

TEST_F(FileRepositoryTest, pkcs12FileThatCannotBeWrittenLeavesTheRepositoryUnsaved)
{
    QuolenTest::TempDir dir;
    m_repository.makeKeyPair(L"", 1024);
    ASSERT_TRUE(m_repository.addCertificate(issueOwn("FULANO DE TAL:12345678901")));
    const std::string unwritable = (dir / "no-such-folder" / "out.pfx").string();
    EXPECT_THROW(writePkcs12File(m_repository, L"pw", unwritable), SerializeException);
    EXPECT_EQ(m_repository.getState(), FileRepository::STATE_CERTIFICATE) << "nothing was saved";
    EXPECT_FALSE(std::filesystem::exists(unwritable));
}

TEST_F(FileRepositoryTest, pkcs12OfACertificateWithoutCommonNameFailsWithTheCertificateError)
{
    // A certificate for our key whose subject has no CN.
    m_repository.makeKeyPair(L"", 1024);
    QuolenTest::CertificateOptions options = TestPki::endEntityOptions("unused");
    options.subject = {{"C", "BR"}, {"O", "No Common Name"}};
    ASSERT_TRUE(m_repository.addCertificate(asCertificate(QuolenTest::issueCertificate(
        &m_pki.issuing(), options, QuolenTest::publicKeyOf(m_repository.getPublicKey())))));
    std::ostringstream out;
    EXPECT_EQ(messageOf<SignBaseException>([&] { m_repository.saveAsPkcs12(L"pw", out); }), "Name Entry Not Found");
    EXPECT_EQ(m_repository.getState(), FileRepository::STATE_CERTIFICATE);
}

TEST_F(FileRepositoryTest, pkcs12FriendlyNameIsTheCommonNameInUtf8WhateverItsStringType)
{
    m_repository.makeKeyPair(L"", 1024);
    const QuolenTest::TestCertificate issued = QuolenTest::issueCertificate(
        &m_pki.issuing(), TestPki::endEntityOptions("unused"), QuolenTest::publicKeyOf(m_repository.getPublicKey()));
    struct Case {
        int type;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {V_ASN1_UTF8STRING, "Jo\xc3\xa3o"},
        {V_ASN1_T61STRING, "Jo\xe3o"},
        {V_ASN1_BMPSTRING, std::string("\0J\0o\0\xe3\0o", 8)},
    };
    for (const auto& c : cases) {
        // The issued certificate with another subject, signed again by its issuer.
        X509Ptr copy(X509_dup(issued.x509()));
        X509NamePtr subject(X509_NAME_new());
        ASSERT_EQ(X509_NAME_add_entry_by_NID(subject.get(), NID_commonName, c.type,
                                             reinterpret_cast<const unsigned char*>(c.bytes.data()),
                                             static_cast<int>(c.bytes.size()), -1, 0),
                  1);
        ASSERT_EQ(X509_set_subject_name(copy.get(), subject.get()), 1);
        ASSERT_GT(X509_sign(copy.get(), m_pki.issuing().key(), EVP_sha256()), 0);
        ASSERT_TRUE(m_repository.addCertificate(DigitalCertificate(copy.get())));

        QuolenTest::TempDir dir;
        writePkcs12File(m_repository, L"pw", (dir / "out.pfx").string());
        const std::string info = QuolenTest::opensslOutput("pkcs12 -info -nokeys -in " + (dir / "out.pfx").string()
                                                           + " -passin pass:pw");
        // The name is stored as a BMPString; openssl prints characters below 256 as single bytes.
        EXPECT_NE(info.find("friendlyName: Jo\xe3o\n"), std::string::npos) << c.type << info;
    }
}

TEST(FileRepositoryFactoryTest, softwareTypeGivesAnEmptyFileRepository)
{
    std::unique_ptr<RootRepository> repository(createRepository("SOFTWARE", "", false));
    auto* files = dynamic_cast<FileRepository*>(repository.get());
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files->getState(), FileRepository::STATE_EMPTY);
    EXPECT_EQ(files->getPath(), L"");
}
