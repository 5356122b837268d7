// The four stores as classes of one NSS database: enumeration flags, thumbprint search and
// its cache, and the machine account's sources.
#include "StoreFixture.hpp"

#include "support/TestHelpers.hpp"

#include "sign/RepositoryFactory.hpp"
#include "sign/SignExceptions.hpp"

#include <algorithm>
#include <cctype>
#include <set>

using namespace quolen::sign;
using namespace QuolenTest;

namespace {

// Collects the subject of each certificate the walk visits, in visiting order and keeping
// duplicates, so callers can check order and count as well as membership.
std::vector<std::string> commonNames(RootRepository& repository, unsigned long flags)
{
    std::vector<std::string> names;
    repository.forEachCertificate(flags, [&](const DigitalCertificate& certificate) {
        names.push_back(certificate.getDetail()->subject);
    });
    return names;
}

// Drops order and duplicates for checks where only which certificates were visited matters.
std::set<std::string> asSet(const std::vector<std::string>& names)
{
    return std::set<std::string>(names.begin(), names.end());
}

// Fills the user database from the fixture and names the subjects the flag cases expect.
class StoresTest : public StoreFixture {
protected:
    // One certificate of each kind: with its key, without, trusted root, CAs, untrusted self-signed.
    void fillDatabase()
    {
        // Imported with its key through pk12util, so NSS lists it as a user certificate ("u,u,u");
        // that is what places it under FILTER_OWN.
        m_user.importWithKey(m_pki.person(), {}, "person");
        m_user.addCertificate(m_pki.company(), "company", ",,");
        // The root is the only certificate given "C,C,C" trust; every other one is added with
        // empty trust ",,".
        m_user.addCertificate(m_pki.root(), "root", "C,C,C");
        m_user.addCertificate(m_pki.intermediate(), "intermediate", ",,");
        m_user.addCertificate(m_pki.issuing(), "issuing", ",,");
        // Self-signed but with empty trust, so it is untrusted; the cases below expect it under
        // FILTER_ROOT_CA next to the trusted root.
        m_user.addCertificate(m_pki.selfIssuedWithoutConstraints(), "self", ",,");
    }

    // Compared against getDetail()->subject of the listed certificates.
    const std::string person = "FULANO DE TAL:12345678901";
    const std::string company = "EMPRESA TESTE LTDA:12345678000199";
    const std::string root = "Quolen Test Root CA";
    const std::string intermediate = "Quolen Test Intermediate CA";
    const std::string issuing = "Quolen Test Issuing CA";
};

TEST_F(StoresTest, flagsChooseStoresAndCategories)
{
    fillDatabase();
    // No literal is kept for this subject, so it is read from the certificate itself.
    const std::string self = certificateOf(m_pki.selfIssuedWithoutConstraints()).getDetail()->subject;
    OSRepository repository(false);

    struct Case {
        unsigned long flags;
        std::set<std::string> expected;
    };
    // Each flag must yield exactly its set: a certificate missing or a certificate from another
    // category fails the case.
    const Case cases[] = {
        {FILTER_OWN, {person}},
        {FILTER_OTHERS, {company}},
        {FILTER_ISSUING_CA, {issuing}},
        {FILTER_INTERMEDIATE_CA, {intermediate}},
        // "CA" and "ROOT" are both read: the untrusted self-signed certificate sits in "CA".
        {FILTER_ROOT_CA, {root, self}},
        {FILTER_ANY_CA, {root, intermediate, issuing, self}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(asSet(commonNames(repository, c.flags)), c.expected) << "flags " << c.flags;
    }

    // All stores in their order: "MY", "AddressBook", "CA", then "ROOT"; each certificate once.
    const std::vector<std::string> all = commonNames(repository, FILTER_ALL);
    // fillDatabase adds six certificates, so a size of 6 shows none is listed twice, even though
    // the self-signed one is read by both the root and the CA filters.
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all.front(), person);
    EXPECT_EQ(all[1], company);
    EXPECT_EQ(all.back(), root);

    // NSS's own view agrees: the personal certificate is the user certificate.
    EXPECT_EQ(m_user.trustByNickname().at("person"), "u,u,u");
}

TEST_F(StoresTest, stopEndsTheWalkOverAllStores)
{
    fillDatabase();
    OSRepository repository(false);
    int calls = 0;
    // The callback returns Stop on its first call; a count of 1 shows Stop ends the walk over all
    // stores, not just the one being read.
    repository.enumerateCertificates(FILTER_ALL, [&](const DigitalCertificate&) {
        ++calls;
        return RootRepository::Stop;
    });
    EXPECT_EQ(calls, 1);
}

TEST_F(StoresTest, thumbprintFormsFindTheSameCertificate)
{
    fillDatabase();
    OSRepository repository(false);
    const std::string fingerprint = m_pki.issuing().fingerprint();
    std::string upper = fingerprint;
    // The lambda takes unsigned char so std::toupper receives a value in its defined range for any
    // byte.
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });

    // The lower-case and upper-case forms must both return the certificate, reported with the
    // fingerprint as TestPki gives it.
    for (const std::string& form : {fingerprint, upper}) {
        EXPECT_EQ(repository.findByFingerprint(form).getFingerprint(), fingerprint) << form;
    }
    // The expired certificate is never added, so the search must throw, and the message must end
    // with the fingerprint that was searched.
    const std::string absent = m_pki.expired().fingerprint();
    EXPECT_EQ(messageOf<DigitalCertiNotFoundException>([&] { repository.findByFingerprint(absent); }),
              "Error - Digital Certificate not found - FingerprintOfCertificate: " + absent);
}

TEST_F(StoresTest, repeatedSearchIsServedFromTheCache)
{
    fillDatabase();
    OSRepository repository(false);
    const std::string fingerprint = m_pki.company().fingerprint();
    // This first search finds the certificate in the database and fills the cache.
    repository.findByFingerprint(fingerprint);

    // Gone from the database, the certificate is still what the last search found.
    m_user.certutil("-D -n company");
    // certutil deleted the certificate, so this result can only come from what the previous search
    // kept.
    EXPECT_EQ(repository.findByFingerprint(fingerprint).getFingerprint(), fingerprint);
    const std::unique_ptr<RootRepository> copy(repository.clone());
    // The clone also finds it, so the cached result carries over to the copy.
    EXPECT_EQ(copy->findByFingerprint(fingerprint).getFingerprint(), fingerprint);
    // A new repository reads the database again.
    OSRepository fresh(false);
    // A repository with no earlier search throws, which confirms the deletion took effect and the
    // two results above came from the cache.
    EXPECT_THROW(fresh.findByFingerprint(fingerprint), DigitalCertiNotFoundException);
}

TEST_F(StoresTest, certificateBeingPresentedIsFoundWithoutASearch)
{
    fillDatabase();
    OSRepository repository(false);
    std::string found;
    // FILTER_OTHERS visits only the company certificate; it is deleted from the database inside
    // the callback, and then searched by its fingerprint.
    repository.enumerateCertificates(FILTER_OTHERS, [&](const DigitalCertificate& certificate) {
        m_user.certutil("-D -n company");
        found = repository.findByFingerprint(certificate.getFingerprint()).getFingerprint();
        return RootRepository::Continue;
    });
    // The search made during the walk still found the certificate being presented, even though the
    // database no longer held it.
    EXPECT_EQ(found, m_pki.company().fingerprint());
    // The enumeration has ended: nothing names the certificate any more.
    EXPECT_THROW(repository.findByFingerprint(m_pki.company().fingerprint()), DigitalCertiNotFoundException);
}

TEST_F(StoresTest, factoryMakesTheStoreRepositoryForCapiAndEmptyType)
{
    m_user.importWithKey(m_pki.person());
    // Both the "CAPI" type and the empty type must produce an OSRepository.
    for (const std::string type : {"CAPI", ""}) {
        const std::unique_ptr<RootRepository> repository(createRepository(type, "", false));
        ASSERT_NE(dynamic_cast<OSRepository*>(repository.get()), nullptr) << type;
        // Only the person certificate is in the database, so FILTER_OWN must list exactly that one
        // subject.
        EXPECT_EQ(commonNames(*repository, FILTER_OWN), std::vector<std::string>{person});
    }
}

TEST_F(StoresTest, machineAccountReadsMachineSourcesAndWritesTheUsers)
{
    // Made at the machine database path that the fixture's settings name, so OSRepository(true)
    // reads it.
    CertificateDatabase machine(m_dir / "machine");
    machine.addCertificate(m_pki.root(), "machine root", "C,C,C");
    machine.addCertificate(m_pki.intermediate(), "machine intermediate", ",,");
    // The anchor file holds the same root again and one of its own.
    writeFile(m_dir / "anchors.pem", m_pki.root().pem() + m_pki.selfIssuedWithoutConstraints().pem());
    m_user.addCertificate(m_pki.company(), "company", ",,");

    // true selects the machine account: the machine database and the anchor file are read, not the
    // user database.
    OSRepository repository(true);
    const std::string self = certificateOf(m_pki.selfIssuedWithoutConstraints()).getDetail()->subject;
    const std::vector<std::string> roots = commonNames(repository, FILTER_ROOT_CA);
    EXPECT_EQ(asSet(roots), (std::set<std::string>{root, self}));
    // Two entries: the root, which is in both the machine database and the anchor file, counts
    // once, plus the self-signed anchor.
    EXPECT_EQ(roots.size(), 2u) << "a root in the database and the anchors is reported once";
    EXPECT_EQ(commonNames(repository, FILTER_INTERMEDIATE_CA), std::vector<std::string>{intermediate});
    // The company certificate is only in the user database, so the machine account reports nothing
    // for it.
    EXPECT_TRUE(commonNames(repository, FILTER_OTHERS).empty()) << "the user's certificates are not the machine's";

    // The machine account reads the machine sources but writes into the user database, as the two
    // nickname counts below check.
    EXPECT_TRUE(repository.addCertificate(certificateOf(m_pki.issuing())));
    EXPECT_EQ(m_user.trustByNickname().count(issuing), 1u);
    EXPECT_EQ(machine.trustByNickname().count(issuing), 0u);
}

TEST_F(StoresTest, machineWithoutDatabaseHasItsAnchorsOnly)
{
    // No machine database folder is created here; the anchor file is the only machine source.
    writeFile(m_dir / "anchors.pem", m_pki.root().pem());
    OSRepository repository(true);
    EXPECT_EQ(commonNames(repository, FILTER_ALL), std::vector<std::string>{root});
    // The root from the anchor file alone is enough to build a complete chain for itself.
    EXPECT_EQ(repository.getChain(certificateOf(m_pki.root())).status, CertificateChain::COMPLETE);
}

} // namespace
