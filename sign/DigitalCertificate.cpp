// Certificate parsing, identity, categories and the display detail with ICP-Brasil holder data.
#include "sign/DigitalCertificate.hpp"

#include "sign/Base64.hpp"
#include "sign/OpenSslError.hpp"
#include "sign/OpenSslInit.hpp"
#include "sign/ObjectText.hpp"
#include "sign/OpenSslTypes.hpp"
#include "sign/PemPassword.hpp"
#include "sign/PolicyNames.hpp"
#include "sign/SignExceptions.hpp"
#include "tools/TextBounds.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <map>
#include <sstream>
#include <stdexcept>

namespace quolen::sign {

// Sole owner of the X509. DigitalCertificate holds this record through a shared_ptr, so copies of
// a certificate share one X509, and operator== can compare records before hashing.
class DigitalCertificate::DigitalCertificateImpl {
public:
    explicit DigitalCertificateImpl(X509Ptr certificate)
        : m_x509(std::move(certificate))
    {
    }
    // Non-owning; the pointer stays valid only while some DigitalCertificate keeps this record
    // alive.
    X509* x509() const { return m_x509.get(); }

private:
    X509Ptr m_x509;
};

namespace {

// Two digits per byte, high nibble first, with separator between pairs and none at the ends.
// Example: bytes 0xAB 0x01 with " " in lower case give "ab 01"; length 0 gives "".
std::string hexPairs(const unsigned char* bytes, std::size_t length, const char* separator, bool upper)
{
    static const char lower[] = "0123456789abcdef";
    static const char capital[] = "0123456789ABCDEF";
    const char* digits = upper ? capital : lower;
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        if (i > 0) {
            text += separator;
        }
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0x0F]);
    }
    return text;
}

// Raw content bytes with no character-set conversion; a null or empty string gives "".
std::string stringBytes(const ASN1_STRING* string)
{
    if (string == nullptr || ASN1_STRING_length(string) <= 0) {
        return std::string();
    }
    return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(string)),
                       static_cast<std::size_t>(ASN1_STRING_length(string)));
}

// Presence only: an extension that is present but does not decode still counts.
bool hasExtension(const X509* x509, int nid)
{
    return X509_get_ext_by_NID(x509, nid, -1) >= 0;
}

// The first extension with the NID, decoded with its item; absent when missing
// or when it does not decode (a truncated or malformed extension is not an error).
template <typename T, auto FreeFunction>
OpenSslPtr<T, FreeFunction> findExtensionValue(const X509* x509, int nid, const ASN1_ITEM* item)
{
    const int index = X509_get_ext_by_NID(x509, nid, -1);
    if (index < 0) {
        return nullptr;
    }
    const ASN1_OCTET_STRING* data = X509_EXTENSION_get_data(X509_get_ext(x509, index));
    const unsigned char* cursor = ASN1_STRING_get0_data(data);
    // Decodes the extension's octets against item; cursor is a separate pointer, so the
    // extension's own data pointer is left untouched.
    void* value = ASN1_item_d2i(nullptr, &cursor, ASN1_STRING_length(data), item);
    if (value == nullptr) {
        // The failed decode leaves entries on OpenSSL's error queue; clearing them keeps them out
        // of later error reports.
        ERR_clear_error();
    }
    return OpenSslPtr<T, FreeFunction>(static_cast<T*>(value));
}

GeneralNamesPtr subjectAltNames(const X509* x509)
{
    return findExtensionValue<GENERAL_NAMES, GENERAL_NAMES_free>(x509, NID_subject_alt_name,
                                                                  ASN1_ITEM_rptr(GENERAL_NAMES));
}

// Policy identifiers in extension order; empty when the policies extension is absent or does not
// decode.
std::vector<std::string> readPolicyOids(const X509* x509)
{
    std::vector<std::string> oids;
    const auto policies = findExtensionValue<CERTIFICATEPOLICIES, CERTIFICATEPOLICIES_free>(
        x509, NID_certificate_policies, ASN1_ITEM_rptr(CERTIFICATEPOLICIES));
    if (policies) {
        for (int i = 0; i < sk_POLICYINFO_num(policies.get()); ++i) {
            // By number: a name OpenSSL may know for it would change its policy name and the certificate type.
            oids.push_back(objectText(sk_POLICYINFO_value(policies.get(), i)->policyid, true));
        }
    }
    return oids;
}

// Picks the common name, else the organizational unit, else the organization, else "". Each
// attribute keeps its last entry because later ones overwrite earlier ones: OU entries "A" then
// "B" give "B" when there is no CN.
std::string nameDisplayText(const DistinguishedName& name)
{
    std::string commonName;
    std::string unit;
    std::string organization;
    for (const auto& [oid, value] : name.entries()) {
        switch (OBJ_txt2nid(oid.c_str())) {
        case NID_commonName:
            commonName = value;
            break;
        case NID_organizationalUnitName:
            unit = value;
            break;
        case NID_organizationName:
            organization = value;
            break;
        default:
            break;
        }
    }
    if (!commonName.empty()) {
        return commonName;
    }
    return !unit.empty() ? unit : organization;
}

// Only the first issuer entry with the NID is read, cut to fit 255 characters plus the terminator.
// The -1 that OpenSSL returns for a missing entry gives "".
std::string issuerPart(const X509* x509, int nid)
{
    char buffer[256] = {};
    if (X509_NAME_get_text_by_NID(X509_get_issuer_name(x509), nid, buffer, sizeof(buffer)) < 0) {
        return std::string();
    }
    return buffer;
}

// The first e-mail subject alternative name wins. Only when there is none is the subject's first
// emailAddress attribute used; "" when neither exists.
std::string readEmail(const X509* x509, const DistinguishedName& subject)
{
    if (const auto names = subjectAltNames(x509)) {
        for (int i = 0; i < sk_GENERAL_NAME_num(names.get()); ++i) {
            const GENERAL_NAME* name = sk_GENERAL_NAME_value(names.get(), i);
            if (name->type == GEN_EMAIL) {
                return stringBytes(name->d.rfc822Name);
            }
        }
    }
    for (const auto& [oid, value] : subject.entries()) {
        if (OBJ_txt2nid(oid.c_str()) == NID_pkcs9_emailAddress) {
            return value;
        }
    }
    return std::string();
}

// The named key-usage bits in table order, followed by the extended key usages in extension order.
std::vector<std::string> readKeyUsages(const X509* x509)
{
    static const std::pair<unsigned long, const char*> usageNames[] = {
        {0x80, "Digital Signature"}, {0x40, "Non-Repudiation"}, {0x20, "Key Encipherment"},
        {0x10, "Data Encipherment"}, {0x08, "Key Agreement"},   {0x04, "Key Cert Sign"},
        {0x02, "Key CRL Sign"},      {0x01, "Key Encipher Only"}, {0x8000, "Key Decipher Only"},
    };
    std::vector<std::string> usages;
    // Read from the extension itself: OpenSSL reports every bit set when it is missing.
    const auto bits = findExtensionValue<ASN1_BIT_STRING, ASN1_BIT_STRING_free>(x509, NID_key_usage,
                                                                                 ASN1_ITEM_rptr(ASN1_BIT_STRING));
    if (bits) {
        const int length = ASN1_STRING_length(bits.get());
        const unsigned char* data = ASN1_STRING_get0_data(bits.get());
        // The bit string's first byte carries the bits 0x80 down to 0x01, and the second byte's
        // top bit becomes 0x8000, as in the table. Example: a single content byte 0x86 gives
        // Digital Signature, Key Cert Sign and Key CRL Sign, and 0x8000 stays clear.
        unsigned long value = length > 0 ? data[0] : 0;
        if (length > 1) {
            value |= static_cast<unsigned long>(data[1]) << 8;
        }
        for (const auto& [bit, name] : usageNames) {
            if ((value & bit) != 0) {
                usages.emplace_back(name);
            }
        }
    }
    const auto extended = findExtensionValue<EXTENDED_KEY_USAGE, EXTENDED_KEY_USAGE_free>(
        x509, NID_ext_key_usage, ASN1_ITEM_rptr(EXTENDED_KEY_USAGE));
    if (extended) {
        for (int i = 0; i < sk_ASN1_OBJECT_num(extended.get()); ++i) {
            // Uses objectText without the numeric flag that the policy and otherName identifiers
            // are read with.
            usages.push_back(objectText(sk_ASN1_OBJECT_value(extended.get(), i)));
        }
    }
    return usages;
}

// Upper-case hex of the key identifier with no separators, or "-" when the extension is missing,
// malformed or has empty content.
std::string readAuthorityKeyId(const X509* x509)
{
    const int index = X509_get_ext_by_NID(x509, NID_authority_key_identifier, -1);
    if (index < 0) {
        return "-";
    }
    const ASN1_OCTET_STRING* data = X509_EXTENSION_get_data(X509_get_ext(x509, index));
    const unsigned char* cursor = ASN1_STRING_get0_data(data);
    long contentLength = 0;
    int tag = 0;
    int objectClass = 0;
    // Parses the header of the extension's outer SEQUENCE and moves cursor to its content;
    // contentLength is that content's length.
    const int header = ASN1_get_object(&cursor, &contentLength, &tag, &objectClass, ASN1_STRING_length(data));
    // 0x80 in the return value is OpenSSL's error flag for this call.
    if ((header & 0x80) != 0) {
        // Malformed or truncated: a header that claims more than the value holds.
        ERR_clear_error();
        return "-";
    }
    if (contentLength <= 0) {
        return "-";
    }
    // Render as "XX:XX:..." and drop the keyIdentifier's tag and length ("80:14:").
    const std::string pairs = hexPairs(cursor, static_cast<std::size_t>(contentLength), ":", true);
    // Content of two bytes or fewer renders at most five characters and gives an empty result
    // rather than "-".
    std::string result = pairs.size() > 6 ? pairs.substr(6) : std::string();
    // Example: content 80 14 AB CD renders "80:14:AB:CD", is cut to "AB:CD" and ends as "ABCD".
    result.erase(std::remove(result.begin(), result.end(), ':'), result.end());
    return result;
}

// Cursor over an otherName value; a field that does not fit yields "" and does not advance.
class FieldReader {
public:
    explicit FieldReader(std::string value)
        : m_value(std::move(value))
    {
    }
    std::string take(std::size_t count)
    {
        // m_position never exceeds the size, so the subtraction cannot wrap. A field that does not
        // fit leaves the position where it was, so a later, shorter field may still be read from
        // where the skipped one began.
        if (count > m_value.size() - m_position) {
            return std::string();
        }
        std::string field = m_value.substr(m_position, count);
        m_position += count;
        return field;
    }
    std::string rest()
    {
        // Takes whatever remains, possibly "", and leaves nothing for later reads.
        std::string field = m_value.substr(m_position);
        m_position = m_value.size();
        return field;
    }

private:
    std::string m_value;
    std::size_t m_position = 0;
};

// The person's and the company's responsible holder share one layout: birth date,
// CPF, NIS, RG and its issuer, in fixed widths.
template <typename Holder>
void readHolderIdentity(Holder& data, FieldReader& fields)
{
    // The widths add up to 51 characters and anything beyond is ignored. A shorter value leaves
    // the fields that do not fit empty: 20 characters give birthDate and cpf, then nis, rg and
    // rgIssuer are all "" because one character is left.
    data.birthDate = fields.take(8);
    data.cpf = fields.take(11);
    data.nis = fields.take(11);
    data.rg = fields.take(15);
    data.rgIssuer = fields.take(6);
}

void readIcpData(const X509* x509, DigitalCertificateDetail& detail)
{
    using Person = DigitalCertificateDetail::PersonData;
    using Company = DigitalCertificateDetail::CompanyData;
    // kind and record are handed to the detail together: either HOLDER_NONE with a null record, or
    // the kind matching the struct that record holds.
    int kind = DigitalCertificateDetail::HOLDER_NONE;
    std::shared_ptr<void> record;
    const auto person = [&]() -> Person& {
        // Each switch between person and company identifiers replaces the record, so fields read
        // before the switch are lost. With person data followed by company data, only the company
        // fields survive.
        if (kind != DigitalCertificateDetail::HOLDER_PERSON) {
            record = std::make_shared<Person>();
            kind = DigitalCertificateDetail::HOLDER_PERSON;
        }
        // The cast matches the type just created for this kind. The shared_ptr<void> built from
        // make_shared keeps that type's deleter.
        return *static_cast<Person*>(record.get());
    };
    const auto company = [&]() -> Company& {
        if (kind != DigitalCertificateDetail::HOLDER_COMPANY) {
            record = std::make_shared<Company>();
            kind = DigitalCertificateDetail::HOLDER_COMPANY;
        }
        return *static_cast<Company*>(record.get());
    };
    const auto names = subjectAltNames(x509);
    // With no subject alternative names, or names that do not decode, the loop never runs and kind
    // stays HOLDER_NONE.
    for (int i = 0; names && i < sk_GENERAL_NAME_num(names.get()); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(names.get(), i);
        if (name->type != GEN_OTHERNAME || name->d.otherName->value == nullptr) {
            continue;
        }
        const ASN1_TYPE* value = name->d.otherName->value;
        // Both accepted types are ASN1_STRING values, so value.asn1_string holds them; otherName
        // values of any other type are skipped.
        if (value->type != V_ASN1_OCTET_STRING && value->type != V_ASN1_PRINTABLESTRING) {
            continue;
        }
        // Compared as dotted numbers: a request may have given OpenSSL a name for
        // one of these identifiers (a registeredID), and that name must not hide the data.
        const std::string oid = objectText(name->d.otherName->type_id, true);
        FieldReader fields(stringBytes(value->value.asn1_string));
        // Identifiers not in this chain are ignored, and a repeated identifier overwrites the
        // fields it sets.
        if (oid == "2.16.76.1.3.1") {
            readHolderIdentity(person(), fields);
        } else if (oid == "2.16.76.1.3.6") {
            person().cei = fields.rest();
        } else if (oid == "2.16.76.1.3.5") {
            Person& data = person();
            data.voterId = fields.take(12);
            data.voterZone = fields.take(3);
            data.voterSection = fields.take(4);
            data.voterCity = fields.take(22);
        } else if (oid == "2.16.76.1.3.4") {
            readHolderIdentity(company(), fields);
        } else if (oid == "2.16.76.1.3.2") {
            company().responsibleName = fields.rest();
        } else if (oid == "2.16.76.1.3.3") {
            company().cnpj = fields.rest();
        } else if (oid == "2.16.76.1.3.7") {
            company().cei = fields.rest();
        }
    }
    detail.holderKind = kind;
    detail.holderData = record;
}

// The time's characters as stored, e.g. "491231235959Z" for a UTCTime.
std::string timeText(const ASN1_TIME* time)
{
    return stringBytes(time);
}

// GeneralizedTime has 15 characters; anything else is read as UTCTime.
const char* timeFormat(const std::string& text)
{
    // Example: "20500101000000Z" (15 characters) is read with %Y as 2050. "500101000000Z" (13) is
    // read with %y and, under parseTime's rule, as 1950.
    return text.size() == 15 ? "%Y%m%d%H%M%SZ" : "%y%m%d%H%M%SZ";
}

// d2i_X509 takes a long length, hence the LONG_MAX bound. Null, empty and undecodable input give a
// null pointer with the error queue cleared.
X509Ptr decodeDer(const unsigned char* der, std::size_t length)
{
    if (der == nullptr || length == 0 || length > static_cast<std::size_t>(LONG_MAX)) {
        return nullptr;
    }
    const unsigned char* cursor = der;
    X509Ptr certificate(d2i_X509(nullptr, &cursor, static_cast<long>(length)));
    if (!certificate) {
        ERR_clear_error();
    }
    return certificate;
}

// BIO_new_mem_buf takes an int length, hence the INT_MAX bound. The BIO reads text in place and is
// freed before this function returns.
X509Ptr decodePem(const std::string& text)
{
    if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) {
        return nullptr;
    }
    const BioPtr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    X509Ptr certificate(bio ? PEM_read_bio_X509(bio.get(), nullptr, &refusePemPassword, nullptr) : nullptr);
    if (!certificate) {
        ERR_clear_error();
    }
    return certificate;
}

// X509_check_ca gives 0 for a non-CA and a positive value for the CA kinds it recognises. While it
// caches the extensions it may leave queue entries, hence the clear; that caching also fills the
// flags that isIssuingCa and isSelfSigned read.
int checkCa(X509* x509)
{
    const int result = X509_check_ca(x509);
    ERR_clear_error();
    return result;
}

// A self-issued certificate without basic constraints counts as a CA even though X509_check_ca
// returned 0 for it.
bool isCa(X509* x509, const DigitalCertificate& certificate)
{
    return isSelfIssuedWithoutConstraints(x509, certificate) || checkCa(x509) >= 1;
}

} // namespace

// Tries PEM first, then the text's bytes as DER, then the text as Base64 of DER; the first form
// that decodes is kept.
DigitalCertificate::DigitalCertificate(const std::string& text)
{
    loadOpenSslErrorStrings();
    X509Ptr certificate = decodePem(text);
    if (!certificate) {
        certificate = decodeDer(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    }
    if (!certificate) {
        const Bytes der = fromBase64(text);
        certificate = decodeDer(der.data(), der.size());
    }
    if (!certificate) {
        // Each "\xEF\xBF\xBD" is U+FFFD, as the message has always been sent. The text comes from
        // a page and may be megabytes: the message repeats its first KiB only.
        throw std::invalid_argument("Base64 passado [" + Quolen::Tools::answerExcerpt(text)
                                    + "] n\xEF\xBF\xBDo \xEF\xBF\xBD v\xEF\xBF\xBDlido");
    }
    m_impl = std::make_shared<DigitalCertificateImpl>(std::move(certificate));
}

// Null, empty and undecodable input all end in "Cannot decode certificate".
DigitalCertificate::DigitalCertificate(const unsigned char* der, std::size_t length)
{
    loadOpenSslErrorStrings();
    X509Ptr certificate = decodeDer(der, length);
    if (!certificate) {
        throw SignBaseException("Cannot decode certificate");
    }
    m_impl = std::make_shared<DigitalCertificateImpl>(std::move(certificate));
}

DigitalCertificate::DigitalCertificate(const X509* certificate)
{
    loadOpenSslErrorStrings();
    // The argument is duplicated, so the caller keeps ownership of it. A null argument and a
    // failed copy both reach throwOpenSslError with a true condition.
    X509Ptr copy(certificate != nullptr ? X509_dup(certificate) : nullptr);
    throwOpenSslError(!copy, "X509_dup", "Cannot duplicate certificate");
    m_impl = std::make_shared<DigitalCertificateImpl>(std::move(copy));
}

X509* DigitalCertificate::x509() const
{
    return m_impl->x509();
}

std::string DigitalCertificate::getFingerprint() const
{
    // SHA-1 of the DER encoding as 20 lower-case pairs separated by spaces, or "" when the digest
    // fails.
    return fingerprintOf(x509());
}

std::string DigitalCertificate::getSerialNumber() const
{
    // The content bytes of the serial INTEGER as lower-case pairs separated by spaces, e.g. "01
    // a2".
    return hexBytes(X509_get0_serialNumber(x509()));
}

Bytes DigitalCertificate::getEncoded() const
{
    unsigned char* der = nullptr;
    // With a null der, i2d_X509 allocates the buffer. owner frees it after the copy below, and
    // when the call throws, der is still null.
    const int length = i2d_X509(x509(), &der);
    throwOpenSslError(length < 0, "i2d_X509", "Cannot encode certificate");
    const OpenSslBufferPtr owner(der);
    return Bytes(der, der + length);
}

DistinguishedName DigitalCertificate::getSubjectName() const
{
    return DistinguishedName(X509_get_subject_name(x509()));
}

DistinguishedName DigitalCertificate::getIssuerName() const
{
    return DistinguishedName(X509_get_issuer_name(x509()));
}

std::vector<DistinguishedName::Entry> DigitalCertificate::getSubjectEntries() const
{
    return getSubjectName().entries();
}

std::string DigitalCertificate::getCommonName() const
{
    // The first common name in entry order. Unlike nameDisplayText there is no fallback: a subject
    // without one throws.
    for (const auto& [oid, value] : getSubjectEntries()) {
        if (OBJ_txt2nid(oid.c_str()) == NID_commonName) {
            return value;
        }
    }
    throw SignBaseException("Name Entry Not Found");
}

RsaPublicKey DigitalCertificate::getPublicKey() const
{
    // X509_get0_pubkey returns a pointer that the certificate keeps owning.
    const EVP_PKEY* key = X509_get0_pubkey(x509());
    if (key == nullptr) {
        ERR_clear_error();
        throw SignBaseException("Error unpacking public key");
    }
    return RsaPublicKey(key);
}

int DigitalCertificate::getCertificateType() const
{
    static const std::map<std::string, int> types = {
        {"2.16.76.1.2.1", 1}, {"2.16.76.1.2.2", 2}, {"2.16.76.1.2.3", 3}, {"2.16.76.1.2.4", 4}};
    // A character prefix, not an arc match: 2.16.76.1.2.101.x counts as type 1.
    for (const std::string& oid : readPolicyOids(x509())) {
        // Map order tries "2.16.76.1.2.1" before the others for each identifier, and policies are
        // tried in extension order, so the first policy with any match decides. Example:
        // "2.16.76.1.2.3.5" gives 3; no match gives 0.
        for (const auto& [prefix, type] : types) {
            if (oid.compare(0, prefix.size(), prefix) == 0) {
                return type;
            }
        }
    }
    return 0;
}

bool DigitalCertificate::isEndEntity() const
{
    // Exactly the complement of isCa.
    return !isCa(x509(), *this);
}

// True for a CA that is not self-signed and whose basic constraints forbid further subordinate CAs
// (ca false, or a path length of zero or less). A CA without basic constraints is not an issuing
// CA here.
bool DigitalCertificate::isIssuingCa() const
{
    // isCa ran the CA check, which filled the cached self-signed flag.
    return isCa(x509(), *this) && (X509_get_extension_flags(x509()) & EXFLAG_SS) == 0
        && !allowsSubordinateCa(x509());
}

bool DigitalCertificate::isSelfSigned() const
{
    // A self-issued certificate without basic constraints counts as self-signed without the
    // self-signed flag being consulted.
    if (isSelfIssuedWithoutConstraints(x509(), *this)) {
        return true;
    }
    // X509_check_ca fills the extension flags that hold the self-signed bit.
    return checkCa(x509()) >= 1 && (X509_get_extension_flags(x509()) & EXFLAG_SS) != 0;
}

bool DigitalCertificate::operator==(const DigitalCertificate& other) const
{
    // Records shared by copies compare equal without hashing; otherwise, equal SHA-1 fingerprints
    // make separate decodes of one certificate equal.
    return m_impl == other.m_impl || getFingerprint() == other.getFingerprint();
}

std::unique_ptr<DigitalCertificateDetail> DigitalCertificate::getDetail() const
{
    X509* certificate = x509();
    auto detail = std::make_unique<DigitalCertificateDetail>();
    detail->serialNumber = getSerialNumber();
    detail->fingerprint = getFingerprint();
    for (const std::string& oid : readPolicyOids(certificate)) {
        detail->policyNames.push_back(policyName(oid));
    }
    const DistinguishedName subject = getSubjectName();
    detail->subject = nameDisplayText(subject);
    detail->issuer = nameDisplayText(getIssuerName());
    // All three labels are always written, empty parts included, e.g. "CN=Root, OU=, O=Org".
    detail->issuerFull = "CN=" + issuerPart(certificate, NID_commonName) + ", OU="
        + issuerPart(certificate, NID_organizationalUnitName) + ", O=" + issuerPart(certificate, NID_organizationName);
    // X509 versions are stored zero-based, so a stored 2 becomes "3".
    detail->version = std::to_string(X509_get_version(certificate) + 1);
    const std::string notBefore = timeText(X509_get0_notBefore(certificate));
    const std::string notAfter = timeText(X509_get0_notAfter(certificate));
    // Each end picks its format from its own length, so one certificate may mix GeneralizedTime
    // and UTCTime.
    detail->validity = DateTimePeriod(notBefore, timeFormat(notBefore), notAfter, timeFormat(notAfter));
    detail->email = readEmail(certificate, subject);
    detail->keyUsages = readKeyUsages(certificate);
    detail->authorityKeyId = readAuthorityKeyId(certificate);
    // Fills holderKind and holderData last; a certificate without holder identifiers gets
    // HOLDER_NONE and a null record.
    readIcpData(certificate, *detail);
    return detail;
}

bool isSelfIssuedWithoutConstraints(X509* x509, const DigitalCertificate& certificate)
{
    // X509_check_ca runs first, so the extensions are cached before the name comparison.
    // Self-issued here means subject and issuer names are equal as DistinguishedName compares
    // them.
    return checkCa(x509) == 0 && !hasExtension(x509, NID_basic_constraints)
        && certificate.getSubjectName() == certificate.getIssuerName();
}

// Whether basic constraints allow CA certificates below this one. A missing or undecodable
// extension, ca true with no path length, or a path length above zero give true; ca false or a
// path length of zero or less give false. Example: pathlen 0 gives false, pathlen 2 gives true.
bool allowsSubordinateCa(X509* x509)
{
    const auto constraints = findExtensionValue<BASIC_CONSTRAINTS, BASIC_CONSTRAINTS_free>(
        x509, NID_basic_constraints, ASN1_ITEM_rptr(BASIC_CONSTRAINTS));
    if (!constraints) {
        return true;
    }
    if (constraints->ca == 0) {
        return false;
    }
    if (constraints->pathlen == nullptr || ASN1_STRING_length(constraints->pathlen) == 0) {
        return true;
    }
    return ASN1_INTEGER_get(constraints->pathlen) > 0;
}

std::string fingerprintOf(X509* x509)
{
    initOpenSsl();
    // Looked up once per process, after initOpenSsl; if that lookup fails, every call returns "".
    static const EVP_MD* const sha1 = EVP_get_digestbyname("sha1");
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // A null certificate also gives "".
    if (sha1 == nullptr || x509 == nullptr || X509_digest(x509, sha1, digest, &length) != 1) {
        ERR_clear_error();
        return std::string();
    }
    // 20 digest bytes give 59 characters: 40 digits and 19 spaces.
    return hexPairs(digest, length, " ", false);
}

std::string hexBytes(const ASN1_STRING* string)
{
    // Same form as the fingerprint: lower-case pairs separated by spaces; null or empty gives "".
    if (string == nullptr || ASN1_STRING_length(string) <= 0) {
        return std::string();
    }
    return hexPairs(ASN1_STRING_get0_data(string), static_cast<std::size_t>(ASN1_STRING_length(string)), " ", false);
}

// Turns a thumbprint into fingerprintOf's form: spaces and colons are dropped, letters lowered,
// and a space is put after every second character. Example: "AB:CD:EF" gives "ab cd ef". Other
// characters are kept, and an odd count leaves a final single character.
std::string normalizeFingerprint(const std::string& thumbprint)
{
    std::string compact;
    for (char c : thumbprint) {
        if (c != ' ' && c != ':') {
            compact.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        }
    }
    std::string spaced;
    for (std::size_t i = 0; i < compact.size(); ++i) {
        if (i > 0 && i % 2 == 0) {
            spaced.push_back(' ');
        }
        spaced.push_back(compact[i]);
    }
    return spaced;
}

// Reads whitespace-separated hexadecimal tokens, as in the spaced form above, keeping the low byte
// of each. Once a token is missing or unreadable the stream stays failed and every remaining byte
// is 0. Example: "ab 01" gives 0xAB, 0x01 and 18 zeros; output must hold 20 bytes.
void fingerprintBytes(const std::string& thumbprint, unsigned char output[20])
{
    std::istringstream stream(thumbprint);
    stream >> std::hex;
    for (int i = 0; i < 20; ++i) {
        unsigned long value = 0;
        output[i] = (stream >> value) ? static_cast<unsigned char>(value & 0xFF) : 0;
    }
}

// Builds the whole detail only to use the subject and validity; the result reads "Name (dd/mm/yyyy
// ~ dd/mm/yyyy)".
std::string validityLabel(const DigitalCertificate& certificate)
{
    const auto detail = certificate.getDetail();
    return detail->subject + " (" + detail->validity.formatBegin("%d/%m/%Y") + " ~ "
        + detail->validity.formatEnd("%d/%m/%Y") + ")";
}

} // namespace quolen::sign
