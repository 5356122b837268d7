// GetCertificate through the real host: the serial number compared in decimal, the account, the
// token, and the failure texts.
#include "CertificateHost.hpp"

#include "support/SoftHsmToken.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace QuolenTest;

namespace {

TestCertificate withSerial(const std::string& commonName, std::vector<unsigned char> serial)
{
    // Keeps the usual end-entity options but sets the serial bytes, with a fresh RSA key, under
    // the shared issuing CA.
    CertificateOptions options = TestPki::endEntityOptions(commonName);
    options.serial = std::move(serial);
    return issueCertificate(&TestPki::shared().issuing(), options, newRsaKey());
}

std::string getRequest(const std::string& members)
{
    return requestOf("GetCertificate", members);
}

} // namespace

TEST(GetCertificateHost, findsTheCertificateByItsDecimalSerialNumber)
{
    CertificateHost store;
    // 0x0102 = 1*256+2 = 258; 0x66 = 102; 0x1234 = 4660, as the names say.
    const TestCertificate serial258 = withSerial("Serial 258", {0x01, 0x02});
    const TestCertificate serial102 = withSerial("Serial 102", {0x66});
    const TestCertificate machineOwned = withSerial("Machine 4660", {0x12, 0x34});
    store.user.importWithKey(serial258);
    store.user.importWithKey(serial102);
    // Held by the machine account only, so the default account cannot find it.
    store.machine.importWithKey(machineOwned);

    const std::string prefix = "Error at Command: GetCertificateCommand - ";
    const std::string notFound = prefix + "executeTransaction - exception - Certificado procurado não encontrado";
    struct Case {
        std::string members;
        std::string certificate; // base64 DER expected, or empty when error is
        std::string error;
    };
    // An empty members text gives the same validate error as a missing type. "0102" does not match
    // serial 102, and " computer ", trimmed, in any case, selects the machine store.
    const std::vector<Case> cases = {
        {R"(, "RepositoryType": "CAPI", "SerialNumber": "258")", opensslBase64(serial258), ""},
        // A hexadecimal serial matches only the certificate whose decimal serial it spells.
        {R"(, "RepositoryType": "CAPI", "SerialNumber": "102")", opensslBase64(serial102), ""},
        {R"(, "RepositoryType": "CAPI", "SerialNumber": "0102")", "", notFound},
        {R"(, "RepositoryType": "CAPI", "SerialNumber": "4660")", "", notFound},
        {R"(, "RepositoryType": "CAPI", "SerialNumber": "4660", "CertificatesAccount": " computer ")",
         opensslBase64(machineOwned), ""},
        {R"(, "RepositoryType": "CAPI", "SerialNumber": "258", "CertificatesAccount": "ADMIN")",
         opensslBase64(serial258), ""},
        {R"(, "SerialNumber": "258")", "",
         prefix + "validateTransaction - exception - Repository type argument is invalid"},
        {"", "", prefix + "validateTransaction - exception - Repository type argument is invalid"},
        {R"(, "RepositoryType": "CAPI")", "",
         prefix + "validateTransaction - exception - Serial Number argument is invalid"},
        // The type goes to the repository factory as given, which knows upper case only.
        {R"(, "RepositoryType": "capi", "SerialNumber": "258")", "",
         prefix + "configureTransaction - exception - std::exception"},
    };
    // All cases share one store and are independent.
    for (const Case& c : cases) {
        const Json::Value answer = store.answer(getRequest(c.members));
        if (!c.error.empty()) {
            // Error texts are compared whole, and the success checks are skipped for them.
            EXPECT_EQ(c.error, answer["error"].asString()) << c.members;
            continue;
        }
        const Json::Value& success = answer["success"];
        EXPECT_EQ(c.certificate, success["Certficado"].asString()) << c.members;
        // getMemberNames returns the names sorted, so the success body must have exactly these
        // three members.
        EXPECT_EQ((std::vector<std::string>{"Certficado", "Service", "transaction"}), success.getMemberNames())
            << c.members;
        EXPECT_EQ("GetCertificate", success["transaction"]["name"].asString());
        EXPECT_EQ("WebExtension", success["Service"]["strategy"].asString());
    }
}

TEST(GetCertificateHost, findsATokenCertificate)
{
    SoftHsmToken token;
    const TestCertificate onToken = withSerial("Token 258", {0x01, 0x02});
    token.writeCertificateWithKey(onToken, "02");
    CertificateHost store;

    // The two literals are joined, and the module path is appended as the DyLibProvider value.
    const Json::Value answer = store.answer(getRequest(R"(, "RepositoryType": "PKCS11", "SerialNumber": "258",)"
                                                       R"( "DyLibProvider": ")" + std::string(SoftHsmToken::modulePath) + "\""));

    EXPECT_EQ(opensslBase64(onToken), answer["success"]["Certficado"].asString()) << answer;
}
