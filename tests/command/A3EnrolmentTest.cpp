// Token (A3) enrolment on a SoftHSM2 token, on the in-process road with a scripted PIN dialog:
// CreateA3CSR makes the key pair on the token, InstallA3Certificate stores the issued certificate
// beside it, and SignWithPKCS5 signs with it. The token is read back with pkcs11-tool and the
// request and signature are checked with openssl.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <json/json.h>

#include "EnrolmentFixtures.hpp"
#include "pkcs11/ScopedTrustedModuleFolders.hpp"
#include "support/LogCapture.hpp"
#include "support/ShellCommand.hpp"
#include "support/SoftHsmToken.hpp"
#include "support/TestHelpers.hpp"
#include "support/TestPki.hpp"

using namespace QuolenTest;
namespace fs = std::filesystem;

namespace {

// The SoftHSM2 module path passed as DyLibProvider in every request here; it is also the symlink
// target in the vendor-folder case below.
const std::string kModule = SoftHsmToken::modulePath;

// The Attributes member goes in as raw JSON text, comma-led, after the other members. KeyLength
// 1024 is the lowest length the validation accepts ("allowed 1024 to 16384"). The subject checked
// later also has ST, L and OU, which this request does not send.
std::string createA3Request(const std::string& alias)
{
    return requestWith("CreateA3CSR", {{"RepositoryType", "pkcs11"},
                                       {"DyLibProvider", kModule},
                                       {"Alias", alias},
                                       {"KeyLength", "1024"}},
                       R"(,"Attributes":{"C":"BR","O":"Token Org","CN":"Titular A3"})");
}

std::string installA3Request(const std::string& certificate)
{
    // RepositoryType is upper-case here because InstallA3Certificate refuses "pkcs11" in lower
    // case (see the validation cases), while CreateA3CSR accepts it. KeyLength must parse as an
    // unsigned number even though nothing here depends on its size.
    return requestWith("InstallA3Certificate", {{"RepositoryType", "PKCS11"},
                                                {"DyLibProvider", kModule},
                                                {"KeyLength", "2048"},
                                                {"CertificatePem", certificate}});
}

std::string signTokenRequest(const std::string& content, const std::string& certificate)
{
    // Content is base64 text; the signature is later checked by openssl against the plain bytes it
    // encodes.
    return requestWith("SignWithPKCS5", {{"RepositoryType", "PKCS11"},
                                         {"DyLibProvider", kModule},
                                         {"Content", content},
                                         {"CertificatePem", certificate}});
}

/// One object as pkcs11-tool lists it.
struct TokenObject {
    // The text before " Object;" on a header line, exactly as pkcs11-tool prints it.
    std::string kind; ///< "Certificate", "Private Key", "Public Key"
    std::string label;
    // Left empty when pkcs11-tool prints no ID line for the object, e.g. a certificate stored
    // without a key ID.
    std::string id;
};

// Strips only leading blanks, not tabs or trailing characters; a line of only blanks gives an
// empty string.
std::string trimmed(const std::string& text)
{
    const auto begin = text.find_first_not_of(' ');
    return begin == std::string::npos ? std::string() : text.substr(begin);
}

// Parses the output of pkcs11-tool --list-objects. A header line that contains " Object;" and does
// not start with a blank opens a new object. Indented "label:" and "ID:" lines then fill in the
// most recent object. Lines before the first header are ignored.
std::vector<TokenObject> tokenObjects(const SoftHsmToken& token)
{
    std::vector<TokenObject> objects;
    std::istringstream lines(token.runPkcs11Tool({"--list-objects"}));
    std::string line;
    while (std::getline(lines, line)) {
        const auto objectAt = line.find(" Object;");
        // Attribute lines are indented, so a line starting with a blank is never treated as a
        // header, even if it contains " Object;".
        if (objectAt != std::string::npos && line.find(' ') != 0) {
            objects.push_back({line.substr(0, objectAt), "", ""});
        } else if (!objects.empty() && trimmed(line).rfind("label:", 0) == 0) {
            // Six characters skip "label:"; trimming again drops the blanks after the colon.
            objects.back().label = trimmed(trimmed(line).substr(6));
        } else if (!objects.empty() && trimmed(line).rfind("ID:", 0) == 0) {
            // Three characters skip "ID:", then the following blanks are trimmed.
            objects.back().id = trimmed(trimmed(line).substr(3));
        }
    }
    return objects;
}

// Exact match on kind. Each call runs pkcs11-tool again, so the result shows the token as it is at
// that moment.
std::vector<TokenObject> objectsOfKind(const SoftHsmToken& token, const std::string& kind)
{
    std::vector<TokenObject> found;
    for (const TokenObject& object : tokenObjects(token)) {
        if (object.kind == kind) {
            found.push_back(object);
        }
    }
    return found;
}

} // namespace

TEST(A3Enrolment, makesTheKeyOnTheTokenStoresItsCertificateBesideItAndSignsWithIt)
{
    SoftHsmToken token;
    // create: a notice, a wrong PIN, then the right one
    std::string requestBase64;
    {
        // Three scripted answers for one dialog call; the checks below expect them as three
        // exchanges, with the second one (the wrong PIN) refused.
        ScriptedPinDialog dialog({"Dialogs Erro:A senha deve ser preenchida.", "0000", SoftHsmToken::userPin});
        const std::string answer = runOnRoad(createA3Request("chave-token"));
        const Json::Value success = successOf(answer);
        ASSERT_FALSE(success.isNull()) << answer;
        EXPECT_EQ("CreateA3CSR", success["transaction"]["name"].asString());
        // Declared outside the block because the request is needed later for openssl and for
        // issuing the certificate.
        requestBase64 = success["Csr"].asString();
        // All PIN retries happen within the first dialog call rather than in separate calls.
        const auto& exchanges = dialog.calls().at(0).exchanges;
        ASSERT_EQ(3u, exchanges.size());
        EXPECT_EQ("Erro Loged", exchanges[0].message);
        EXPECT_FALSE(exchanges[1].accepted);
        EXPECT_EQ("Pin incorreto. Informe novamente.", exchanges[1].message);
        EXPECT_TRUE(exchanges[2].accepted);
    }
    TempDir work;
    writeRequestPem(requestBase64, work / "request.pem");
    // -verify checks the request's own signature, so it passes only if the key made on the token
    // signed it. sep_comma_plus_space prints the subject as "C=BR, ST=…", which is the form
    // matched below.
    const auto [verified, text] = openssl("req -in " + shellQuoted((work / "request.pem").string()) +
                                          " -verify -noout -text -nameopt sep_comma_plus_space");
    EXPECT_EQ(0, verified) << text;
    EXPECT_NE(std::string::npos, text.find("verify OK")) << text;
    // The trailing newline makes the match fail if anything follows CN in the subject.
    EXPECT_NE(std::string::npos, text.find("Subject: C=BR, ST=Sao Paulo, L=Sao Paulo, O=Token Org, OU=Produtos, "
                                           "CN=Titular A3\n"))
        << text;
    // Exactly one private key must exist, labelled with the alias; its ID is compared with the
    // certificate's ID after installation.
    const auto keys = objectsOfKind(token, "Private Key");
    ASSERT_EQ(1u, keys.size());
    EXPECT_EQ("chave-token", keys[0].label);
    EXPECT_FALSE(keys[0].id.empty());

    // install: the certificate gets the key's CKA_ID; installing it again writes nothing new
    const TestCertificate issued =
        issueForRequest(TestPki::shared().issuing(), requestBase64, TestPki::endEntityOptions("Titular A3"));
    // Installs the same certificate twice; the count after the loop (one certificate) shows the
    // second round adds no object.
    for (int round = 0; round < 2; ++round) {
        ScriptedPinDialog dialog({SoftHsmToken::userPin});
        const std::string answer = runOnRoad(installA3Request(issued.pem()));
        const Json::Value success = successOf(answer);
        ASSERT_FALSE(success.isNull()) << answer;
        EXPECT_EQ("true", success["Status"].asString());
        EXPECT_EQ("Entre com o Senha:", dialog.calls().at(0).message);
    }
    const auto certificates = objectsOfKind(token, "Certificate");
    ASSERT_EQ(1u, certificates.size());
    // The certificate object carries the same CKA_ID as the key made at creation, which lets the
    // sign step pair them.
    EXPECT_EQ(keys[0].id, certificates[0].id);

    // sign: a wrong PIN, then the right one; the certificate of another key finds no key
    {
        ScriptedPinDialog dialog({"0000", SoftHsmToken::userPin});
        const std::string answer = runOnRoad(signTokenRequest("dG9rZW4gY29udGVudA==", issued.pem()));
        const Json::Value success = successOf(answer);
        ASSERT_FALSE(success.isNull()) << answer;
        // The first exchange answers the wrong PIN "0000"; the correct PIN that follows completes
        // the signature.
        EXPECT_EQ("Pin incorreto. Informe novamente.", dialog.calls().at(0).exchanges.at(0).message);
        // Verifies the SHA-256 signature with the issued certificate's public key over the plain
        // content, so it passes only if the token's key signed it.
        EXPECT_NE(std::string::npos,
                  opensslVerifySha256(issued, "token content", success["detail"]["Value"].asString())
                      .second.find("Verified OK"));
    }
    // The shared person certificate was not made on this token, so there is no private key with a
    // matching ID.
    ScriptedPinDialog dialog({SoftHsmToken::userPin});
    const std::string error = errorOf(runOnRoad(signTokenRequest("dG9rZW4=", TestPki::shared().person().pem())));
    // Position 0 means the error starts with this prefix.
    EXPECT_EQ(0u, error.find("Error at Command: SignWithPKCS5 - executeTransaction - exception - ")) << error;
    EXPECT_NE(std::string::npos, error.find("No Private Key found for this certificate")) << error;
}

TEST(InstallA3Certificate, refusesAnEndEntityCertificateWithoutItsKeyButStoresACaCertificate)
{
    SoftHsmToken token;
    {
        // The end-entity certificate has no key on this token, so installation is refused and no
        // certificate object is written.
        ScriptedPinDialog dialog({SoftHsmToken::userPin});
        EXPECT_EQ("Error at Command: InstallA3CertificateCommand - executeTransaction - exception - The token holds "
                  "no private key for this certificate",
                  errorOf(runOnRoad(installA3Request(TestPki::shared().person().pem()))));
        EXPECT_TRUE(objectsOfKind(token, "Certificate").empty());
    }
    ScriptedPinDialog dialog({SoftHsmToken::userPin});
    // The issuing CA certificate is stored even though it has no key; with no key to take an ID
    // from, its ID stays empty.
    const std::string answer = runOnRoad(installA3Request(TestPki::shared().issuing().pem()));
    EXPECT_EQ("true", successOf(answer)["Status"].asString()) << answer;
    const auto certificates = objectsOfKind(token, "Certificate");
    ASSERT_EQ(1u, certificates.size());
    EXPECT_EQ("", certificates[0].id);
}

TEST(InstallA3Certificate, aRefusedPinReopensTheTokenUnlessTheModuleKeepsItsSession)
{
    SoftHsmToken token;
    // The vendor module that keeps its session is known by its file name, in any letter case.
    TempDir modules;
    // The folder name mixes letter cases on purpose so that name matching is tested as
    // case-insensitive; the symlink makes the same SoftHSM token reachable through a second path.
    const fs::path vendorFolder = modules / "ocscryptoki.DLL";
    fs::create_directory(vendorFolder);
    fs::create_symlink(kModule, vendorFolder / "libsofthsm2.so");
    // Marks the vendor folder as trusted for module loading for as long as this object lives.
    ScopedTrustedModuleFolders trusted({vendorFolder.string()});
    struct Case {
        std::string module;
        std::string logLine;
    };
    // The log line shows which module branch the host took for each path.
    const std::vector<Case> cases = {
        {kModule, "Midia Safenet ou Safesign - " + kModule + " sendo utilizada"},
        {(vendorFolder / "libsofthsm2.so").string(),
         "Midia Oberthur - " + (vendorFolder / "libsofthsm2.so").string() + " sendo utilizada"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        LogCapture log;
        // One wrong PIN, then the correct one; both modules must finish within the same dialog
        // call after two exchanges.
        ScriptedPinDialog dialog({"0000", SoftHsmToken::userPin});
        const std::string answer = runOnRoad(requestWith("InstallA3Certificate", {{"RepositoryType", "PKCS11"},
                                                                                   {"DyLibProvider", c.module},
                                                                                   {"KeyLength", "2048"},
                                                                                   {"CertificatePem", TestPki::shared().issuing().pem()}}));
        EXPECT_EQ("true", successOf(answer)["Status"].asString()) << answer;
        EXPECT_EQ(2u, dialog.calls().at(0).exchanges.size());
        EXPECT_NE(std::string::npos, log.text().find(c.logLine)) << log.text();
    }
}

TEST(A3Enrolment, aCancelledPinDialogMakesNoKey)
{
    SoftHsmToken token;
    // The script has only a wrong PIN and nothing after it; the answer is a cancellation at
    // configureTransaction, and no key may remain on the token.
    ScriptedPinDialog dialog({"0000"});
    EXPECT_EQ("Error at Command: CreateCSRA3Command - configureTransaction - exception - Cancelado",
              errorOf(runOnRoad(createA3Request("nunca"))));
    EXPECT_TRUE(objectsOfKind(token, "Private Key").empty());
}

TEST(A3Enrolment, refusesBadParametersBeforeOpeningAnyToken)
{
    const std::string create = "Error at Command: CreateCSRA3Command - validateTransaction - exception - ";
    const std::string install = "Error at Command: InstallA3CertificateCommand - validateTransaction - exception - ";
    const std::string pem = TestPki::shared().person().pem();
    struct Case {
        std::string request;
        std::string error;
    };
    // The cases show the order of checks. For CreateA3CSR: RepositoryType (missing counts as not
    // PKCS11), then DyLibProvider, then KeyLength range. For Install: KeyLength parsing first ("
    // 99999999999" fails on range with no RepositoryType given), then RepositoryType
    // (case-sensitive), then the certificate ("2048 bits" parses), then DyLibProvider. Install
    // accepts KeyLength "1".
    const std::vector<Case> cases = {
        {requestWith("CreateA3CSR", {{"RepositoryType", "SOFTWARE"}, {"DyLibProvider", kModule}}),
         create + "Transacao Create CSR Hardware - Disponível apenas para repositórios PKCS11"},
        {requestWith("CreateA3CSR", {{"DyLibProvider", kModule}}),
         create + "Transacao Create CSR Hardware - Disponível apenas para repositórios PKCS11"},
        {requestWith("CreateA3CSR", {{"RepositoryType", "PKCS11"}}),
         create + "Create CSR Hardware - Parametro(DyLibProvider) é obrigatario"},
        {requestWith("CreateA3CSR", {{"RepositoryType", "PKCS11"}, {"DyLibProvider", kModule}, {"KeyLength", "512"}}),
         create + "KeyLength argument is invalid: 512 bits (allowed 1024 to 16384)"},
        {requestWith("InstallA3Certificate",
                     {{"RepositoryType", "pkcs11"}, {"DyLibProvider", kModule}, {"KeyLength", "1"}, {"CertificatePem", pem}}),
         install + "Trasacao Install Certificate in Hardware - Disponível apenas para repositórios PKCS11"},
        {requestWith("InstallA3Certificate", {{"RepositoryType", "PKCS11"}, {"DyLibProvider", kModule}}),
         install + "invalid stoul argument"},
        {requestWith("InstallA3Certificate", {{"KeyLength", " 99999999999"}}), install + "stoul argument out of range"},
        {requestWith("InstallA3Certificate", {{"KeyLength", "2048 bits"}, {"RepositoryType", "PKCS11"}}),
         install + "Certificate PEN argument is invalid"},
        {requestWith("InstallA3Certificate", {{"RepositoryType", "PKCS11"}, {"KeyLength", "1"}, {"CertificatePem", pem}}),
         install + "Install certificate Hardware - Parametro(DyLibProvider) é obrigatario"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        ScriptedPinDialog dialog({SoftHsmToken::userPin});
        EXPECT_EQ(c.error, errorOf(runOnRoad(c.request)));
        // Every failure must come before any PIN prompt, so the dialog is never called.
        EXPECT_TRUE(dialog.calls().empty());
    }
}
