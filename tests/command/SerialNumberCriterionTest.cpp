// Serial-number criteria of any length through the real host: a criterion that no certificate
// serial can be (more than 20 octets) is answered at once as not found, and the longest real
// serial still finds its certificate, leading zeros and all.
#include "CertificateHost.hpp"

#include "support/ShellCommand.hpp"
#include "tools/JsonHelpers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace QuolenTest;

namespace {

const std::string kContent = "conteúdo assinado pelo número de série";

// The serial number as "openssl x509 -serial" prints it (upper-case hexadecimal).
std::string opensslSerial(const TestCertificate& certificate)
{
    const TempDir work;
    certificate.writePem(work / "certificate.pem");
    std::string printed =
        runShellCommand("openssl x509 -noout -serial -in " + (work / "certificate.pem").string()).output;
    printed = printed.substr(printed.find('=') + 1);
    printed.erase(printed.find_last_not_of("\r\n") + 1);
    return printed;
}

Json::Value signBySerial(const TestCertificate& signer, const std::string& serial)
{
    Json::Value request = signRequest(signer, "RSA", "detached", "base64", base64Text(kContent));
    request["Criterio"] = Json::Value(Json::objectValue);
    request["Criterio"]["SerialNumber"] = serial;
    return request;
}

std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

} // namespace

TEST(SerialNumberCriterion, longCriteriaMatchNothingAndTheLongestRealSerialStillMatches)
{
    CertificateHost store;
    // 20 octets, the first with its high bit set: DER needs a 21st (zero) octet for it.
    CertificateOptions options = TestPki::endEntityOptions("Serial Twenty Octets");
    options.serial = {0xC3, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99,
                      0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x01, 0x02, 0x03, 0x04};
    const TestCertificate twentyOctets = issueCertificate(&TestPki::shared().issuing(), options, newRsaKey());
    store.user.importWithKey(twentyOctets);
    const std::string serial = opensslSerial(twentyOctets);
    ASSERT_EQ(serial, "C3112233445566778899AABBCCDDEEFF01020304");

    const std::string notFound = "Certificados para assinatura não encontrado";
    struct Case {
        const char* what;
        std::string criterion;
        bool matches;
    };
    const std::vector<Case> cases = {
        {"the serial as openssl prints it", serial, true},
        {"lower case after 100,000 leading zeros", std::string(100000, '0') + lowerCase(serial), true},
        {"blanks between the octets", "00 C3 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF 01 02 03 04", true},
        {"one digit more than 20 octets", serial + "0", false},
        {"the serial after a significant digit", "1" + serial, false},
        {"16,000 digits", std::string(16000, '7'), false},
        {"100,000 digits", std::string(100000, 'F'), false},
    };
    for (const Case& c : cases) {
        const Json::Value answer = store.answer(Quolen::Tools::jsonToString(signBySerial(twentyOctets, c.criterion)));
        const Json::Value& success = answer["success"];
        if (c.matches) {
            EXPECT_TRUE(opensslVerifiesSignature(twentyOctets, "sha256", kContent,
                                                 success["detail"][0]["Value"].asString()))
                << c.what << ": " << answer.toStyledString().substr(0, 300);
        } else {
            EXPECT_EQ(notFound, success["NotFound"].asString()) << c.what << ": " << answer.toStyledString().substr(0, 300);
            EXPECT_FALSE(success.isMember("detail")) << c.what;
        }
    }

    // A character that is no hexadecimal digit is refused at any length, as for a short criterion.
    for (const std::string& criterion : {std::string("G1"), std::string(100000, '1') + "G"}) {
        const std::string error = store.error(Quolen::Tools::jsonToString(signBySerial(twentyOctets, criterion)));
        EXPECT_EQ("Error at Command: Sign - executeTransaction - exception - Invalid character", error)
            << criterion.size() << " characters";
    }
}

// GetCertificate compares the page's decimal serial with each certificate's as text: a number of
// any length is a prompt "not found".
TEST(SerialNumberCriterion, getCertificateAnswersALongSerialAsNotFound)
{
    CertificateHost store;
    store.user.importWithKey(TestPki::shared().person());
    const std::string error = store.error(
        requestOf("GetCertificate", R"(, "RepositoryType": "CAPI", "SerialNumber": ")" + std::string(100000, '9') + "\""));
    EXPECT_EQ("Error at Command: GetCertificateCommand - executeTransaction - exception - Certificado procurado não "
              "encontrado",
              error);
}
