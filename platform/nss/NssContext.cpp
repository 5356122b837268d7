// Opening NSS, its database slots and the password login; shutdown in the right order.
#include "platform/nss/NssContext.hpp"

#include <nssutil.h>
#include <p12plcy.h>
#include <prerror.h>
#include <secerr.h>
#include <secmod.h>

#include <ciferfam.h>

namespace Quolen::Platform::Nss {

static_assert(STORE_ERROR_BAD_PASSWORD == SEC_ERROR_BAD_PASSWORD);
static_assert(STORE_ERROR_USER_CANCELLED == SEC_ERROR_USER_CANCELLED);
static_assert(STORE_ERROR_NO_KEY == SEC_ERROR_NO_KEY);

namespace {

constexpr int MAX_PASSWORD_TRIES = 3;

// The quoting of NSS's module parameters has no escape that every version reads the same
// way: a folder that would need one is refused rather than half understood.
bool quotableInParameters(const std::string& folder)
{
    return folder.find_first_of("'\"\\") == std::string::npos && !folder.empty();
}

void enablePkcs12Ciphers()
{
    for (long cipher : {PKCS12_RC2_CBC_40, PKCS12_RC2_CBC_128, PKCS12_RC4_40, PKCS12_RC4_128, PKCS12_DES_56,
                        PKCS12_DES_EDE3_168, PKCS12_AES_CBC_128, PKCS12_AES_CBC_192, PKCS12_AES_CBC_256}) {
        SEC_PKCS12EnableCipher(cipher, PR_TRUE);
    }
}

} // namespace

StoreStatus nssFailure(int code)
{
    StoreStatus status;
    status.code = code;
    const char* text = PR_ErrorToString(code, PR_LANGUAGE_I_DEFAULT);
    const bool known = text != nullptr && *text != '\0' && std::string(text).rfind("Unknown code", 0) != 0;
    status.text = known ? text : "NSS error " + std::to_string(code);
    return status;
}

StoreStatus lastNssFailure()
{
    const int code = PORT_GetError();
    // Some NSS calls fail without saying why; the caller still needs a failure.
    return nssFailure(code != 0 ? code : SEC_ERROR_LIBRARY_FAILURE);
}

std::shared_ptr<NssContext> NssContext::open(StoreStatus& status)
{
    NSS_InitializePRErrorTable();
    NSSInitParameters parameters{};
    parameters.length = sizeof parameters;
    // No database, module list or built-in roots of NSS's own: the store opens the
    // databases it is told to, and trusts what they say.
    NSSInitContext* context = NSS_InitContext("", "", "", "", &parameters,
                                              NSS_INIT_NOCERTDB | NSS_INIT_NOMODDB | NSS_INIT_NOROOTINIT
                                                  | NSS_INIT_OPTIMIZESPACE);
    if (context == nullptr) {
        status = lastNssFailure();
        return nullptr;
    }
    enablePkcs12Ciphers();
    return std::shared_ptr<NssContext>(new NssContext(context));
}

NssContext::NssContext(NSSInitContext* context)
    : m_context(context)
{
}

NssContext::~NssContext()
{
    for (auto& [key, slot] : m_databases) {
        SECMOD_CloseUserDB(slot);
        PK11_FreeSlot(slot);
    }
    NSS_ShutdownContext(m_context);
}

PK11SlotInfo* NssContext::database(const std::string& folder, bool readOnly, StoreStatus& status)
{
    const std::lock_guard<std::mutex> guard(m_databasesLock);
    const auto key = std::make_pair(folder, readOnly);
    const auto found = m_databases.find(key);
    if (found != m_databases.end()) {
        return found->second;
    }
    if (!quotableInParameters(folder)) {
        status = nssFailure(SEC_ERROR_INVALID_ARGS);
        return nullptr;
    }
    // Token names must differ between slots; NSS cuts them at 32 bytes.
    const std::string parameters = "configdir='sql:" + folder + "' tokenDescription='Store database "
                                   + std::to_string(m_databases.size() + 1) + "'"
                                   + (readOnly ? " flags=readOnly" : "");
    PK11SlotInfo* slot = SECMOD_OpenUserDB(parameters.c_str());
    if (slot == nullptr) {
        status = lastNssFailure();
        return nullptr;
    }
    if (!readOnly && PK11_NeedUserInit(slot) && PK11_InitPin(slot, "", "") != SECSuccess) {
        status = lastNssFailure();
        SECMOD_CloseUserDB(slot);
        PK11_FreeSlot(slot);
        return nullptr;
    }
    m_databases.emplace(key, slot);
    return slot;
}

StoreStatus NssContext::login(PK11SlotInfo* slot, const PasswordPrompt& prompt)
{
    const std::lock_guard<std::mutex> guard(m_loginLock);
    if (!PK11_NeedLogin(slot) || PK11_IsLoggedIn(slot, nullptr)) {
        return {};
    }
    // A database whose password is empty (as the browser makes them) is opened without asking.
    if (PK11_CheckUserPassword(slot, "") == SECSuccess) {
        return {};
    }
    int tries = 0;
    bool loggedIn = false;
    const PasswordAttempt attempt = [&](const std::string& password) {
        if (loggedIn) {
            return PasswordTry::Accepted;
        }
        if (tries >= MAX_PASSWORD_TRIES) {
            return PasswordTry::NoMoreTries;
        }
        ++tries;
        // A NUL inside would be cut by the C interface: such a password is wrong whatever follows.
        if (password.find('\0') == std::string::npos && PK11_CheckUserPassword(slot, password.c_str()) == SECSuccess) {
            loggedIn = true;
            return PasswordTry::Accepted;
        }
        return tries >= MAX_PASSWORD_TRIES ? PasswordTry::NoMoreTries : PasswordTry::Refused;
    };
    try {
        if (prompt) {
            prompt(attempt);
        }
    } catch (...) {
        // A prompt that fails has given no password: the same as a cancel.
    }
    if (loggedIn) {
        return {};
    }
    return nssFailure(tries >= MAX_PASSWORD_TRIES ? SEC_ERROR_BAD_PASSWORD : SEC_ERROR_USER_CANCELLED);
}

} // namespace Quolen::Platform::Nss
