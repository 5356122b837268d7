// Builds the test PKI with the OpenSSL API.
#include "TestPki.hpp"
#include "ShellCommand.hpp"

#include "sign/OpenSslTypes.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <stdexcept>

namespace QuolenTest {

using namespace quolen::sign;

namespace {

// Takes the oldest entry from OpenSSL's thread error queue, then clears the rest so a later
// failure cannot report a stale reason, and throws a std::runtime_error carrying both the step
// name and OpenSSL's text.
[[noreturn]] void fail(const std::string& what)
{
    char text[256] = {};
    ERR_error_string_n(ERR_get_error(), text, sizeof(text));
    ERR_clear_error();
    throw std::runtime_error("test PKI: " + what + ": " + text);
}

// Every OpenSSL result in this file goes through check, so a failed call becomes an exception
// naming the step instead of a return code a test could ignore.
void check(bool ok, const std::string& what)
{
    if (!ok) {
        fail(what);
    }
}

// BIO_get_mem_data gives a pointer into the BIO's own buffer, not a terminated string, so the
// length is passed explicitly and the copy has to be made before the BIO is freed.
std::string bioText(BIO* bio)
{
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(length));
}

// Value is OpenSSL configuration text such as "critical,CA:TRUE"; the context gives issuer and
// subject to values like "hash" or "keyid:always". Index -1 appends, so extensions appear in the
// certificate in call order.
void addExtension(X509* certificate, X509V3_CTX* context, int nid, const std::string& value)
{
    // An empty text means "leave this extension out", which is how CertificateOptions turns off
    // key usage and extended key usage.
    if (value.empty()) {
        return;
    }
    X509ExtensionPtr extension(X509V3_EXT_conf_nid(nullptr, context, nid, value.c_str()));
    check(extension != nullptr, "extension " + value);
    check(X509_add_ext(certificate, extension.get(), -1) == 1, "X509_add_ext");
}

// Returns an owned ASN1_TYPE that GENERAL_NAME_set0_othername later takes over. Integer ignores
// name.value and writes a fixed number; the other types write value's bytes unchanged under the
// chosen tag.
ASN1_TYPE* otherNameValue(const OtherName& name)
{
    Asn1TypePtr value(ASN1_TYPE_new());
    check(value != nullptr, "ASN1_TYPE_new");
    if (name.type == OtherNameType::Integer) {
        ASN1_INTEGER* number = ASN1_INTEGER_new();
        ASN1_INTEGER_set(number, 42);
        ASN1_TYPE_set(value.get(), V_ASN1_INTEGER, number);
        // Release hands ownership out; if any check above throws first, the smart pointer frees
        // the value instead.
        return value.release();
    }
    // Integer has already returned, so only the string types remain here, and anything not
    // OctetString or PrintableString becomes UTF8String.
    const int type = name.type == OtherNameType::OctetString       ? V_ASN1_OCTET_STRING
        : name.type == OtherNameType::PrintableString ? V_ASN1_PRINTABLESTRING
                                                       : V_ASN1_UTF8STRING;
    ASN1_STRING* string = ASN1_STRING_type_new(type);
    check(string != nullptr && ASN1_STRING_set(string, name.value.data(), static_cast<int>(name.value.size())) == 1,
          "ASN1_STRING_set");
    ASN1_TYPE_set(value.get(), type, string);
    return value.release();
}

// E-mails go in first, then otherNames, each in vector order. X509_add1_ext_i2d encodes its own
// copy, so the names stack is still freed by its smart pointer on return.
void addSubjectAltName(X509* certificate, const CertificateOptions& options)
{
    // With neither e-mails nor otherNames the certificate gets no subjectAltName at all, not an
    // empty one.
    if (options.emails.empty() && options.otherNames.empty()) {
        return;
    }
    GeneralNamesPtr names(GENERAL_NAMES_new());
    for (const std::string& email : options.emails) {
        GeneralNamePtr name(GENERAL_NAME_new());
        ASN1_IA5STRING* text = ASN1_IA5STRING_new();
        ASN1_STRING_set(text, email.data(), static_cast<int>(email.size()));
        GENERAL_NAME_set0_value(name.get(), GEN_EMAIL, text);
        // The name is released into the push, so the stack owns it from here; sk_GENERAL_NAME_push
        // returns the new count, which is positive on success.
        check(sk_GENERAL_NAME_push(names.get(), name.release()) > 0, "push e-mail");
    }
    for (const OtherName& other : options.otherNames) {
        GeneralNamePtr name(GENERAL_NAME_new());
        // A last argument of 1 accepts only dotted numeric text, so a short name such as "email"
        // yields null and fails the check.
        ASN1_OBJECT* oid = OBJ_txt2obj(other.oid.c_str(), 1);
        check(oid != nullptr, "otherName OID " + other.oid);
        check(GENERAL_NAME_set0_othername(name.get(), oid, otherNameValue(other)) == 1, "otherName");
        check(sk_GENERAL_NAME_push(names.get(), name.release()) > 0, "push otherName");
    }
    check(X509_add1_ext_i2d(certificate, NID_subject_alt_name, names.get(), 0, X509V3_ADD_DEFAULT) == 1,
          "subjectAltName");
}

// The bytes become extnValue unchanged, so tests can put DER that OpenSSL's configuration parser
// would refuse. X509_add_ext stores a copy, which lets the local smart pointers free the
// originals.
void addRawExtension(X509* certificate, const RawExtension& raw)
{
    Asn1ObjectPtr oid(OBJ_txt2obj(raw.oid.c_str(), 1));
    Asn1OctetStringPtr value(ASN1_OCTET_STRING_new());
    check(oid && value
              && ASN1_OCTET_STRING_set(value.get(), raw.value.data(), static_cast<int>(raw.value.size())) == 1,
          "raw extension value");
    X509ExtensionPtr extension(X509_EXTENSION_create_by_OBJ(nullptr, oid.get(), raw.critical ? 1 : 0, value.get()));
    check(extension && X509_add_ext(certificate, extension.get(), -1) == 1, "raw extension");
}

// Each policy carries only its OID, with no qualifiers; an empty list leaves the extension out.
void addPolicies(X509* certificate, const std::vector<std::string>& oids)
{
    if (oids.empty()) {
        return;
    }
    CertificatePoliciesPtr policies(CERTIFICATEPOLICIES_new());
    for (const std::string& oid : oids) {
        PolicyInfoPtr policy(POLICYINFO_new());
        // POLICYINFO_new already holds a policyid object, so it is freed before being replaced.
        ASN1_OBJECT_free(policy->policyid);
        policy->policyid = OBJ_txt2obj(oid.c_str(), 1);
        check(policy->policyid != nullptr, "policy " + oid);
        check(sk_POLICYINFO_push(policies.get(), policy.release()) > 0, "push policy");
    }
    check(X509_add1_ext_i2d(certificate, NID_certificate_policies, policies.get(), 0, X509V3_ADD_DEFAULT) == 1,
          "certificatePolicies");
}

// Text wins over days: 13 characters become UTCTime and 15 GeneralizedTime. Otherwise the current
// time is shifted by days, so -1 gives yesterday and 3650 ten years ahead. set1 copies the time,
// so the local one is freed.
void setTime(X509* certificate, const std::string& text, long days, bool begin)
{
    Asn1TimePtr time(ASN1_TIME_new());
    if (!text.empty()) {
        check(ASN1_TIME_set_string(time.get(), text.c_str()) == 1, "time " + text);
    } else {
        check(X509_time_adj_ex(time.get(), static_cast<int>(days), 0, nullptr) != nullptr, "time offset");
    }
    check((begin ? X509_set1_notBefore(certificate, time.get()) : X509_set1_notAfter(certificate, time.get())) == 1,
          "validity");
}

// Builds 8 bytes: four random bytes, then the counter in big-endian order. A counter value of
// 0x1001 gives bytes 4 to 7 as 00 00 10 01. The atomic counter keeps threads in one process from
// drawing the same value.
std::vector<unsigned char> freshSerial()
{
    static std::atomic<unsigned long> counter{0x1000};
    const unsigned long value = counter++;
    std::vector<unsigned char> serial(8);
    // Random high bytes keep serials distinct between processes too.
    RAND_bytes(serial.data(), 4);
    // Clearing the top bit keeps the DER INTEGER from needing an extra leading zero, so the
    // encoded serial stays at eight bytes at most.
    serial[0] &= 0x7F;
    // i = 0 writes the lowest counter byte to index 7, i = 3 the highest to index 4.
    for (int i = 0; i < 4; ++i) {
        serial[7 - i] = static_cast<unsigned char>(value >> (8 * i));
    }
    return serial;
}

// Subject order is C, O, the optional OU, then CN. A pathLength of -1 adds no pathlen. The 30-day
// back-dating puts each CA's notBefore before the one-day back-dating of the default end-entity
// options.
CertificateOptions caOptions(const std::string& commonName, bool withUnit, int pathLength)
{
    CertificateOptions options;
    options.subject = {{"C", "BR"}, {"O", "Quolen Test"}};
    if (withUnit) {
        options.subject.emplace_back("OU", "Quolen Test Authorities");
    }
    options.subject.emplace_back("CN", commonName);
    options.ca = true;
    options.pathLength = pathLength;
    options.keyUsage = "critical,keyCertSign,cRLSign";
    options.notBeforeDays = -30;
    options.policies = {"2.16.76.1.2.201.1"};
    return options;
}

} // namespace

// Both members are shared pointers, so copies of a TestCertificate share one X509 and one key.
TestCertificate::TestCertificate(X509Cert certificate, EvpKey key)
    : m_certificate(std::move(certificate))
    , m_key(std::move(key))
{
}

std::string TestCertificate::pem() const
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    check(bio && PEM_write_bio_X509(bio.get(), x509()) == 1, "PEM_write_bio_X509");
    return bioText(bio.get());
}

// Passing a null output pointer makes i2d_X509 allocate the buffer; OpenSslBufferPtr frees it
// after the copy, even if building the vector throws.
std::vector<unsigned char> TestCertificate::der() const
{
    unsigned char* data = nullptr;
    const int length = i2d_X509(x509(), &data);
    check(length > 0, "i2d_X509");
    OpenSslBufferPtr owner(data);
    return std::vector<unsigned char>(data, data + length);
}

std::string TestCertificate::base64() const
{
    const std::vector<unsigned char> bytes = der();
    // Four characters per three bytes, rounded up, plus one for the NUL that EVP_EncodeBlock
    // writes: 1000 bytes need 4 * 334 + 1 = 1337. The resize then drops the NUL.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                       static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

std::string TestCertificate::privateKeyPem() const
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    // With a null cipher and no password the key is written unencrypted.
    check(bio && PEM_write_bio_PrivateKey(bio.get(), key(), nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "PEM_write_bio_PrivateKey");
    return bioText(bio.get());
}

// Each digest byte becomes two lower-case digits separated by spaces, so bytes 3A 05 give "3a 05".
std::string TestCertificate::fingerprint() const
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    check(X509_digest(x509(), EVP_sha1(), digest, &length) == 1, "X509_digest");
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        if (i > 0) {
            text.push_back(' ');
        }
        text.push_back(hex[digest[i] >> 4]);
        text.push_back(hex[digest[i] & 0x0F]);
    }
    return text;
}

RsaPublicKey TestCertificate::publicKey() const
{
    // X509_get0_pubkey borrows the key from the certificate without adding a reference.
    return RsaPublicKey(X509_get0_pubkey(x509()));
}

void TestCertificate::writePem(const std::filesystem::path& path) const
{
    writeFile(path, pem());
}

void TestCertificate::writeDer(const std::filesystem::path& path) const
{
    const std::vector<unsigned char> bytes = der();
    writeFile(path, std::string(bytes.begin(), bytes.end()));
}

// The key is generated through a context fetched by the algorithm name "RSA"; the returned shared
// pointer frees it with EVP_PKEY_free.
EvpKey newRsaKey(int bits)
{
    EvpPkeyCtxPtr context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    check(context && EVP_PKEY_keygen_init(context.get()) == 1
              && EVP_PKEY_CTX_set_rsa_keygen_bits(context.get(), bits) == 1,
          "RSA key context");
    EVP_PKEY* key = nullptr;
    check(EVP_PKEY_keygen(context.get(), &key) == 1, "EVP_PKEY_keygen");
    return EvpKey(key, EVP_PKEY_free);
}

// The result has no private part, so it can be a subject key under a real issuer; used
// self-signed, X509_sign has nothing to sign with and the check throws.
EvpKey publicKeyOf(const RsaPublicKey& key)
{
    return EvpKey(key.toEvpKey(), EVP_PKEY_free);
}

TestCertificate issueCertificate(const TestCertificate* issuer, const CertificateOptions& options,
                                 const EvpKey& subjectKey)
{
    X509Cert certificate(X509_new(), X509_free);
    check(certificate != nullptr, "X509_new");
    X509* x = certificate.get();
    // Version 1 gives an X.509 v1 certificate; any other value gives v3.
    check(X509_set_version(x, options.version == 1 ? X509_VERSION_1 : X509_VERSION_3) == 1, "version");

    const std::vector<unsigned char> serialBytes = options.serial.empty() ? freshSerial() : options.serial;
    BignumPtr serialNumber(BN_bin2bn(serialBytes.data(), static_cast<int>(serialBytes.size()), nullptr));
    // The serial is written into the certificate's own INTEGER in place.
    check(serialNumber && BN_to_ASN1_INTEGER(serialNumber.get(), X509_get_serialNumber(x)) != nullptr, "serial");

    X509NamePtr subject(X509_NAME_new());
    // Field names may be short names, long names or dotted OIDs. Location -1 appends, so entries
    // keep their order and a repeated field stays twice, as twoCommonNames needs.
    for (const auto& [field, value] : options.subject) {
        check(X509_NAME_add_entry_by_txt(subject.get(), field.c_str(), MBSTRING_UTF8,
                                         reinterpret_cast<const unsigned char*>(value.data()),
                                         static_cast<int>(value.size()), -1, 0)
                  == 1,
              "subject entry " + field);
    }
    check(X509_set_subject_name(x, subject.get()) == 1, "subject");
    // A null issuer makes the issuer name equal the subject, giving a self-issued certificate.
    check(X509_set_issuer_name(x, issuer != nullptr ? X509_get_subject_name(issuer->x509()) : subject.get()) == 1,
          "issuer");
    setTime(x, options.notBefore, options.notBeforeDays, true);
    setTime(x, options.notAfter, options.notAfterDays, false);
    check(X509_set_pubkey(x, subjectKey.get()) == 1, "X509_set_pubkey");

    // For version 1 no extension is added, whatever the options ask for.
    if (options.version != 1) {
        X509V3_CTX context;
        // For a self-signed certificate the context's issuer is the certificate itself.
        X509V3_set_ctx(&context, issuer != nullptr ? issuer->x509() : x, x, nullptr, nullptr, 0);
        if (options.basicConstraints) {
            std::string constraints = options.ca ? "critical,CA:TRUE" : "critical,CA:FALSE";
            // A CA with pathLength 1 gets "critical,CA:TRUE,pathlen:1"; a non-CA never gets a
            // pathlen.
            if (options.ca && options.pathLength >= 0) {
                constraints += ",pathlen:" + std::to_string(options.pathLength);
            }
            addExtension(x, &context, NID_basic_constraints, constraints);
        }
        addExtension(x, &context, NID_key_usage, options.keyUsage);
        addExtension(x, &context, NID_ext_key_usage, options.extendedKeyUsage);
        // The subject key identifier is added before the authority one, so for a self-signed
        // certificate the issuer in the context, x itself, already carries the identifier added on
        // the line before.
        if (options.keyIdentifiers) {
            addExtension(x, &context, NID_subject_key_identifier, "hash");
            addExtension(x, &context, NID_authority_key_identifier, "keyid:always");
        }
        addPolicies(x, options.policies);
        addSubjectAltName(x, options);
        // Raw extensions come after all the others and are not checked against them, so one can
        // repeat an extension already present.
        for (const RawExtension& raw : options.rawExtensions) {
            addRawExtension(x, raw);
        }
    }
    // The issuer's private key signs, or subjectKey for a self-signed certificate. The digest is
    // looked up by name, such as "SHA256"; an unknown name fails the check.
    EVP_PKEY* signer = issuer != nullptr ? issuer->key() : subjectKey.get();
    const EVP_MD* digest = EVP_get_digestbyname(options.digest.c_str());
    check(digest != nullptr && X509_sign(x, signer, digest) > 0, "X509_sign");
    // The certificate keeps subjectKey as its key, so after issueForRequest it holds only a public
    // key.
    return TestCertificate(certificate, subjectKey);
}

TestCertificate issueForRequest(const TestCertificate& issuer, const std::string& request,
                                const CertificateOptions& options)
{
    X509ReqPtr parsed;
    {
        // The BIO lives only in this scope, so it is freed before the DER fallbacks run.
        BioPtr bio(BIO_new_mem_buf(request.data(), static_cast<int>(request.size())));
        parsed.reset(PEM_read_bio_X509_REQ(bio.get(), nullptr, nullptr, nullptr));
    }
    if (!parsed) {
        const auto* cursor = reinterpret_cast<const unsigned char*>(request.data());
        parsed.reset(d2i_X509_REQ(nullptr, &cursor, static_cast<long>(request.size())));
    }
    if (!parsed) {
        // Base64 decoding always shrinks, so the request's size is room enough. EVP_DecodeBlock's
        // length counts padding bytes as well, but d2i_X509_REQ reads only as far as the
        // structure's own length.
        std::string der(request.size(), '\0');
        const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(der.data()),
                                           reinterpret_cast<const unsigned char*>(request.data()),
                                           static_cast<int>(request.size()));
        check(length > 0, "request base64");
        const auto* cursor = reinterpret_cast<const unsigned char*>(der.data());
        parsed.reset(d2i_X509_REQ(nullptr, &cursor, length));
    }
    // Failed parse attempts leave errors on the queue; clearing them keeps fail() from reporting a
    // stale parse error.
    ERR_clear_error();
    check(parsed != nullptr, "certificate request");
    EVP_PKEY* key = X509_REQ_get0_pubkey(parsed.get());
    check(key != nullptr, "request key");
    // X509_REQ_get0_pubkey only borrows, and the EvpKey below will free the key, so an extra
    // reference is taken before the request is freed on return.
    EVP_PKEY_up_ref(key);
    CertificateOptions withSubject = options;
    // An empty subject is copied from the request, using dotted OIDs as field names; each value's
    // bytes are read again as UTF-8 when the certificate is built.
    if (withSubject.subject.empty()) {
        const X509_NAME* name = X509_REQ_get_subject_name(parsed.get());
        for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
            const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
            char oid[128];
            OBJ_obj2txt(oid, sizeof(oid), X509_NAME_ENTRY_get_object(entry), 1);
            const ASN1_STRING* value = X509_NAME_ENTRY_get_data(entry);
            withSubject.subject.emplace_back(
                oid, std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                                 static_cast<std::size_t>(ASN1_STRING_length(value))));
        }
    }
    // The certificate carries only the public key: the private one stays where the request was made.
    return issueCertificate(&issuer, withSubject, EvpKey(key, EVP_PKEY_free));
}

// Each chain certificate gets its own reference before going on the stack. The zeros ask
// PKCS12_create for its default algorithms and iteration counts, and an empty friendly name is
// passed as null, so none is written.
std::vector<unsigned char> pkcs12Der(const TestCertificate& certificate, const std::string& password,
                                     const std::vector<const TestCertificate*>& chain, const std::string& friendlyName)
{
    X509StackPtr cas(sk_X509_new_null());
    for (const TestCertificate* ca : chain) {
        X509_up_ref(ca->x509());
        sk_X509_push(cas.get(), ca->x509());
    }
    Pkcs12Ptr p12(PKCS12_create(password.c_str(), friendlyName.empty() ? nullptr : friendlyName.c_str(),
                                certificate.key(), certificate.x509(), cas.get(), 0, 0, 0, 0, 0));
    check(p12 != nullptr, "PKCS12_create");
    unsigned char* data = nullptr;
    const int length = i2d_PKCS12(p12.get(), &data);
    check(length > 0, "i2d_PKCS12");
    OpenSslBufferPtr owner(data);
    return std::vector<unsigned char>(data, data + length);
}

void writePkcs12(const std::filesystem::path& path, const TestCertificate& certificate, const std::string& password,
                 const std::vector<const TestCertificate*>& chain, const std::string& friendlyName)
{
    const std::vector<unsigned char> bytes = pkcs12Der(certificate, password, chain, friendlyName);
    writeFile(path, std::string(bytes.begin(), bytes.end()));
}

std::string opensslOutput(const std::string& arguments)
{
    // The command goes through the shell, and only the captured output field is returned.
    return runShellCommand("openssl " + arguments).output;
}

// Unlike putFile this creates no folders, so the parent folder must already exist.
void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

// The parts are 8, 11, 11, 15 and 6 characters, so the result is 51 characters long.
std::string Icp::personIdentity()
{
    return personBirthDate + personCpf + personNis + personRg + personRgIssuer;
}

// A function-local static: built once, even under concurrent first calls, and kept until the
// process exits.
TestPki& TestPki::shared()
{
    static TestPki pki;
    return pki;
}

// These options leave ca off, so basicConstraints comes out as critical CA:FALSE, with no policies
// and the default validity.
CertificateOptions TestPki::endEntityOptions(const std::string& commonName)
{
    CertificateOptions options;
    options.subject = {{"C", "BR"}, {"O", "ICP-Brasil"}, {"OU", "Quolen Test Users"}, {"CN", commonName}};
    options.keyUsage = "critical,digitalSignature,nonRepudiation,keyEncipherment";
    options.extendedKeyUsage = "clientAuth,emailProtection";
    return options;
}

CertificateOptions TestPki::personOptions()
{
    CertificateOptions options = endEntityOptions("FULANO DE TAL:12345678901");
    options.policies = {"2.16.76.1.2.1.6"};
    options.emails = {"fulano@example.com"};
    options.otherNames = {
        {"2.16.76.1.3.1", Icp::personIdentity(), OtherNameType::OctetString},
        {"2.16.76.1.3.6", Icp::personCei, OtherNameType::OctetString},
        {"2.16.76.1.3.5", Icp::voterId + Icp::voterZone + Icp::voterSection + Icp::voterCity,
         OtherNameType::PrintableString},
    };
    return options;
}

// The company certificate carries the person's identity, under an OID of its own, and writes the
// CNPJ as a PrintableString.
CertificateOptions TestPki::companyOptions()
{
    CertificateOptions options = endEntityOptions("EMPRESA TESTE LTDA:12345678000199");
    options.policies = {"2.16.76.1.2.3.10"};
    options.emails = {"contato@example.com"};
    options.otherNames = {
        {"2.16.76.1.3.4", Icp::personIdentity(), OtherNameType::OctetString},
        {"2.16.76.1.3.2", Icp::responsibleName, OtherNameType::OctetString},
        {"2.16.76.1.3.3", Icp::cnpj, OtherNameType::PrintableString},
        {"2.16.76.1.3.7", Icp::companyCei, OtherNameType::OctetString},
    };
    return options;
}

// The mutex is recursive because builders call root(), intermediate() or issuing(), which re-enter
// get on the same thread while the lock is held; a plain mutex would deadlock there. Each
// certificate lives in a unique_ptr, so references handed out stay valid as the map grows.
const TestCertificate& TestPki::get(const std::string& name)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto found = m_certificates.find(name);
    if (found != m_certificates.end()) {
        return *found->second;
    }
    // The builder table is rebuilt on every cache miss; only the certificate a builder returns is
    // kept.
    const std::map<std::string, std::function<TestCertificate()>> builders = {
        {"root", [] { return issueCertificate(nullptr, caOptions("Quolen Test Root CA", false, -1), newRsaKey()); }},
        {"intermediate",
         [this] {
             return issueCertificate(&root(), caOptions("Quolen Test Intermediate CA", true, 1), newRsaKey());
         }},
        {"issuing",
         [this] {
             return issueCertificate(&intermediate(), caOptions("Quolen Test Issuing CA", true, 0), newRsaKey());
         }},
        {"issuingTwin",
         [this] {
             // Same options as issuing but a new key and a fresh serial, so a second CA with the
             // same subject.
             return issueCertificate(&intermediate(), caOptions("Quolen Test Issuing CA", true, 0), newRsaKey());
         }},
        {"person", [this] { return issueCertificate(&issuing(), personOptions(), newRsaKey()); }},
        {"company", [this] { return issueCertificate(&issuing(), companyOptions(), newRsaKey()); }},
        {"expired",
         [this] {
             CertificateOptions options = endEntityOptions("Expired User");
             // Valid from 400 days ago until yesterday.
             options.notBeforeDays = -400;
             options.notAfterDays = -1;
             return issueCertificate(&issuing(), options, newRsaKey());
         }},
        {"versionOne",
         [this] {
             CertificateOptions options = endEntityOptions("Version One User");
             options.version = 1;
             return issueCertificate(&issuing(), options, newRsaKey());
         }},
        {"noCommonName",
         [this] {
             // The common name given here is dropped, since the subject is replaced on the next
             // line.
             CertificateOptions options = endEntityOptions("unused");
             options.subject = {{"C", "BR"}, {"O", "Quolen Nameless"}, {"OU", "Quolen Test Unit"}};
             return issueCertificate(&issuing(), options, newRsaKey());
         }},
        {"twoCommonNames",
         [this] {
             CertificateOptions options = endEntityOptions("First Name");
             options.subject.emplace_back("CN", "Second Name");
             return issueCertificate(&issuing(), options, newRsaKey());
         }},
        {"utcTime1999",
         [this] {
             CertificateOptions options = endEntityOptions("UTC 1999 User");
             // 13-character texts give UTCTime; year 49 reads as 2049.
             options.notBefore = "990101000000Z";
             options.notAfter = "491231235959Z";
             return issueCertificate(&issuing(), options, newRsaKey());
         }},
        {"generalizedTime2050",
         [this] {
             CertificateOptions options = endEntityOptions("Generalized 2050 User");
             // The 15-character text gives GeneralizedTime; notBefore keeps the default day
             // offset.
             options.notAfter = "20500101000000Z";
             return issueCertificate(&issuing(), options, newRsaKey());
         }},
        {"serial00A1",
         [this] {
             CertificateOptions options = endEntityOptions("Serial A1 User");
             // BN_bin2bn drops the leading zero, giving 161, and DER puts a zero back because 0xA1
             // has its high bit set, so the encoded serial is 00 A1.
             options.serial = {0x00, 0xA1};
             return issueCertificate(&issuing(), options, newRsaKey());
         }},
        {"selfIssuedWithoutConstraints",
         [] {
             CertificateOptions options = endEntityOptions("Self Issued Without Constraints");
             // Key usage and extended key usage go too, while the key identifiers stay.
             options.basicConstraints = false;
             options.keyUsage.clear();
             options.extendedKeyUsage.clear();
             return issueCertificate(nullptr, options, newRsaKey());
         }},
    };
    const auto builder = builders.find(name);
    // Unknown names throw std::logic_error, not the runtime_error used for OpenSSL failures.
    if (builder == builders.end()) {
        throw std::logic_error("test PKI: unknown certificate " + name);
    }
    // Built before insertion: if a builder throws, nothing is cached and the next call tries
    // again.
    auto built = std::make_unique<TestCertificate>(builder->second());
    return *m_certificates.emplace(name, std::move(built)).first->second;
}

const TestCertificate& TestPki::root() { return get("root"); }
const TestCertificate& TestPki::intermediate() { return get("intermediate"); }
const TestCertificate& TestPki::issuing() { return get("issuing"); }
const TestCertificate& TestPki::issuingTwin() { return get("issuingTwin"); }
const TestCertificate& TestPki::person() { return get("person"); }
const TestCertificate& TestPki::company() { return get("company"); }
const TestCertificate& TestPki::expired() { return get("expired"); }
const TestCertificate& TestPki::versionOne() { return get("versionOne"); }
const TestCertificate& TestPki::noCommonName() { return get("noCommonName"); }
const TestCertificate& TestPki::twoCommonNames() { return get("twoCommonNames"); }
const TestCertificate& TestPki::utcTime1999() { return get("utcTime1999"); }
const TestCertificate& TestPki::generalizedTime2050() { return get("generalizedTime2050"); }
const TestCertificate& TestPki::serial00A1() { return get("serial00A1"); }
const TestCertificate& TestPki::selfIssuedWithoutConstraints() { return get("selfIssuedWithoutConstraints"); }

// Certificates not yet built are built on the way. The folder must already exist, since writeFile
// creates none.
void TestPki::writeAll(const std::filesystem::path& folder)
{
    static const char* const names[] = {"root", "intermediate", "issuing", "issuingTwin", "person", "company",
                                        "expired", "versionOne", "noCommonName", "twoCommonNames", "utcTime1999",
                                        "generalizedTime2050", "serial00A1", "selfIssuedWithoutConstraints"};
    for (const char* name : names) {
        const TestCertificate& certificate = get(name);
        certificate.writePem(folder / (std::string(name) + ".pem"));
        certificate.writeDer(folder / (std::string(name) + ".der"));
    }
}

} // namespace QuolenTest
