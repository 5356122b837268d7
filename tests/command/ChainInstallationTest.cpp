// The per-entry installation against a scripted store, for what a real store cannot be made to
// do on demand: any chain status, an addition refused or failing, a search that fails.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "command/ChainInstallation.hpp"
#include "sign/RootRepository.hpp"
#include "sign/SignExceptions.hpp"
#include "support/TestPki.hpp"
#include "tools/JsonHelpers.hpp"

using namespace quolen::sign;
using QuolenTest::TestCertificate;
using QuolenTest::TestPki;

namespace {

// Holds certificates with the chain status it reports for each; addCertificate does what
// the test scripts (by default: store it with a complete chain and say so).
class ScriptedStore : public RootRepository {
public:
    // This map also counts as the store's contents: findByFingerprint treats a fingerprint as
    // stored only if it has a status here.
    std::map<std::string, int> chainStatus; ///< fingerprint -> status of a stored certificate
    // The default behaviour stores the certificate with a COMPLETE chain and reports success;
    // tests replace it to refuse or to throw.
    std::function<bool(const DigitalCertificate&)> add = [this](const DigitalCertificate& certificate) {
        remember(certificate);
        chainStatus[certificate.getFingerprint()] = CertificateChain::COMPLETE;
        return true;
    };
    // Runs at the start of every lookup, so a test can make a lookup fail by throwing from it.
    std::function<void()> search = [] {};
    std::vector<std::string> offered; ///< fingerprints given to addCertificate, in order

    DigitalCertificate findByFingerprint(const std::string& fingerprint) override
    {
        search();
        // An unknown fingerprint gives the not-found exception, which installation treats as a
        // reason to add the certificate.
        if (chainStatus.count(fingerprint) == 0) {
            throw DigitalCertiNotFoundException("FingerprintOfCertificate: " + fingerprint);
        }
        return *known.at(fingerprint);
    }
    CertificateChain getChain(const DigitalCertificate& certificate) override
    {
        CertificateChain chain;
        // at() throws for a certificate that has no scripted status.
        chain.status = chainStatus.at(certificate.getFingerprint());
        return chain;
    }
    bool addCertificate(const DigitalCertificate& certificate) override
    {
        // Recorded before add runs, so refused and failing additions are listed too.
        offered.push_back(certificate.getFingerprint());
        return add(certificate);
    }

    // Stores a copy keyed by fingerprint. Together with a chainStatus entry, this makes the
    // certificate count as already stored.
    void remember(const DigitalCertificate& certificate)
    {
        known[certificate.getFingerprint()] = std::make_unique<DigitalCertificate>(certificate);
    }

    // These members are not scripted; any call throws logic_error, which makes the test fail.
    RootRepository* clone() const override { throw std::logic_error("not used"); }
    void enumerateCertificates(unsigned long, const EnumerationCallback&) override {}
    KeyPair makeKeyPair(const std::wstring&, int) override { throw std::logic_error("not used"); }
    PrivateKeyRef getPrivateKey(const DigitalCertificate&) override { throw std::logic_error("not used"); }
    Bytes signDigest(const std::string&, const Bytes&, const PrivateKeyRef&) override
    {
        throw std::logic_error("not used");
    }
    Bytes decryptData(const Bytes&, const PrivateKeyRef&) override { throw std::logic_error("not used"); }

private:
    std::map<std::string, std::unique_ptr<DigitalCertificate>> known;
};

// Builds a "Certificates" array with ids "c0", "c1", … in order; with three certificates the
// second one is "c1", as the refusal test checks.
Json::Value listOf(const std::vector<const TestCertificate*>& certificates)
{
    std::string list;
    for (std::size_t i = 0; i < certificates.size(); ++i) {
        list += (i == 0 ? "" : ",") + std::string(R"({"Id":"c)") + std::to_string(i) + R"(","base64":")"
            + certificates[i]->base64() + "\"}";
    }
    return Quolen::Tools::parseRequest(R"({"Certificates":[)" + list + "]}")["Certificates"];
}

// The SuccessfullyInstalled text of each result entry, in list order.
std::vector<std::string> outcomes(const Json::Value& result)
{
    std::vector<std::string> texts;
    for (const Json::Value& entry : result["Certificates"]) {
        texts.push_back(entry["SuccessfullyInstalled"].asString());
    }
    return texts;
}

} // namespace

TEST(ChainInstallation, onlyAStoredCertificateWithAValidOrMerelyExpiredChainCountsAsInstalled)
{
    const TestCertificate& root = TestPki::shared().root();
    const struct {
        int status;
        std::string outcome;
        bool addedAgain;
    } cases[] = {
        {CertificateChain::COMPLETE, "Already Installed", false},
        {CertificateChain::OUT_OF_VALIDITY, "Already Installed", false},
        {CertificateChain::INCOMPLETE, "Successfully Installed", true},
        {CertificateChain::PLATFORM_FAILURE, "Successfully Installed", true},
    };
    // A new store for each case, with the root already stored under the scripted chain status.
    // Only COMPLETE and OUT_OF_VALIDITY leave it as it is; every other status offers it to the
    // store again.
    for (const auto& c : cases) {
        ScriptedStore store;
        store.remember(DigitalCertificate(root.base64()));
        store.chainStatus[root.fingerprint()] = c.status;
        Json::Value list = listOf({&root});
        Json::Value result;
        Quolen::Command::installCertificates(list, store, result);
        EXPECT_EQ(outcomes(result), std::vector<std::string>{c.outcome}) << c.status;
        EXPECT_EQ(store.offered.size(), c.addedAgain ? 1u : 0u) << c.status;
    }
}

TEST(ChainInstallation, anAdditionTheStoreRefusesOrFailsIsNotInstalledAndTheNextEntriesGoOn)
{
    TestPki& pki = TestPki::shared();
    const struct {
        std::string what;
        std::function<bool(const DigitalCertificate&)> add;
    } cases[] = {
        {"refused", [](const DigitalCertificate&) { return false; }},
        {"failed", [](const DigitalCertificate&) -> bool { throw CertificateAddException("database is read-only"); }},
    };
    for (const auto& c : cases) {
        ScriptedStore store;
        // Copies the default behaviour before replacing it, because the new lambda calls the copy;
        // calling store.add from inside would call itself.
        const std::function<bool(const DigitalCertificate&)> storeIt = store.add;
        store.add = [&](const DigitalCertificate& certificate) {
            return certificate.getFingerprint() == pki.intermediate().fingerprint() ? c.add(certificate)
                                                                                    : storeIt(certificate);
        };
        Json::Value list = listOf({&pki.root(), &pki.intermediate(), &pki.person()});
        Json::Value result;
        Quolen::Command::installCertificates(list, store, result);
        // Only the intermediate fails, whether refused or throwing; the person certificate after
        // it is still installed.
        EXPECT_EQ(outcomes(result),
                  (std::vector<std::string>{"Successfully Installed", "Not Installed", "Successfully Installed"}))
            << c.what;
        EXPECT_EQ(result["Certificates"][1]["Id"].asString(), "c1");
    }
}

TEST(ChainInstallation, aSearchFailureOtherThanNotFoundEndsTheInstallationAfterTheEarlierEntries)
{
    TestPki& pki = TestPki::shared();
    ScriptedStore store;
    int searches = 0;
    // The first search (for the root) passes the hook and then finds nothing, so the root is
    // added. The second search (for the intermediate) throws before any lookup, which ends the
    // installation with only the root offered.
    store.search = [&] {
        if (++searches == 2) {
            throw SearchCertificateException("database is locked");
        }
    };
    Json::Value list = listOf({&pki.root(), &pki.intermediate(), &pki.person()});
    Json::Value result;
    EXPECT_THROW(Quolen::Command::installCertificates(list, store, result), SearchCertificateException);
    EXPECT_EQ(store.offered, std::vector<std::string>{pki.root().fingerprint()});
}
