// Chains of the store: the list NSS builds within the account, and the status of our check.
#include "StoreFixture.hpp"

#include "sign/SignExceptions.hpp"

#include <functional>

using namespace quolen::sign;
using namespace QuolenTest;

namespace {

// No helpers of its own: each test uses the fixture's PKI, user database and store settings.
class ChainTest : public StoreFixture {};

TEST_F(ChainTest, statusFollowsTheFaultsOfTheChain)
{
    // One row per chain fault: what goes into a fresh database with which trust, which certificate
    // is asked for, and the status and chain length expected.
    struct Case {
        const char* name;
        std::vector<std::pair<const TestCertificate*, const char*>> database; ///< certificate, trust
        const TestCertificate* asked;
        int status;
        std::size_t length;
    };
    // Traced rows: with the intermediate absent the chain stops at issuing, length 2, INCOMPLETE;
    // a full chain under an untrusted root is PLATFORM_FAILURE at length 4; and an expired
    // certificate with no issuer is PLATFORM_FAILURE, not INCOMPLETE or OUT_OF_VALIDITY.
    const Case cases[] = {
        {"complete and trusted",
         {{&m_pki.root(), "C,C,C"}, {&m_pki.intermediate(), ",,"}, {&m_pki.issuing(), ",,"}, {&m_pki.company(), ",,"}},
         &m_pki.company(), CertificateChain::COMPLETE, 4},
        {"trusted root alone", {{&m_pki.root(), ",C,C"}}, &m_pki.root(), CertificateChain::COMPLETE, 1},
        {"issuer missing", {{&m_pki.issuing(), ",,"}, {&m_pki.company(), ",,"}}, &m_pki.company(),
         CertificateChain::INCOMPLETE, 2},
        {"expired end entity",
         {{&m_pki.root(), "C,C,C"}, {&m_pki.intermediate(), ",,"}, {&m_pki.issuing(), ",,"}, {&m_pki.expired(), ",,"}},
         &m_pki.expired(), CertificateChain::OUT_OF_VALIDITY, 4},
        {"untrusted root",
         {{&m_pki.root(), ",,"}, {&m_pki.intermediate(), ",,"}, {&m_pki.issuing(), ",,"}, {&m_pki.company(), ",,"}},
         &m_pki.company(), CertificateChain::PLATFORM_FAILURE, 4},
        {"expired and issuer missing", {{&m_pki.expired(), ",,"}}, &m_pki.expired(),
         CertificateChain::PLATFORM_FAILURE, 1},
    };
    int index = 0;
    for (const Case& c : cases) {
        // Each case gets its own folder, case0, case1 and so on, with nicknames c0, c1 in
        // insertion order.
        CertificateDatabase database(m_dir / ("case" + std::to_string(index++)));
        int nickname = 0;
        for (const auto& [certificate, trust] : c.database) {
            database.addCertificate(*certificate, "c" + std::to_string(nickname++), trust);
        }
        // The user store must point at this case's database before the repository is made.
        const ScopedStoreSettings settings(database.location(), "", "");
        OSRepository repository(false);
        const CertificateChain chain = repository.getChain(certificateOf(*c.asked));
        EXPECT_EQ(chain.status, c.status) << c.name;
        ASSERT_EQ(chain.certificates.size(), c.length) << c.name;
        // Whatever the status, the chain starts with the certificate asked for.
        EXPECT_EQ(chain.certificates.front().getFingerprint(), c.asked->fingerprint()) << c.name;
    }
}

TEST_F(ChainTest, chainRunsFromTheCertificateToItsRoot)
{
    // "C,C,C" trusts the root as a CA for all three uses.
    m_user.addCertificate(m_pki.root(), "root", "C,C,C");
    m_user.addCertificate(m_pki.intermediate(), "intermediate", ",,");
    m_user.addCertificate(m_pki.issuing(), "issuing", ",,");
    m_user.importWithKey(m_pki.person(), {}, "person");
    OSRepository repository(false);
    const CertificateChain chain = repository.getChain(certificateOf(m_pki.person()));
    std::vector<std::string> fingerprints;
    for (const DigitalCertificate& certificate : chain.certificates) {
        fingerprints.push_back(certificate.getFingerprint());
    }
    // End entity first, then each issuer up to the root.
    EXPECT_EQ(fingerprints, (std::vector<std::string>{m_pki.person().fingerprint(), m_pki.issuing().fingerprint(),
                                                      m_pki.intermediate().fingerprint(), m_pki.root().fingerprint()}));
    EXPECT_EQ(chain.status, CertificateChain::COMPLETE);
}

TEST_F(ChainTest, issuersOfAnotherAccountCountAsMissing)
{
    // The machine holds the issuers; the user's chain does not reach them, the machine's does.
    CertificateDatabase machine(m_dir / "machine");
    machine.addCertificate(m_pki.root(), "root", "C,C,C");
    machine.addCertificate(m_pki.intermediate(), "intermediate", ",,");
    machine.addCertificate(m_pki.issuing(), "issuing", ",,");
    machine.addCertificate(m_pki.company(), "company", ",,");
    m_user.addCertificate(m_pki.company(), "company", ",,");

    OSRepository user(false);
    const CertificateChain userChain = user.getChain(certificateOf(m_pki.company()));
    // The user's repository finds only company itself, so its chain has one certificate and is
    // INCOMPLETE.
    EXPECT_EQ(userChain.status, CertificateChain::INCOMPLETE);
    EXPECT_EQ(userChain.certificates.size(), 1u);

    OSRepository machineRepository(true);
    const CertificateChain machineChain = machineRepository.getChain(certificateOf(m_pki.company()));
    EXPECT_EQ(machineChain.status, CertificateChain::COMPLETE);
    EXPECT_EQ(machineChain.certificates.size(), 4u);
}

TEST_F(ChainTest, machineChainsEndInTheTrustAnchors)
{
    CertificateDatabase machine(m_dir / "machine");
    machine.addCertificate(m_pki.intermediate(), "intermediate", ",,");
    // The root is written only to anchors.pem and never to the database; the machine chain still
    // ends at it, with length 2.
    writeFile(m_dir / "anchors.pem", m_pki.root().pem());
    OSRepository repository(true);
    const CertificateChain chain = repository.getChain(certificateOf(m_pki.intermediate()));
    EXPECT_EQ(chain.status, CertificateChain::COMPLETE);
    ASSERT_EQ(chain.certificates.size(), 2u);
    EXPECT_EQ(chain.certificates.back().getFingerprint(), m_pki.root().fingerprint());
}

TEST_F(ChainTest, certificateInNoStoreHasNoChain)
{
    OSRepository repository(false);
    // A certificate in no store gets no chain at all: getChain throws instead of returning a
    // one-element INCOMPLETE chain.
    EXPECT_THROW(repository.getChain(certificateOf(m_pki.company())), DigitalCertiNotFoundException);
}

} // namespace
