// One token's login as the whole process shares it, and the lock that keeps login checks
// from cutting into other repositories' token operations.
// Only .cpp files of the signing library include this header: it pulls in PKCS#11.
#pragma once

#include "sign/Bytes.hpp"
#include "sign/Pkcs11Api.hpp"

#include <cstddef>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

namespace quolen::sign {

/// What a private-key operation says when another repository's wrong PIN logged the token out.
inline constexpr const char* TOKEN_LOGGED_OUT_BY_REFUSED_PIN =
    "The token was logged out by a refused PIN; log in again";

/**
 * PKCS#11 keeps one login state per token for the whole process: every
 * session of the process on the token is logged in or none is, and a second
 * C_Login answers CKR_USER_ALREADY_LOGGED_IN whatever PIN it was given. All
 * repositories of one token therefore share this object (the module cache
 * holds it), which decides whether a PIN is right without trusting that answer.
 *
 * login() accepts "already logged in" only for the PIN the live login was made
 * with (a keyed digest of it is kept, never the PIN). Any other PIN is judged
 * by the token itself: C_Logout, then C_Login with it, so a wrong PIN is never
 * accepted, a changed PIN is, and the token counts every wrong try as usual.
 * That check ends the login of every repository of the token; it runs alone
 * (exclusive lock), after the token operations in flight have finished and
 * before any new one starts, so no operation is cut in half. A wrong PIN thus
 * leaves the token logged out: the other repositories' next private-key
 * operations fail until one of them logs in again. The token answers those as
 * if the key had gone, so this object remembers that a refused PIN logged it
 * out, and checkKeyUse() turns such answers into one that says so.
 *
 * Every other token call sequence holds use() (a shared lock, so repositories
 * still work in parallel). When the module could not be initialised with
 * locking, moduleCalls serialises every call into it.
 */
class Pkcs11TokenLogin {
public:
    /// Held for one token operation (a call or a sequence that belongs together).
    class Use {
    public:
        Use(Use&&) = default;

    private:
        friend class Pkcs11TokenLogin;
        Use(std::shared_lock<std::shared_mutex> shared, std::unique_lock<std::mutex> serial)
            : m_shared(std::move(shared))
            , m_serial(std::move(serial))
        {
        }
        std::shared_lock<std::shared_mutex> m_shared;
        std::unique_lock<std::mutex> m_serial;
    };

    /**
     * @param functions the module's entry points; must stay callable while sessions are open.
     * @param moduleCalls the module's call lock when the module does not lock for itself, else nullptr.
     */
    Pkcs11TokenLogin(const Pkcs11Functions& functions, CK_SLOT_ID slot, std::shared_ptr<std::mutex> moduleCalls);

    Pkcs11TokenLogin(const Pkcs11TokenLogin&) = delete;
    Pkcs11TokenLogin& operator=(const Pkcs11TokenLogin&) = delete;

    CK_SLOT_ID slot() const noexcept { return m_slot; }

    /// Shared use of the token; waits while a login check is running or waiting.
    Use use();

    /// A serial read-write session. @throws HardwareException "openSession".
    CK_SESSION_HANDLE openSession();
    /// Closing the process's last session ends the token's login, and its record here.
    void closeSession(CK_SESSION_HANDLE session) noexcept;

    /**
     * Logs the user in with pin (bytes as the module takes them).
     * @throws HardwareException (empty operation name) with the token's answer:
     *         CKR_PIN_INCORRECT for a wrong PIN, also when another session is
     *         logged in; CKR_USER_ALREADY_LOGGED_IN when the token stays logged
     *         in after being logged out, so the PIN cannot be checked.
     */
    void login(CK_SESSION_HANDLE session, const std::string& pin);

    /// Whether a refused PIN logged the token out and nothing has logged it in since.
    bool loggedOutByRefusedPin();

    /**
     * checkPkcs11 for a call that uses a private key, made while holding use(). When a refused
     * PIN logged the token out, the answers of a key out of reach (CKR_OBJECT_HANDLE_INVALID,
     * CKR_KEY_HANDLE_INVALID, CKR_USER_NOT_LOGGED_IN) throw a HardwareException whose text is
     * TOKEN_LOGGED_OUT_BY_REFUSED_PIN, keeping the return value.
     */
    void checkKeyUse(CK_RV result, const char* operation);

private:
    Bytes pinDigest(const std::string& pin) const;
    std::unique_lock<std::mutex> serialise();

    const Pkcs11Functions& m_functions;
    const CK_SLOT_ID m_slot;
    const std::shared_ptr<std::mutex> m_moduleCalls;

    // A login check locks the turnstile, then m_use exclusively: new users stop
    // at the turnstile, so a steady stream of operations cannot starve it.
    std::mutex m_turnstile;
    std::shared_mutex m_use;
    // Lock order: m_turnstile, m_use, the module's call lock, m_state.
    std::mutex m_state;
    std::size_t m_sessions = 0;
    Bytes m_digestKey;
    Bytes m_loginDigest; ///< of the PIN the live login was made with; empty when not logged in by us
    bool m_loggedOutByRefusedPin = false; ///< a PIN check logged the token out and the PIN was refused
};

} // namespace quolen::sign
