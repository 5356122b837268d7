// Token set-up and the token calls of the PKCS#11 repository.
#include "sign/Pkcs11HardwareRepositoryImpl.hpp"

#include "sign/Pkcs11Error.hpp"
#include "sign/Pkcs11ObjectSearch.hpp"
#include "sign/SignExceptions.hpp"
#include "sign/WideConverter.hpp"

namespace quolen::sign {

namespace {

std::unique_ptr<Pkcs11ModuleUse> openModule(const std::wstring& modulePath)
{
    try {
        return std::make_unique<Pkcs11ModuleUse>(modulePath);
    } catch (const HardwareException& failure) {
        // C_Initialize refused; a module that does not load passes unchanged.
        throw InitException(failure.what());
    }
}

// Readers list a slot per card reader, and SoftHSM-like modules list a blank
// token slot after the initialised ones: the last slot whose token is
// initialised is the one a real single-card reader would have used last.
CK_SLOT_ID chooseSlot(const Pkcs11ModuleUse& module)
{
    const Pkcs11Functions& functions = module.functions();
    // The value from serialise() is held until the function returns, covering both slot-list calls
    // and every token query below.
    const auto serial = module.serialise();
    CK_ULONG count = 0;
    // The first call, with no list, only counts the slots that have a token present (CK_TRUE).
    checkPkcs11(functions.C_GetSlotList(CK_TRUE, nullptr, &count), "getSlotList");
    if (count == 0) {
        throw SignBaseException("No Slots Found");
    }
    std::vector<CK_SLOT_ID> slots(count);
    // A token removed between the two calls can make the count smaller, so the list is trimmed to
    // what the second call actually wrote.
    checkPkcs11(functions.C_GetSlotList(CK_TRUE, slots.data(), &count), "getSlotList");
    slots.resize(count);
    // The list is walked from its end, and a slot whose token info cannot be read is skipped
    // rather than failing. For slots {1, 2, 3} where 3 holds a blank token, slot 2 is chosen.
    for (auto slot = slots.rbegin(); slot != slots.rend(); ++slot) {
        CK_TOKEN_INFO info{};
        if (functions.C_GetTokenInfo(*slot, &info) == CKR_OK && (info.flags & CKF_TOKEN_INITIALIZED) != 0) {
            return *slot;
        }
    }
    // Also reached when slots exist but none reports an initialised token.
    throw SignBaseException("No Slots Found");
}

/// Wipes a narrowed secret when the scope ends, on every path.
class SecretGuard {
public:
    // Holds only a reference, so the string must outlive the guard; declaring the guard after the
    // string makes it run first at scope end.
    explicit SecretGuard(std::string& secret) : m_secret(secret) {}
    ~SecretGuard() { wipeSecret(m_secret); }
    SecretGuard(const SecretGuard&) = delete;
    SecretGuard& operator=(const SecretGuard&) = delete;

private:
    std::string& m_secret;
};

// Single-part output calls answer in two steps: first the size with a null buffer,
// then the bytes; the second call may shorten the length.
template <typename Call>
Bytes fetchSizedOutput(Call call)
{
    // The call must throw on failure, because no return value is checked here; a shorter length
    // from the second call trims the buffer.
    CK_ULONG length = 0;
    call(nullptr, &length);
    Bytes output(length);
    call(output.data(), &length);
    output.resize(length);
    return output;
}

} // namespace

PKCS11Repository::HardwareRepositoryImpl::HardwareRepositoryImpl(const std::wstring& modulePath)
    : m_module(openModule(modulePath))
{
    try {
        // Each step needs the one before: the slot picks the token, and the session is opened on
        // that token.
        m_slotId = chooseSlot(*m_module);
        m_token = m_module->token(m_slotId);
        m_session = std::make_unique<Pkcs11Session>(m_token);
    } catch (const std::exception& failure) {
        // m_module goes with this object and finalises the module if we were its only user.
        throw InitException(failure.what());
    }
}

PKCS11Repository::HardwareRepositoryImpl::~HardwareRepositoryImpl()
{
    // The destructor body runs before any member is destroyed, so the session is closed while
    // m_module is still alive, whatever order the members are declared in.
    m_session.reset();
}

const Pkcs11Functions& PKCS11Repository::HardwareRepositoryImpl::functions(const char* operation) const
{
    // After logout() m_session is null, so every call that goes through here fails with
    // CKR_SESSION_CLOSED, naming its own operation, and never calls into the released module.
    if (!m_session) {
        throw HardwareException(CKR_SESSION_CLOSED, operation);
    }
    return m_module->functions();
}

void PKCS11Repository::HardwareRepositoryImpl::login(const std::wstring& pin)
{
    functions(""); // after logout(): CKR_SESSION_CLOSED, without reaching the module
    std::string narrowed = narrowLowBytes(pin);
    // The guard is set up right after the copy, so the narrowed PIN is wiped even when the token
    // login throws.
    SecretGuard wipe(narrowed);
    m_token->login(m_session->handle(), narrowed);
}

void PKCS11Repository::HardwareRepositoryImpl::logout() noexcept
{
    // The session is closed first, while the module is still held.
    m_session.reset();
    m_module->release(true);
}

bool PKCS11Repository::HardwareRepositoryImpl::loggedOutByRefusedPin()
{
    return m_token->loggedOutByRefusedPin();
}

CK_FLAGS PKCS11Repository::HardwareRepositoryImpl::tokenFlags()
{
    const Pkcs11Functions& f = functions("getTokenInfo");
    // Like every token call below, this one keeps m_token->use() alive for all of its module
    // calls.
    const auto use = m_token->use();
    CK_TOKEN_INFO info{};
    checkPkcs11(f.C_GetTokenInfo(m_slotId, &info), "getTokenInfo");
    return info.flags;
}

CK_ULONG PKCS11Repository::HardwareRepositoryImpl::maxRsaKeyBits()
{
    const Pkcs11Functions& f = functions("getMechanismInfo");
    const auto use = m_token->use();
    CK_MECHANISM_INFO info{};
    // For RSA mechanisms ulMaxKeySize is in bits; a token reporting 4096 makes getMechanismInfo
    // answer 2.
    checkPkcs11(f.C_GetMechanismInfo(m_slotId, CKM_RSA_PKCS, &info), "getMechanismInfo");
    return info.ulMaxKeySize;
}

std::vector<CK_OBJECT_HANDLE> PKCS11Repository::HardwareRepositoryImpl::findObjects(CK_OBJECT_CLASS objectClass)
{
    const Pkcs11Functions& f = functions("findObjectsInit");
    const auto use = m_token->use();
    // Matches every object of that class that the session can see. Under PKCS#11, private objects
    // are listed only after a login.
    CK_ATTRIBUTE byClass = ulongAttribute(CKA_CLASS, objectClass);
    Pkcs11ObjectSearch search(f, m_session->handle(), &byClass, 1);
    std::vector<CK_OBJECT_HANDLE> handles = search.all();
    search.finish();
    return handles;
}

CK_OBJECT_HANDLE PKCS11Repository::HardwareRepositoryImpl::findFirstObject(std::vector<CK_ATTRIBUTE>& attributes)
{
    const Pkcs11Functions& f = functions("findObjectsInit");
    const auto use = m_token->use();
    Pkcs11ObjectSearch search(f, m_session->handle(), attributes.data(), attributes.size());
    // 0 is CK_INVALID_HANDLE, which callers read as no match.
    CK_OBJECT_HANDLE handle = 0;
    if (!search.next(handle)) {
        handle = 0;
    }
    search.finish();
    return handle;
}

Bytes PKCS11Repository::HardwareRepositoryImpl::attribute(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type)
{
    const Pkcs11Functions& f = functions("getAttributeValue");
    const auto use = m_token->use();
    // The first call, with a null pValue, reports only the length; the second fills the buffer. An
    // attribute the object lacks makes checkPkcs11 throw.
    CK_ATTRIBUTE query{type, nullptr, 0};
    checkPkcs11(f.C_GetAttributeValue(m_session->handle(), object, &query, 1), "getAttributeValue");
    Bytes value(query.ulValueLen);
    query.pValue = value.data();
    checkPkcs11(f.C_GetAttributeValue(m_session->handle(), object, &query, 1), "getAttributeValue");
    value.resize(query.ulValueLen);
    return value;
}

RsaPublicKey PKCS11Repository::HardwareRepositoryImpl::publicValues(CK_OBJECT_HANDLE object)
{
    const Pkcs11Functions& f = functions("getAttributeValue");
    const auto use = m_token->use();
    CK_ATTRIBUTE query[] = {{CKA_MODULUS, nullptr, 0}, {CKA_PUBLIC_EXPONENT, nullptr, 0}, {CKA_ID, nullptr, 0}};
    // All three attributes are read in one round trip. If any one of them is unavailable, such as
    // a key with no CKA_ID, the whole query throws.
    checkPkcs11(f.C_GetAttributeValue(m_session->handle(), object, query, 3), "getAttributeValue");
    Bytes modulus(query[0].ulValueLen);
    Bytes exponent(query[1].ulValueLen);
    Bytes id(query[2].ulValueLen);
    query[0].pValue = modulus.data();
    query[1].pValue = exponent.data();
    query[2].pValue = id.data();
    checkPkcs11(f.C_GetAttributeValue(m_session->handle(), object, query, 3), "getAttributeValue");
    modulus.resize(query[0].ulValueLen);
    exponent.resize(query[1].ulValueLen);
    id.resize(query[2].ulValueLen);
    return RsaPublicKey(std::move(modulus), std::move(exponent), std::move(id));
}

void PKCS11Repository::HardwareRepositoryImpl::setLabel(CK_OBJECT_HANDLE object, const std::string& label)
{
    const Pkcs11Functions& f = functions("setAttributeValue");
    const auto use = m_token->use();
    // The label is passed as its bytes and their count, with no terminating NUL, as PKCS#11
    // expects of byte strings.
    CK_ATTRIBUTE attribute{CKA_LABEL, const_cast<char*>(label.data()), label.size()};
    checkPkcs11(f.C_SetAttributeValue(m_session->handle(), object, &attribute, 1), "setAttributeValue");
}

Bytes PKCS11Repository::HardwareRepositoryImpl::sign(CK_OBJECT_HANDLE key, const Bytes& input)
{
    const Pkcs11Functions& f = functions("signInit");
    const auto use = m_token->use();
    CK_MECHANISM mechanism{CKM_RSA_PKCS, nullptr, 0};
    m_token->checkKeyUse(f.C_SignInit(m_session->handle(), &mechanism, key), "signInit");
    // The module does not write the input; the standard's prototype is not const.
    auto* data = const_cast<unsigned char*>(input.data());
    // Under PKCS#11, a call with a null output buffer only reports the size and leaves the sign
    // operation active, so the second call completes the same operation that SignInit started.
    return fetchSizedOutput([&](CK_BYTE* out, CK_ULONG* length) {
        m_token->checkKeyUse(f.C_Sign(m_session->handle(), data, input.size(), out, length), "sign");
    });
}

Bytes PKCS11Repository::HardwareRepositoryImpl::decrypt(CK_OBJECT_HANDLE key, const Bytes& cipher)
{
    const Pkcs11Functions& f = functions("decryptInit");
    const auto use = m_token->use();
    CK_MECHANISM mechanism{CKM_RSA_PKCS, nullptr, 0};
    m_token->checkKeyUse(f.C_DecryptInit(m_session->handle(), &mechanism, key), "decryptInit");
    auto* data = const_cast<unsigned char*>(cipher.data());
    // The same two-step size query as for signing, applied to the active decrypt operation.
    return fetchSizedOutput([&](CK_BYTE* out, CK_ULONG* length) {
        m_token->checkKeyUse(f.C_Decrypt(m_session->handle(), data, cipher.size(), out, length), "decrypt");
    });
}

std::pair<CK_OBJECT_HANDLE, CK_OBJECT_HANDLE> PKCS11Repository::HardwareRepositoryImpl::generateKeyPair(
    const std::string& label, CK_ULONG bits, const Bytes& id)
{
    const Pkcs11Functions& f = functions("makeKeyPair");
    const auto use = m_token->use();
    CK_OBJECT_CLASS publicClass = CKO_PUBLIC_KEY;
    CK_OBJECT_CLASS privateClass = CKO_PRIVATE_KEY;
    CK_KEY_TYPE keyType = CKK_RSA;
    CK_BBOOL yes = CK_TRUE;
    unsigned char publicExponent[] = {0x01, 0x00, 0x01};
    auto* labelBytes = const_cast<char*>(label.data());
    auto* idBytes = const_cast<unsigned char*>(id.data());
    // Both templates point into locals and into the caller's label and id, all of which outlive
    // the call. Giving both halves the same CKA_ID and label ties the pair together.
    CK_ATTRIBUTE publicTemplate[] = {
        ulongAttribute(CKA_CLASS, publicClass),
        {CKA_LABEL, labelBytes, label.size()},
        {CKA_TOKEN, &yes, sizeof yes},
        {CKA_ENCRYPT, &yes, sizeof yes},
        {CKA_VERIFY, &yes, sizeof yes},
        {CKA_WRAP, &yes, sizeof yes},
        ulongAttribute(CKA_MODULUS_BITS, bits),
        {CKA_PUBLIC_EXPONENT, publicExponent, sizeof publicExponent},
        ulongAttribute(CKA_KEY_TYPE, keyType),
        {CKA_ID, idBytes, id.size()},
    };
    CK_ATTRIBUTE privateTemplate[] = {
        ulongAttribute(CKA_CLASS, privateClass),
        {CKA_LABEL, labelBytes, label.size()},
        {CKA_TOKEN, &yes, sizeof yes},
        {CKA_PRIVATE, &yes, sizeof yes},
        {CKA_SENSITIVE, &yes, sizeof yes},
        {CKA_DECRYPT, &yes, sizeof yes},
        {CKA_SIGN, &yes, sizeof yes},
        {CKA_UNWRAP, &yes, sizeof yes},
        ulongAttribute(CKA_KEY_TYPE, keyType),
        {CKA_ID, idBytes, id.size()},
    };
    CK_MECHANISM mechanism{CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
    CK_OBJECT_HANDLE publicKey = 0;
    CK_OBJECT_HANDLE privateKey = 0;
    // Both handles stay 0 unless generation succeeds, because checkPkcs11 throws before the return
    // on any failure.
    checkPkcs11(f.C_GenerateKeyPair(m_session->handle(), &mechanism, publicTemplate, std::size(publicTemplate),
                                    privateTemplate, std::size(privateTemplate), &publicKey, &privateKey),
                "makeKeyPair");
    return {publicKey, privateKey};
}

void PKCS11Repository::HardwareRepositoryImpl::createCertificate(const std::string& label, const Bytes& value,
                                                                 const Bytes& subject, const Bytes& id)
{
    const Pkcs11Functions& f = functions("createObject");
    const auto use = m_token->use();
    CK_OBJECT_CLASS objectClass = CKO_CERTIFICATE;
    CK_CERTIFICATE_TYPE certificateType = CKC_X_509;
    CK_BBOOL yes = CK_TRUE;
    CK_ATTRIBUTE attributes[] = {
        ulongAttribute(CKA_CLASS, objectClass),
        ulongAttribute(CKA_CERTIFICATE_TYPE, certificateType),
        {CKA_TOKEN, &yes, sizeof yes},
        {CKA_LABEL, const_cast<char*>(label.data()), label.size()},
        {CKA_VALUE, const_cast<unsigned char*>(value.data()), value.size()},
        {CKA_SUBJECT, const_cast<unsigned char*>(subject.data()), subject.size()},
        {CKA_ID, const_cast<unsigned char*>(id.data()), id.size()},
    };
    CK_OBJECT_HANDLE created = 0;
    // The new handle is not kept; the certificate is found again later by a search on its class.
    checkPkcs11(f.C_CreateObject(m_session->handle(), attributes, std::size(attributes), &created), "createObject");
}

} // namespace quolen::sign
