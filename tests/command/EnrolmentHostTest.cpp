// Enrolment through the real Kestrelhost binary, answered in its real PIN dialog on a private X
// display by a person typing with xdotool: the software-key round trip (request, signature,
// installation) and the token round trip (request, installation). What the host made is
// checked with openssl and pkcs11-tool.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <sstream>
#include <string>

#include <json/json.h>

#include "EnrolmentFixtures.hpp"
#include "support/DialogTypist.hpp"
#include "support/HostProcess.hpp"
#include "support/ShellCommand.hpp"
#include "support/SoftHsmToken.hpp"
#include "support/TestHelpers.hpp"
#include "support/TestPki.hpp"
#include "support/XSession.hpp"

using namespace QuolenTest;
namespace fs = std::filesystem;

namespace {

// The window title the typist focuses before typing.
const std::string kDialogTitle = "Quolen Service";

/// Runs the host with message while person answers its dialog on this thread; the host's answer.
Json::Value runAnswering(const HostProcess& host, const std::string& message, const std::function<void()>& person)
{
    // The host runs on another thread with a 180 s limit so this thread can type. message and host
    // outlive the task because get() is reached on every path.
    auto running = std::async(std::launch::async,
                              [&] { return host.run(HostProcess::frame(message), std::chrono::seconds(180)); });
    try {
        // A failing person still lets the host's run be collected below, so the thread is always
        // joined.
        person();
    } catch (const std::exception& error) {
        ADD_FAILURE() << "the person could not answer the dialog: " << error.what();
    }
    const HostRun run = running.get();
    EXPECT_TRUE(run.frameComplete) << run.rawOutput << run.errorOutput;
    const Json::Value success = successOf(run.frame);
    EXPECT_FALSE(success.isNull()) << run.frame;
    // Null when the answer is no success; asString on its members then gives empty texts.
    return success;
}

std::string verifiedRequest(const std::string& base64)
{
    TempDir work;
    writeRequestPem(base64, work / "request.pem");
    // "-verify" checks the request's own signature. The comma-and-space name option prints the
    // subject in a form that contains "CN=Titular Host". Only the output is kept.
    return openssl("req -in " + shellQuoted((work / "request.pem").string()) +
                   " -verify -noout -subject -nameopt sep_comma_plus_space")
        .second;
}

} // namespace

TEST(EnrolmentHost, softwareKeyFromRequestToInstalledCertificateTypedInTheRealDialog)
{
    XSession::instance();
    HostProcess host;
    // The installed pkcs12 is written to this Desktop folder.
    fs::create_directory(host.homeFolder() / "Desktop");
    DialogTypist person;
    // One password, with a space and bytes above 0x7F, serves all three dialogs and the pkcs12
    // check.
    const std::string password = "senha \xC3\xA7 host";

    const Json::Value created = runAnswering(
        host,
        requestWith("CreateA1CSR", {{"RepositoryType", "SOFTWARE"}, {"Alias", "host"}, {"KeyLength", "1024"}},
                    R"(,"Attributes":{"CN":"Titular Host"})"),
        [&] {
            // Creating a key asks for the password twice: type, Tab to the confirmation, type
            // again, Return.
            person.focusWindow(kDialogTitle);
            person.type(password);
            person.press("Tab");
            person.type(password);
            person.press("Return");
        });
    const std::string requestText = verifiedRequest(created["Csr"].asString());
    EXPECT_NE(std::string::npos, requestText.find("verify OK")) << requestText;
    EXPECT_NE(std::string::npos, requestText.find("CN=Titular Host")) << requestText;
    const fs::path keyFile = host.homeFolder() / "host.pfxk";
    // The key file waiting for its certificate must be private to the user.
    EXPECT_EQ(0600u, permissionsOf(keyFile));
    const TestCertificate issued = issueForRequest(TestPki::shared().issuing(), created["Csr"].asString(),
                                                   TestPki::endEntityOptions("Titular Host"));

    // A wrong password first: the dialog shows its error box and asks again.
    const Json::Value signature = runAnswering(
        host,
        requestWith("SignWithPKCS5", {{"RepositoryType", "SOFTWARE"},
                                      {"Alias", "host"},
                                      {"Content", "Y29udGV1ZG8gZG8gaG9zdA=="},
                                      {"CertificatePem", issued.pem()}}),
        [&] {
            // The wrong password is rejected, the error box is dismissed, and the same dialog is
            // focused again for the right one.
            person.focusWindow(kDialogTitle);
            person.type("errada");
            person.press("Return");
            person.acknowledgeErrorBox();
            person.focusWindow(kDialogTitle);
            person.type(password);
            person.press("Return");
        });
    // Checks the signature against the issued certificate's key, over the plain text the Content
    // member stands for.
    EXPECT_NE(std::string::npos,
              opensslVerifySha256(issued, "conteudo do host", signature["detail"]["Value"].asString())
                  .second.find("Verified OK"));

    const Json::Value installed = runAnswering(
        host,
        requestWith("InstallA1Certificate",
                    {{"RepositoryType", "SOFTWARE"}, {"Alias", "host"}, {"CertificatePem", issued.pem()}}),
        [&] {
            person.focusWindow(kDialogTitle);
            person.type(password);
            person.press("Return");
        });
    EXPECT_EQ("true", installed["Status"].asString());
    const fs::path pkcs12 = host.homeFolder() / "Desktop" / "host_out.pfx";
    EXPECT_EQ(0600u, permissionsOf(pkcs12));
    // Prints only the client certificate, opened with the same password; the exit status shows
    // whether it opened.
    const auto [opened, certificate] = openssl("pkcs12 -in " + shellQuoted(pkcs12.string()) + " -passin " +
                                               shellQuoted("pass:" + password) + " -nokeys -clcerts");
    EXPECT_EQ(0, opened) << certificate;
    EXPECT_NE(std::string::npos, certificate.find(issued.pem()));
    // After installation the pending key file is gone.
    EXPECT_FALSE(fs::exists(keyFile));
    // The host's default NSS database holds the certificate with its key.
    EXPECT_EQ("u,u,u", storedTrust("sql:" + (host.homeFolder() / ".pki" / "nssdb").string(), "Titular Host"));
}

TEST(EnrolmentHost, tokenKeyFromRequestToInstalledCertificateTypedInTheRealDialog)
{
    XSession::instance();
    SoftHsmToken token;
    HostProcess host;
    DialogTypist person;
    // Both token steps ask for the PIN once, so one answer serves both.
    const auto typePin = [&] {
        person.focusWindow(kDialogTitle);
        person.type(SoftHsmToken::userPin);
        person.press("Return");
    };

    const Json::Value created = runAnswering(
        host,
        requestWith("CreateA3CSR", {{"RepositoryType", "PKCS11"},
                                    {"DyLibProvider", SoftHsmToken::modulePath},
                                    {"Alias", "chave-host"},
                                    {"KeyLength", "1024"}}),
        typePin);
    const std::string requestText = verifiedRequest(created["Csr"].asString());
    EXPECT_NE(std::string::npos, requestText.find("verify OK")) << requestText;
    const TestCertificate issued = issueForRequest(TestPki::shared().issuing(), created["Csr"].asString(),
                                                   TestPki::endEntityOptions("Titular Token"));

    const Json::Value installed = runAnswering(
        host,
        requestWith("InstallA3Certificate", {{"RepositoryType", "PKCS11"},
                                             {"DyLibProvider", SoftHsmToken::modulePath},
                                             {"KeyLength", "1024"},
                                             {"CertificatePem", issued.pem()}}),
        typePin);
    EXPECT_EQ("true", installed["Status"].asString());

    // The certificate and the key generated for its request share one CKA_ID.
    std::istringstream objects(token.runPkcs11Tool({"--list-objects"}));
    std::string line;
    std::string kind;
    std::string keyId;
    std::string certificateId;
    while (std::getline(objects, line)) {
        // A header line sets the kind, and the next "ID:" line is stored for it. When there are
        // several objects, the last one listed wins.
        if (line.rfind("Private Key Object", 0) == 0 || line.rfind("Certificate Object", 0) == 0) {
            kind = line.substr(0, line.find(" Object"));
        } else if (line.find("ID:") != std::string::npos) {
            (kind == "Private Key" ? keyId : certificateId) = line.substr(line.find("ID:") + 3);
        }
    }
    // Guards against both IDs being empty and so comparing equal.
    EXPECT_FALSE(keyId.empty());
    EXPECT_EQ(keyId, certificateId);
}
