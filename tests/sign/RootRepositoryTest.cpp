// The base repository's search, chain and signing operations over an in-memory repository.
#include "sign/OpenSslInit.hpp"
#include "sign/RepositoryFactory.hpp"
#include "sign/RootRepository.hpp"
#include "sign/SignExceptions.hpp"
#include "support/TestHelpers.hpp"
#include "support/TestPki.hpp"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <stdexcept>
#include <thread>

using namespace quolen::sign;
using namespace QuolenTest;

namespace {

// Holds certificates in memory and records what reaches the primitives.
class MemoryRepository : public RootRepository {
public:
    explicit MemoryRepository(std::vector<DigitalCertificate> certificates)
        : m_certificates(std::move(certificates))
    {
    }
    RootRepository* clone() const override { return new MemoryRepository(*this); }
    bool addCertificate(const DigitalCertificate& certificate) override
    {
        m_certificates.push_back(certificate);
        return true;
    }
    void enumerateCertificates(unsigned long flags, const EnumerationCallback& callback) override
    {
        ++enumerations;
        for (const DigitalCertificate& certificate : m_certificates) {
            if (matchesCategories(certificate, flags) && callback(certificate) == Stop) {
                return;
            }
        }
    }
    KeyPair makeKeyPair(const std::wstring&, int) override { throw KeyGenerationException("none"); }
    PrivateKeyRef getPrivateKey(const DigitalCertificate&) override
    {
        if (keyFailure) {
            throw std::runtime_error(keyFailure);
        }
        return std::make_shared<int>(7);
    }
    Bytes signDigest(const std::string& hashName, const Bytes& digest, const PrivateKeyRef&) override
    {
        lastHash = hashName;
        lastDigest = digest;
        if (signFailure) {
            throw SignException(signFailure);
        }
        return Bytes{0x51};
    }
    Bytes decryptData(const Bytes& cipher, const PrivateKeyRef&) override { return cipher; }

    int enumerations = 0;
    const char* keyFailure = nullptr;
    const char* signFailure = nullptr;
    std::string lastHash;
    Bytes lastDigest;

private:
    std::vector<DigitalCertificate> m_certificates;
};

DigitalCertificate load(const TestCertificate& certificate)
{
    return DigitalCertificate(certificate.pem());
}

MemoryRepository fullPki()
{
    TestPki& pki = TestPki::shared();
    // The twin comes first: same subject as the issuing CA, but its key signed nothing.
    return MemoryRepository({load(pki.person()), load(pki.issuingTwin()), load(pki.issuing()),
                             load(pki.intermediate()), load(pki.root())});
}

} // namespace

TEST(RootRepository, findFirstAndItsNotFoundTexts)
{
    MemoryRepository empty({});
    EXPECT_EQ(messageOf<DigitalCertiNotFoundException>([&] { empty.findFirst([](const auto&) { return true; }); }),
              "Error - Digital Certificate not found - ");

    MemoryRepository repository = fullPki();
    const DigitalCertificate person = load(TestPki::shared().person());
    EXPECT_EQ(repository.findByFingerprint(person.getFingerprint()), person);
    EXPECT_EQ(messageOf<DigitalCertiNotFoundException>([&] { repository.findByFingerprint("00 11"); }),
              "Error - Digital Certificate not found - FingerprintOfCertificate: 00 11");

    EXPECT_EQ(repository.findByIssuerAndSerial(person.getIssuerName(), person.getSerialNumber()), person);
    EXPECT_EQ(messageOf<DigitalCertiNotFoundException>(
                  [&] { repository.findByIssuerAndSerial(person.getSubjectName(), person.getSerialNumber()); }),
              "Error - Digital Certificate not found - Issuer: /C=BR/O=ICP-Brasil/OU=Quolen Test Users/CN=FULANO DE "
              "TAL:12345678901, Serial Number: "
                  + person.getSerialNumber());

    int seen = 0;
    repository.forEachCertificate(FILTER_OWN, [&](const DigitalCertificate&) { ++seen; });
    EXPECT_EQ(seen, 1);
}

TEST(RootRepository, findIssuerSkipsASameSubjectCaWhoseKeyDoesNotVerify)
{
    MemoryRepository repository = fullPki();
    TestPki& pki = TestPki::shared();
    EXPECT_EQ(repository.findIssuer(load(pki.person())), load(pki.issuing()));
    EXPECT_EQ(messageOf<DigitalCertiNotFoundException>([&] { repository.findIssuer(load(pki.root())); }),
              "Error - Digital Certificate not found - This DigitalCertificate is self-signed");

    MemoryRepository twinOnly({load(pki.issuingTwin())});
    EXPECT_EQ(messageOf<DigitalCertiNotFoundException>([&] { twinOnly.findIssuer(load(pki.person())); }),
              "Error - Digital Certificate not found - Issuer not found");
}

TEST(RootRepository, getChainWalksToTheRootOrStopsWhereAnIssuerIsMissing)
{
    TestPki& pki = TestPki::shared();
    MemoryRepository repository = fullPki();
    const CertificateChain full = repository.getChain(load(pki.person()));
    EXPECT_EQ(full.status, CertificateChain::COMPLETE);
    const std::vector<DigitalCertificate> expected = {load(pki.person()), load(pki.issuing()),
                                                      load(pki.intermediate()), load(pki.root())};
    EXPECT_EQ(std::vector<DigitalCertificate>(full.certificates.begin(), full.certificates.end()), expected);

    const CertificateChain root = repository.getChain(load(pki.root()));
    EXPECT_EQ(root.status, CertificateChain::COMPLETE);
    EXPECT_EQ(root.certificates.size(), 1u);

    MemoryRepository empty({});
    const CertificateChain orphan = empty.getChain(load(pki.person()));
    EXPECT_EQ(orphan.status, CertificateChain::INCOMPLETE);
    EXPECT_EQ(orphan.certificates.size(), 1u);
}

TEST(RootRepository, getChainEndsWhenCasCertifyEachOther)
{
    // A and B each issue the other; neither is self-signed.
    const EvpKey keyA = newRsaKey();
    const EvpKey keyB = newRsaKey();
    CertificateOptions optionsA = TestPki::endEntityOptions("Loop A");
    optionsA.ca = true;
    optionsA.keyUsage = "critical,keyCertSign";
    CertificateOptions optionsB = optionsA;
    optionsB.subject.back().second = "Loop B";
    const TestCertificate provisionalA = issueCertificate(nullptr, optionsA, keyA);
    const TestCertificate b = issueCertificate(&provisionalA, optionsB, keyB);
    const TestCertificate a = issueCertificate(&b, optionsA, keyA);
    MemoryRepository repository({load(a), load(b)});

    const CertificateChain chain = repository.getChain(load(a));
    EXPECT_EQ(chain.status, CertificateChain::INCOMPLETE);
    EXPECT_EQ(std::vector<DigitalCertificate>(chain.certificates.begin(), chain.certificates.end()),
              (std::vector<DigitalCertificate>{load(a), load(b)}));
}

TEST(RootRepository, signingDigestsOrPassesDataAndWrapsFailures)
{
    MemoryRepository repository({});
    const DigitalCertificate person = load(TestPki::shared().person());
    const Bytes data = {'a', 'b', 'c'};

    EXPECT_EQ(repository.sign(data, person, ""), Bytes{0x51});
    EXPECT_EQ(repository.lastDigest, data);
    EXPECT_EQ(repository.lastHash, "");

    repository.sign(data, person, "SHA256");
    EXPECT_EQ(repository.lastDigest.size(), 32u);
    EXPECT_EQ(repository.lastDigest[0], 0xBA);

    repository.signHash(data, person, "SHA1");
    EXPECT_EQ(repository.lastDigest, data);
    EXPECT_EQ(repository.lastHash, "SHA1");

    EXPECT_EQ(messageOf<SignException>([&] { repository.sign(data, person, "NOPE"); }),
              "Error - Signing - Invalid option for hash");
    repository.signFailure = "refused";
    EXPECT_EQ(messageOf<SignException>([&] { repository.sign(data, person, ""); }), "Error - Signing - refused");
    repository.signFailure = nullptr;
    repository.keyFailure = "no key";
    EXPECT_EQ(messageOf<SignException>([&] { repository.sign(data, person, ""); }), "Error - Signing - no key");
    EXPECT_EQ(messageOf<DecryptException>([&] { repository.decrypt(data, person); }), "Error - Decrypt - no key");
    // The base has no key without a certificate check and no mechanism signing.
    EXPECT_EQ(repository.getPrivateKeyUnchecked(person), nullptr);
    EXPECT_EQ(messageOf<SignException>([&] { repository.signWithMechanismFor(data, person, "SHA256", true); }),
              "Error - Signing - no key");
    repository.keyFailure = nullptr;
    EXPECT_EQ(messageOf<SignException>([&] { repository.signWithMechanismFor(data, person, "SHA256", true); }),
              "Error - Signing - Not implemented");
    EXPECT_EQ(messageOf<std::runtime_error>([&] { repository.signWithMechanism("", data, nullptr, false); }),
              "Not implemented");
}

TEST(RepositoryFactory, refusesUnknownTypesAndOverlongModulePaths)
{
    // Exact, case-sensitive type names: anything else is a bare standard exception.
    for (const char* type : {"capi", "Software", "pkcs11", "FILE"}) {
        try {
            delete createRepository(type, "", false);
            ADD_FAILURE() << type;
        } catch (const SignBaseException&) {
            ADD_FAILURE() << type;
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), std::exception().what()) << type;
        }
    }
    EXPECT_THROW(delete createRepository("PKCS11", std::string(256, 'a'), false), SignBaseException);
}

TEST(OpenSslInit, concurrentFirstCallsInitialiseOnce)
{
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([] {
            initOpenSsl();
            loadOpenSslErrorStrings();
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_NE(EVP_get_digestbyname("sha256"), nullptr);
}
