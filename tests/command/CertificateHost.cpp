// The certificate-store host of the command tests.
#include "CertificateHost.hpp"

#include "CommandFixtures.hpp"
#include "support/ShellCommand.hpp"
#include "support/TestHelpers.hpp"
#include "tools/JsonHelpers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace QuolenTest {

// Building user and machine from dir works only because dir is declared before them in the class,
// so it is constructed first.
CertificateHost::CertificateHost()
    : user(dir / "user")
    , machine(dir / "machine")
{
    // The POSIX zone "<-03>3" is named "-03" and is three hours behind UTC. It is set before
    // configure() and before any host run.
    host.setEnvironment("TZ", "<-03>3");
    configure();
}

void CertificateHost::configure(const std::string& extraMembers)
{
    // extraMembers follows MachineTrustAnchors directly, so it must be empty or begin with a
    // comma. The paths are inserted into the JSON text as they are.
    host.writeConfiguration(R"({"StrategyServer": "defaultwebext", "Log": {"Info": "True"}, "Servers": [],)"
                            R"( "UserCertificateDatabase": ")" + user.location() + R"(",)"
                            R"( "MachineCertificateDatabase": ")" + machine.location() + R"(",)"
                            R"( "MachineTrustAnchors": ")" + (dir / "no-anchors.pem").string() + "\""
                            + extraMembers + "}");
}

std::string CertificateHost::answerText(const std::string& request) const
{
    const HostRun run = host.runMessage(request);
    // An incomplete frame is recorded as a non-fatal failure, and the partial frame text is still
    // returned.
    EXPECT_TRUE(run.frameComplete) << run.errorOutput;
    return run.frame;
}

Json::Value CertificateHost::answer(const std::string& request) const
{
    const std::string text = answerText(request);
    // A parse error becomes a test failure plus a null value, so callers such as error() continue
    // and report their own failure.
    try {
        return Quolen::Tools::parseRequest(text);
    } catch (const std::exception& error) {
        ADD_FAILURE() << "no JSON answer: " << text;
        return Json::Value();
    }
}

std::string CertificateHost::error(const std::string& request) const
{
    const Json::Value answered = answer(request);
    EXPECT_TRUE(answered.isMember("error")) << answered.toStyledString();
    // get() with a default returns "" when "error" is absent, so the caller still receives a
    // string.
    return answered.get("error", "").asString();
}

std::string CertificateHost::log() const
{
    return readFile(host.logFile());
}

std::string requestOf(const std::string& transaction, const std::string& members)
{
    return transactionRequest(transaction, members);
}

Json::Value signRequest(const TestCertificate& signer, const std::string& kind, const std::string& signType,
                        const std::string& encoding, const std::string& value)
{
    // Starts from the plain transaction request and then sets members on the parsed value. Content
    // is an array holding a single item.
    Json::Value request = Quolen::Tools::parseRequest(requestOf("Sign"));
    request["RepositoryType"] = "CAPI";
    request["Sign"] = kind;
    request["SignType"] = signType;
    request["Hash"] = "SHA256";
    request["Encoding"] = encoding;
    request["applayDigest"] = "true";
    request["Criterio"]["FingerPrint"] = signer.fingerprint();
    request["Content"][0]["Id"] = "1";
    request["Content"][0]["Value"] = value;
    return request;
}

namespace {

// The static folder lasts for the whole test program. The file name is the fingerprint with its
// blanks removed, so the same certificate always writes to the same file.
std::string certificateFile(const TestCertificate& certificate)
{
    static TempDir folder;
    std::string name = certificate.fingerprint();
    name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
    const std::filesystem::path path = folder / (name + ".pem");
    certificate.writePem(path);
    return path.string();
}

} // namespace

std::string opensslFingerprint(const TestCertificate& certificate)
{
    // "sha1 Fingerprint=AB:CD:..."
    std::string printed = opensslOutput("x509 -in " + certificateFile(certificate) + " -noout -fingerprint -sha1");
    // Keeps the text after '=' and drops the trailing line break. Colons become blanks and letters
    // are lowered, e.g. "AB:CD\n" becomes "ab cd".
    printed = printed.substr(printed.find('=') + 1);
    printed.erase(printed.find_last_not_of("\r\n") + 1);
    std::replace(printed.begin(), printed.end(), ':', ' ');
    std::transform(printed.begin(), printed.end(), printed.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return printed;
}

std::pair<int, std::string> opensslVerify(const TestCertificate& signer, const std::string& digest,
                                          const std::string& data, const std::string& signatureBase64)
{
    const TempDir work;
    writeFile(work / "data", data);
    writeFile(work / "signature.b64", signatureBase64);
    // openssl dgst -signature needs raw bytes, so the one-line base64 text (-A) is decoded to a
    // file first.
    opensslOutput("base64 -d -A -in " + (work / "signature.b64").string() + " -out " + (work / "signature").string());
    // dgst -verify takes a public key rather than a certificate, so the key is extracted from the
    // certificate.
    opensslOutput("x509 -in " + certificateFile(signer) + " -noout -pubkey -out " + (work / "key.pem").string());
    // The exit status is kept together with the output, so a failed verification reaches the
    // caller as a status rather than being lost.
    const ShellCommandResult verified =
        runShellCommand("openssl dgst -" + digest + " -verify " + (work / "key.pem").string() + " -signature "
                        + (work / "signature").string() + " " + (work / "data").string());
    return {verified.status, verified.output};
}

bool opensslVerifiesSignature(const TestCertificate& signer, const std::string& digest, const std::string& data,
                              const std::string& signatureBase64)
{
    const auto [status, output] = opensslVerify(signer, digest, data, signatureBase64);
    // Both a zero exit status and "Verified OK" are required.
    return status == 0 && output.find("Verified OK") != std::string::npos;
}

std::string base64Text(const std::string& bytes)
{
    const TempDir work;
    writeFile(work / "bytes", bytes);
    std::string printed = opensslOutput("base64 -A -in " + (work / "bytes").string());
    // openssl ends its output with a line break, which is not part of the base64 text.
    printed.erase(printed.find_last_not_of("\r\n") + 1);
    return printed;
}

std::string opensslBase64(const TestCertificate& certificate)
{
    // DER is piped to base64 with -A, so the result is one unbroken line.
    std::string printed =
        runShellCommand("openssl x509 -in " + certificateFile(certificate) + " -outform DER | openssl base64 -A").output;
    printed.erase(printed.find_last_not_of("\r\n") + 1);
    return printed;
}

} // namespace QuolenTest
