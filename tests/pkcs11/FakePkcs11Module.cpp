// A small PKCS#11 module for tests: it answers the return codes a real token
// cannot be made to give (PIN locked, device memory full, small key sizes, no
// token, an already initialised library) and holds one RSA key that signs,
// listed without CKA_MODULUS. Built twice, once without C_Decrypt.
#include "FakeModuleControl.hpp"

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <p11-kit/pkcs11.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// One token object: its attributes as raw bytes keyed by type, plus a borrowed key pointer that is
// set only on the private key built from the configured DER. C_FindObjectsInit and C_SignInit
// treat a non-null key as meaning "this is the private key".
struct Object {
    std::map<CK_ATTRIBUTE_TYPE, Bytes> attributes;
    EVP_PKEY* key = nullptr; // not owned: the state's key
};

// Slots are numbered from 10, initialised ones first. With one initialised and two uninitialised
// slots, the slots are 10, 11 and 12, and only 10 reports the configured token flags.
constexpr CK_SLOT_ID firstSlot = 10;

// C_Login compares exactly the given number of PIN bytes with this, so "12345" and "123" are both
// refused.
constexpr const char* rightPin = "1234";

// What one session is in the middle of.
struct SessionState {
    // Handles matched by the last C_FindObjectsInit on this session.
    std::vector<CK_OBJECT_HANDLE> found;
    // How many of found C_FindObjects has already handed out.
    std::size_t foundPosition = 0;
    // Non-zero from a successful C_SignInit until the C_Sign call that passes a signature buffer.
    // C_Logout counts sessions where it is still set.
    CK_OBJECT_HANDLE signKey = 0;
};

struct State {
    FakeModuleConfig config{};
    FakeModuleCounters counters{};
    bool initialized = false;
    bool loggedIn = false;
    // Handle 0 is never valid. fakeModuleConfigure rebuilds this list, so objects added by
    // C_CreateObject are dropped.
    std::vector<Object> objects; // handle = index + 1
    std::map<CK_SESSION_HANDLE, SessionState> sessions;
    EVP_PKEY* key = nullptr;
    Bytes certificate;
};

// Atomic and kept outside State because C_Sign counts itself before it takes the mutex.
std::atomic<unsigned long> callsInSign{0};

State& state()
{
    // Allocated once and never deleted, so it outlives static destruction. The defaults are one
    // initialised slot that requires login, no key generation, and RSA keys up to 4096 bits.
    static State* s = [] {
        auto* fresh = new State;
        fresh->config.initializedSlotCount = 1;
        fresh->config.tokenFlags = CKF_TOKEN_INITIALIZED | CKF_LOGIN_REQUIRED;
        fresh->config.generateKeyPairResult = CKR_FUNCTION_NOT_SUPPORTED;
        fresh->config.maxRsaKeyBits = 4096;
        return fresh;
    }();
    return *s;
}

std::mutex& lock()
{
    // Never deleted, for the same reason as the state.
    static std::mutex* m = new std::mutex;
    return *m;
}

template <typename T>
Bytes ulongBytes(T value)
{
    // The value is widened to CK_ULONG and its native bytes are stored, the same layout a caller's
    // CK_ULONG template value has. This lets a CKA_CLASS search compare byte for byte.
    CK_ULONG v = value;
    Bytes bytes(sizeof v);
    std::memcpy(bytes.data(), &v, sizeof v);
    return bytes;
}

void rebuildObjects(State& s)
{
    // The key goes in first, then the certificate. With both present the key is handle 1 and the
    // certificate handle 2; without a key the certificate is handle 1. The key object has CKA_ID
    // 0x42 and no CKA_MODULUS.
    s.objects.clear();
    if (s.key != nullptr) {
        Object key;
        key.attributes[CKA_CLASS] = ulongBytes(CKO_PRIVATE_KEY);
        key.attributes[CKA_KEY_TYPE] = ulongBytes(CKK_RSA);
        key.attributes[CKA_ID] = Bytes{0x42};
        key.key = s.key;
        s.objects.push_back(key);
    }
    if (!s.certificate.empty()) {
        Object certificate;
        certificate.attributes[CKA_CLASS] = ulongBytes(CKO_CERTIFICATE);
        certificate.attributes[CKA_VALUE] = s.certificate;
        s.objects.push_back(certificate);
    }
}

bool slotExists(CK_SLOT_ID slot)
{
    const auto& c = state().config;
    // With firstSlot 10, one initialised and two uninitialised slots, slots 10 to 12 exist; 9 and
    // 13 do not.
    return slot >= firstSlot && slot < firstSlot + c.initializedSlotCount + c.uninitializedSlotCount;
}

// Holds the lock until the calling function returns and binds s. Before initialisation it returns
// early, so that call's counters stay unchanged.
#define FAKE_REQUIRE_INITIALIZED()                                                                                     \
    std::lock_guard<std::mutex> guard(lock());                                                                         \
    State& s = state();                                                                                                \
    if (!s.initialized) {                                                                                              \
        return CKR_CRYPTOKI_NOT_INITIALIZED;                                                                           \
    }

} // namespace

extern "C" {

// Puts the module back to a fresh, uninitialised state: counters zeroed, login and sessions
// dropped, key and certificate replaced, objects rebuilt.
__attribute__((visibility("default"))) void fakeModuleConfigure(const FakeModuleConfig* config)
{
    std::lock_guard<std::mutex> guard(lock());
    State& s = state();
    s.config = *config;
    s.counters = FakeModuleCounters{};
    s.initialized = false;
    s.loggedIn = false;
    s.sessions.clear();
    EVP_PKEY_free(s.key);
    s.key = nullptr;
    if (config->privateKeyDer != nullptr) {
        // If the DER does not parse, the key stays null and no key object is listed.
        const unsigned char* cursor = config->privateKeyDer;
        s.key = d2i_AutoPrivateKey(nullptr, &cursor, static_cast<long>(config->privateKeyDerLength));
    }
    s.certificate.assign(config->certificateDer, config->certificateDer + config->certificateDerLength);
    // Only the parsed key and the copied certificate are kept. The caller's buffers are not
    // referenced after this call.
    s.config.privateKeyDer = nullptr;
    s.config.certificateDer = nullptr;
    rebuildObjects(s);
}

__attribute__((visibility("default"))) const FakeModuleCounters* fakeModuleCounters()
{
    // Returned without the lock, so the values keep changing as later calls arrive.
    return &state().counters;
}

CK_RV C_Initialize(void* arguments)
{
    std::lock_guard<std::mutex> guard(lock());
    State& s = state();
    ++s.counters.initialize;
    // Flags are read only when arguments are passed; with none they count as 0.
    const CK_FLAGS flags = arguments != nullptr ? static_cast<CK_C_INITIALIZE_ARGS*>(arguments)->flags : 0;
    s.counters.lastInitializeFlags = flags;
    // Checks run in a fixed order: refused OS locking, then the configured failure, then double
    // initialisation. The counter and flags are recorded even when the call fails.
    if (s.config.refuseOsLocking != 0 && (flags & CKF_OS_LOCKING_OK) != 0) {
        return CKR_CANT_LOCK;
    }
    if (s.config.initializeResult != CKR_OK) {
        return s.config.initializeResult;
    }
    if (s.initialized) {
        return CKR_CRYPTOKI_ALREADY_INITIALIZED;
    }
    s.initialized = true;
    return CKR_OK;
}

CK_RV C_Finalize(void*)
{
    FAKE_REQUIRE_INITIALIZED();
    ++s.counters.finalize;
    s.initialized = false;
    s.loggedIn = false;
    s.sessions.clear();
    return CKR_OK;
}

CK_RV C_GetMechanismList(CK_SLOT_ID, CK_MECHANISM_TYPE*, CK_ULONG*)
{
    return CKR_FUNCTION_NOT_SUPPORTED;
}

CK_RV C_GetSlotList(CK_BBOOL, CK_SLOT_ID* list, CK_ULONG* count)
{
    FAKE_REQUIRE_INITIALIZED();
    // The tokenPresent argument is ignored, so every slot is listed.
    const CK_ULONG total = s.config.initializedSlotCount + s.config.uninitializedSlotCount;
    if (list != nullptr) {
        // A null list only asks for the count. A list shorter than total gets the needed count
        // back and is left untouched.
        if (*count < total) {
            *count = total;
            return CKR_BUFFER_TOO_SMALL;
        }
        for (CK_ULONG i = 0; i < total; ++i) {
            list[i] = firstSlot + i;
        }
    }
    *count = total;
    return CKR_OK;
}

CK_RV C_GetTokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO* info)
{
    FAKE_REQUIRE_INITIALIZED();
    if (!slotExists(slot)) {
        return CKR_SLOT_ID_INVALID;
    }
    // Blank-fills the whole structure, text fields included, then sets only flags. Uninitialised
    // slots report flags 0.
    std::memset(info, ' ', sizeof *info);
    info->flags = slot < firstSlot + s.config.initializedSlotCount ? s.config.tokenFlags : 0;
    return CKR_OK;
}

CK_RV C_GetMechanismInfo(CK_SLOT_ID slot, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO* info)
{
    FAKE_REQUIRE_INITIALIZED();
    if (!slotExists(slot)) {
        return CKR_SLOT_ID_INVALID;
    }
    if (type != CKM_RSA_PKCS) {
        return CKR_MECHANISM_INVALID;
    }
    // Only CKM_RSA_PKCS is known. Its maximum key size comes from the configuration so tests can
    // offer small key sizes, and CKF_DECRYPT is reported even in the build without C_Decrypt.
    info->ulMinKeySize = 512;
    info->ulMaxKeySize = s.config.maxRsaKeyBits;
    info->flags = CKF_SIGN | CKF_DECRYPT;
    return CKR_OK;
}

CK_RV C_OpenSession(CK_SLOT_ID slot, CK_FLAGS, void*, CK_NOTIFY, CK_SESSION_HANDLE* session)
{
    FAKE_REQUIRE_INITIALIZED();
    if (!slotExists(slot)) {
        return CKR_SLOT_ID_INVALID;
    }
    ++s.counters.openSession;
    s.counters.lastSlotOpened = slot;
    *session = s.counters.openSession;
    s.sessions[*session] = SessionState{};
    return CKR_OK;
}

CK_RV C_CloseSession(CK_SESSION_HANDLE session)
{
    FAKE_REQUIRE_INITIALIZED();
    ++s.counters.closeSession;
    // Erasing an unknown handle does nothing but still counts as a close.
    s.sessions.erase(session);
    // The application's last session takes its login with it.
    if (s.sessions.empty()) {
        s.loggedIn = false;
    }
    return CKR_OK;
}

CK_RV C_Login(CK_SESSION_HANDLE, CK_USER_TYPE, unsigned char* pin, CK_ULONG length)
{
    FAKE_REQUIRE_INITIALIZED();
    // Counted before any check. Session and user type are ignored: the login belongs to the whole
    // module.
    ++s.counters.login;
    if (s.config.loginResult != CKR_OK) {
        return s.config.loginResult;
    }
    if (s.loggedIn) {
        return CKR_USER_ALREADY_LOGGED_IN;
    }
    if (std::string(reinterpret_cast<const char*>(pin), length) != rightPin) {
        return CKR_PIN_INCORRECT;
    }
    s.loggedIn = true;
    return CKR_OK;
}

CK_RV C_Logout(CK_SESSION_HANDLE)
{
    FAKE_REQUIRE_INITIALIZED();
    ++s.counters.logout;
    // Counted before the login check, so a logout with no login still records pending sign
    // operations.
    for (const auto& session : s.sessions) {
        if (session.second.signKey != 0) {
            ++s.counters.logoutDuringOperation;
        }
    }
    if (!s.loggedIn) {
        return CKR_USER_NOT_LOGGED_IN;
    }
    s.loggedIn = false;
    return CKR_OK;
}

CK_RV C_FindObjectsInit(CK_SESSION_HANDLE session, CK_ATTRIBUTE* attributes, CK_ULONG count)
{
    FAKE_REQUIRE_INITIALIZED();
    // An unknown session handle gets a fresh entry here rather than an error.
    SessionState& search = s.sessions[session];
    search.found.clear();
    search.foundPosition = 0;
    for (std::size_t i = 0; i < s.objects.size(); ++i) {
        bool matches = true;
        // Every template attribute must be present with exactly equal bytes, so an empty template
        // matches all objects.
        for (CK_ULONG a = 0; a < count && matches; ++a) {
            auto held = s.objects[i].attributes.find(attributes[a].type);
            const auto* wanted = static_cast<const unsigned char*>(attributes[a].pValue);
            matches = held != s.objects[i].attributes.end() &&
                      held->second == Bytes(wanted, wanted + attributes[a].ulValueLen);
        }
        // Private keys stay hidden without a login, as on a real token.
        if (matches && (s.loggedIn || s.objects[i].key == nullptr)) {
            search.found.push_back(i + 1);
        }
    }
    return CKR_OK;
}

CK_RV C_FindObjects(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE* handles, CK_ULONG maximum, CK_ULONG* count)
{
    FAKE_REQUIRE_INITIALIZED();
    SessionState& search = s.sessions[session];
    *count = 0;
    // Continues where the previous call stopped and returns 0 handles once the list is used up.
    while (*count < maximum && search.foundPosition < search.found.size()) {
        handles[(*count)++] = search.found[search.foundPosition++];
    }
    return CKR_OK;
}

CK_RV C_FindObjectsFinal(CK_SESSION_HANDLE session)
{
    FAKE_REQUIRE_INITIALIZED();
    // Leaves foundPosition as it is; the next C_FindObjectsInit resets it.
    s.sessions[session].found.clear();
    return CKR_OK;
}

CK_RV C_CreateObject(CK_SESSION_HANDLE, CK_ATTRIBUTE* attributes, CK_ULONG count, CK_OBJECT_HANDLE* handle)
{
    FAKE_REQUIRE_INITIALIZED();
    ++s.counters.createObject;
    // A configured failure is returned after counting and before anything is stored.
    if (s.config.createObjectResult != CKR_OK) {
        return s.config.createObjectResult;
    }
    Object object;
    for (CK_ULONG a = 0; a < count; ++a) {
        const auto* value = static_cast<const unsigned char*>(attributes[a].pValue);
        object.attributes[attributes[a].type] = Bytes(value, value + attributes[a].ulValueLen);
    }
    // Without a CKA_ID in the template, operator[] inserts an empty one, so the object gains it
    // and the recorded length is 0.
    s.counters.lastCreatedIdLength = object.attributes[CKA_ID].size();
    s.objects.push_back(object);
    *handle = s.objects.size();
    return CKR_OK;
}

CK_RV C_DestroyObject(CK_SESSION_HANDLE, CK_OBJECT_HANDLE)
{
    return CKR_FUNCTION_NOT_SUPPORTED;
}

CK_RV C_GetAttributeValue(CK_SESSION_HANDLE, CK_OBJECT_HANDLE handle, CK_ATTRIBUTE* attributes, CK_ULONG count)
{
    FAKE_REQUIRE_INITIALIZED();
    if (handle == 0 || handle > s.objects.size()) {
        return CKR_OBJECT_HANDLE_INVALID;
    }
    const Object& object = s.objects[handle - 1];
    CK_RV result = CKR_OK;
    // A missing attribute or a too-small buffer marks only that entry as unavailable, and the loop
    // goes on. The return value is the last failure seen: a missing attribute followed by a short
    // buffer returns CKR_BUFFER_TOO_SMALL.
    for (CK_ULONG a = 0; a < count; ++a) {
        auto held = object.attributes.find(attributes[a].type);
        if (held == object.attributes.end()) {
            attributes[a].ulValueLen = CK_UNAVAILABLE_INFORMATION;
            result = CKR_ATTRIBUTE_TYPE_INVALID;
        } else if (attributes[a].pValue == nullptr) {
            attributes[a].ulValueLen = held->second.size();
        } else if (attributes[a].ulValueLen < held->second.size()) {
            attributes[a].ulValueLen = CK_UNAVAILABLE_INFORMATION;
            result = CKR_BUFFER_TOO_SMALL;
        } else {
            std::memcpy(attributes[a].pValue, held->second.data(), held->second.size());
            attributes[a].ulValueLen = held->second.size();
        }
    }
    return result;
}

CK_RV C_SetAttributeValue(CK_SESSION_HANDLE, CK_OBJECT_HANDLE handle, CK_ATTRIBUTE* attributes, CK_ULONG count)
{
    FAKE_REQUIRE_INITIALIZED();
    if (handle == 0 || handle > s.objects.size()) {
        return CKR_OBJECT_HANDLE_INVALID;
    }
    // Counted only for a valid handle. Values overwrite or add attributes with no checks on type
    // or length.
    ++s.counters.setAttribute;
    for (CK_ULONG a = 0; a < count; ++a) {
        const auto* value = static_cast<const unsigned char*>(attributes[a].pValue);
        s.objects[handle - 1].attributes[attributes[a].type] = Bytes(value, value + attributes[a].ulValueLen);
    }
    return CKR_OK;
}

CK_RV C_GenerateKeyPair(CK_SESSION_HANDLE, CK_MECHANISM*, CK_ATTRIBUTE*, CK_ULONG, CK_ATTRIBUTE*, CK_ULONG,
                        CK_OBJECT_HANDLE*, CK_OBJECT_HANDLE*)
{
    FAKE_REQUIRE_INITIALIZED();
    // Creates nothing; by default it returns CKR_FUNCTION_NOT_SUPPORTED.
    return s.config.generateKeyPairResult;
}

CK_RV C_SignInit(CK_SESSION_HANDLE session, CK_MECHANISM* mechanism, CK_OBJECT_HANDLE key)
{
    FAKE_REQUIRE_INITIALIZED();
    // Checks run in order: mechanism, then key handle, then login.
    if (mechanism == nullptr || mechanism->mechanism != CKM_RSA_PKCS) {
        return CKR_MECHANISM_INVALID;
    }
    // The handle must name the object holding the key, so the certificate's handle is refused as a
    // key.
    if (key == 0 || key > s.objects.size() || s.objects[key - 1].key == nullptr) {
        return CKR_KEY_HANDLE_INVALID;
    }
    if (!s.loggedIn) {
        return CKR_USER_NOT_LOGGED_IN;
    }
    s.sessions[session].signKey = key;
    return CKR_OK;
}

// Counts the callers inside at once, and stays a moment so that callers the
// module was promised would not overlap are seen overlapping when they do.
class CallCounter {
public:
    CallCounter()
    {
        // Incremented before the mutex, so callers waiting for the lock still count as inside.
        const unsigned long inside = ++callsInSign;
        std::lock_guard<std::mutex> guard(lock());
        if (inside > state().counters.mostConcurrentCalls) {
            state().counters.mostConcurrentCalls = inside;
        }
    }
    ~CallCounter() { --callsInSign; }
};

CK_RV C_Sign(CK_SESSION_HANDLE session, unsigned char* data, CK_ULONG length, unsigned char* signature,
             CK_ULONG* signatureLength)
{
    // Counted and held for 200 µs before the lock. Overlapping callers therefore raise
    // mostConcurrentCalls even though the lock then serialises the rest.
    const CallCounter counted;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    FAKE_REQUIRE_INITIALIZED();
    SessionState& operation = s.sessions[session];
    if (operation.signKey == 0) {
        return CKR_OPERATION_NOT_INITIALIZED;
    }
    EVP_PKEY* key = s.objects[operation.signKey - 1].key;
    // A null signature only asks for the size and leaves the operation open.
    const auto size = static_cast<CK_ULONG>(EVP_PKEY_get_size(key));
    if (signature == nullptr) {
        *signatureLength = size;
        return CKR_OK;
    }
    // Ends the operation before signing, so a failed sign also needs a new C_SignInit.
    operation.signKey = 0;
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(key, nullptr);
    // Starts from the caller's buffer length. A buffer that is too small makes EVP_PKEY_sign fail,
    // which is reported as CKR_FUNCTION_FAILED.
    std::size_t written = *signatureLength;
    // PKCS#1 v1.5 padding is applied to the bytes as given, so the caller must pass the already
    // encoded digest.
    const bool signedOk = context != nullptr && EVP_PKEY_sign_init(context) == 1 &&
                          EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING) == 1 &&
                          EVP_PKEY_sign(context, signature, &written, data, length) == 1;
    EVP_PKEY_CTX_free(context);
    if (!signedOk) {
        return CKR_FUNCTION_FAILED;
    }
    *signatureLength = written;
    return CKR_OK;
}

CK_RV C_EncryptInit(CK_SESSION_HANDLE, CK_MECHANISM*, CK_OBJECT_HANDLE)
{
    return CKR_FUNCTION_NOT_SUPPORTED;
}

CK_RV C_Encrypt(CK_SESSION_HANDLE, unsigned char*, CK_ULONG, unsigned char*, CK_ULONG*)
{
    return CKR_FUNCTION_NOT_SUPPORTED;
}

CK_RV C_DecryptInit(CK_SESSION_HANDLE, CK_MECHANISM*, CK_OBJECT_HANDLE)
{
    return CKR_FUNCTION_NOT_SUPPORTED;
}

#ifndef FAKE_WITHOUT_C_DECRYPT
// Present only when FAKE_WITHOUT_C_DECRYPT is not defined; the other build has no such symbol.
CK_RV C_Decrypt(CK_SESSION_HANDLE, unsigned char*, CK_ULONG, unsigned char*, CK_ULONG*)
{
    return CKR_FUNCTION_NOT_SUPPORTED;
}
#endif

} // extern "C"
