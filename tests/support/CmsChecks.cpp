// The openssl command and OpenSSL's CMS parser as independent judges of our CMS.
#include "CmsChecks.hpp"

#include "ShellCommand.hpp"
#include "TestHelpers.hpp"
#include "TestPki.hpp"

#include <openssl/cms.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <memory>
#include <stdexcept>

namespace QuolenTest {

namespace {

std::string oneLine(const X509_NAME* name)
{
    // X509_NAME_oneline writes at most the 512-byte buffer, so a longer name comes back cut short.
    char buffer[512] = {};
    X509_NAME_oneline(name, buffer, sizeof(buffer));
    return buffer;
}

std::string quoted(const std::filesystem::path& path)
{
    return shellQuoted(path.string());
}

} // namespace

OpensslCmsVerification opensslCmsVerify(const std::vector<unsigned char>& cms,
                                        const std::optional<std::string>& detachedContent, const TempDir& folder)
{
    TestPki& pki = TestPki::shared();
    // The signer's chain is completed from the trust store: the command looks
    // up only the signer itself in -certfile.
    writeFile(folder / "verify-cas.pem", pki.root().pem() + pki.intermediate().pem() + pki.issuing().pem());
    writeFile(folder / "verify-in.der", std::string(cms.begin(), cms.end()));
    // Removed first so that a failed verification cannot return the output of an earlier run.
    std::filesystem::remove(folder / "verify-out.bin");
    // -binary stops openssl from converting line endings, and -purpose any skips the key-usage
    // purpose check.
    std::string line = "openssl cms -verify -binary -purpose any -inform DER -in " + quoted(folder / "verify-in.der")
        + " -CAfile " + quoted(folder / "verify-cas.pem")
        + " -out " + quoted(folder / "verify-out.bin");
    if (detachedContent) {
        writeFile(folder / "verify-content.bin", *detachedContent);
        // Detached content is given with -content; without it openssl uses the content embedded in
        // the CMS.
        line += " -content " + quoted(folder / "verify-content.bin");
    }
    const ShellCommandResult run = runShellCommand(line);
    return {run.status == 0, readFile(folder / "verify-out.bin"), run.output};
}

CmsLayout inspectCms(const std::vector<unsigned char>& cms)
{
    const unsigned char* cursor = cms.data();
    // d2i_CMS_ContentInfo advances the cursor; the unique_ptr frees the structure on every return
    // path.
    const std::unique_ptr<CMS_ContentInfo, decltype(&CMS_ContentInfo_free)> parsed(
        d2i_CMS_ContentInfo(nullptr, &cursor, static_cast<long>(cms.size())), CMS_ContentInfo_free);
    if (!parsed) {
        throw std::runtime_error("not a CMS");
    }
    CmsLayout layout;
    STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(parsed.get());
    // All signers are counted, but only the first one is inspected below.
    layout.signerInfos = sk_CMS_SignerInfo_num(signers);
    if (layout.signerInfos > 0) {
        CMS_SignerInfo* signer = sk_CMS_SignerInfo_value(signers, 0);
        ASN1_OCTET_STRING* keyId = nullptr;
        X509_NAME* issuer = nullptr;
        ASN1_INTEGER* serial = nullptr;
        // True only when the signer is identified by issuer and serial number, not by a subject
        // key identifier.
        layout.issuerAndSerial = CMS_SignerInfo_get0_signer_id(signer, &keyId, &issuer, &serial) == 1
            && keyId == nullptr && issuer != nullptr;
        if (layout.issuerAndSerial) {
            layout.signerIssuer = oneLine(issuer);
            // The serial goes through a BIGNUM because BN_bn2hex gives its hex text; both
            // allocations are freed after the copy.
            BIGNUM* number = ASN1_INTEGER_to_BN(serial, nullptr);
            char* hex = BN_bn2hex(number);
            layout.signerSerialHex = hex;
            OPENSSL_free(hex);
            BN_free(number);
        }
        // Records the short name of each signed attribute, the ASN.1 type code of signingTime, and
        // the bytes of messageDigest when it is an octet string.
        for (int i = 0; i < CMS_signed_get_attr_count(signer); ++i) {
            X509_ATTRIBUTE* attribute = CMS_signed_get_attr(signer, i);
            const int nid = OBJ_obj2nid(X509_ATTRIBUTE_get0_object(attribute));
            layout.signedAttributes.insert(OBJ_nid2sn(nid));
            ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attribute, 0);
            if (nid == NID_pkcs9_signingTime && value != nullptr) {
                layout.signingTimeType = value->type;
            }
            if (nid == NID_pkcs9_messageDigest && value != nullptr && value->type == V_ASN1_OCTET_STRING) {
                const ASN1_OCTET_STRING* digest = value->value.octet_string;
                layout.messageDigest.assign(ASN1_STRING_get0_data(digest),
                                            ASN1_STRING_get0_data(digest) + ASN1_STRING_length(digest));
            }
        }
        X509_ALGOR* digest = nullptr;
        X509_ALGOR* signature = nullptr;
        CMS_SignerInfo_get0_algs(signer, nullptr, nullptr, &digest, &signature);
        const ASN1_OBJECT* object = nullptr;
        int parameterType = 0;
        X509_ALGOR_get0(&object, &parameterType, nullptr, digest);
        layout.digestAlgorithm = OBJ_nid2sn(OBJ_obj2nid(object));
        // V_ASN1_UNDEF means the parameter field is absent, which this code keeps apart from an
        // explicit NULL parameter.
        layout.digestParameterAbsent = parameterType == V_ASN1_UNDEF;
        X509_ALGOR_get0(&object, nullptr, nullptr, signature);
        layout.signatureAlgorithm = OBJ_nid2sn(OBJ_obj2nid(object));
        // The version has no getter; the printed structure shows it.
        BIO* printed = BIO_new(BIO_s_mem());
        CMS_ContentInfo_print_ctx(printed, parsed.get(), 0, nullptr);
        char* text = nullptr;
        const long length = BIO_get_mem_data(printed, &text);
        const std::string dump(text, static_cast<std::size_t>(length));
        BIO_free(printed);
        const auto signerInfosAt = dump.find("signerInfos:");
        // The search begins at "signerInfos:" so that the version printed earlier for the
        // SignedData is not taken; the 9 skips "version: ".
        const auto versionAt = dump.find("version: ", signerInfosAt);
        if (signerInfosAt != std::string::npos && versionAt != std::string::npos) {
            layout.signerVersion = std::stoi(dump.substr(versionAt + 9));
        }
    }
    ASN1_OCTET_STRING** content = CMS_get0_content(parsed.get());
    // False for a detached signature, whose content is not embedded.
    layout.hasContent = content != nullptr && *content != nullptr;
    if (layout.hasContent) {
        layout.content.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(*content)),
                              static_cast<std::size_t>(ASN1_STRING_length(*content)));
    }
    // CMS_get1_certs returns a new stack holding references, so both the stack and its
    // certificates are freed after the subjects are read in order.
    STACK_OF(X509)* certificates = CMS_get1_certs(parsed.get());
    for (int i = 0; i < sk_X509_num(certificates); ++i) {
        layout.certificateSubjects.push_back(oneLine(X509_get_subject_name(sk_X509_value(certificates, i))));
    }
    sk_X509_pop_free(certificates, X509_free);
    return layout;
}

std::vector<unsigned char> opensslCmsSign(const std::string& content, bool detached, const TempDir& folder,
                                          const std::string& extraArguments)
{
    const TestCertificate& person = TestPki::shared().person();
    // The shared person certificate and its private key sign, written to files because the command
    // reads them from there.
    person.writePem(folder / "sign-signer.pem");
    writeFile(folder / "sign-key.pem", person.privateKeyPem());
    writeFile(folder / "sign-content.bin", content);
    const ShellCommandResult run = runShellCommand(
        "openssl cms -sign -binary -md sha256 -outform DER " + std::string(detached ? "" : "-nodetach ") + extraArguments + " -in "
        + quoted(folder / "sign-content.bin") + " -signer " + quoted(folder / "sign-signer.pem") + " -inkey "
        + quoted(folder / "sign-key.pem") + " -out " + quoted(folder / "sign-out.der"));
    if (run.status != 0) {
        throw std::runtime_error("openssl cms -sign failed: " + run.output);
    }
    const std::string der = readFile(folder / "sign-out.der");
    return std::vector<unsigned char>(der.begin(), der.end());
}

} // namespace QuolenTest
