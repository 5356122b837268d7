// VerifyCms through the real host over a temporary NSS database: verified and refused messages,
// contents that are not text, the Portuguese message as UTF-8, and the failure texts.
#include "CertificateHost.hpp"

#include "support/CmsChecks.hpp"
#include "tools/JsonHelpers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace QuolenTest;

namespace {

std::string verifyRequest(const std::string& signedContent, const std::string& extraMembers = "")
{
    return requestOf("VerifyCms", R"(, "SignedContent": ")" + signedContent + "\"" + extraMembers);
}

std::string base64Of(const std::vector<unsigned char>& der)
{
    return base64Text(std::string(der.begin(), der.end()));
}

/// The user's database holds the test PKI's chain with its root trusted, and the signer.
void trustChainOf(CertificateHost& store, const TestCertificate& signer)
{
    TestPki& pki = TestPki::shared();
    store.user.addCertificate(pki.root(), "root", ",C,C");
    store.user.addCertificate(pki.intermediate(), "intermediate", ",,");
    store.user.addCertificate(pki.issuing(), "issuing", ",,");
    store.user.importWithKey(signer);
}

} // namespace

TEST(VerifyCmsHost, aVerifiedMessageGivesItsWholeContent)
{
    CertificateHost store;
    trustChainOf(store, TestPki::shared().person());
    struct Case {
        std::string content;
        std::string enveloped; // what the answer's JSON string holds
    };
    const std::vector<Case> cases = {
        {"contrato de presta\xC3\xA7\xC3\xA3o", "contrato de presta\xC3\xA7\xC3\xA3o"},
        // Not UTF-8: every byte stays, as the character of its value; a zero byte ends nothing.
        {std::string("PDF\0\x01\xE3\xFF fim", 10), std::string("PDF\0\x01\xC3\xA3\xC3\xBF fim", 12)},
        // Long enough for the request and the answer to carry it as long strings.
        {std::string(300000, 'x') + "\xC3\xA7", std::string(300000, 'x') + "\xC3\xA7"},
    };
    for (const Case& c : cases) {
        const std::string signedByOpenssl = base64Of(opensslCmsSign(c.content, false, store.dir));
        // The request's repository and account do not matter: chains come from the user's stores.
        const Json::Value answer =
            store.answer(verifyRequest(signedByOpenssl, R"(, "RepositoryType": "PKCS11", "CertificatesAccount": "COMPUTER")"));

        const Json::Value& success = answer["success"];
        EXPECT_EQ("VerifyCms", success["transaction"]["name"].asString());
        EXPECT_EQ("true", success["ResultEnvelopedData"].asString()) << answer;
        EXPECT_EQ("", success["ResultEnvelopedDataMsg"].asString());
        EXPECT_EQ(c.enveloped, success["EnvelopedData"].asString());
    }
}

TEST(VerifyCmsHost, aSignatureThatDoesNotVerifySaysWhyInPortuguese)
{
    CertificateHost store;
    const TestCertificate& expired = TestPki::shared().expired();
    trustChainOf(store, expired);
    // Signed through the host itself, with the expired certificate's key.
    const Json::Value sign = signRequest(expired, "CMS", "attached", "text", "assinado tarde demais");
    const std::string cms = store.answer(Quolen::Tools::jsonToString(sign))["success"]["detail"][0]["Value"].asString();

    const std::string answer = store.answerText(verifyRequest(cms));

    // The accents arrive as UTF-8 on the wire, not narrowed to single bytes.
    EXPECT_NE(std::string::npos,
              answer.find("\"ResultEnvelopedDataMsg\":\"Erro de verifica\xC3\xA7\xC3\xA3o: certificado expirou\""))
        << answer;
    EXPECT_NE(std::string::npos, answer.find(R"("ResultEnvelopedData":"false")")) << answer;
}

TEST(VerifyCmsHost, answersEachFailureWithItsText)
{
    CertificateHost store;
    const std::string configure =
        "Error at Command: VerifyCmsCommand - configureTransaction - exception - Encoding do contéudo Base64 é inválido";
    struct Case {
        std::string request;
        std::string error;
    };
    const std::vector<Case> cases = {
        {requestOf("VerifyCms"),
         "Error at Command: VerifyCmsCommand - validateTransaction - exception - Content to be extracted can not be empty"},
        {verifyRequest(""),
         "Error at Command: VerifyCmsCommand - validateTransaction - exception - Content to be extracted can not be empty"},
        {verifyRequest("QUJD\\nREVG"), configure},
        {verifyRequest("QUJD REVG"), configure},
        {verifyRequest("QUJDRA="), configure},
        {verifyRequest("QUJ"), configure},
        {verifyRequest("QUJD@EVG"), configure},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error, store.error(c.request)) << c.request;
    }
    // Well-formed base64 that is no CMS message.
    const std::string notCms = store.error(verifyRequest("QUJDREVG"));
    EXPECT_EQ(0u, notCms.find("Error at Command: VerifyCmsCommand - executeTransaction - exception - ")) << notCms;
    EXPECT_NE(std::string::npos, notCms.find("Falha ao criar o CMS")) << notCms;
}
