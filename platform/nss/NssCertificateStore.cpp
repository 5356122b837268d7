// The store's operations over NSS: listing in one pass, chains, keys, adding and PKCS#12 import.
#include "platform/CertificateStoreBackend.hpp"
#include "platform/nss/NssContext.hpp"
#include "platform/nss/NssKey.hpp"
#include "platform/nss/NssOwners.hpp"

#include <certdb.h>
#include <p12.h>
#include <secerr.h>
#include <sechash.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <exception>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace Quolen::Platform::Nss {

namespace {

std::string bytesKey(const SECItem& item)
{
    return std::string(reinterpret_cast<const char*>(item.data), item.len);
}

// Reads one attribute of a generic object; false when the object lacks it.
bool readAttribute(PK11GenericObject* object, CK_ATTRIBUTE_TYPE type, ItemPtr& value)
{
    value.reset(SECITEM_AllocItem(nullptr, nullptr, 0));
    if (!value) {
        return false;
    }
    return PK11_ReadRawAttribute(PK11_TypeGeneric, object, type, value.get()) == SECSuccess;
}

// The CKA_ID of every key object of the slot: a certificate whose CKA_ID is among them has
// its key in the database. Public key objects are readable without the password; private
// ones only after a login, so both are asked.
std::set<std::string> keyIdentifiers(PK11SlotInfo* slot)
{
    std::set<std::string> identifiers;
    for (CK_OBJECT_CLASS keyClass : {CKO_PUBLIC_KEY, CKO_PRIVATE_KEY}) {
        GenericObjectsPtr objects(PK11_FindGenericObjects(slot, keyClass));
        for (PK11GenericObject* object = objects.get(); object != nullptr;
             object = PK11_GetNextGenericObject(object)) {
            ItemPtr identifier;
            if (readAttribute(object, CKA_ID, identifier) && identifier->len > 0) {
                identifiers.insert(bytesKey(*identifier));
            }
        }
    }
    return identifiers;
}

// The trust level a trust object gives for one purpose; false when it says nothing of it.
bool readTrust(PK11GenericObject* object, CK_ATTRIBUTE_TYPE purpose, CK_TRUST& trust)
{
    ItemPtr value;
    if (!readAttribute(object, purpose, value) || value->len != sizeof(CK_TRUST)) {
        return false;
    }
    std::memcpy(&trust, value->data, sizeof trust);
    return true;
}

// The SHA-1 values of the certificates that a trust object of the slot marks as trusted CA.
std::set<std::string> trustedCaHashes(PK11SlotInfo* slot)
{
    std::set<std::string> hashes;
    GenericObjectsPtr objects(PK11_FindGenericObjects(slot, CKO_NSS_TRUST));
    for (PK11GenericObject* object = objects.get(); object != nullptr; object = PK11_GetNextGenericObject(object)) {
        ItemPtr hash;
        if (!readAttribute(object, CKA_CERT_SHA1_HASH, hash)) {
            continue;
        }
        for (CK_ATTRIBUTE_TYPE purpose : {CKA_TRUST_SERVER_AUTH, CKA_TRUST_EMAIL_PROTECTION, CKA_TRUST_CODE_SIGNING}) {
            CK_TRUST trust = 0;
            if (readTrust(object, purpose, trust) && trust == CKT_NSS_TRUSTED_DELEGATOR) {
                hashes.insert(bytesKey(*hash));
                break;
            }
        }
    }
    return hashes;
}

// Whether the slot gives the certificate no trust flag at all (certutil lists ",,"): it has no
// trust object there, or one that leaves every purpose unknown or to be verified. That is what
// a PKCS#12 import leaves on the CA certificates it brings, no choice of the user's; a
// distrust ("p") or any trust is one.
bool withoutTrust(PK11SlotInfo* slot, const CERTCertificate* certificate)
{
    unsigned char sha1[SHA1_LENGTH] = {};
    if (PK11_HashBuf(SEC_OID_SHA1, sha1, certificate->derCert.data, static_cast<PRInt32>(certificate->derCert.len))
        != SECSuccess) {
        return false;
    }
    const std::string wanted(reinterpret_cast<const char*>(sha1), sizeof sha1);
    GenericObjectsPtr objects(PK11_FindGenericObjects(slot, CKO_NSS_TRUST));
    for (PK11GenericObject* object = objects.get(); object != nullptr; object = PK11_GetNextGenericObject(object)) {
        ItemPtr hash;
        if (!readAttribute(object, CKA_CERT_SHA1_HASH, hash) || bytesKey(*hash) != wanted) {
            continue;
        }
        for (CK_ATTRIBUTE_TYPE purpose : {CKA_TRUST_SERVER_AUTH, CKA_TRUST_CLIENT_AUTH, CKA_TRUST_EMAIL_PROTECTION,
                                          CKA_TRUST_CODE_SIGNING}) {
            CK_TRUST trust = CKT_NSS_TRUST_UNKNOWN;
            if (readTrust(object, purpose, trust) && trust != CKT_NSS_TRUST_UNKNOWN
                && trust != CKT_NSS_MUST_VERIFY_TRUST) {
                return false;
            }
        }
        ItemPtr stepUp;
        if (readAttribute(object, CKA_TRUST_STEP_UP_APPROVED, stepUp) && stepUp->len == sizeof(CK_BBOOL)
            && *stepUp->data == CK_TRUE) {
            return false;
        }
    }
    return true;
}

std::string shortThumbprint(const CERTCertificate* certificate)
{
    unsigned char digest[SHA1_LENGTH] = {};
    PK11_HashBuf(SEC_OID_SHA1, digest, certificate->derCert.data, static_cast<PRInt32>(certificate->derCert.len));
    char text[9] = {};
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x", digest[0], digest[1], digest[2], digest[3]);
    return text;
}

// NSS gives all certificates of one subject one nickname and refuses a nickname that a
// certificate of another subject holds. The wished name is kept unless such a clash would
// refuse it; then a short thumbprint is appended, which makes it unique.
std::string uniqueNickname(PK11SlotInfo* slot, const CERTCertificate* certificate, const std::string& wished)
{
    if (wished.empty()) {
        return shortThumbprint(certificate);
    }
    // Certificates of a database opened beside NSS's own are named "<token>:<nickname>".
    const std::string qualified = std::string(PK11_GetTokenName(slot)) + ":" + wished;
    CertificatePtr holder(PK11_FindCertFromNickname(qualified.c_str(), nullptr));
    if (!holder || SECITEM_ItemsAreEqual(&holder->derSubject, &certificate->derSubject)) {
        return wished;
    }
    return wished + " " + shortThumbprint(certificate);
}

// The trust record is written into the slot itself: NSS's own trust change picks whichever
// database holds the certificate, which may be the machine's read-only one.
StoreStatus setRootTrust(PK11SlotInfo* slot, CERTCertificate* certificate)
{
    // Roots this system adds are trusted to issue e-mail and code-signing certificates only
    // (",C,C"). On the other platform adding a root makes the system ask the user first; no
    // one is asked here, so a request must never make the browser trust a new TLS authority.
    unsigned char sha1[SHA1_LENGTH] = {};
    unsigned char md5[MD5_LENGTH] = {};
    const SECItem& der = certificate->derCert;
    if (PK11_HashBuf(SEC_OID_SHA1, sha1, der.data, static_cast<PRInt32>(der.len)) != SECSuccess
        || PK11_HashBuf(SEC_OID_MD5, md5, der.data, static_cast<PRInt32>(der.len)) != SECSuccess) {
        return lastNssFailure();
    }
    // The serial number as the DER INTEGER it is in the certificate.
    std::vector<unsigned char> serial{0x02};
    const unsigned int length = certificate->serialNumber.len;
    if (length < 0x80) {
        serial.push_back(static_cast<unsigned char>(length));
    } else {
        std::vector<unsigned char> lengthBytes;
        for (unsigned int rest = length; rest > 0; rest >>= 8) {
            lengthBytes.insert(lengthBytes.begin(), static_cast<unsigned char>(rest & 0xFFu));
        }
        serial.push_back(static_cast<unsigned char>(0x80u | lengthBytes.size()));
        serial.insert(serial.end(), lengthBytes.begin(), lengthBytes.end());
    }
    serial.insert(serial.end(), certificate->serialNumber.data, certificate->serialNumber.data + length);

    CK_OBJECT_CLASS trustClass = CKO_NSS_TRUST;
    CK_BBOOL yes = CK_TRUE;
    CK_BBOOL no = CK_FALSE;
    CK_TRUST unknown = CKT_NSS_TRUST_UNKNOWN;
    CK_TRUST issuer = CKT_NSS_TRUSTED_DELEGATOR;
    CK_ATTRIBUTE attributes[] = {
        {CKA_CLASS, &trustClass, sizeof trustClass},
        {CKA_TOKEN, &yes, sizeof yes},
        {CKA_PRIVATE, &no, sizeof no},
        {CKA_MODIFIABLE, &yes, sizeof yes},
        {CKA_CERT_SHA1_HASH, sha1, sizeof sha1},
        {CKA_CERT_MD5_HASH, md5, sizeof md5},
        {CKA_ISSUER, certificate->derIssuer.data, certificate->derIssuer.len},
        {CKA_SERIAL_NUMBER, serial.data(), static_cast<CK_ULONG>(serial.size())},
        {CKA_TRUST_SERVER_AUTH, &unknown, sizeof unknown},
        {CKA_TRUST_CLIENT_AUTH, &unknown, sizeof unknown},
        {CKA_TRUST_EMAIL_PROTECTION, &issuer, sizeof issuer},
        {CKA_TRUST_CODE_SIGNING, &issuer, sizeof issuer},
        {CKA_TRUST_STEP_UP_APPROVED, &no, sizeof no},
    };
    PK11GenericObject* trust = PK11_CreateManagedGenericObject(slot, attributes,
                                                               static_cast<int>(std::size(attributes)), PR_TRUE);
    if (trust == nullptr) {
        return lastNssFailure();
    }
    PK11_DestroyGenericObject(trust);
    return {};
}

bool presentIn(PK11SlotInfo* slot, CERTCertificate* certificate)
{
    return PK11_FindCertInSlot(slot, certificate, nullptr) != CK_INVALID_HANDLE;
}

// PKCS#12 passwords are BMPStrings: UTF-16 big-endian with a two-byte terminator. Text that
// is not UTF-8 goes one unit per byte, as OpenSSL writes such files.
StoreBytes pkcs12Password(const std::string& password)
{
    std::vector<std::uint32_t> units;
    bool valid = true;
    for (std::size_t i = 0; i < password.size() && valid;) {
        const auto lead = static_cast<unsigned char>(password[i]);
        const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > password.size()) {
            valid = false;
            break;
        }
        std::uint32_t codePoint = length == 1 ? lead : lead & (0xFFu >> (length + 1));
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(password[i + k]);
            if ((next & 0xC0u) != 0x80u) {
                valid = false;
            }
            codePoint = (codePoint << 6) | (next & 0x3Fu);
        }
        units.push_back(codePoint);
        i += length;
    }
    if (!valid) {
        units.assign(password.begin(), password.end());
        for (std::uint32_t& unit : units) {
            unit &= 0xFFu;
        }
    }
    StoreBytes encoded;
    const auto put = [&encoded](std::uint32_t unit) {
        encoded.push_back(static_cast<unsigned char>((unit >> 8) & 0xFFu));
        encoded.push_back(static_cast<unsigned char>(unit & 0xFFu));
    };
    for (std::uint32_t unit : units) {
        if (unit > 0xFFFF) {
            unit -= 0x10000;
            put(0xD800 | (unit >> 10));
            put(0xDC00 | (unit & 0x3FFu));
        } else {
            put(unit);
        }
    }
    put(0);
    return encoded;
}

// What the rename callback of the PKCS#12 decoder learns, certificate by certificate.
struct ImportRecord {
    StoreBytes der;
    ImportedCertificatePlan plan;
};

struct ImportState {
    PK11SlotInfo* slot = nullptr;
    const Pkcs12ImportPlan* plan = nullptr;
    std::vector<ImportRecord> records;
    bool failed = false;
};

SECStatus renameForImport(const CERTCertificate* certificate, const SECItem* /*defaultNickname*/,
                          SECItem** newNickname, void* argument)
{
    auto* state = static_cast<ImportState*>(argument);
    *newNickname = nullptr;
    try {
        ImportRecord record;
        record.der.assign(certificate->derCert.data, certificate->derCert.data + certificate->derCert.len);
        record.plan = (*state->plan)(record.der);
        const std::string nickname = uniqueNickname(state->slot, certificate, record.plan.nickname);
        SECItem* item = SECITEM_AllocItem(nullptr, nullptr, static_cast<unsigned int>(nickname.size() + 1));
        if (item == nullptr) {
            state->failed = true;
            return SECFailure;
        }
        std::memcpy(item->data, nickname.c_str(), nickname.size() + 1);
        item->len = static_cast<unsigned int>(nickname.size());
        *newNickname = item;
        state->records.push_back(std::move(record));
        return SECSuccess;
    } catch (...) {
        state->failed = true;
        PORT_SetError(SEC_ERROR_NO_MEMORY);
        return SECFailure;
    }
}

SECItem* keepNicknameOnCollision(SECItem* /*oldNickname*/, PRBool* cancel, void* /*argument*/)
{
    *cancel = PR_FALSE;
    return nullptr;
}

class NssBackend final : public CertificateStoreBackend {
public:
    StoreStatus list(const StoreDatabases& databases, std::vector<StoreCertificate>& certificates) override;
    StoreStatus chain(const StoreDatabases& databases, const StoreBytes& der,
                      std::vector<StoreChainElement>& elements) override;
    StoreStatus privateKey(const StoreDatabases& databases, const StoreBytes& der, const PasswordPrompt& prompt,
                           std::shared_ptr<StoreKey>& key) override;
    StoreStatus addCertificate(const StoreDatabases& databases, const StoreBytes& der, const std::string& nickname,
                               bool trustAsRoot, const PasswordPrompt& prompt, bool& added) override;
    StoreStatus importPkcs12(const StoreDatabases& databases, const StoreBytes& pkcs12, const std::string& password,
                             const Pkcs12ImportPlan& plan, const PasswordPrompt& prompt) override;
    StoreStatus generateKey(int bits, std::shared_ptr<StoreKey>& key) override;
    void close() override;

private:
    /// Which database of a call's StoreDatabases it works on.
    enum class SlotUse {
        read,     ///< the one the account reads from
        writeUser ///< the current user's own, opened for writing
    };

    /// The open context and one database slot of it (owned by the context), for one call.
    struct OpenSlot {
        std::shared_ptr<NssContext> context; ///< null when the context did not open
        PK11SlotInfo* slot = nullptr;
    };

    /// The open context, opened on the first call; null once closed (NSS cannot open again).
    std::shared_ptr<NssContext> context(StoreStatus& status);
    /// The context and the slot of use. The slot is null with status set when the context or the
    /// database does not open, and null without error when a machine account reads from a
    /// machine without a database.
    OpenSlot openSlot(const StoreDatabases& databases, SlotUse use, StoreStatus& status);

    std::mutex m_lock;
    std::shared_ptr<NssContext> m_context;
    bool m_closed = false;
};

std::shared_ptr<NssContext> NssBackend::context(StoreStatus& status)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    if (m_closed) {
        status = nssFailure(SEC_ERROR_NOT_INITIALIZED);
        return nullptr;
    }
    if (!m_context) {
        m_context = NssContext::open(status);
    }
    return m_context;
}

void NssBackend::close()
{
    const std::lock_guard<std::mutex> guard(m_lock);
    m_closed = true;
    // The last key still held, if any, shuts NSS down when it goes.
    m_context.reset();
}

NssBackend::OpenSlot NssBackend::openSlot(const StoreDatabases& databases, SlotUse use, StoreStatus& status)
{
    OpenSlot open;
    open.context = context(status);
    if (!open.context) {
        return open;
    }
    if (use == SlotUse::read && databases.machineAccount) {
        if (!databases.machine.empty()) {
            open.slot = open.context->database(databases.machine, true, status);
        }
    } else {
        open.slot = open.context->database(databases.user, false, status);
    }
    return open;
}

StoreStatus NssBackend::list(const StoreDatabases& databases, std::vector<StoreCertificate>& certificates)
{
    certificates.clear();
    StoreStatus status;
    auto [open, slot] = openSlot(databases, SlotUse::read, status);
    if (slot == nullptr) {
        return status;
    }
    // Raw objects of this slot only: NSS merges every open database into its certificate
    // lists, and reading the values is far cheaper than building certificate objects.
    const std::set<std::string> keys = keyIdentifiers(slot);
    const std::set<std::string> trusted = trustedCaHashes(slot);
    GenericObjectsPtr objects(PK11_FindGenericObjects(slot, CKO_CERTIFICATE));
    for (PK11GenericObject* object = objects.get(); object != nullptr; object = PK11_GetNextGenericObject(object)) {
        ItemPtr value;
        if (!readAttribute(object, CKA_VALUE, value) || value->len == 0) {
            continue;
        }
        StoreCertificate certificate;
        certificate.der.assign(value->data, value->data + value->len);
        if (PK11_HashBuf(SEC_OID_SHA1, certificate.sha1.data(), value->data, static_cast<PRInt32>(value->len))
            != SECSuccess) {
            return lastNssFailure();
        }
        ItemPtr identifier;
        certificate.hasPrivateKey = readAttribute(object, CKA_ID, identifier) && identifier->len > 0
                                    && keys.count(bytesKey(*identifier)) > 0;
        certificate.trustedCa = trusted.count(std::string(certificate.sha1.begin(), certificate.sha1.end())) > 0;
        certificates.push_back(std::move(certificate));
    }
    return {};
}

StoreStatus NssBackend::chain(const StoreDatabases& databases, const StoreBytes& der,
                              std::vector<StoreChainElement>& elements)
{
    elements.clear();
    StoreStatus status;
    auto [open, slot] = openSlot(databases, SlotUse::read, status);
    if (slot == nullptr && !status.ok()) {
        return status;
    }
    SECItem item = borrowedItem(der);
    // A certificate the databases do not hold lives as a temporary one only while referenced.
    CertificatePtr certificate(CERT_NewTempCertificate(CERT_GetDefaultCertDB(), &item, nullptr, PR_FALSE, PR_TRUE));
    if (!certificate) {
        return lastNssFailure();
    }
    CertificateListPtr list(CERT_GetCertChainFromCert(certificate.get(), PR_Now(), certUsageEmailSigner));
    if (!list) {
        return lastNssFailure();
    }
    // NSS merges the trust of every open database into one view; the account's own trust
    // objects say what this account trusts.
    const std::set<std::string> trusted = slot != nullptr ? trustedCaHashes(slot) : std::set<std::string>();
    for (CERTCertListNode* node = CERT_LIST_HEAD(list.get()); !CERT_LIST_END(node, list.get());
         node = CERT_LIST_NEXT(node)) {
        StoreChainElement element;
        element.der.assign(node->cert->derCert.data, node->cert->derCert.data + node->cert->derCert.len);
        element.inAccount = slot != nullptr && presentIn(slot, node->cert);
        unsigned char digest[SHA1_LENGTH] = {};
        PK11_HashBuf(SEC_OID_SHA1, digest, node->cert->derCert.data, static_cast<PRInt32>(node->cert->derCert.len));
        element.trustedCa = element.inAccount
                            && trusted.count(std::string(reinterpret_cast<const char*>(digest), sizeof digest)) > 0;
        elements.push_back(std::move(element));
    }
    return {};
}

StoreStatus NssBackend::privateKey(const StoreDatabases& databases, const StoreBytes& der,
                                   const PasswordPrompt& prompt, std::shared_ptr<StoreKey>& key)
{
    key.reset();
    StoreStatus status;
    auto [open, slot] = openSlot(databases, SlotUse::read, status);
    if (slot == nullptr) {
        return status.ok() ? nssFailure(SEC_ERROR_NO_KEY) : status;
    }
    SECItem item = borrowedItem(der);
    CertificatePtr certificate(PK11_FindCertFromDERCertItem(slot, &item, nullptr));
    // Whether the key is there needs no password; only using it does.
    if (!certificate || !CERT_IsUserCert(certificate.get())) {
        return nssFailure(SEC_ERROR_NO_KEY);
    }
    status = open->login(slot, prompt);
    if (!status.ok()) {
        return status;
    }
    PrivateKeyPtr privateKey(PK11_FindPrivateKeyFromCert(slot, certificate.get(), nullptr));
    if (!privateKey) {
        return nssFailure(SEC_ERROR_NO_KEY);
    }
    key = std::make_shared<NssKey>(std::move(open), std::move(privateKey), false);
    return {};
}

StoreStatus NssBackend::addCertificate(const StoreDatabases& databases, const StoreBytes& der,
                                       const std::string& nickname, bool trustAsRoot, const PasswordPrompt& prompt,
                                       bool& added)
{
    added = false;
    StoreStatus status;
    auto [open, slot] = openSlot(databases, SlotUse::writeUser, status);
    if (slot == nullptr) {
        return status;
    }
    SECItem item = borrowedItem(der);
    CertificatePtr certificate(CERT_NewTempCertificate(CERT_GetDefaultCertDB(), &item, nullptr, PR_FALSE, PR_TRUE));
    if (!certificate) {
        return lastNssFailure();
    }
    // A certificate already there keeps the trust its user gave it, neither lowered nor raised;
    // a root left without any trust takes the root trust, as a new root does.
    const bool present = presentIn(slot, certificate.get());
    if (present && !(trustAsRoot && withoutTrust(slot, certificate.get()))) {
        added = true;
        return {};
    }
    // A database with a password takes a trust setting only after the login: logging in
    // first keeps a root from being stored without its trust.
    if (trustAsRoot) {
        status = open->login(slot, prompt);
        if (!status.ok()) {
            return status;
        }
    }
    if (present) {
        status = setRootTrust(slot, certificate.get());
        added = status.ok();
        return status;
    }
    const std::string name = uniqueNickname(slot, certificate.get(), nickname);
    if (PK11_ImportCert(slot, certificate.get(), CK_INVALID_HANDLE, name.c_str(), PR_FALSE) != SECSuccess) {
        return lastNssFailure();
    }
    if (trustAsRoot) {
        status = setRootTrust(slot, certificate.get());
        if (!status.ok()) {
            return status;
        }
    }
    added = true;
    return {};
}

StoreStatus NssBackend::importPkcs12(const StoreDatabases& databases, const StoreBytes& pkcs12,
                                     const std::string& password, const Pkcs12ImportPlan& plan,
                                     const PasswordPrompt& prompt)
{
    StoreStatus status;
    auto [open, slot] = openSlot(databases, SlotUse::writeUser, status);
    if (slot == nullptr) {
        return status;
    }
    status = open->login(slot, prompt);
    if (!status.ok()) {
        return status;
    }
    // The decoder reads the password until it is finished, so it is wiped only after that.
    struct WipedBytes {
        StoreBytes bytes;
        ~WipedBytes() { std::fill(bytes.begin(), bytes.end(), 0); }
    } encodedPassword{pkcs12Password(password)};
    SECItem passwordItem = borrowedItem(encodedPassword.bytes);
    Pkcs12DecoderPtr decoder(
        SEC_PKCS12DecoderStart(&passwordItem, slot, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    if (!decoder) {
        return lastNssFailure();
    }
    if (SEC_PKCS12DecoderUpdate(decoder.get(), const_cast<unsigned char*>(pkcs12.data()),
                                static_cast<unsigned long>(pkcs12.size()))
            != SECSuccess
        || SEC_PKCS12DecoderVerify(decoder.get()) != SECSuccess) {
        // NSS says "bad password" for a file whose MAC does not match; that is no login.
        const StoreStatus failure = lastNssFailure();
        return failure.code == SEC_ERROR_BAD_PASSWORD ? nssFailure(SEC_ERROR_PKCS12_INVALID_MAC) : failure;
    }
    // The certificates that come with their key, to check after the import that the key
    // really was attached: one that is already in the database must not stay without it.
    std::set<std::string> withKey;
    if (SEC_PKCS12DecoderIterateInit(decoder.get()) != SECSuccess) {
        return lastNssFailure();
    }
    const SEC_PKCS12DecoderItem* bag = nullptr;
    while (SEC_PKCS12DecoderIterateNext(decoder.get(), &bag) == SECSuccess && bag != nullptr) {
        if (bag->type == SEC_OID_PKCS12_V1_CERT_BAG_ID && bag->hasKey && bag->der != nullptr) {
            withKey.insert(bytesKey(*bag->der));
        }
    }
    ImportState state;
    state.slot = slot;
    state.plan = &plan;
    if (SEC_PKCS12DecoderRenameCertNicknames(decoder.get(), renameForImport, &state) != SECSuccess || state.failed
        || SEC_PKCS12DecoderValidateBags(decoder.get(), keepNicknameOnCollision) != SECSuccess
        || SEC_PKCS12DecoderImportBags(decoder.get()) != SECSuccess) {
        return lastNssFailure();
    }
    for (const ImportRecord& record : state.records) {
        SECItem item = borrowedItem(record.der);
        CertificatePtr imported(PK11_FindCertFromDERCertItem(slot, &item, nullptr));
        if (!imported) {
            // NSS leaves out some CA certificates of a file (those that come without a key);
            // they belong to the chain the file brings, so they are added as any other.
            CertificatePtr temporary(
                CERT_NewTempCertificate(CERT_GetDefaultCertDB(), &item, nullptr, PR_FALSE, PR_TRUE));
            const std::string nickname = temporary ? uniqueNickname(slot, temporary.get(), record.plan.nickname) : "";
            if (!temporary
                || PK11_ImportCert(slot, temporary.get(), CK_INVALID_HANDLE, nickname.c_str(), PR_FALSE) != SECSuccess) {
                return lastNssFailure();
            }
            imported = std::move(temporary);
        }
        if (withKey.count(bytesKey(item)) > 0) {
            PrivateKeyPtr attached(PK11_FindPrivateKeyFromCert(slot, imported.get(), nullptr));
            if (!attached) {
                return nssFailure(SEC_ERROR_NO_KEY);
            }
        }
        // A root that was there with its user's trust keeps it; one without any (new, or left
        // so by an earlier import) takes the root trust.
        if (record.plan.trustAsRoot && withoutTrust(slot, imported.get())) {
            status = setRootTrust(slot, imported.get());
            if (!status.ok()) {
                return status;
            }
        }
    }
    return {};
}

StoreStatus NssBackend::generateKey(int bits, std::shared_ptr<StoreKey>& key)
{
    key.reset();
    StoreStatus status;
    std::shared_ptr<NssContext> open = context(status);
    if (!open) {
        return status;
    }
    // The internal slot holds no database and needs no login: the key lives in memory only.
    SlotPtr slot(PK11_GetInternalSlot());
    if (!slot) {
        return lastNssFailure();
    }
    PK11RSAGenParams parameters{};
    parameters.keySizeInBits = bits;
    parameters.pe = 65537;
    SECKEYPublicKey* publicKey = nullptr;
    PrivateKeyPtr privateKey(PK11_GenerateKeyPair(slot.get(), CKM_RSA_PKCS_KEY_PAIR_GEN, &parameters, &publicKey,
                                                  PR_FALSE, PR_FALSE, nullptr));
    PublicKeyPtr publicOwner(publicKey);
    if (!privateKey) {
        return lastNssFailure();
    }
    key = std::make_shared<NssKey>(std::move(open), std::move(privateKey), true);
    return {};
}

} // namespace

} // namespace Quolen::Platform::Nss

extern "C" __attribute__((visibility("default"))) Quolen::Platform::CertificateStoreBackend*
quolenCertificateStoreBackend()
{
    // Never destroyed: keys held by other static objects may outlive any order of exit.
    static auto* backend = new Quolen::Platform::Nss::NssBackend();
    return backend;
}
