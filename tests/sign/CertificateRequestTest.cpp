// PKCS#10 requests built through a repository, read back by OpenSSL.
#include "support/TestHelpers.hpp"
#include "support/TempDir.hpp"
#include "support/TestPki.hpp"

#include "sign/Base64.hpp"
#include "sign/CertificateRequest.hpp"
#include "sign/DigitalCertificate.hpp"
#include "sign/FileRepository.hpp"
#include "sign/OpenSslTypes.hpp"
#include "sign/SignExceptions.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace quolen::sign;
using QuolenTest::messageOf;
using QuolenTest::opensslOutput;
using QuolenTest::writeFile;

namespace {

// The helper takes the kind first and the extension last, with a default of "subjectAltName". It
// reorders them into the struct's field order: extension, kind, oid, value, directory.
CsrAltNameEntry altName(std::string kind, std::string oid, std::string value,
                        std::vector<CsrSubjectEntry> directory = {}, std::string extension = "subjectAltName")
{
    return CsrAltNameEntry{std::move(extension), std::move(kind), std::move(oid), std::move(value),
                           std::move(directory)};
}

// The request's subjectAltName as OpenSSL decodes it.
GeneralNamesPtr altNamesOf(const CertificateRequest& request)
{
    // X509_REQ_get_extensions hands over a new stack, which the smart pointer frees.
    // X509V3_get_d2i gives null when the request has no subjectAltName, so callers test the result
    // before using it.
    X509ExtensionStackPtr extensions(X509_REQ_get_extensions(request.request()));
    return GeneralNamesPtr(static_cast<GENERAL_NAMES*>(X509V3_get_d2i(extensions.get(), NID_subject_alt_name,
                                                                      nullptr, nullptr)));
}

std::string contentOf(const ASN1_STRING* string)
{
    // ASN.1 string data is not NUL-terminated, so the copy takes the stored length.
    return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(string)),
                       static_cast<std::size_t>(ASN1_STRING_length(string)));
}

class CertificateRequestTest : public ::testing::Test {
protected:
    // "openssl req -text -verify" of the request as the browser receives it (base64 DER).
    std::string readBack(const CertificateRequest& request)
    {
        // Decoding the base64 back to DER gives OpenSSL exactly the bytes the browser would
        // receive.
        const Bytes der = fromBase64(request.toBase64());
        writeFile(m_dir / "request.der", std::string(der.begin(), der.end()));
        const std::string output =
            opensslOutput("req -inform DER -in " + (m_dir / "request.der").string() + " -noout -text -verify");
        // The -verify option checks the request's self-signature against its own public key, so
        // every request read back is also proved correctly signed.
        EXPECT_NE(output.find("self-signature verify OK"), std::string::npos) << output;
        return output;
    }

    QuolenTest::TempDir m_dir;
    // The repository starts from an empty path; the tests only use it to build keys and requests.
    FileRepository m_repository{L""};
};

} // namespace

TEST_F(CertificateRequestTest, createCsrFromFields_emptyFieldsGiveTheDefaultSubjectInOrder)
{
    // Each empty field falls back to its default, and the last argument is the key size in bits.
    const CertificateRequest request =
        m_repository.createCsrFromFields(L"label", L"", L"", L"", L"", L"", L"", 1024);

    const std::string text = readBack(request);
    EXPECT_NE(text.find("Subject: C = BR, ST = Sao Paulo, L = Sao Paulo, O = quolen.com.br, OU = Produtos, "
                        "CN = Quolen Orbelant SA\n"),
              std::string::npos)
        << text;
    const auto keyUsage = text.find("X509v3 Key Usage: critical\n");
    ASSERT_NE(keyUsage, std::string::npos) << text;
    // OpenSSL prints the usage values on the line after the header, indented by 20 spaces. The
    // expected position is therefore the header line's newline plus 1 plus 20.
    EXPECT_EQ(text.find("Digital Signature, Key Encipherment\n", keyUsage), text.find('\n', keyUsage) + 1 + 20)
        << text;
    EXPECT_NE(text.find("Signature Algorithm: sha256WithRSAEncryption"), std::string::npos) << text;
    // No alternative names were given, so the request carries no such extension.
    EXPECT_EQ(text.find("Subject Alternative Name"), std::string::npos) << text;

    // The request carries the key the repository now holds.
    EXPECT_EQ(m_repository.getState(), FileRepository::STATE_KEY_PAIR);
    EXPECT_EQ(RsaPublicKey(X509_REQ_get0_pubkey(request.request())), m_repository.getPublicKey());
    EXPECT_EQ(m_repository.getLabel(), L"label");
}

TEST_F(CertificateRequestTest, createCsrFromFields_givenFieldsKeepTheirOrder)
{
    const CertificateRequest request = m_repository.createCsrFromFields(
        L"label", L"US", L"California", L"Palo Alto", L"Example Org", L"Engineering", L"Fulano de Tal", 1024);
    EXPECT_NE(readBack(request).find("Subject: C = US, ST = California, L = Palo Alto, O = Example Org, "
                                     "OU = Engineering, CN = Fulano de Tal\n"),
              std::string::npos);
}

TEST_F(CertificateRequestTest, createCsrFromFields_utf8BytesReachTheSubjectUnchanged)
{
    // The browser's UTF-8 arrives one wide character per byte; text that is not
    // UTF-8 is read as one character per byte. Both spell "São Paulo" here.
    const std::wstring utf8Bytes = L"S\u00c3\u00a3o Paulo";
    const std::wstring latin1 = L"S\u00e3o Paulo";
    // Both spellings must end up as the same UTF-8 bytes, C3 A3 for the "ã".
    for (const auto& state : {utf8Bytes, latin1}) {
        const CertificateRequest request =
            m_repository.createCsrFromFields(L"", L"BR", state, L"", L"", L"", L"Jo\u00c3\u00a3o", 1024);
        const X509_NAME* subject = X509_REQ_get_subject_name(request.request());
        // Index 1 is ST, which follows C at index 0.
        const ASN1_STRING* stateValue = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, 1));
        EXPECT_EQ(ASN1_STRING_type(stateValue), V_ASN1_UTF8STRING);
        EXPECT_EQ(contentOf(stateValue), "S\xc3\xa3o Paulo");
        // L, O and OU were left empty here and take their defaults, so CN is still at index 5.
        EXPECT_EQ(contentOf(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, 5))), "Jo\xc3\xa3o");
    }
}

TEST_F(CertificateRequestTest, createCsr_subjectEntriesInOrderUnknownNamesAsOuAndNoLocalityByDefault)
{
    // With no subject entries, createCsr uses a default that has no L. createCsrFromFields and
    // createDefaultCsr both include L.
    const std::string defaults = readBack(m_repository.createCsr(L"", {}, {}, 1024));
    EXPECT_NE(defaults.find("Subject: C = BR, ST = Sao Paulo, O = quolen.com.br, OU = Produtos, "
                            "CN = Quolen Orbelant SA\n"),
              std::string::npos)
        << defaults;

    // The entries use a short name, an unknown name that lands in OU, a numeric OID, and a long
    // name. The subject keeps the order in which they were given.
    const std::vector<CsrSubjectEntry> subject = {
        {"CN", "", "Fulano"}, {"NotAnAttribute", "", "goes to OU"}, {"2.5.4.5", "", "12345"},
        {"organizationName", "", "Org"}};
    const std::string given = readBack(m_repository.createCsr(L"", subject, {}, 1024));
    EXPECT_NE(given.find("Subject: CN = Fulano, OU = goes to OU, serialNumber = 12345, O = Org\n"), std::string::npos)
        << given;

    EXPECT_NE(readBack(m_repository.createDefaultCsr(L"", 1024))
                  .find("Subject: C = BR, ST = Sao Paulo, L = Sao Paulo, O = quolen.com.br, OU = Produtos, "
                        "CN = Quolen Orbelant SA\n"),
              std::string::npos);
}

TEST_F(CertificateRequestTest, createCsr_subjectAltNamesOfEveryKindInOrder)
{
    // The person's value is placed as an otherName under the ICP OID.
    const std::string icpPerson = "01011980123456789010000000000000000000000SSPSP";
    const std::vector<CsrAltNameEntry> names = {
        altName("0", "2.16.76.1.3.1", icpPerson),
        altName("1", "", "fulano@example.com", {}, "2.5.29.17"),
        altName("1", "", "Fulano@Example.com"), // outside the e-mail pattern: left out
        altName("1", "", ""),                   // empty: kept, as an empty name
        altName("2", "", "www.example.com", {}, "X509v3 Subject Alternative Name"),
        altName("3", "", "x400 is not supported"),
        altName("5", "", "ediParty is not supported"),
        altName("6", "", "https://example.com/path"),
        altName("7", "", "10.1.2.3/255.255.0.0"),
        altName("7", "", "192.168.0.1"),
        altName("4", "", "", {{"CN", "", "Directory"}, {"O", "", "Org"}}),
        altName("8", "1.3.6.1.4.1.99999.7=quolenTestRid=Quolen test registered id", ""),
        altName("8", "1.3.6.1.4.1.99999.8=onlyTwoParts", ""), // not three parts: left out
        altName("0", "", "otherName without type"),           // left out
        altName("x", "2.16.76.1.3.6", "000000000000"),        // not a number: kind 0
        altName("2", "", "other-extension.example.com", {}, "keyUsage"),
    };
    const CertificateRequest request = m_repository.createCsr(L"", {}, names, 1024);

    const std::string text = readBack(request);
    // OpenSSL prints the 8-byte address-and-mask form only as its length.
    EXPECT_NE(text.find("othername: 2.16.76.1.3.1::" + icpPerson + ", email:fulano@example.com, email:, "
                        "DNS:www.example.com, URI:https://example.com/path, IP Address:"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(", IP Address:192.168.0.1, DirName:/CN=Directory/O=Org, Registered ID:1.3.6.1.4.1.99999.7, "
                        "othername: 2.16.76.1.3.6::000000000000\n"),
              std::string::npos)
        << text;

    const GeneralNamesPtr decoded = altNamesOf(request);
    ASSERT_TRUE(decoded);
    // Sixteen entries go in. Six are dropped: the uppercase e-mail, x400, ediParty, the two-part
    // registeredID, the otherName without a type, and the keyUsage one. That leaves ten names, in
    // input order.
    const std::vector<int> expectedKinds = {GEN_OTHERNAME, GEN_EMAIL, GEN_EMAIL, GEN_DNS,   GEN_URI,
                                            GEN_IPADD,     GEN_IPADD, GEN_DIRNAME, GEN_RID, GEN_OTHERNAME};
    ASSERT_EQ(sk_GENERAL_NAME_num(decoded.get()), static_cast<int>(expectedKinds.size()));
    for (int i = 0; i < sk_GENERAL_NAME_num(decoded.get()); ++i) {
        EXPECT_EQ(sk_GENERAL_NAME_value(decoded.get(), i)->type, expectedKinds[static_cast<std::size_t>(i)]) << i;
    }
    const GENERAL_NAME* person = sk_GENERAL_NAME_value(decoded.get(), 0);
    char oid[64] = {};
    OBJ_obj2txt(oid, sizeof(oid), person->d.otherName->type_id, 1);
    EXPECT_STREQ(oid, "2.16.76.1.3.1");
    ASSERT_EQ(person->d.otherName->value->type, V_ASN1_UTF8STRING);
    EXPECT_EQ(contentOf(person->d.otherName->value->value.utf8string), icpPerson);
    EXPECT_EQ(contentOf(sk_GENERAL_NAME_value(decoded.get(), 5)->d.iPAddress),
              std::string("\x0a\x01\x02\x03\xff\xff\x00\x00", 8));

    // A second request with the same registeredID definition.
    const GeneralNamesPtr again = altNamesOf(m_repository.createCsr(L"", {}, {names[11]}, 1024));
    ASSERT_TRUE(again);
    ASSERT_EQ(sk_GENERAL_NAME_num(again.get()), 1);
    OBJ_obj2txt(oid, sizeof(oid), sk_GENERAL_NAME_value(again.get(), 0)->d.registeredID, 1);
    EXPECT_STREQ(oid, "1.3.6.1.4.1.99999.7");
}

TEST_F(CertificateRequestTest, registeredIdRegistersNoNameThatLaterCertificatesWouldBeReadWith)
{
    // A request naming an identifier must not teach OpenSSL a name for it for the
    // rest of the process: a long-lived service reads many certificates afterwards,
    // and their holder data, policy names and type are read by identifier.
    const DigitalCertificate person(QuolenTest::TestPki::shared().person().pem());
    // The certificate is read once before any request, to give a baseline for the checks inside
    // the loop.
    const auto before = person.getDetail();
    ASSERT_EQ(before->holderKind, 1);
    ASSERT_EQ(person.getCertificateType(), 1);
    const struct {
        std::string identifier;
        std::string names; // each its own, or OpenSSL would refuse the second for a known name
    } cases[] = {{"2.16.76.1.3.1", "=quolenPerson=Quolen person"}, {"2.16.76.1.2.1.6", "=quolenPolicy=Quolen policy"}};
    for (const auto& [identifier, names] : cases) {
        const CertificateRequest request =
            m_repository.createCsr(L"", {}, {altName("8", identifier + names, "")}, 1024);
        EXPECT_NE(readBack(request).find("Registered ID:" + identifier + "\n"), std::string::npos) << identifier;
        // A numeric OID with no nid shows that no object was added to OpenSSL's process-wide
        // table.
        EXPECT_EQ(OBJ_txt2nid(identifier.c_str()), NID_undef) << identifier;

        // Each field of the certificate's detail is read again after every request and must match
        // the baseline.
        const auto after = person.getDetail();
        ASSERT_NE(after->personData(), nullptr) << identifier;
        EXPECT_EQ(after->personData()->cpf, QuolenTest::Icp::personCpf) << identifier;
        EXPECT_EQ(after->policyNames, before->policyNames) << identifier;
        EXPECT_EQ(person.getCertificateType(), 1) << identifier;
    }
}

TEST_F(CertificateRequestTest, createCsr_entriesAllLeftOutStillGiveAnEmptySubjectAltName)
{
    // Both entries are dropped, one as an unsupported kind and one as outside the e-mail pattern.
    // The extension is still written, holding zero names.
    const CertificateRequest request =
        m_repository.createCsr(L"", {}, {altName("3", "", "x400"), altName("1", "", "UPPER@example.com")}, 1024);
    const GeneralNamesPtr decoded = altNamesOf(request);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(sk_GENERAL_NAME_num(decoded.get()), 0);
}

TEST_F(CertificateRequestTest, badInputIsRefusedBeforeAnyKeyIsGenerated)
{
    struct Case {
        std::string name;
        std::function<void(RootRepository&)> request;
        std::string messageStart;
    };
    const std::string prefix = "Error - Generation key fail - ";
    // The key size must lie between 1024 and 16384 bits, so 1023 and 16385 fail. C must be two
    // letters, and CN must be 1 to 64 characters. Directory-name entries are checked like subject
    // entries. Kinds outside 0 to 8 reach the default case.
    const std::vector<Case> cases = {
        {"key too short", [](RootRepository& r) { r.createDefaultCsr(L"", 1023); },
         prefix + "Invalid key length: 1023 bits"},
        {"key too long", [](RootRepository& r) { r.createCsrFromFields(L"", L"", L"", L"", L"", L"", L"", 16385); },
         prefix + "Invalid key length: 16385 bits"},
        {"country of three letters",
         [](RootRepository& r) { r.createCsrFromFields(L"", L"BRA", L"", L"", L"", L"", L"", 1024); },
         prefix + "Invalid subject entry \"C\" = \"BRA\": "},
        {"common name too long",
         [](RootRepository& r) { r.createCsr(L"", {{"CN", "", std::string(65, 'a')}}, {}, 1024); },
         prefix + "Invalid subject entry \"CN\""},
        // A value from a page is repeated up to its first KiB, marked as cut.
        {"common name of 5,000 bytes",
         [](RootRepository& r) { r.createCsr(L"", {{"CN", "", std::string(5000, 'a')}}, {}, 1024); },
         prefix + "Invalid subject entry \"CN\" = \"" + std::string(1024, 'a') + " ... [cut: 5000 bytes in all]\": "},
        {"empty common name", [](RootRepository& r) { r.createCsr(L"", {{"CN", "", ""}}, {}, 1024); },
         prefix + "Invalid subject entry \"CN\""},
        {"directory name entry",
         [](RootRepository& r) { r.createCsr(L"", {}, {altName("4", "", "", {{"C", "", "Brasil"}})}, 1024); },
         prefix + "Invalid subject entry \"C\" = \"Brasil\""},
        {"kind above 8", [](RootRepository& r) { r.createCsr(L"", {}, {altName("9", "", "x")}, 1024); },
         prefix + "Error creating X509_EXTENSION - default case"},
        {"negative kind", [](RootRepository& r) { r.createCsr(L"", {}, {altName("-1", "", "x")}, 1024); },
         prefix + "Error creating X509_EXTENSION - default case"},
        {"registeredID that is no identifier",
         [](RootRepository& r) { r.createCsr(L"", {}, {altName("8", "not.an.oid=a=b", "")}, 1024); },
         prefix + "Error creating X509_EXTENSION - registeredID"},
        {"otherName type that is no identifier",
         [](RootRepository& r) { r.createCsr(L"", {}, {altName("0", "no such name", "v")}, 1024); },
         prefix + "Error creating X509_EXTENSION - otherName"},
    };
    // Each case gets a fresh repository, so its state still being empty afterwards shows that the
    // input was refused before any key was generated.
    for (const auto& c : cases) {
        FileRepository repository(L"");
        const std::string message = messageOf<KeyGenerationException>([&] { c.request(repository); });
        // rfind with position 0 matches only at the start, which makes this a prefix check.
        EXPECT_EQ(message.rfind(c.messageStart, 0), 0u) << c.name << ": " << message;
        EXPECT_EQ(repository.getState(), FileRepository::STATE_EMPTY) << c.name;
    }

    // Malformed IP entries are rejected with std::invalid_argument, not the key-generation
    // exception. The entries are a doubled slash, a host name, an octet of 256, and an empty
    // string; each still leaves the repository empty.
    for (const std::string address : {"10.0.0.1//255.0.0.0", "host.example.com", "10.0.0.256", ""}) {
        FileRepository repository(L"");
        EXPECT_THROW(repository.createCsr(L"", {}, {altName("7", "", address)}, 1024), std::invalid_argument)
            << address;
        EXPECT_EQ(repository.getState(), FileRepository::STATE_EMPTY) << address;
    }
}

TEST_F(CertificateRequestTest, softwareSignatureCarriesDigestInfoWithNullAndAlgorithmWithoutParameters)
{
    const CertificateRequest request = m_repository.createDefaultCsr(L"", 1024);
    const ASN1_BIT_STRING* signature = nullptr;
    const X509_ALGOR* algorithm = nullptr;
    X509_REQ_get0_signature(request.request(), &signature, &algorithm);
    const ASN1_OBJECT* algorithmId = nullptr;
    int parameterType = 0;
    X509_ALGOR_get0(&algorithmId, &parameterType, nullptr, algorithm);
    EXPECT_EQ(OBJ_obj2nid(algorithmId), NID_sha256WithRSAEncryption);
    // V_ASN1_UNDEF means the algorithm identifier has no parameters at all, not even an explicit
    // NULL.
    EXPECT_EQ(parameterType, V_ASN1_UNDEF);

    // Undo the padding with the public key and look at the DigestInfo itself.
    EvpPkeyCtxPtr context(EVP_PKEY_CTX_new(X509_REQ_get0_pubkey(request.request()), nullptr));
    ASSERT_EQ(EVP_PKEY_verify_recover_init(context.get()), 1);
    ASSERT_EQ(EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING), 1);
    // 256 bytes is more than the 128 that a 1024-bit key's signature can recover.
    Bytes recovered(256);
    std::size_t length = recovered.size();
    ASSERT_EQ(EVP_PKEY_verify_recover(context.get(), recovered.data(), &length, ASN1_STRING_get0_data(signature),
                                      static_cast<std::size_t>(ASN1_STRING_length(signature))),
              1);
    recovered.resize(length);
    // The 19-byte prefix of a SHA-256 DigestInfo that carries NULL parameters. With the 32-byte
    // digest after it, the expected total length is 51.
    const Bytes sha256WithNull = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                  0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
    ASSERT_EQ(recovered.size(), sha256WithNull.size() + 32);
    EXPECT_TRUE(std::equal(sha256WithNull.begin(), sha256WithNull.end(), recovered.begin()));
}

namespace {

// Signs somewhere else, as a token repository would: the request must be
// signed through the repository's own signing operation.
class ForwardingRepository : public FileRepository {
public:
    ForwardingRepository()
        : FileRepository(L"")
    {
    }
    // The override records every hash name it is asked for, then either fails with the given
    // message or signs as the file repository does.
    Bytes signData(const Bytes& data, const PrivateKeyRef& key, const std::string& hashName) override
    {
        hashNames.push_back(hashName);
        if (failWith != nullptr) {
            throw SignException(failWith);
        }
        return FileRepository::signData(data, key, hashName);
    }
    std::vector<std::string> hashNames;
    const char* failWith = nullptr;
};

} // namespace

TEST_F(CertificateRequestTest, requestIsSignedThroughTheRepositoryAndItsFailureBecomesKeyGeneration)
{
    ForwardingRepository repository;
    // readBack verifies the self-signature, so the signature produced through the override must be
    // valid.
    readBack(repository.createDefaultCsr(L"", 1024));
    // Exactly one signing call is expected, asking for SHA256.
    EXPECT_EQ(repository.hashNames, std::vector<std::string>{"SHA256"});

    repository.failWith = "token removed";
    // The signing error's message is wrapped, unchanged, after the key-generation prefix.
    EXPECT_EQ(messageOf<KeyGenerationException>([&] { repository.createDefaultCsr(L"", 1024); }),
              "Error - Generation key fail - Error - Signing - token removed");
}
