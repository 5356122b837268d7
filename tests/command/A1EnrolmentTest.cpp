// Software-key enrolment on the in-process road with a scripted PIN dialog: CreateA1CSR writes the
// key file and a request that a test CA signs, SignWithPKCS5 signs with that key, and
// InstallA1Certificate joins the issued certificate with it. Files and signatures are checked
// with openssl.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <json/json.h>


#include "EnrolmentFixtures.hpp"
#include "app/QuolenServiceApplication.hpp"
#include "dialog/QuolenDllDialog.hpp"
#include "command/CreateCSRA1Command.hpp"
#include "command/InstallA1CertificateCommand.hpp"
#include "support/LogCapture.hpp"
#include "support/ProcessIds.hpp"
#include "support/ShellCommand.hpp"
#include "tools/Base64.hpp"
#include "support/TestHelpers.hpp"
#include "support/TestPki.hpp"

using namespace QuolenTest;
namespace fs = std::filesystem;

namespace {

const std::string kCancelled = "Cancelado";

std::string createA1Request(const std::string& alias, const std::string& keyLength = "1024",
                            const std::string& extraMembers = "")
{
    std::vector<std::pair<std::string, std::string>> members = {{"RepositoryType", "software"}};
    if (!alias.empty()) {
        members.emplace_back("Alias", alias);
    }
    members.emplace_back("KeyLength", keyLength);
    return requestWith("CreateA1CSR", members, extraMembers);
}

std::string installA1Request(const std::string& alias, const std::string& certificate)
{
    return requestWith("InstallA1Certificate",
                       {{"RepositoryType", "SOFTWARE"}, {"Alias", alias}, {"CertificatePem", certificate}});
}

std::string signSoftwareRequest(const std::string& alias, const std::string& content, const std::string& certificate)
{
    return requestWith("SignWithPKCS5", {{"RepositoryType", "SOFTWARE"},
                                         {"Alias", alias},
                                         {"Content", content},
                                         {"CertificatePem", certificate}});
}

/// CreateA1CSR for alias with password; the request's base64.
std::string createKeyFile(const std::string& alias, const std::string& password)
{
    ScriptedPinDialog dialog({password});
    const std::string answer = runOnRoad(createA1Request(alias));
    const Json::Value success = successOf(answer);
    if (success.isNull()) {
        ADD_FAILURE() << answer;
    }
    return success["Csr"].asString();
}

/// A certificate issued by the test CA for the request.
TestCertificate issueFor(const std::string& requestBase64)
{
    return issueForRequest(TestPki::shared().issuing(), requestBase64, TestPki::endEntityOptions("Titular A1"));
}

std::string shellArgument(const fs::path& path)
{
    return shellQuoted(path.string());
}

/// The public key (PEM) that openssl reads from the key file with the password; empty when it cannot.
std::string publicKeyOfKeyFile(const fs::path& keyFile, const std::string& password)
{
    const auto [status, output] = openssl("pkey -in " + shellArgument(keyFile) + " -passin " +
                                          shellQuoted("pass:" + password) + " -pubout");
    return status == 0 ? output : std::string();
}

} // namespace

TEST(CreateA1CSR, writesAnOwnerOnlyKeyFileUnderTheTypedPasswordAndARequestThatVerifies)
{
    UserFolders folders;
    // A typed password that merely contains the notices' words is a password like any other.
    const std::string password = "minha Dialogs Erro:Senhas nao conferem senha \xC3\xA7";
    ScriptedPinDialog dialog({"Dialogs Erro:Senhas nao conferem", password});
    const std::string attributes = R"(,"Attributes":{"C":"BR","ST":"SP","L":"Campinas","O":"Org A1",)"
                                   R"("OU":"Unidade","CN":"Jos\u00e9 \u00c7a"})";

    const std::string answer = runOnRoad(createA1Request("maria", "1024", attributes));

    const Json::Value success = successOf(answer);
    ASSERT_FALSE(success.isNull()) << answer;
    EXPECT_EQ("CreateA1CSR", success["transaction"]["name"].asString());
    ASSERT_EQ(1u, dialog.calls().size());
    const DialogCall& call = dialog.calls()[0];
    EXPECT_EQ("showPinConfirmation", call.callback);
    EXPECT_FALSE(call.allowCancel);
    ASSERT_EQ(2u, call.exchanges.size());
    EXPECT_EQ("Erro Loged", call.exchanges[0].message);
    EXPECT_TRUE(call.exchanges[1].accepted);
    EXPECT_EQ("Logado com sucesso.", call.exchanges[1].message);

    TempDir work;
    writeRequestPem(success["Csr"].asString(), work / "request.pem");
    const auto [verified, text] = openssl("req -in " + shellArgument(work / "request.pem") +
                                          " -verify -noout -text -nameopt utf8,sep_comma_plus_space");
    EXPECT_EQ(0, verified) << text;
    EXPECT_NE(std::string::npos, text.find("verify OK")) << text;
    EXPECT_NE(std::string::npos, text.find("Subject: C=BR, ST=SP, L=Campinas, O=Org A1, OU=Unidade, CN=Jos\xC3\xA9 \xC3\x87" "a\n"))
        << text;
    EXPECT_NE(std::string::npos, text.find("Public-Key: (1024 bit)")) << text;
    EXPECT_NE(std::string::npos, text.find("Digital Signature, Key Encipherment")) << text;

    // The key file: owner-only, and its key is the request's key under the whole typed password.
    const fs::path keyFile = folders.keyFile("maria");
    EXPECT_EQ(0600u, permissionsOf(keyFile));
    const auto [read, requestKey] = openssl("req -in " + shellArgument(work / "request.pem") + " -noout -pubkey");
    ASSERT_EQ(0, read) << requestKey;
    EXPECT_EQ(requestKey, publicKeyOfKeyFile(keyFile, password));
    EXPECT_EQ("", publicKeyOfKeyFile(keyFile, password.substr(0, password.size() - 1)));
}

TEST(CreateA1CSR, takesKeyLengthAliasAndSubjectDefaults)
{
    struct Case {
        std::string keyLength;
        int bits;
    };
    // 2048 stands for an empty, zero or non-numeric length; digits give their own value.
    const std::vector<Case> cases = {{"", 2048}, {"0", 2048}, {"1024 ", 2048}, {"-1024", 2048}, {"1536", 1536}};
    for (const Case& c : cases) {
        SCOPED_TRACE("KeyLength '" + c.keyLength + "'");
        UserFolders folders;
        ScriptedPinDialog dialog({"senha"});
        const std::string answer = runOnRoad(createA1Request("", c.keyLength));
        const Json::Value success = successOf(answer);
        ASSERT_FALSE(success.isNull()) << answer;
        EXPECT_TRUE(fs::exists(folders.keyFile("1234")));

        TempDir work;
        writeRequestPem(success["Csr"].asString(), work / "request.pem");
        const auto [status, text] =
            openssl("req -in " + shellArgument(work / "request.pem") + " -noout -text -nameopt sep_comma_plus_space");
        ASSERT_EQ(0, status) << text;
        EXPECT_NE(std::string::npos, text.find("Public-Key: (" + std::to_string(c.bits) + " bit)")) << text;
        EXPECT_NE(std::string::npos, text.find("Subject: C=BR, ST=Sao Paulo, L=Sao Paulo, O=")) << text;
        EXPECT_NE(std::string::npos, text.find("OU=Produtos, CN=Quolen Orbelant SA\n")) << text;
    }
}

TEST(CreateA1CSR, refusesBadParametersBeforeAnyDialogOrFile)
{
    const std::string validate = "Error at Command: CreateCSRA1Command - validateTransaction - exception - ";
    const std::string badAlias = validate + "Alias argument is invalid";
    struct Case {
        std::string request;
        std::string error;
    };
    const auto withAlias = [](const std::string& alias) { return createA1Request(alias); };
    const std::vector<Case> cases = {
        {requestWith("CreateA1CSR", {{"RepositoryType", "CAPI"}}),
         validate + "Transacao Create CSR File - Disponível apenas para repositórios PFX"},
        {requestWith("CreateA1CSR", {{"Alias", "a"}}), validate + "Repository type argument is invalid"},
        {createA1Request("a", "512"), validate + "KeyLength argument is invalid: 512 bits (allowed 1024 to 16384)"},
        {createA1Request("a", "16385"), validate + "KeyLength argument is invalid: 16385 bits (allowed 1024 to 16384)"},
        {createA1Request("a", "4294967296"), validate + "stoul argument out of range"},
        {createA1Request("a", "1024", R"(,"Attributes":"CN=x")"), ""}, // the JSON library's text
        {withAlias("../escaped"), badAlias},
        {withAlias("..\\escaped"), badAlias},
        {withAlias("sub/alias"), badAlias},
        {withAlias("c:alias"), badAlias},
        {withAlias("."), badAlias},
        {withAlias(".."), badAlias},
        {withAlias("line\nbreak"), badAlias},
        {withAlias("tab\there"), badAlias},
        {withAlias(std::string("nul\0byte", 8)), badAlias},
        {withAlias("del\x7F"), badAlias},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        UserFolders folders;
        ScriptedPinDialog dialog({"senha"});
        const std::string error = errorOf(runOnRoad(c.request));
        if (c.error.empty()) {
            EXPECT_EQ(0u, error.find(validate)) << error;
        } else {
            EXPECT_EQ(c.error, error);
        }
        EXPECT_TRUE(dialog.calls().empty());
        EXPECT_EQ(std::vector<std::string>{"Desktop"}, namesIn(folders.home()));
    }
}

TEST(CreateA1CSR, aCancelWritesNothingAndKeepsTheKeyFileOfAnEarlierRequest)
{
    UserFolders folders;
    const std::string cancelled = "Error at Command: CreateCSRA1Command - configureTransaction - exception - " + kCancelled;
    {
        ScriptedPinDialog dialog({"Dialogs Erro:A senha deve ser preenchida."});
        EXPECT_EQ(cancelled, errorOf(runOnRoad(createA1Request("novo"))));
        EXPECT_FALSE(fs::exists(folders.keyFile("novo")));
    }
    createKeyFile("antigo", "primeira");
    const std::string earlier = readFile(folders.keyFile("antigo"));
    {
        ScriptedPinDialog dialog({});
        EXPECT_EQ(cancelled, errorOf(runOnRoad(createA1Request("antigo"))));
    }
    EXPECT_EQ(earlier, readFile(folders.keyFile("antigo")));
    EXPECT_EQ((std::vector<std::string>{"Desktop", "antigo.pfxk"}), namesIn(folders.home()))
        << "no temporary file left behind";
}

TEST(InstallA1Certificate, joinsTheIssuedCertificateWithTheKeyWritesThePkcs12AndRemovesTheKeyFile)
{
    UserFolders folders;
    const std::string password = "senha do certificado";
    const TestCertificate issued = issueFor(createKeyFile("ana", password));
    ScriptedPinDialog dialog({"Dialogs Erro:A senha deve ser preenchida.", "errada", password});

    const std::string answer = runOnRoad(installA1Request("ana", issued.pem()));

    const Json::Value success = successOf(answer);
    ASSERT_FALSE(success.isNull()) << answer;
    EXPECT_EQ("true", success["Status"].asString());
    EXPECT_EQ("InstallA1Certificate", success["transaction"]["name"].asString());
    ASSERT_EQ(1u, dialog.calls().size());
    EXPECT_EQ("showPin", dialog.calls()[0].callback);
    EXPECT_TRUE(dialog.calls()[0].allowCancel);
    const auto& exchanges = dialog.calls()[0].exchanges;
    ASSERT_EQ(3u, exchanges.size());
    EXPECT_EQ("Erro Loged", exchanges[0].message);
    EXPECT_FALSE(exchanges[1].accepted);
    EXPECT_EQ("Senha incorreta. Informe novamente.", exchanges[1].message);
    EXPECT_TRUE(exchanges[2].accepted);

    // The PKCS#12 holds the certificate and its key under the same password, owner-only.
    const fs::path pkcs12 = folders.pkcs12File("ana");
    EXPECT_EQ(0600u, permissionsOf(pkcs12));
    const std::string pass = " -passin " + shellQuoted("pass:" + password);
    const auto [certificateRead, certificate] =
        openssl("pkcs12 -in " + shellArgument(pkcs12) + pass + " -nokeys -clcerts");
    ASSERT_EQ(0, certificateRead) << certificate;
    EXPECT_NE(std::string::npos, certificate.find(issued.pem())) << certificate;
    TempDir work;
    writeFile(work / "issued.pem", issued.pem());
    const auto [keyRead, keyModulus] =
        openssl("pkcs12 -in " + shellArgument(pkcs12) + pass + " -nocerts -nodes | openssl rsa -noout -modulus");
    const auto [certificateModulus, expectedModulus] =
        openssl("x509 -in " + shellArgument(work / "issued.pem") + " -noout -modulus");
    EXPECT_EQ(0, keyRead);
    EXPECT_EQ(0, certificateModulus);
    EXPECT_EQ(expectedModulus, keyModulus);
    EXPECT_NE(0, openssl("pkcs12 -in " + shellArgument(pkcs12) + " -passin pass:errada -nokeys").first);

    // Certificate and key are in the user's certificate database.
    EXPECT_EQ("u,u,u", storedTrust(folders.certificateDatabase(), "Titular A1"));
    const ShellCommandResult keys = runShellCommand("certutil -K -d " + shellQuoted(folders.certificateDatabase()));
    EXPECT_NE(std::string::npos, keys.output.find("Titular A1")) << keys.output;

    // The key file is gone, so the request cannot be installed twice.
    EXPECT_FALSE(fs::exists(folders.keyFile("ana")));
    ScriptedPinDialog again({password});
    EXPECT_EQ("Error at Command: InstallA1CertificateCommand - configureTransaction - exception - CSR não encontrada.",
              errorOf(runOnRoad(installA1Request("ana", issued.pem()))));
    EXPECT_TRUE(again.calls().empty());
}

TEST(InstallA1Certificate, aCertificateOfAnotherKeyFailsBeforeAnyFileIsTouched)
{
    UserFolders folders;
    createKeyFile("outra", "senha");
    writeFile(folders.pkcs12File("outra"), "an earlier PKCS#12");
    const std::string keyFile = readFile(folders.keyFile("outra"));
    ScriptedPinDialog dialog({"senha"});

    const std::string error = errorOf(runOnRoad(installA1Request("outra", TestPki::shared().person().pem())));

    EXPECT_EQ("Error at Command: InstallA1CertificateCommand - executeTransaction - exception - Error - Serializing - "
              "Cannot save. It lacks either certificate, private key or CA.",
              error);
    EXPECT_EQ("an earlier PKCS#12", readFile(folders.pkcs12File("outra")));
    EXPECT_EQ(keyFile, readFile(folders.keyFile("outra")));
    EXPECT_EQ("", storedTrust(folders.certificateDatabase(), "FULANO DE TAL:12345678901"));
}

TEST(InstallA1Certificate, aKeyFileThatCannotBeRemovedIsReportedAfterTheInstallation)
{
    UserFolders folders;
    const TestCertificate issued = issueFor(createKeyFile("presa", "senha"));
    // An append-only profile folder keeps its entries, whoever asks to remove them.
    const std::string home = shellQuoted(folders.home().string());
    if (runShellCommand("chattr +a " + home).status != 0) {
        GTEST_SKIP() << "the file system here cannot make a folder append-only";
    }
    struct Release {
        std::string folder;
        ~Release() { runShellCommand("chattr -a " + folder); }
    } release{home};
    ScriptedPinDialog dialog({"senha"});

    const std::string error = errorOf(runOnRoad(installA1Request("presa", issued.pem())));

    EXPECT_EQ(0u, error.find("Error at Command: InstallA1CertificateCommand - executeTransaction - exception - ")) << error;
    EXPECT_NE(std::string::npos, error.find("Operation not permitted")) << error;
    EXPECT_TRUE(fs::exists(folders.keyFile("presa")));
    EXPECT_TRUE(fs::exists(folders.pkcs12File("presa")));
    EXPECT_EQ("u,u,u", storedTrust(folders.certificateDatabase(), "Titular A1"));
}

TEST(InstallA1Certificate, checksItsParametersAndAcceptsEachFormOfTheCertificateText)
{
    const std::string validate = "Error at Command: InstallA1CertificateCommand - validateTransaction - exception - ";
    const std::string pem = TestPki::shared().person().pem();
    struct Case {
        std::string request;
        std::string error;
    };
    std::string escaped = pem;
    for (auto at = escaped.find('\n'); at != std::string::npos; at = escaped.find('\n', at)) {
        escaped.replace(at, 1, "\\n");
    }
    const std::vector<Case> cases = {
        {requestWith("InstallA1Certificate", {{"RepositoryType", "software"}, {"CertificatePem", pem}}),
         validate + "Transacao Install Certificate in File - Disponível apenas para repositórios PFX"},
        {requestWith("InstallA1Certificate", {{"RepositoryType", "CAPI"}}), validate + "Certificate PEN argument is invalid"},
        {requestWith("InstallA1Certificate", {{"CertificatePem", pem}}), validate + "Repository type argument is invalid"},
        {installA1Request("../x", pem), validate + "Alias argument is invalid"},
        {installA1Request("x:y", pem), validate + "Alias argument is invalid"},
        // The forms of one certificate reach the key-file check; no key file exists here.
        {installA1Request("x", pem), "CSR não encontrada."},
        {installA1Request("x", escaped), "CSR não encontrada."},
        {installA1Request("x", TestPki::shared().person().base64()), "CSR não encontrada."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        UserFolders folders;
        ScriptedPinDialog dialog({"senha"});
        const std::string error = errorOf(runOnRoad(c.request));
        EXPECT_EQ(c.error, error.substr(error.size() - std::min(error.size(), c.error.size())));
        EXPECT_TRUE(dialog.calls().empty());
    }
}

TEST(SignWithPKCS5, signsTheContentWithTheKeyFileAfterAWrongPassword)
{
    UserFolders folders;
    const std::string password = "chave";
    const TestCertificate issued = issueFor(createKeyFile("assina", password));
    ScriptedPinDialog dialog({"errada", password});

    const std::string answer = runOnRoad(signSoftwareRequest("assina", "aGVsbG8gd29y\r\nbGQ=", issued.pem()));

    const Json::Value success = successOf(answer);
    ASSERT_FALSE(success.isNull()) << answer;
    EXPECT_EQ("SignWithPKCS5", success["transaction"]["name"].asString());
    ASSERT_TRUE(success["detail"].isObject());
    const auto& exchanges = dialog.calls().at(0).exchanges;
    ASSERT_EQ(2u, exchanges.size());
    EXPECT_EQ("Pin incorreto. Informe novamente.", exchanges[0].message);
    EXPECT_TRUE(exchanges[1].accepted);

    const auto [verified, output] = opensslVerifySha256(issued, "hello world", success["detail"]["Value"].asString());
    EXPECT_EQ(0, verified) << output;
    EXPECT_NE(std::string::npos, output.find("Verified OK")) << output;
}

TEST(SignWithPKCS5, refusesBadRequestsContentAndACertificateOfAnotherKey)
{
    UserFolders folders;
    const TestCertificate issued = issueFor(createKeyFile("conteudo", "senha"));
    const std::string validate = "Error at Command: signWithPkcs5 - validateTransaction - exception - ";
    const std::string execute = "Error at Command: SignWithPKCS5 - executeTransaction - exception - ";
    const std::string pem = issued.pem();
    struct Case {
        std::string request;
        std::string error; ///< empty: success
        bool dialogShown;
    };
    const auto software = [&](const std::string& content) { return signSoftwareRequest("conteudo", content, pem); };
    const std::vector<Case> cases = {
        {software("aGVsbG8=\n"), "", true},
        {software("aGVs-bG8="), execute + "Invalid character in base64 text", true},
        {software("aGVs_bG8="), execute + "Invalid character in base64 text", true},
        {software("aGVsbG8=QQ=="), execute + "Invalid character in base64 text", true},
        {signSoftwareRequest("conteudo", "aGVsbG8=", TestPki::shared().person().pem()),
         execute + "CertificatePem does not belong to the key of the key file", true},
        {signSoftwareRequest("conteudo", "", pem), validate + "Content argument is invalid", false},
        {signSoftwareRequest("conteudo", "aGVsbG8=", ""), validate + "certificatePem argument is invalid", false},
        {requestWith("SignWithPKCS5", {{"RepositoryType", "CAPI"}, {"Content", "aGVsbG8="}, {"CertificatePem", pem}}),
         validate + "Repository type argument is invalid", false},
        {requestWith("SignWithPKCS5", {{"RepositoryType", "PKCS11"}, {"Content", "aGVsbG8="}, {"CertificatePem", pem}}),
         validate + "Transacao signWithPkcs5 - Parametro(DyLibProvider) e obrigatario com PKCS11", false},
        {signSoftwareRequest("", "aGVsbG8=", pem), validate + "Alias argument is invalid", false},
        {signSoftwareRequest("../conteudo", "aGVsbG8=", pem), validate + "Alias argument is invalid", false},
        {signSoftwareRequest("nenhum", "aGVsbG8=", pem),
         "Error at Command: signWithPkcs5 - configureTransaction - exception - Arquivo pfx não encontrada.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        ScriptedPinDialog dialog({"senha"});
        const std::string answer = runOnRoad(c.request);
        if (c.error.empty()) {
            EXPECT_FALSE(successOf(answer).isNull()) << answer;
        } else {
            EXPECT_EQ(c.error, errorOf(answer));
        }
        EXPECT_EQ(c.dialogShown, !dialog.calls().empty());
    }
    ScriptedPinDialog cancelling({});
    EXPECT_EQ("Error at Command: signWithPkcs5 - configureTransaction - exception - Cancelado",
              errorOf(runOnRoad(software("aGVsbG8="))));
}

TEST(A1Enrolment, passwordsLongerThan128CharactersOpenTheKeyFileEverywhereAndNeverReachTheLog)
{
    UserFolders folders;
    LogCapture log;
    const std::string password = std::string(128, 'p') + "and the rest of a long pass phrase";
    const TestCertificate issued = issueFor(createKeyFile("longa", password));
    {
        ScriptedPinDialog dialog({password.substr(0, 128), password});
        const std::string answer = runOnRoad(signSoftwareRequest("longa", "aGVsbG8=", issued.pem()));
        EXPECT_FALSE(successOf(answer).isNull()) << answer;
        EXPECT_FALSE(dialog.calls().at(0).exchanges.at(0).accepted) << "the first 128 characters are not the password";
    }
    ScriptedPinDialog dialog({password});
    const std::string answer = runOnRoad(installA1Request("longa", issued.pem()));
    EXPECT_FALSE(successOf(answer).isNull()) << answer;
    EXPECT_EQ(0, openssl("pkcs12 -in " + shellArgument(folders.pkcs12File("longa")) + " -passin " +
                         shellQuoted("pass:" + password) + " -nokeys")
                     .first);
    const std::string logged = log.text();
    EXPECT_NE(std::string::npos, logged.find("User logged in successfully")) << logged;
    EXPECT_EQ(std::string::npos, logged.find(password.substr(0, 128))) << logged;
}

namespace {

/// Line number of a source file of the project; empty past its end.
std::string sourceLine(const std::string& file, int number)
{
    std::istringstream lines(readFile(fs::path(QUOLEN_SOURCE_DIR) / file));
    std::string line;
    for (int at = 1; std::getline(lines, line); ++at) {
        if (at == number) {
            return line;
        }
    }
    return std::string();
}

/// The number after "line: " in the first logged line that starts with start; -1 without one.
int loggedLineNumber(const std::string& log, const std::string& start)
{
    const auto at = log.find(start);
    if (at == std::string::npos || (at != 0 && log[at - 1] != '\n')) {
        return -1;
    }
    const auto number = log.find("line: ", at);
    return number == std::string::npos ? -1 : std::atoi(log.c_str() + number + 6);
}

} // namespace

TEST(A1Enrolment, aPhaseFailureIsLoggedWithTheLineOfThePhaseThatCaughtIt)
{
    UserFolders folders;
    const TestCertificate issued = issueFor(createKeyFile("linhas", "senha"));
    struct Case {
        std::string request;
        std::string logged; ///< the start of the failure's log line
        std::string source; ///< the command's file
        std::string phase;  ///< what the logged line of that file runs
    };
    const std::vector<Case> cases = {
        {requestWith("CreateA1CSR", {{"RepositoryType", "CAPI"}}),
         "Exception - Transacao Create CSR File - Disponível apenas para repositórios PFX - Function - "
         "validateTransaction - line: ",
         "command/CreateCSRA1Command.cpp", "runLoggedPhase(Phase::validate"},
        {installA1Request("nenhum", issued.pem()),
         "Exception - CSR não encontrada. - Function - configureTransaction - line: ",
         "command/InstallA1CertificateCommand.cpp", "runLoggedPhase<quolen::sign::InitException>(Phase::configure"},
        {signSoftwareRequest("linhas", "aGVs-bG8=", issued.pem()),
         "Exception in SignWithPKCS5 - Invalid character in base64 text - Function - executeTransaction - line: ",
         "command/SignWithPKCS5Command.cpp", "runLoggedPhase(Phase::execute"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        LogCapture log;
        ScriptedPinDialog dialog({"senha"});
        EXPECT_FALSE(errorOf(runOnRoad(c.request)).empty());
        const std::string logged = log.text();
        const int line = loggedLineNumber(logged, c.logged);
        ASSERT_GT(line, 0) << logged;
        EXPECT_NE(std::string::npos, sourceLine(c.source, line).find(c.phase))
            << "line " << line << ": " << sourceLine(c.source, line);
    }
}

TEST(A1Enrolment, theNewKeyPasswordsValidatorAndTheKeyFileWriteLogTheirOwnLines)
{
    UserFolders folders;
    LogCapture log;
    createKeyFile("registro", "senha");
    const std::string keyFile = folders.keyFile("registro").string();
    const std::string logged = log.text();
    const std::vector<std::string> starts = {
        "User logged in successfully - Function - operator () - line: ",
        "Pfx temp file name: " + keyFile + " - Function - executeTransaction - line: ",
        "Opeing pfx file : " + keyFile + " - Function - executeTransaction - line: ",
        "Saving pfx file : " + keyFile + " - Function - executeTransaction - line: ",
    };
    for (const std::string& start : starts) {
        const int line = loggedLineNumber(logged, start);
        EXPECT_GT(line, 0) << start << "\n" << logged;
        EXPECT_NE(std::string::npos, sourceLine("command/CreateCSRA1Command.cpp", line).find(start.substr(0, 12)))
            << start;
    }
}

TEST(A1Enrolment, everyPasswordTheDialogAcceptsWritesAndOpensTheKeyFileAndThePkcs12)
{
    // "openssl pkey" reads a password through a 1,024-byte buffer; "openssl pkcs8" decrypts with
    // the whole one, and "openssl pkcs12" with up to 2,047 bytes.
    struct Case {
        std::string name;
        std::string password;
        bool pkcs12Tool; ///< whether the password fits the pkcs12 tool
    };
    std::string mixed;
    while (mixed.size() + 2 <= 2047) {
        mixed += "\xC3\xA7"; // ç
    }
    mixed.resize(2047, 'x');
    std::string widest;
    for (int character = 0; character < 2047; ++character) {
        widest += "\xF0\x9F\x94\x91"; // the dialog's limit is 2,047 characters of up to four bytes
    }
    const std::vector<Case> cases = {
        {"ascii 1025", std::string(1025, 'a'), true},
        {"ascii 2047", std::string(2046, 'b') + "!", true},
        {"multi-byte 2047", mixed, true},
        {"2047 four-byte characters", widest, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UserFolders folders;
        ScopedEnvironment typed("A1_TEST_PASSWORD", c.password);
        ScopedEnvironment cut("A1_TEST_PASSWORD_CUT", c.password.substr(0, 1024));
        const std::string csr = createKeyFile("longa", c.password);
        ASSERT_FALSE(csr.empty());

        const std::string keyFile = shellArgument(folders.keyFile("longa"));
        TempDir work;
        writeRequestPem(csr, work / "request.pem");
        const auto [read, requestKey] = openssl("req -in " + shellArgument(work / "request.pem") + " -noout -pubkey");
        ASSERT_EQ(0, read) << requestKey;
        const auto [opened, key] =
            openssl("pkcs8 -in " + keyFile + " -passin env:A1_TEST_PASSWORD | openssl pkey -pubout");
        EXPECT_EQ(0, opened) << key;
        EXPECT_EQ(requestKey, key);
        EXPECT_NE(0, openssl("pkcs8 -in " + keyFile + " -passin env:A1_TEST_PASSWORD_CUT").first);

        const TestCertificate issued = issueFor(csr);
        ScriptedPinDialog dialog({c.password.substr(0, 1024), c.password});
        const std::string answer = runOnRoad(installA1Request("longa", issued.pem()));
        ASSERT_FALSE(successOf(answer).isNull()) << answer;
        EXPECT_FALSE(dialog.calls().at(0).exchanges.at(0).accepted);
        if (c.pkcs12Tool) {
            const std::string pkcs12 = shellArgument(folders.pkcs12File("longa"));
            const auto [openedPkcs12, content] =
                openssl("pkcs12 -in " + pkcs12 + " -passin env:A1_TEST_PASSWORD -nodes -clcerts");
            EXPECT_EQ(0, openedPkcs12) << content;
            EXPECT_NE(std::string::npos, content.find(issued.pem()));
            EXPECT_NE(std::string::npos, content.find("-----BEGIN PRIVATE KEY-----"));
            EXPECT_NE(0, openssl("pkcs12 -in " + pkcs12 + " -passin env:A1_TEST_PASSWORD_CUT -nokeys").first);
        }
    }
}

namespace {

/// The modulus of the private key in a PKCS#12 file, as openssl prints it; empty when it cannot.
std::string pkcs12KeyModulus(const fs::path& pkcs12, const std::string& password)
{
    const auto [status, modulus] = openssl("pkcs12 -in " + shellArgument(pkcs12) + " -passin " +
                                           shellQuoted("pass:" + password) +
                                           " -nocerts -nodes | openssl rsa -noout -modulus");
    return status == 0 ? modulus : std::string();
}

std::string certificateModulus(const TestCertificate& certificate)
{
    TempDir work;
    writeFile(work / "certificate.pem", certificate.pem());
    return openssl("x509 -in " + shellArgument(work / "certificate.pem") + " -noout -modulus").second;
}

} // namespace

TEST(A1Enrolment, aSecondRequestOfOneAliasKeepsTheFirstRequestsKeyForItsCertificate)
{
    UserFolders folders;
    // The default alias: two requests from one page, or one retried.
    const std::string first = createKeyFile("", "primeira");
    const std::string second = createKeyFile("", "segunda");
    EXPECT_EQ((std::vector<std::string>{"1234.pfxk", "1234.pfxk.1", "Desktop"}), namesIn(folders.home()));
    const TestCertificate issuedFirst = issueFor(first);
    const TestCertificate issuedSecond = issueFor(second);
    // A host killed while it wrote this PKCS#12 left its temporary file behind.
    const fs::path leftover = folders.desktop() / (".1234_out.pfx.tmp-" + std::to_string(endedProcess()) + "-Xy12Zw");
    writeFile(leftover, "half a PKCS#12");

    {
        ScriptedPinDialog dialog({"segunda", "primeira"});
        const std::string answer = runOnRoad(signSoftwareRequest("1234", "aGVsbG8=", issuedFirst.pem()));
        ASSERT_FALSE(successOf(answer).isNull()) << answer;
        EXPECT_EQ("Pin incorreto. Informe novamente.", dialog.calls().at(0).exchanges.at(0).message);
        EXPECT_EQ(0, opensslVerifySha256(issuedFirst, "hello", successOf(answer)["detail"]["Value"].asString()).first);
    }
    {
        ScriptedPinDialog dialog({"segunda", "primeira"});
        const std::string answer = runOnRoad(installA1Request("1234", issuedFirst.pem()));
        ASSERT_FALSE(successOf(answer).isNull()) << answer;
        EXPECT_EQ("Senha incorreta. Informe novamente.", dialog.calls().at(0).exchanges.at(0).message);
    }
    EXPECT_EQ(certificateModulus(issuedFirst), pkcs12KeyModulus(folders.pkcs12File("1234"), "primeira"));
    EXPECT_FALSE(fs::exists(leftover));
    // Only the installed request's key file is gone; the other request's still installs.
    EXPECT_EQ((std::vector<std::string>{".pki", "1234.pfxk", "Desktop"}), namesIn(folders.home()));
    {
        ScriptedPinDialog dialog({"segunda"});
        const std::string answer = runOnRoad(installA1Request("1234", issuedSecond.pem()));
        ASSERT_FALSE(successOf(answer).isNull()) << answer;
    }
    EXPECT_EQ(certificateModulus(issuedSecond), pkcs12KeyModulus(folders.pkcs12File("1234"), "segunda"));
    EXPECT_EQ((std::vector<std::string>{".pki", "Desktop"}), namesIn(folders.home()));
}

TEST(A1Enrolment, aKeyFileInstalledWhileAnotherRequestAsksForItsPasswordEndsThatDialog)
{
    struct Case {
        std::string name;
        std::function<std::string(const TestCertificate&)> request;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"install", [](const TestCertificate& issued) { return installA1Request("dupla", issued.pem()); },
         "Error at Command: InstallA1CertificateCommand - configureTransaction - exception - CSR não encontrada."},
        {"sign", [](const TestCertificate& issued) { return signSoftwareRequest("dupla", "aGVsbG8=", issued.pem()); },
         "Error at Command: signWithPkcs5 - configureTransaction - exception - Arquivo pfx não encontrada."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UserFolders folders;
        const TestCertificate issued = issueFor(createKeyFile("dupla", "senha"));
        // Each dialog is answered with the right password, up to three times; before the first
        // dialog is answered, another request installs the same certificate.
        std::vector<std::pair<bool, std::string>> firstDialog;
        std::string otherAnswer;
        int dialogs = 0;
        Quolen::App::PinCallbacks callbacks;
        callbacks["showPin"] = [&](std::string, PinValidator validator, bool) {
            const bool first = ++dialogs == 1;
            if (first) {
                otherAnswer = runOnRoad(installA1Request("dupla", issued.pem()));
            }
            for (int attempt = 0; attempt < 3; ++attempt) {
                const auto answer = validator("senha");
                if (first) {
                    firstDialog.push_back(answer);
                }
                if (answer.first) {
                    return std::string("senha");
                }
            }
            return std::string();
        };
        Quolen::App::QuolenServiceApplication::getInstance().setCallbacks(callbacks);
        const std::string answer = runOnRoad(c.request(issued));
        Quolen::App::QuolenServiceApplication::getInstance().setCallbacks({});

        EXPECT_FALSE(successOf(otherAnswer).isNull()) << otherAnswer;
        EXPECT_EQ(c.error, errorOf(answer));
        EXPECT_EQ(1u, firstDialog.size()) << "the right password is never called wrong";
        EXPECT_EQ((std::vector<std::string>{".pki", "Desktop"}), namesIn(folders.home()));
    }
}

TEST(A1Enrolment, anAliasIsRefusedBeforeAnyDialogWhenAFileNameItNeedsWouldNotFit)
{
    // 246 bytes: "<alias>.pfxk.999", the name of its longest kept key file, is 255 bytes.
    const std::string longest(246, 'a');
    const std::string validate = "Error at Command: CreateCSRA1Command - validateTransaction - exception - ";
    for (const std::size_t length : {247u, 248u, 250u, 251u, 255u}) {
        SCOPED_TRACE(length);
        UserFolders folders;
        ScriptedPinDialog dialog({"senha"});
        const std::string alias(length, 'a');
        EXPECT_EQ(validate + "Alias argument is invalid", errorOf(runOnRoad(createA1Request(alias))));
        const std::string installError =
            errorOf(runOnRoad(installA1Request(alias, TestPki::shared().person().pem())));
        EXPECT_EQ("Alias argument is invalid", installError.substr(installError.rfind(" - ") + 3));
        EXPECT_TRUE(dialog.calls().empty());
        EXPECT_EQ(std::vector<std::string>{"Desktop"}, namesIn(folders.home()));
    }

    UserFolders folders;
    const std::string first = createKeyFile(longest, "senha");
    createKeyFile(longest, "outra");
    EXPECT_TRUE(fs::exists(folders.keyFile(longest).string() + ".1"));
    const TestCertificate issued = issueFor(first);
    ScriptedPinDialog dialog({"senha"});
    const std::string answer = runOnRoad(installA1Request(longest, issued.pem()));
    ASSERT_FALSE(successOf(answer).isNull()) << answer;
    EXPECT_EQ(certificateModulus(issued), pkcs12KeyModulus(folders.pkcs12File(longest), "senha"));
}

TEST(SignWithPKCS5, signsALargeContentAsASmallOne)
{
    UserFolders folders;
    const std::string password = "chave";
    const TestCertificate issued = issueFor(createKeyFile("grande", password));
    ScriptedPinDialog dialog({password});
    std::string content(3 * 1024 * 1024, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) {
        content[i] = static_cast<char>((i * 2654435761u) >> 13);
    }

    const std::string answer = runOnRoad(signSoftwareRequest(
        "grande", Quolen::Tools::encodeBase64(reinterpret_cast<const unsigned char*>(content.data()), content.size()),
        issued.pem()));

    const Json::Value success = successOf(answer);
    ASSERT_FALSE(success.isNull()) << answer.substr(0, 2000);
    const auto [verified, output] = opensslVerifySha256(issued, content, success["detail"]["Value"].asString());
    EXPECT_EQ(0, verified) << output;
}
