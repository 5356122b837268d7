// InstallChainCertificate through the real host, into a temporary NSS database that the
// configuration names, checked with certutil: a chain, a repeated run, a broken entry in the
// middle, trust the user set beforehand (or a chain a PKCS#12 import left without any), skipped
// entries and requests without certificates.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "CertificateHost.hpp"
#include "CommandFixtures.hpp"
#include "support/CertificateDatabase.hpp"
#include "support/CmsChecks.hpp"
#include "support/HostProcess.hpp"
#include "support/ShellCommand.hpp"
#include "support/TestHelpers.hpp"
#include "support/TestPki.hpp"

using namespace QuolenTest;

namespace {

const std::string service = R"("Service":{"strategy":"WebExtension","vesion":"1"})";
const std::string transaction = R"("transaction":{"name":"InstallChainCertificate","vesion":"1"})";

const std::string rootName = "Quolen Test Root CA";
const std::string intermediateName = "Quolen Test Intermediate CA";
const std::string issuingName = "Quolen Test Issuing CA";
const std::string personName = "FULANO DE TAL:12345678901";

std::string entry(const std::string& id, const std::string& base64)
{
    return R"({"Id":")" + id + R"(","base64":")" + base64 + "\"}";
}

std::string request(const std::vector<std::string>& entries)
{
    std::string list;
    for (const std::string& item : entries) {
        list += (list.empty() ? "" : ",") + item;
    }
    return transactionRequest("InstallChainCertificate", R"(,"Certificates":[)" + list + "]");
}

// The answer for outcomes by index; "" stands for an entry that was skipped.
std::string answer(const std::vector<std::pair<std::string, std::string>>& outcomes)
{
    std::string list;
    for (const auto& [id, outcome] : outcomes) {
        list += list.empty() ? "" : ",";
        list += id.empty() ? "null" : R"({"Id":")" + id + R"(","SuccessfullyInstalled":")" + outcome + "\"}";
    }
    return R"({"success":{)" + std::string(R"("Certificates":[)") + list + "]," + service + "," + transaction
        + "}}\n";
}

// A host whose user database is a fresh one of the test (with password, when given); the
// machine's locations lead nowhere, and no display is there for a password dialog.
struct StoreHost {
    TempDir dir;
    CertificateDatabase database;
    HostProcess host;

    explicit StoreHost(const std::string& password = "")
        : database(dir / "user", password)
    {
        host.setEnvironment("DISPLAY", std::nullopt);
        host.setEnvironment("WAYLAND_DISPLAY", std::nullopt);
        host.writeConfiguration(R"({"StrategyServer": "defaultwebext", "Log": {"Info": "True"}, "UserCertificateDatabase": ")"
                                + database.location() + R"(", "MachineCertificateDatabase": ")"
                                + (dir / "machine").string() + R"(", "MachineTrustAnchors": ")"
                                + (dir / "anchors.pem").string() + "\"}");
    }

    HostRun run(const std::string& message) const { return host.runMessage(message); }
};

const std::string executeError =
    R"({"error":"Error at Command: InstallChainCertificateCommand - executeTransaction - exception - )";

} // namespace

TEST(InstallChainCertificateCommand, chainGoesInByCategoryWithRootsTrustedForMailAndCodeOnlyAndOnceOnly)
{
    TestPki& pki = TestPki::shared();
    StoreHost store;
    const std::string chain = request({entry("root", pki.root().base64()), entry("intermediate", pki.intermediate().base64()),
                                       entry("issuing", pki.issuing().base64()), entry("person", pki.person().base64())});

    const HostRun first = store.run(chain);
    EXPECT_EQ(first.frame, answer({{"root", "Successfully Installed"},
                                   {"intermediate", "Successfully Installed"},
                                   {"issuing", "Successfully Installed"},
                                   {"person", "Successfully Installed"}}))
        << first.errorOutput;
    const std::map<std::string, std::string> expectedTrust = {
        {rootName, ",C,C"}, {intermediateName, ",,"}, {issuingName, ",,"}, {personName, ",,"}};
    EXPECT_EQ(store.database.trustByNickname(), expectedTrust);

    const HostRun second = store.run(chain);
    EXPECT_EQ(second.frame, answer({{"root", "Already Installed"},
                                    {"intermediate", "Already Installed"},
                                    {"issuing", "Already Installed"},
                                    {"person", "Already Installed"}}))
        << second.errorOutput;
    EXPECT_EQ(store.database.trustByNickname(), expectedTrust);
}

TEST(InstallChainCertificateCommand, brokenEntryEndsWithAnErrorButKeepsWhatWasInstalledBeforeIt)
{
    TestPki& pki = TestPki::shared();
    StoreHost store;
    const HostRun broken = store.run(request({entry("root", pki.root().base64()), entry("intermediate", pki.intermediate().base64()),
                                              entry("broken", "bm90IGEgY2VydGlmaWNhdGU="),
                                              entry("issuing", pki.issuing().base64())}));
    EXPECT_EQ(broken.frame, executeError + "Base64 passado [bm90IGEgY2VydGlmaWNhdGU=] n\xEF\xBF\xBDo \xEF\xBF\xBD v\xEF\xBF\xBDlido\"}\n")
        << broken.errorOutput;
    EXPECT_EQ(store.database.trustByNickname(),
              (std::map<std::string, std::string>{{rootName, ",C,C"}, {intermediateName, ",,"}}));

    const HostRun again = store.run(request({entry("root", pki.root().base64()), entry("intermediate", pki.intermediate().base64()),
                                             entry("issuing", pki.issuing().base64())}));
    EXPECT_EQ(again.frame, answer({{"root", "Already Installed"},
                                   {"intermediate", "Already Installed"},
                                   {"issuing", "Successfully Installed"}}))
        << again.errorOutput;
}

TEST(InstallChainCertificateCommand, rootTheUserAlreadyHasKeepsTheUsersTrustButOneWithoutAnyTakesTheRootTrust)
{
    TestPki& pki = TestPki::shared();
    const struct {
        std::string trust;     // as the user set it with certutil
        bool changedLater;     // set with "c,," first, then changed to trust
        std::string outcome;
        std::string trustAfter;
    } cases[] = {
        // Trusted as a root already, or even for TLS: a valid chain, so it is not touched.
        {",C,C", false, "Already Installed", ",C,C"},
        {"CT,C,C", false, "Already Installed", "CT,C,C"},
        // Distrusted: its chain is faulty, so it is offered to the store again, which keeps it as it is.
        {"p,p,p", false, "Successfully Installed", "p,p,p"},
        // No trust flag at all, with no trust record or with one that gives none: the root trust.
        {",,", false, "Successfully Installed", ",C,C"},
        {",,", true, "Successfully Installed", ",C,C"},
    };
    for (const auto& c : cases) {
        StoreHost store;
        store.database.addCertificate(pki.root(), "my root", c.changedLater ? "c,," : c.trust);
        if (c.changedLater) {
            store.database.certutil("-M -n 'my root' -t " + shellQuoted(c.trust));
        }
        const HostRun run = store.run(request({entry("root", pki.root().base64())}));
        EXPECT_EQ(run.frame, answer({{"root", c.outcome}})) << c.trust << "\n" << run.errorOutput;
        EXPECT_EQ(store.database.trustByNickname(), (std::map<std::string, std::string>{{"my root", c.trustAfter}}))
            << c.trust;
    }
}

TEST(InstallChainCertificateCommand, chainLeftWithoutTrustByAPkcs12ImportBecomesTrustedAndItsSignaturesVerify)
{
    // arrange: the usual set-up, a .p12 with its whole chain imported by pk12util
    TestPki& pki = TestPki::shared();
    CertificateHost store;
    store.user.importWithKey(pki.person(), {&pki.issuing(), &pki.intermediate(), &pki.root()}, "person");
    // pk12util names a certificate without a friendly name "<common name> - <organization>".
    const std::string importedRoot = rootName + " - Quolen Test";
    const std::string importedIntermediate = intermediateName + " - Quolen Test";
    const std::string importedIssuing = issuingName + " - Quolen Test";
    ASSERT_EQ(store.user.trustByNickname().at(importedRoot), ",,");
    const std::string verify = requestOf(
        "VerifyCms", R"(, "SignedContent": ")" + base64Text([&] {
            const std::vector<unsigned char> der = opensslCmsSign("contrato", false, store.dir);
            return std::string(der.begin(), der.end());
        }()) + "\"");
    ASSERT_EQ("Error at Command: VerifyCmsCommand - executeTransaction - exception - Expected to find root only if "
              "chain is valid!",
              store.error(verify));

    // act
    const std::string installed = store.answerText(request({entry("root", pki.root().base64()),
                                                            entry("intermediate", pki.intermediate().base64()),
                                                            entry("issuing", pki.issuing().base64())}));

    // assert: the root is trusted as a root (never for TLS), the rest keeps what it had
    EXPECT_EQ(installed, answer({{"root", "Successfully Installed"},
                                 {"intermediate", "Already Installed"},
                                 {"issuing", "Already Installed"}}));
    EXPECT_EQ(store.user.trustByNickname(), (std::map<std::string, std::string>{{importedRoot, ",C,C"},
                                                         {importedIntermediate, ",,"},
                                                         {importedIssuing, ",,"},
                                                         {"person", "u,u,u"}}));
    EXPECT_EQ("true", store.answer(verify)["success"]["ResultEnvelopedData"].asString());
}

TEST(InstallChainCertificateCommand, entriesWithoutCertificateTextAreSkippedInPlace)
{
    TestPki& pki = TestPki::shared();
    const std::string root = entry("root", pki.root().base64());
    const std::string intermediate = entry("intermediate", pki.intermediate().base64());
    const std::string noText = R"({"Id":"none"})";
    const std::string otherKey = R"({"Id":"other","certificate":")" + pki.issuing().base64() + "\"}";
    const struct {
        std::vector<std::string> entries;
        std::string expected;
    } cases[] = {
        {{root, noText, intermediate},
         answer({{"root", "Successfully Installed"}, {"", ""}, {"intermediate", "Successfully Installed"}})},
        {{root, otherKey}, answer({{"root", "Successfully Installed"}})},
        {{noText, otherKey, entry("empty", "")}, "{\"success\":{" + service + "," + transaction + "}}\n"},
    };
    for (const auto& c : cases) {
        StoreHost store;
        const HostRun run = store.run(request(c.entries));
        EXPECT_EQ(run.frame, c.expected) << run.errorOutput;
    }
}

TEST(InstallChainCertificateCommand, requestWithoutAListOfCertificatesIsRefused)
{
    const std::string validateError =
        R"({"error":"Error at Command: InstallChainCertificateCommand - validateTransaction - exception - Lista de certificados deve conter um ou mais valores"})"
        "\n";
    const struct {
        std::string members;
        std::string expected;
    } cases[] = {
        {"", validateError},
        {R"(,"Certificates":[])", validateError},
        {R"(,"Certificates":{})", validateError},
        {R"(,"Certificates":"MIIB")", validateError},
        {R"(,"Certificates":{"first":{"Id":"a","base64":"MIIB"}})",
         executeError + "in Json::Value::operator[](ArrayIndex): requires arrayValue\"}\n"},
    };
    for (const auto& c : cases) {
        StoreHost store;
        const HostRun run = store.run(transactionRequest("InstallChainCertificate", c.members));
        EXPECT_EQ(run.frame, c.expected) << c.members << "\n" << run.errorOutput;
        const bool refusedInValidate = c.expected == validateError;
        EXPECT_EQ(readFile(store.host.logFile())
                          .find("Throw - List of certificate must contain one or more values - Function - "
                                "validateTransaction - line: ")
                      != std::string::npos,
                  refusedInValidate);
        EXPECT_TRUE(store.database.trustByNickname().empty());
    }
}

TEST(InstallChainCertificateCommand, additionTheStoreCannotMakeIsNotInstalledAndTheNextEntriesGoOn)
{
    // A database with a password: a root is stored only after a login, and no one can type the
    // password here (no display for the dialog). Other certificates need no login.
    TestPki& pki = TestPki::shared();
    StoreHost store("secret");
    const HostRun run =
        store.run(request({entry("root", pki.root().base64()), entry("intermediate", pki.intermediate().base64())}));
    EXPECT_EQ(run.frame, answer({{"root", "Not Installed"}, {"intermediate", "Successfully Installed"}}))
        << run.errorOutput;
    EXPECT_EQ(store.database.trustByNickname(), (std::map<std::string, std::string>{{intermediateName, ",,"}}));
}
