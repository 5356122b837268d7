// CMS signatures made with a key on a SoftHSM2 token, checked with the openssl command.
#include "sign/CmsSign.hpp"
#include "sign/PKCS11Repository.hpp"
#include "support/CmsChecks.hpp"
#include "support/SoftHsmToken.hpp"
#include "support/TestPki.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>

using namespace quolen::sign;
using namespace QuolenTest;

TEST(CmsTokenSign, attachedDetachedAndDigestSignaturesVerifyWithOpenssl)
{
    // The token object prepares a SoftHSM2 token. The repository loads its module from a wide path
    // and logs in with the PIN "1234".
    SoftHsmToken token;
    PKCS11Repository repository(SoftHsmToken::modulePathWide().c_str());
    repository.login(L"1234");
    // The key pair is made on the token. The test PKI issues a certificate for its public key, and
    // storing that certificate lets the repository find the signing key through it.
    const KeyPair keyPair = repository.makeKeyPair(L"Chave CMS", 2048);
    const TestCertificate issued = issueCertificate(&TestPki::shared().issuing(),
                                                    TestPki::endEntityOptions("Titular do Token"),
                                                    publicKeyOf(keyPair.publicKey));
    const DigitalCertificate certificate(issued.x509());
    ASSERT_TRUE(repository.addCertificate(certificate));
    const std::string content = "documento assinado no token";

    // For a detached signature the content is given to openssl separately. For an attached one
    // nullopt is passed and the content is read back from the signature; both modes compare it.
    for (const int mode : {CMS_SIGNATURE_ATTACHED, CMS_SIGNATURE_DETACHED}) {
        SCOPED_TRACE(mode);
        std::istringstream in(content);
        std::ostringstream out;
        ASSERT_EQ(signCms(repository, certificate, mode, "SHA256", in, out), 1);
        const std::string der = out.str();
        const auto verification = opensslCmsVerify(
            Bytes(der.begin(), der.end()),
            mode == CMS_SIGNATURE_DETACHED ? std::optional<std::string>(content) : std::nullopt, token.folder());
        EXPECT_TRUE(verification.verified) << verification.log;
        EXPECT_EQ(verification.content, content);
    }

    Bytes cms;
    // The byte-buffer form, checked against the content given separately.
    ASSERT_EQ(signCmsBytes(repository, certificate, "SHA256", Bytes(content.begin(), content.end()), cms, true), 1);
    const auto verification = opensslCmsVerify(cms, content, token.folder());
    EXPECT_TRUE(verification.verified) << verification.log;
}
