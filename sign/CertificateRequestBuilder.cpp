// The request operations every repository shares: a new key pair and a PKCS#10 request signed through the repository.
#include "sign/CertificateRequest.hpp"
#include "sign/CertificateRequestDefaults.hpp"
#include "sign/CertificateRequestText.hpp"
#include "sign/EmailAddress.hpp"
#include "sign/OpenSslError.hpp"
#include "sign/OpenSslTypes.hpp"
#include "sign/RootRepository.hpp"
#include "sign/RsaKeyLength.hpp"
#include "sign/SignExceptions.hpp"
#include "sign/WideConverter.hpp"
#include "tools/TextBounds.hpp"

#include <openssl/err.h>
#include <openssl/objects.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace quolen::sign {

namespace {

// OpenSSL configuration syntax: the extension is critical and allows only these two uses of the
// key.
constexpr const char* kKeyUsage = "critical,digitalSignature,keyEncipherment";

// Guards g_defaultOrganization, which csrDefaultOrganization and setCsrDefaultOrganization read
// and replace from any thread.
std::mutex g_defaultsMutex;
std::string g_defaultOrganization = "quolen.com.br";

std::string quoted(const std::string& text)
{
    // Outside input: the message repeats its first KiB only.
    return "\"" + Quolen::Tools::answerExcerpt(text) + "\"";
}

bool appendEntry(X509_NAME* name, const ASN1_OBJECT* object, int characterSet, const std::string& value)
{
    // loc -1 appends after the last entry and set 0 opens a new RDN, so each entry becomes its own
    // RDN, in the order given.
    return X509_NAME_add_entry_by_OBJ(name, object, characterSet, reinterpret_cast<const unsigned char*>(value.data()),
                                      static_cast<int>(value.size()), -1, 0)
        == 1;
}

/// Appends one attribute at the end of the name; a name OpenSSL cannot resolve goes in as OU.
/// The value's bytes are kept: UTF-8 text (what the browser sends) is stored as
/// it is. OpenSSL 3 would re-encode it if it were read as one character per
/// byte, so only text that is not UTF-8 is read that way.
/// A value OpenSSL refuses (a country that is not two letters, a common name
/// over 64 characters, an empty one) is an error: leaving the entry out would
/// give a request for another subject than the one asked for.
void addNameEntry(X509_NAME* name, const CsrSubjectEntry& entry)
{
    // Accepts a short name, long name or dotted OID; when none resolves, the queued error is
    // cleared so the check below reads only errors of the append.
    Asn1ObjectPtr object(OBJ_txt2obj(entry.attribute.c_str(), 0));
    if (!object) {
        ERR_clear_error();
        object.reset(OBJ_nid2obj(NID_organizationalUnitName));
    }
    bool added = appendEntry(name, object.get(), MBSTRING_UTF8, entry.value);
    // Only a refusal for invalid UTF-8 is retried with one character per byte; any other refusal
    // stays an error.
    if (!added && ERR_GET_REASON(ERR_peek_last_error()) == ASN1_R_INVALID_UTF8STRING) {
        ERR_clear_error();
        added = appendEntry(name, object.get(), MBSTRING_ASC, entry.value);
    }
    if (!added) {
        std::string reason;
        try {
            // throwOpenSslError serves only to turn the queued OpenSSL error into text, which the
            // thrown message then carries.
            throwOpenSslError(true, "X509_NAME_add_entry");
        } catch (const ArchiveException& e) {
            reason = e.what();
        }
        throw KeyGenerationException("Invalid subject entry " + quoted(entry.attribute) + " = " + quoted(entry.value)
                                     + ": " + reason);
    }
}

X509NamePtr buildName(const std::vector<CsrSubjectEntry>& entries, const char* failure)
{
    X509NamePtr name(X509_NAME_new());
    if (!name) {
        throw KeyGenerationException(failure);
    }
    // The first refused entry throws out of the loop; the partly built name is freed by its owner.
    for (const auto& entry : entries) {
        addNameEntry(name.get(), entry);
    }
    return name;
}

CsrSubjectEntry entry(const char* attribute, std::string value)
{
    // The attribute type is left empty; only attribute and value are read when the name is built.
    return CsrSubjectEntry{attribute, "", std::move(value)};
}

// The GeneralName choice as the C library's atoi reads it (text that is not a
// number counts as 0), without atoi's undefined result for huge numbers.
int altNameKind(const std::string& text)
{
    // errno is cleared because strtol sets it only on failure. "abc" gives 0 (otherName), "9"
    // passes as 9, and a number beyond long gives -1; both -1 and 9 reach the throwing default
    // case of fillGeneralName.
    errno = 0;
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (errno == ERANGE || value < -1 || value > GEN_RID + 1) {
        return -1;
    }
    return static_cast<int>(value);
}

Asn1StringPtr asn1String(int type, const std::string& value, const std::string& failure)
{
    Asn1StringPtr string(ASN1_STRING_type_new(type));
    // The value's bytes are copied into the new string; a failed allocation or copy throws with
    // failure as message.
    if (!string || ASN1_STRING_set(string.get(), value.data(), static_cast<int>(value.size())) != 1) {
        throw KeyGenerationException(failure);
    }
    return string;
}

// The identifier alone goes into the request (the names are not encoded), as an
// object of its own: registering it with OBJ_create would give OpenSSL a name for
// it for the rest of the process, and later certificates would be read by it.
ASN1_OBJECT* registeredObject(const std::array<std::string, 3>& parts)
{
    // Flag 1 accepts only the numeric form, so any other text gives null and the caller throws.
    return OBJ_txt2obj(parts[0].c_str(), 1);
}

/// Fills name for one entry; false when the entry is to be skipped.
bool fillGeneralName(GENERAL_NAME* name, int kind, const CsrAltNameEntry& entry)
{
    switch (kind) {
    case GEN_OTHERNAME: {
        // An otherName without a type identifier is skipped rather than refused.
        if (entry.oid.empty()) {
            return false;
        }
        const std::string failure = "Error creating X509_EXTENSION - otherName";
        Asn1ObjectPtr type(OBJ_txt2obj(entry.oid.c_str(), 0));
        Asn1TypePtr value(ASN1_TYPE_new());
        if (!type || !value) {
            throw KeyGenerationException(failure);
        }
        Asn1StringPtr text = asn1String(V_ASN1_UTF8STRING, entry.value, failure);
        // The typed value takes the string; type and value stay with their owners until the name
        // has accepted them.
        ASN1_TYPE_set(value.get(), V_ASN1_UTF8STRING, text.release());
        if (GENERAL_NAME_set0_othername(name, type.get(), value.get()) != 1) {
            throw KeyGenerationException(failure);
        }
        // On success the name owns type and value; on the failure above, their owners free them.
        type.release();
        value.release();
        return true;
    }
    case GEN_EMAIL:
    case GEN_DNS:
    case GEN_URI: {
        const char* failure = kind == GEN_EMAIL ? "Error creating X509_EXTENSION - rfc822Name"
            : kind == GEN_DNS                   ? "Error creating X509_EXTENSION - dNSName"
                                                : "Error creating X509_EXTENSION - uniformResourceIdentifier";
        // The name takes the IA5 string; when asn1String fails it throws before this call.
        GENERAL_NAME_set0_value(name, kind, asn1String(V_ASN1_IA5STRING, entry.value, failure).release());
        return true;
    }
    case GEN_DIRNAME:
        // Directory names follow the subject's rules: unknown attributes become OU and a refused
        // value throws.
        GENERAL_NAME_set0_value(
            name, kind, buildName(entry.directoryEntries, "Error creating X509_EXTENSION - directoryName").release());
        return true;
    case GEN_IPADD: {
        // Throws std::invalid_argument for a part that is not an IPv4 address.
        const Bytes octets = ipAddressOctets(entry.value);
        // The address octets go in as the raw bytes of an OCTET STRING.
        const std::string bytes(octets.begin(), octets.end());
        GENERAL_NAME_set0_value(
            name, kind,
            asn1String(V_ASN1_OCTET_STRING, bytes, "Error creating X509_EXTENSION - iPAddress").release());
        return true;
    }
    case GEN_RID: {
        const auto parts = splitRegisteredId(entry.oid);
        // Text that splitRegisteredId cannot split skips the entry.
        if (!parts) {
            return false;
        }
        ASN1_OBJECT* object = registeredObject(*parts);
        if (object == nullptr) {
            ERR_clear_error();
            throw KeyGenerationException("Error creating X509_EXTENSION - registeredID " + quoted(entry.oid));
        }
        // The name owns the object from here.
        GENERAL_NAME_set0_value(name, kind, object);
        return true;
    }
    default:
        // After the skipping in buildSubjectAltName only the kinds -1 and 9 land here.
        throw KeyGenerationException("Error creating X509_EXTENSION - default case");
    }
}

X509ExtensionPtr buildSubjectAltName(const std::vector<CsrAltNameEntry>& entries)
{
    GeneralNamesPtr names(GENERAL_NAMES_new());
    if (!names) {
        throw KeyGenerationException("Error creating X509_EXTENSION - Create GENERAL NAME");
    }
    for (const auto& entry : entries) {
        // The extension field may give subjectAltName as short name, long name or OID; any other
        // value skips the entry.
        if (OBJ_txt2nid(entry.extension.c_str()) != NID_subject_alt_name) {
            continue;
        }
        const int kind = altNameKind(entry.kind);
        // x400Address and ediPartyName entries are dropped without an error.
        if (kind == GEN_X400 || kind == GEN_EDIPARTY) {
            continue;
        }
        // An empty email value is not checked and goes in as an empty rfc822Name; a non-empty
        // invalid one is dropped.
        if (kind == GEN_EMAIL && !entry.value.empty() && !isValidEmailAddress(entry.value)) {
            continue;
        }
        GeneralNamePtr name(GENERAL_NAME_new());
        if (!name) {
            throw KeyGenerationException("Error creating X509_EXTENSION");
        }
        // A skipped entry's unused name is freed by its owner when the iteration ends.
        if (!fillGeneralName(name.get(), kind, entry)) {
            continue;
        }
        if (sk_GENERAL_NAME_push(names.get(), name.get()) <= 0) {
            throw KeyGenerationException("Error creating X509_EXTENSION");
        }
        // Once pushed, the stack owns the name.
        name.release();
    }
    // Encodes the names into a non-critical extension; names keeps its own stack and frees it on
    // return.
    X509ExtensionPtr extension(X509V3_EXT_i2d(NID_subject_alt_name, 0, names.get()));
    if (!extension) {
        ERR_clear_error();
        throw KeyGenerationException("Error creating X509_EXTENSION");
    }
    return extension;
}

X509ExtensionPtr buildKeyUsage()
{
    X509V3_CTX context;
    // No issuer, subject or request is given: key usage refers to none of them.
    X509V3_set_ctx(&context, nullptr, nullptr, nullptr, nullptr, 0);
    X509ExtensionPtr extension(
        X509V3_EXT_nconf_nid(nullptr, &context, NID_key_usage, const_cast<char*>(kKeyUsage)));
    if (!extension) {
        ERR_clear_error();
        throw KeyGenerationException("Error creating X509_EXTENSION");
    }
    return extension;
}

void setSignature(X509_REQ* request, const Bytes& signature)
{
    Asn1StringPtr bits(ASN1_STRING_type_new(V_ASN1_BIT_STRING));
    X509_ALGOR* algorithm = X509_ALGOR_new();
    // The algorithm is sha256WithRSAEncryption with no parameters, matching the SHA256 digest
    // buildRequest asks signData for; the bit string copies the signature bytes.
    const bool built = bits && algorithm
        && ASN1_BIT_STRING_set(bits.get(), const_cast<unsigned char*>(signature.data()),
                               static_cast<int>(signature.size()))
            == 1
        && X509_ALGOR_set0(algorithm, OBJ_nid2obj(NID_sha256WithRSAEncryption), V_ASN1_UNDEF, nullptr) == 1
        && X509_REQ_set1_signature_algo(request, algorithm) == 1;
    // set1 copied the algorithm into the request, so the local one is freed on success and failure
    // alike.
    X509_ALGOR_free(algorithm);
    if (!built) {
        ERR_clear_error();
        throw KeyGenerationException("Error setting signature algorithm");
    }
    // Whole bytes: no unused bits in the last one.
    bits->flags &= ~(ASN1_STRING_FLAG_BITS_LEFT | 0x07);
    bits->flags |= ASN1_STRING_FLAG_BITS_LEFT;
    // The request takes the bit string.
    X509_REQ_set0_signature(request, bits.release());
}

CertificateRequest buildRequest(RootRepository& repository, const std::wstring& keyLabel,
                                const std::vector<CsrSubjectEntry>& subjectEntries,
                                const std::vector<CsrAltNameEntry>* altNames, int keyLength)
{
    // Everything that depends only on the caller's input is checked before the
    // key pair replaces the repository's key material.
    checkRsaKeyLength(keyLength);
    // Subject and extensions are built first, so a refused entry throws before makeKeyPair runs.
    X509NamePtr subject = buildName(subjectEntries, "Error creating X509_REQ object");
    X509ExtensionStackPtr extensions(sk_X509_EXTENSION_new_null());
    if (!extensions) {
        throw KeyGenerationException("Error creating X509_EXTENSION");
    }
    // A null or empty list adds no subjectAltName; key usage is added in every case.
    if (altNames != nullptr && !altNames->empty()) {
        X509ExtensionPtr altName = buildSubjectAltName(*altNames);
        if (sk_X509_EXTENSION_push(extensions.get(), altName.get()) <= 0) {
            throw KeyGenerationException("Error creating X509_EXTENSION");
        }
        altName.release();
    }
    X509ExtensionPtr keyUsage = buildKeyUsage();
    if (sk_X509_EXTENSION_push(extensions.get(), keyUsage.get()) <= 0) {
        throw KeyGenerationException("Error creating X509_EXTENSION");
    }
    keyUsage.release();

    // Nothing below undoes this call when a later step throws.
    const KeyPair keyPair = repository.makeKeyPair(keyLabel, keyLength);

    X509ReqPtr request(X509_REQ_new());
    if (!request) {
        throw KeyGenerationException("Error creating X509_REQ object");
    }
    {
        // Scoped so the local key is freed once the request has taken its own copy of it.
        EvpPkeyPtr publicKey;
        try {
            publicKey.reset(keyPair.publicKey.toEvpKey());
        } catch (const ArchiveException& e) {
            throw KeyGenerationException(e.what());
        }
        // Subject and extension stack are copied into the request; their owners free the originals
        // on return.
        if (X509_REQ_set_pubkey(request.get(), publicKey.get()) != 1
            || X509_REQ_set_subject_name(request.get(), subject.get()) != 1
            || X509_REQ_add_extensions(request.get(), extensions.get()) != 1) {
            ERR_clear_error();
            throw KeyGenerationException("Error creating X509_REQ object");
        }
    }

    // Re-encodes the to-be-signed part after the changes above: first measuring, then writing; the
    // second pass must give the same length.
    const int length = i2d_re_X509_REQ_tbs(request.get(), nullptr);
    if (length < 1) {
        ERR_clear_error();
        throw KeyGenerationException("Error convert X509_REQ_INFO in DER format");
    }
    Bytes info(static_cast<std::size_t>(length));
    unsigned char* cursor = info.data();
    if (i2d_re_X509_REQ_tbs(request.get(), &cursor) != length) {
        ERR_clear_error();
        throw KeyGenerationException("Error convert X509_REQ_INFO in DER format");
    }

    Bytes signature;
    try {
        // The repository signs the DER of the request info with SHA-256; its SignException becomes
        // a KeyGenerationException with the same text.
        signature = repository.signData(info, keyPair.privateKey, "SHA256");
    } catch (const SignException& e) {
        throw KeyGenerationException(e.what());
    }
    setSignature(request.get(), signature);
    // Ownership of the request passes to the CertificateRequest.
    return CertificateRequest(request.release());
}

std::string orDefault(const std::wstring& field, const char* fallback)
{
    // A field that narrows to empty text takes fallback, so L"" gives the default value.
    std::string narrowed = narrowLowBytes(field);
    return narrowed.empty() ? std::string(fallback) : narrowed;
}

std::vector<CsrSubjectEntry> defaultSubject(bool withLocality)
{
    // Default subject order: C, ST, optional L, O, OU, CN; O is the current default organization,
    // read under the lock.
    std::vector<CsrSubjectEntry> subject{entry("C", kCsrDefaultCountry), entry("ST", kCsrDefaultState)};
    if (withLocality) {
        subject.push_back(entry("L", kCsrDefaultLocality));
    }
    subject.push_back(entry("O", csrDefaultOrganization()));
    subject.push_back(entry("OU", kCsrDefaultOrganizationalUnit));
    subject.push_back(entry("CN", kCsrDefaultCommonName));
    return subject;
}

} // namespace

std::string csrDefaultOrganization()
{
    // Returns a copy, so the caller holds no reference into the shared string.
    std::lock_guard<std::mutex> lock(g_defaultsMutex);
    return g_defaultOrganization;
}

void setCsrDefaultOrganization(const std::string& organization)
{
    std::lock_guard<std::mutex> lock(g_defaultsMutex);
    // Affects only subjects built after this call.
    g_defaultOrganization = organization;
}

CertificateRequest RootRepository::createCsr(const std::wstring& keyLabel, const std::vector<CsrSubjectEntry>& subject,
                                             const std::vector<CsrAltNameEntry>& altNames, int keyLength)
{
    // Without entries the default subject is used, without a locality.
    return buildRequest(*this, keyLabel, subject.empty() ? defaultSubject(false) : subject, &altNames, keyLength);
}

CertificateRequest RootRepository::createDefaultCsr(const std::wstring& keyLabel, int keyLength)
{
    // Default subject with locality, and no subjectAltName.
    return buildRequest(*this, keyLabel, defaultSubject(true), nullptr, keyLength);
}

CertificateRequest RootRepository::createCsrFromFields(const std::wstring& keyLabel, const std::wstring& country,
                                                       const std::wstring& state, const std::wstring& locality,
                                                       const std::wstring& organization,
                                                       const std::wstring& organizationalUnit,
                                                       const std::wstring& commonName, int keyLength)
{
    // Read once into a local, so its c_str stays valid while the entries are built even if another
    // thread changes the default.
    const std::string defaultOrganization = csrDefaultOrganization();
    const std::vector<CsrSubjectEntry> subject{
        entry("C", orDefault(country, kCsrDefaultCountry)),
        entry("ST", orDefault(state, kCsrDefaultState)),
        entry("L", orDefault(locality, kCsrDefaultLocality)),
        entry("O", orDefault(organization, defaultOrganization.c_str())),
        entry("OU", orDefault(organizationalUnit, kCsrDefaultOrganizationalUnit)),
        entry("CN", orDefault(commonName, kCsrDefaultCommonName)),
    };
    return buildRequest(*this, keyLabel, subject, nullptr, keyLength);
}

} // namespace quolen::sign
