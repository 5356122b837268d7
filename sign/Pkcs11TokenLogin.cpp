// The process-wide login of one token: PIN checks that the shared login state cannot fool.
#include "sign/Pkcs11TokenLogin.hpp"

#include "sign/OpenSslError.hpp"
#include "sign/Pkcs11Error.hpp"
#include "sign/SignExceptions.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

namespace quolen::sign {

namespace {

// Key length in bytes for the HMAC-SHA256 PIN digests.
constexpr std::size_t DIGEST_KEY_LENGTH = 32;

} // namespace

Pkcs11TokenLogin::Pkcs11TokenLogin(const Pkcs11Functions& functions, CK_SLOT_ID slot,
                                   std::shared_ptr<std::mutex> moduleCalls)
    : m_functions(functions)
    , m_slot(slot)
    , m_moduleCalls(std::move(moduleCalls))
    , m_digestKey(DIGEST_KEY_LENGTH)
{
    // Each object gets its own random key, so its PIN digests mean nothing outside it; RAND_bytes
    // reports success with 1.
    throwOpenSslError(RAND_bytes(m_digestKey.data(), static_cast<int>(m_digestKey.size())) != 1, "RAND_bytes");
}

std::unique_lock<std::mutex> Pkcs11TokenLogin::serialise()
{
    return m_moduleCalls ? std::unique_lock<std::mutex>(*m_moduleCalls) : std::unique_lock<std::mutex>();
}

Pkcs11TokenLogin::Use Pkcs11TokenLogin::use()
{
    {
        // Taken and dropped at once: while login() holds the turnstile waiting for m_use, new
        // users block here instead of adding shared holders ahead of it.
        const std::lock_guard<std::mutex> wait(m_turnstile);
    }
    std::shared_lock<std::shared_mutex> shared(m_use);
    return Use(std::move(shared), serialise());
}

CK_SESSION_HANDLE Pkcs11TokenLogin::openSession()
{
    const auto serial = serialise();
    const std::lock_guard<std::mutex> state(m_state);
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    checkPkcs11(m_functions.C_OpenSession(m_slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session),
                "openSession");
    ++m_sessions;
    return session;
}

void Pkcs11TokenLogin::closeSession(CK_SESSION_HANDLE session) noexcept
{
    const auto serial = serialise();
    const std::lock_guard<std::mutex> state(m_state);
    m_functions.C_CloseSession(session);
    // The check against zero keeps an extra close from wrapping the count. At the last close the
    // token's login ends, so the digest and the refused-PIN mark are reset with it.
    if (m_sessions > 0 && --m_sessions == 0) {
        m_loginDigest.clear();
        m_loggedOutByRefusedPin = false;
    }
}

// Keyed so the record says nothing about the PIN without the key, which lives
// only in this process, and never leaves a copy of the PIN behind.
Bytes Pkcs11TokenLogin::pinDigest(const std::string& pin) const
{
    // Sized for any digest, then cut to the written length (32 for SHA-256).
    Bytes digest(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    const unsigned char* made =
        HMAC(EVP_sha256(), m_digestKey.data(), static_cast<int>(m_digestKey.size()),
             reinterpret_cast<const unsigned char*>(pin.data()), pin.size(), digest.data(), &length);
    throwOpenSslError(made == nullptr, "HMAC");
    digest.resize(length);
    return digest;
}

void Pkcs11TokenLogin::login(CK_SESSION_HANDLE session, const std::string& pin)
{
    const std::unique_lock<std::mutex> turn(m_turnstile);
    const std::unique_lock<std::shared_mutex> alone(m_use);
    const auto serial = serialise();
    const std::lock_guard<std::mutex> state(m_state);

    // C_Login's PIN parameter is non-const, hence the cast.
    auto* pinBytes = reinterpret_cast<unsigned char*>(const_cast<char*>(pin.data()));
    const Bytes digest = pinDigest(pin);
    CK_RV result = m_functions.C_Login(session, CKU_USER, pinBytes, pin.size());
    if (result == CKR_USER_ALREADY_LOGGED_IN) {
        // Compared in constant time; an empty record (no login made here) never matches, so the
        // PIN goes to the token.
        if (!m_loginDigest.empty() && m_loginDigest.size() == digest.size()
            && CRYPTO_memcmp(m_loginDigest.data(), digest.data(), digest.size()) == 0) {
            return;
        }
        // Another PIN than the live login's, or a login not made here: only the
        // token can tell whether it is right, and only from a logged-out state.
        m_loginDigest.clear();
        const CK_RV logout = m_functions.C_Logout(session);
        // CKR_USER_NOT_LOGGED_IN means the login ended meanwhile; the retry below then checks the
        // PIN as usual.
        if (logout != CKR_OK && logout != CKR_USER_NOT_LOGGED_IN) {
            checkPkcs11(logout, "");
        }
        result = m_functions.C_Login(session, CKU_USER, pinBytes, pin.size());
        // The mark is set only when this logout really ended a login (CKR_OK); a refused retry
        // then leaves other repositories logged out.
        if (result != CKR_OK && logout == CKR_OK) {
            m_loggedOutByRefusedPin = true;
        }
    }
    // Any failure, including a second CKR_USER_ALREADY_LOGGED_IN, throws here with the mark as set
    // above; only success records the digest and clears the mark.
    checkPkcs11(result, "");
    m_loginDigest = digest;
    m_loggedOutByRefusedPin = false;
}

bool Pkcs11TokenLogin::loggedOutByRefusedPin()
{
    const std::lock_guard<std::mutex> state(m_state);
    return m_loggedOutByRefusedPin;
}

void Pkcs11TokenLogin::checkKeyUse(CK_RV result, const char* operation)
{
    const bool keyOutOfReach =
        result == CKR_OBJECT_HANDLE_INVALID || result == CKR_KEY_HANDLE_INVALID || result == CKR_USER_NOT_LOGGED_IN;
    // Only these three answers are reworded, and only while the mark is set; every other result
    // goes to checkPkcs11 unchanged.
    if (keyOutOfReach && loggedOutByRefusedPin()) {
        throw HardwareException(result, operation, TOKEN_LOGGED_OUT_BY_REFUSED_PIN);
    }
    checkPkcs11(result, operation);
}

} // namespace quolen::sign
