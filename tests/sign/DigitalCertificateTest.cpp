// Certificate parsing, identity texts, categories and the detail record, against the test PKI.
#include "sign/Base64.hpp"
#include "sign/DigitalCertificate.hpp"
#include "sign/RepositoryTypes.hpp"
#include "sign/SignExceptions.hpp"
#include "sign/WideConverter.hpp"
#include "support/TempDir.hpp"
#include "support/TestPki.hpp"

#include <gtest/gtest.h>

#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

using namespace quolen::sign;
using namespace QuolenTest;

namespace {

DigitalCertificate load(const TestCertificate& certificate)
{
    return DigitalCertificate(certificate.pem());
}

// One key serves every ad hoc certificate of this file: only the extensions differ.
const EvpKey& sharedKey()
{
    // The function-local static generates the key once, on first use. Later ad hoc certificates
    // reuse it, which avoids generating an RSA key per test case.
    static const EvpKey key = newRsaKey();
    return key;
}

DigitalCertificate issue(const CertificateOptions& options)
{
    // Every ad hoc certificate is signed by the shared test PKI's issuing CA, so issuer-derived
    // fields such as the authority key id come from that CA.
    return load(issueCertificate(&TestPki::shared().issuing(), options, sharedKey()));
}


} // namespace

TEST(DigitalCertificate, pemDerAndBase64TextsGiveEqualCertificates)
{
    const TestCertificate& person = TestPki::shared().person();
    const std::vector<unsigned char> der = person.der();
    const DigitalCertificate fromPem(person.pem());
    // Raw DER bytes carried inside a std::string are accepted by the same text constructor as PEM
    // and base64.
    const DigitalCertificate fromDerText(std::string(der.begin(), der.end()));
    const DigitalCertificate fromBase64Text(person.base64());
    const DigitalCertificate fromDer(der.data(), der.size());
    const DigitalCertificate fromX509(person.x509());
    EXPECT_EQ(fromPem, fromDerText);
    EXPECT_EQ(fromPem, fromBase64Text);
    EXPECT_EQ(fromPem, fromDer);
    EXPECT_EQ(fromPem, fromX509);
    EXPECT_NE(fromPem, load(TestPki::shared().company()));
    // getEncoded returns exactly the DER the certificate was built from.
    EXPECT_EQ(fromPem.getEncoded(), der);
}

TEST(DigitalCertificate, badTextsEndInExceptionsWithClearTexts)
{
    const std::string pem = TestPki::shared().person().pem();
    const std::vector<unsigned char> der = TestPki::shared().person().der();
    // Valid base64 that is no certificate: the invalid-argument text quotes the input.
    try {
        DigitalCertificate("QUJD");
        FAIL() << "accepted";
    } catch (const std::invalid_argument& e) {
        // The message embeds the rejected input between brackets. This case runs first because its
        // exact text is known.
        EXPECT_STREQ(e.what(), "Base64 passado [QUJD] n\xEF\xBF\xBDo \xEF\xBF\xBD v\xEF\xBF\xBDlido");
    }
    EXPECT_THROW(DigitalCertificate(""), std::invalid_argument);

    const std::string badTexts[] = {
        pem.substr(0, pem.size() / 2),                          // PEM cut in the middle
        std::string(der.begin(), der.begin() + 100),            // DER cut short
        "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n",
        "not a certificate at all",
        TestPki::shared().person().base64().substr(0, 200),     // base64 of a truncated DER
    };
    // Each bad text may fail in either of two ways, but it must not be accepted. A
    // SignBaseException must carry the base64 character message, and an invalid_argument must
    // begin with the bracketed-input prefix.
    for (const std::string& text : badTexts) {
        try {
            DigitalCertificate certificate(text);
            ADD_FAILURE() << "accepted: " << text.substr(0, 40);
        } catch (const SignBaseException& e) {
            EXPECT_STREQ(e.what(), "Invalid character in base64 text");
        } catch (const std::invalid_argument& e) {
            // rfind with a start position of 0 matches only at the start, so this is a prefix
            // test.
            EXPECT_EQ(std::string(e.what()).rfind("Base64 passado [", 0), 0u);
        }
    }
    // A DER buffer cut to 50 bytes, or a null buffer, fails in the DER constructor with
    // SignBaseException, not invalid_argument.
    EXPECT_THROW(DigitalCertificate(der.data(), 50), SignBaseException);
    EXPECT_THROW(DigitalCertificate(nullptr, 0), SignBaseException);
}

TEST(DigitalCertificate, fingerprintAndSerialMatchTheOpensslCommand)
{
    TempDir dir;
    const TestCertificate& odd = TestPki::shared().serial00A1();
    odd.writePem(dir / "c.pem");
    const DigitalCertificate certificate = load(odd);

    const std::string fingerprint = certificate.getFingerprint();
    // 59 characters are 20 SHA-1 bytes as two hex digits each, plus 19 separators.
    ASSERT_EQ(fingerprint.size(), 59u);
    const std::string openssl = opensslOutput("x509 -noout -fingerprint -sha1 -in " + (dir / "c.pem").string());
    // The OpenSSL line is taken from just after the equals sign as colon-separated upper-case
    // pairs. It is normalised before being compared.
    const std::string colons = openssl.substr(openssl.find('=') + 1, 59);
    EXPECT_EQ(normalizeFingerprint(colons), fingerprint);
    for (char c : fingerprint) {
        EXPECT_TRUE(c == ' ' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << fingerprint;
    }
    // The serial is its magnitude bytes: DER 00 A1 reads as "a1", as the command says A1.
    EXPECT_EQ(certificate.getSerialNumber(), "a1");
    EXPECT_NE(opensslOutput("x509 -noout -serial -in " + (dir / "c.pem").string()).find("serial=A1"), std::string::npos);
}

TEST(DigitalCertificate, fingerprintHelpers)
{
    EXPECT_EQ(normalizeFingerprint("AB:CD:EF"), "ab cd ef");
    EXPECT_EQ(normalizeFingerprint("abcdef"), "ab cd ef");
    EXPECT_EQ(normalizeFingerprint("ab cd ef"), "ab cd ef");

    // The array is left uninitialised on purpose. The zero checks at bytes 4 and 19 therefore
    // prove that fingerprintBytes zero-fills positions the text does not reach.
    unsigned char bytes[20];
    fingerprintBytes("ab cd 01 ff", bytes);
    EXPECT_EQ(bytes[0], 0xAB);
    EXPECT_EQ(bytes[3], 0xFF);
    EXPECT_EQ(bytes[4], 0x00);
    EXPECT_EQ(bytes[19], 0x00);
    const std::string full = TestPki::shared().person().fingerprint();
    fingerprintBytes(full, bytes);
    // Offset 57 is the last pair of a 59-character fingerprint, so the final byte must equal that
    // pair read as hex.
    EXPECT_EQ(bytes[19], std::stoul(full.substr(57, 2), nullptr, 16));
}

TEST(DigitalCertificate, base64OfTheLibrary)
{
    EXPECT_EQ(fromBase64("AQ=="), Bytes({0x01}));
    EXPECT_EQ(toBase64(Bytes({0x01})), "AQ==");
    // Two input bytes need one padding character, and one byte needs two, as the case above shows.
    EXPECT_EQ(toBase64(Bytes({0x01, 0x02})), "AQI=");
    EXPECT_EQ(toBase64(Bytes({'a', 'b', 'c'})), "YWJj");
    EXPECT_EQ(fromBase64("YWJj"), Bytes({'a', 'b', 'c'}));
    EXPECT_EQ(fromBase64(""), Bytes());
    // An embedded newline is rejected, not skipped.
    EXPECT_THROW(fromBase64("YW\nJj"), SignBaseException);
    const Bytes der = TestPki::shared().root().der();
    EXPECT_EQ(fromBase64(toBase64(der)), der);
    // The library's encoding matches the test PKI's own base64 text, which has no line breaks
    // since it is compared whole.
    EXPECT_EQ(toBase64(der), TestPki::shared().root().base64());
}

TEST(DigitalCertificate, personDetailCarriesIcpPersonData)
{
    const TestCertificate& source = TestPki::shared().person();
    const auto detail = load(source).getDetail();
    // Holder kind 1 selects the person record. The company accessor must then be null.
    ASSERT_EQ(detail->holderKind, 1);
    const auto* person = detail->personData();
    ASSERT_NE(person, nullptr);
    EXPECT_EQ(detail->companyData(), nullptr);
    EXPECT_EQ(person->birthDate, Icp::personBirthDate);
    EXPECT_EQ(person->cpf, Icp::personCpf);
    EXPECT_EQ(person->nis, Icp::personNis);
    EXPECT_EQ(person->rg, Icp::personRg);
    EXPECT_EQ(person->rgIssuer, Icp::personRgIssuer);
    EXPECT_EQ(person->cei, Icp::personCei);
    EXPECT_EQ(person->voterId, Icp::voterId);
    EXPECT_EQ(person->voterZone, Icp::voterZone);
    EXPECT_EQ(person->voterSection, Icp::voterSection);
    EXPECT_EQ(person->voterCity, Icp::voterCity);

    EXPECT_EQ(detail->subject, "FULANO DE TAL:12345678901");
    EXPECT_EQ(detail->issuer, "Quolen Test Issuing CA");
    EXPECT_EQ(detail->issuerFull, "CN=Quolen Test Issuing CA, OU=Quolen Test Authorities, O=Quolen Test");
    EXPECT_EQ(detail->version, "3");
    EXPECT_EQ(detail->email, "fulano@example.com");
    EXPECT_EQ(detail->fingerprint, source.fingerprint());
    ASSERT_EQ(detail->policyNames.size(), 1u);
    // Policy names are wide strings. They are converted to UTF-8 here so the expected text can
    // hold the accented character as bytes.
    EXPECT_EQ(wideConverter.to_bytes(detail->policyNames[0]),
              "Pol\xC3\xADtica de Certificado Digital para Certificado de Assinatura Digital Tipo A1 - QUOLEN CD");
    // The key usage list merges the basic and the extended usages in a single sequence.
    EXPECT_EQ(detail->keyUsages,
              (std::vector<std::string>{"Digital Signature", "Non-Repudiation", "Key Encipherment",
                                        "TLS Web Client Authentication", "E-mail Protection"}));

    // The authority key identifier is the issuer's subject key identifier in upper-case hex.
    const ASN1_OCTET_STRING* issuerKeyId = X509_get0_subject_key_id(TestPki::shared().issuing().x509());
    ASSERT_NE(issuerKeyId, nullptr);
    std::string expected;
    // This rebuilds the expected identifier as two upper-case hex digits per byte, with no
    // separators. The three-character buffer holds the two digits and the terminating NUL.
    for (int i = 0; i < ASN1_STRING_length(issuerKeyId); ++i) {
        char pair[3];
        std::snprintf(pair, sizeof(pair), "%02X", ASN1_STRING_get0_data(issuerKeyId)[i]);
        expected += pair;
    }
    EXPECT_EQ(detail->authorityKeyId, expected);
}

TEST(DigitalCertificate, companyDetailCarriesIcpCompanyData)
{
    const auto detail = load(TestPki::shared().company()).getDetail();
    // Holder kind 2 selects the company record, whose responsible-person fields are filled from
    // the same person constants.
    ASSERT_EQ(detail->holderKind, 2);
    const auto* company = detail->companyData();
    ASSERT_NE(company, nullptr);
    EXPECT_EQ(detail->personData(), nullptr);
    EXPECT_EQ(company->birthDate, Icp::personBirthDate);
    EXPECT_EQ(company->cpf, Icp::personCpf);
    EXPECT_EQ(company->rgIssuer, Icp::personRgIssuer);
    EXPECT_EQ(company->responsibleName, Icp::responsibleName);
    EXPECT_EQ(company->cnpj, Icp::cnpj);
    EXPECT_EQ(company->cei, Icp::companyCei);
    // This company certificate's policy gives certificate type 3.
    EXPECT_EQ(load(TestPki::shared().company()).getCertificateType(), 3);
}

TEST(DigitalCertificate, otherNameEdgeCases)
{
    struct Case {
        const char* name;
        std::vector<OtherName> otherNames;
        int kind;
        std::function<void(const DigitalCertificateDetail&)> check;
    };
    // The first 30 characters of the identity value are enough for birth date, CPF and NIS, but
    // not for RG and its issuer, which stay empty.
    const std::string thirty = Icp::personIdentity().substr(0, 30);
    const Case cases[] = {
        {"short person identity fills what fits",
         {{"2.16.76.1.3.1", thirty}},
         1,
         [](const DigitalCertificateDetail& d) {
             EXPECT_EQ(d.personData()->birthDate, Icp::personBirthDate);
             EXPECT_EQ(d.personData()->cpf, Icp::personCpf);
             EXPECT_EQ(d.personData()->nis, Icp::personNis);
             EXPECT_EQ(d.personData()->rg, "");
             EXPECT_EQ(d.personData()->rgIssuer, "");
         }},
        {"a company OID replaces the person record",
         {{"2.16.76.1.3.1", Icp::personIdentity()}, {"2.16.76.1.3.3", Icp::cnpj}},
         2,
         [](const DigitalCertificateDetail& d) {
             EXPECT_EQ(d.companyData()->cnpj, Icp::cnpj);
             EXPECT_EQ(d.companyData()->cpf, "");
         }},
        {"value shorter than any field",
         {{"2.16.76.1.3.1", "0102"}},
         1,
         [](const DigitalCertificateDetail& d) { EXPECT_EQ(d.personData()->birthDate, ""); }},
        {"empty value",
         {{"2.16.76.1.3.5", ""}},
         1,
         [](const DigitalCertificateDetail& d) { EXPECT_EQ(d.personData()->voterId, ""); }},
        {"UTF8String value is not read",
         {{"2.16.76.1.3.1", Icp::personIdentity(), OtherNameType::Utf8String}},
         0,
         nullptr},
        {"INTEGER value is not read", {{"2.16.76.1.3.3", "", OtherNameType::Integer}}, 0, nullptr},
        {"unknown OID is skipped", {{"2.16.76.1.3.99", Icp::cnpj}, {"1.2.3.4", "x"}}, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CertificateOptions options = TestPki::endEntityOptions("Edge");
        options.otherNames = c.otherNames;
        const auto detail = issue(options).getDetail();
        ASSERT_EQ(detail->holderKind, c.kind);
        // A holder record exists exactly when the kind is non-zero.
        EXPECT_EQ(detail->holderData == nullptr, c.kind == 0);
        if (c.check) {
            c.check(*detail);
        }
    }
}

TEST(DigitalCertificate, malformedExtensionsCountAsAbsent)
{
    CertificateOptions options = TestPki::endEntityOptions("Malformed");
    // With generated key identifiers and usages switched off, the raw extensions below are the
    // only ones of their kinds in the certificate.
    options.keyIdentifiers = false;
    options.keyUsage.clear();
    options.extendedKeyUsage.clear();
    options.rawExtensions = {
        // subjectAltName whose SEQUENCE claims more bytes than it holds
        {"2.5.29.17", {0x30, 0x40, 0xA0, 0x0B, 0x06, 0x05, 0x60, 0x4C, 0x01, 0x03, 0x01}},
        // authorityKeyIdentifier cut inside its header
        {"2.5.29.35", {0x30, 0x16, 0x80}},
        // certificatePolicies that is not a SEQUENCE
        {"2.5.29.32", {0x04, 0x01, 0x00}},
        // keyUsage truncated
        {"2.5.29.15", {0x03, 0x05, 0x00}},
    };
    // Every malformed extension still lets the certificate load. Each detail field then shows its
    // empty default, and the type falls to 0.
    const DigitalCertificate certificate = issue(options);
    const auto detail = certificate.getDetail();
    EXPECT_EQ(detail->holderKind, 0);
    EXPECT_EQ(detail->email, "");
    EXPECT_EQ(detail->authorityKeyId, "-");
    EXPECT_TRUE(detail->policyNames.empty());
    EXPECT_TRUE(detail->keyUsages.empty());
    EXPECT_EQ(certificate.getCertificateType(), 0);
}

TEST(DigitalCertificate, authorityKeyIdOfShortContents)
{
    // The expected texts show three outcomes: a dash, an empty string, and the identifier bytes in
    // upper-case hex.
    const std::pair<std::vector<unsigned char>, std::string> cases[] = {
        {{0x30, 0x00}, "-"},
        {{0x30, 0x01, 0x80}, ""},
        {{0x30, 0x02, 0x80, 0x00}, ""},
        {{0x30, 0x04, 0x80, 0x02, 0xAB, 0x01}, "AB01"},
    };
    for (const auto& [value, expected] : cases) {
        CertificateOptions options = TestPki::endEntityOptions("Key Id");
        // Switching off generated identifiers leaves the raw authority key identifier as the only
        // one read.
        options.keyIdentifiers = false;
        options.rawExtensions = {{"2.5.29.35", value}};
        EXPECT_EQ(issue(options).getDetail()->authorityKeyId, expected);
    }
}

TEST(DigitalCertificate, namesVersionsAndValidity)
{
    TestPki& pki = TestPki::shared();

    const DigitalCertificate two = load(pki.twoCommonNames());
    // With two common names, the detail subject takes the second one and getCommonName the first.
    EXPECT_EQ(two.getDetail()->subject, "Second Name");
    EXPECT_EQ(two.getCommonName(), "First Name");

    // Without a common name, the detail subject falls back to another name entry, while
    // getCommonName throws.
    const DigitalCertificate nameless = load(pki.noCommonName());
    EXPECT_EQ(nameless.getDetail()->subject, "Quolen Test Unit");
    try {
        nameless.getCommonName();
        FAIL() << "no exception";
    } catch (const SignBaseException& e) {
        EXPECT_STREQ(e.what(), "Name Entry Not Found");
    }

    // An empty organisational unit still appears as an empty OU= entry in the full issuer text.
    EXPECT_EQ(load(pki.intermediate()).getDetail()->issuerFull, "CN=Quolen Test Root CA, OU=, O=Quolen Test");

    const auto versionOne = load(pki.versionOne()).getDetail();
    EXPECT_EQ(versionOne->version, "1");
    // A version 1 certificate has no extensions, so it gives empty key usages and the dash
    // authority key id.
    EXPECT_TRUE(versionOne->keyUsages.empty());
    EXPECT_EQ(versionOne->authorityKeyId, "-");

    const auto utc = load(pki.utcTime1999()).getDetail();
    EXPECT_EQ(utc->validity.formatBegin("%d/%m/%Y"), "01/01/1999");
    // A 1999 start and a 2049 end are UTCTime values, read by the fifty rule. The 2050 end below
    // needs GeneralizedTime.
    EXPECT_EQ(utc->validity.formatEnd("%Y-%m-%d %H:%M:%S"), "2049-12-31 23:59:59");
    EXPECT_EQ(load(pki.generalizedTime2050()).getDetail()->validity.formatEnd("%d/%m/%Y"), "01/01/2050");

    const DigitalCertificate person = load(pki.person());
    const auto detail = person.getDetail();
    // The label is the subject, followed by both validity ends in day/month/year form, in
    // parentheses and joined by a tilde.
    EXPECT_EQ(validityLabel(person), "FULANO DE TAL:12345678901 (" + detail->validity.formatBegin("%d/%m/%Y") + " ~ "
                                         + detail->validity.formatEnd("%d/%m/%Y") + ")");
}

TEST(DigitalCertificate, certificateTypeMatchesPolicyPrefixesAsText)
{
    // Prefixes are compared as text, so arc 101 counts as type 1 and arc 303 as type 3. Any listed
    // policy can decide the type, even when an unmatched one comes first.
    const std::pair<std::vector<std::string>, int> cases[] = {
        {{"2.16.76.1.2.1.5"}, 1},
        {{"2.16.76.1.2.101.1"}, 1},
        {{"2.16.76.1.2.303.1"}, 3},
        {{"2.16.76.1.2.4.12"}, 4},
        {{"1.2.3.4", "2.16.76.1.2.2.1"}, 2},
        {{"1.2.3.4"}, 0},
        {{}, 0},
    };
    for (const auto& [policies, type] : cases) {
        CertificateOptions options = TestPki::endEntityOptions("Typed");
        options.policies = policies;
        EXPECT_EQ(issue(options).getCertificateType(), type) << (policies.empty() ? "" : policies.front());
    }
}

TEST(DigitalCertificate, unknownPolicyArcsComeBackInParentheses)
{
    CertificateOptions options = TestPki::endEntityOptions("Policies");
    // An unknown arc comes back as its dotted OID in parentheses. The arc ending in 4.9 instead
    // maps to the name VAGO.
    options.policies = {"2.16.76.1.2.1.99999", "2.16.76.1.2.4.9", "1.3.6.1.4.1.311.21.1"};
    const auto names = issue(options).getDetail()->policyNames;
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0], L"(2.16.76.1.2.1.99999)");
    EXPECT_EQ(names[1], L"VAGO");
    EXPECT_EQ(names[2], L"(1.3.6.1.4.1.311.21.1)");
}

TEST(DigitalCertificate, categoriesOfTheTestPki)
{
    TestPki& pki = TestPki::shared();
    struct Case {
        const TestCertificate* certificate;
        unsigned long category;
    };
    // The person certificate falls in two categories at once, while the version 1 certificate is
    // only in FILTER_OWN.
    const Case cases[] = {
        {&pki.root(), FILTER_ROOT_CA},
        {&pki.selfIssuedWithoutConstraints(), FILTER_ROOT_CA},
        {&pki.intermediate(), FILTER_INTERMEDIATE_CA},
        {&pki.issuing(), FILTER_ISSUING_CA},
        {&pki.person(), FILTER_OWN | FILTER_OTHERS},
        {&pki.versionOne(), FILTER_OWN},
    };
    const unsigned long single[] = {FILTER_OWN, FILTER_ISSUING_CA, FILTER_INTERMEDIATE_CA, FILTER_ROOT_CA};
    for (const Case& c : cases) {
        const DigitalCertificate certificate = load(*c.certificate);
        SCOPED_TRACE(certificate.getDetail()->subject);
        // Each single flag must match exactly when it is part of the expected set. FILTER_ALL
        // matches every case.
        for (unsigned long flag : single) {
            EXPECT_EQ(matchesCategories(certificate, flag), (c.category & flag) != 0) << flag;
        }
        EXPECT_TRUE(matchesCategories(certificate, FILTER_ALL));
    }
    EXPECT_TRUE(load(pki.root()).isSelfSigned());
    EXPECT_FALSE(load(pki.issuing()).isSelfSigned());
    EXPECT_TRUE(load(pki.issuing()).isIssuingCa());
    EXPECT_FALSE(load(pki.intermediate()).isIssuingCa());
    EXPECT_TRUE(load(pki.person()).isEndEntity());
    // allowsSubordinateCa is false for the person certificate but true for the version 1
    // certificate, which still counts only as FILTER_OWN.
    EXPECT_TRUE(allowsSubordinateCa(load(pki.person()).x509()) == false);
    EXPECT_TRUE(allowsSubordinateCa(load(pki.versionOne()).x509()));
}

TEST(DigitalCertificate, publicKeyAndNames)
{
    const TestCertificate& source = TestPki::shared().person();
    const DigitalCertificate certificate = load(source);
    EXPECT_EQ(certificate.getPublicKey(), source.publicKey());
    EXPECT_EQ(certificate.getIssuerName(), load(TestPki::shared().issuing()).getSubjectName());
    EXPECT_NE(certificate.getIssuerName(), certificate.getSubjectName());
    const auto entries = certificate.getSubjectEntries();
    // The subject has four entries in certificate order: country first and common name last, each
    // as an OID with its value.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0], DistinguishedName::Entry("2.5.4.6", "BR"));
    EXPECT_EQ(entries[3], DistinguishedName::Entry("2.5.4.3", "FULANO DE TAL:12345678901"));
    std::ostringstream text;
    // Streaming a name gives the one-line, slash-separated form with short attribute names.
    text << certificate.getSubjectName();
    EXPECT_EQ(text.str(), "/C=BR/O=ICP-Brasil/OU=Quolen Test Users/CN=FULANO DE TAL:12345678901");
}
