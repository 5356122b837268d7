// Sign through the real host with a certificate of the user's NSS database whose key is not RSA:
// every kind of signature is refused before signing, while an RSA certificate beside it signs.
#include "CertificateHost.hpp"

#include "support/CmsChecks.hpp"
#include "support/TestHelpers.hpp"
#include "tools/Base64.hpp"
#include "tools/JsonHelpers.hpp"

#include <gtest/gtest.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include <optional>
#include <string>
#include <vector>

using namespace QuolenTest;

namespace {

const std::string kRefusal =
    "Error at Command: Sign - executeTransaction - exception - Error - Signing - Cannot get RSA key from private key";

/// The requests of every signature kind the page can ask for, by signer.
struct SignatureKind {
    std::string what;
    std::string kind;
    std::string signType;
    std::string encoding;
    std::string value;
    bool digestGiven = false;
};

const std::vector<SignatureKind>& signatureKinds()
{
    static const std::vector<SignatureKind> kinds = {
        {"CMS attached text", "CMS", "attached", "text", "contrato"},
        {"CMS detached text", "CMS", "detached", "text", "contrato"},
        {"CMS attached bytes", "CMS", "attached", "base64", "Y29udHJhdG8="},
        {"CMS detached bytes", "CMS", "detached", "base64", "Y29udHJhdG8="},
        // The SHA-256 of "contrato", given by the page.
        {"CMS detached digest given", "CMS", "detached", "base64",
         "4a4d23ddfbfedeca930078ec30fc71b418351230864a925872f87bd85ed08584", true},
        {"raw RSA", "RSA", "", "base64", "Y29udHJhdG8="},
    };
    return kinds;
}

Json::Value requestFor(const TestCertificate& signer, const SignatureKind& kind)
{
    Json::Value request = signRequest(signer, kind.kind, kind.signType, kind.encoding, kind.value);
    if (kind.digestGiven) {
        request["applayDigest"] = "false";
    }
    return request;
}

} // namespace

TEST(SignKeyType, aStoreCertificateWithAnEcKeyIsRefusedForEveryKindAndAnRsaOneStillSigns)
{
    // arrange: an EC certificate with its key, imported by pk12util as a browser would, beside
    // an RSA one
    CertificateHost store;
    TestPki& pki = TestPki::shared();
    const EvpKey ecKey(EVP_EC_gen("P-256"), EVP_PKEY_free);
    ASSERT_TRUE(ecKey);
    const TestCertificate ecHolder =
        issueCertificate(&pki.issuing(), TestPki::endEntityOptions("Titular Chave EC"), ecKey);
    store.user.importWithKey(ecHolder, {&pki.issuing(), &pki.intermediate()}, "ec");
    store.user.importWithKey(pki.person(), {}, "person");
    ASSERT_EQ(store.user.nicknamesWithKey().size(), 2u);

    for (const SignatureKind& kind : signatureKinds()) {
        // act
        const Json::Value refused = store.answer(Quolen::Tools::jsonToString(requestFor(ecHolder, kind)));
        const Json::Value signedByRsa = store.answer(Quolen::Tools::jsonToString(requestFor(pki.person(), kind)));

        // assert: a clear error and no signature for the EC key
        EXPECT_FALSE(refused.isMember("success")) << kind.what << ": " << refused;
        EXPECT_EQ(kRefusal, refused.get("error", "").asString()) << kind.what;

        // the RSA certificate's signature verifies with stock openssl
        ASSERT_TRUE(signedByRsa.isMember("success")) << kind.what << ": " << signedByRsa;
        const std::string signature = signedByRsa["success"]["detail"][0]["Value"].asString();
        if (kind.kind == "RSA") {
            EXPECT_TRUE(opensslVerifiesSignature(pki.person(), "sha256", "contrato", signature)) << kind.what;
            continue;
        }
        const bool attached = kind.signType == "attached";
        const OpensslCmsVerification verification =
            opensslCmsVerify(Quolen::Tools::decodeBase64Content(signature),
                             attached ? std::nullopt : std::optional<std::string>("contrato"), store.dir);
        EXPECT_TRUE(verification.verified) << kind.what << ": " << verification.log;
    }
}
