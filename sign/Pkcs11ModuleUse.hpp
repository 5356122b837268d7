// One user's share of a PKCS#11 module in the process-wide module cache.
#pragma once

#include "sign/Pkcs11Api.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace quolen::sign {

class Pkcs11Module;
class Pkcs11TokenLogin;

/**
 * A PKCS#11 library is initialised once per process, but every repository of
 * the same module needs it. The process-wide cache (one lock, keyed by the
 * module's file, so every spelling of its path and every link to it find the
 * one entry) therefore counts live users per module: the first user loads it
 * if needed and calls C_Initialize, the last one calls C_Finalize. The module
 * then stays loaded and cached for later users, unless a user asked for it to
 * be unloaded (release(true)), which happens only once no other user remains,
 * so no code ever calls into an unloaded module.
 *
 * Repositories on many threads call one module at once, so it is initialised
 * with CKF_OS_LOCKING_OK (the module locks with the system's primitives). A
 * module that cannot lock (CKR_CANT_LOCK) is initialised without arguments,
 * and then every call into it is serialised here instead (serialise()).
 */
class Pkcs11ModuleUse {
public:
    /**
     * @param path the module path or bare file name (bytes as wide code units, one per byte).
     * @throws std::runtime_error when the module is not found, not trusted, does not load or
     *         lacks an entry point; HardwareException (empty operation name) when C_Initialize fails.
     */
    explicit Pkcs11ModuleUse(const std::wstring& path);
    /// Ends this use (finalising the module when it was the last), unless released already.
    ~Pkcs11ModuleUse();

    Pkcs11ModuleUse(const Pkcs11ModuleUse&) = delete;
    Pkcs11ModuleUse& operator=(const Pkcs11ModuleUse&) = delete;

    /// True until release().
    bool active() const noexcept { return m_module != nullptr; }

    /// The module's entry points. Must not be called after release().
    const Pkcs11Functions& functions() const noexcept;

    /// Held around calls outside a token's use(): locked only for a module that cannot lock.
    std::unique_lock<std::mutex> serialise() const;

    /// The process's shared login of the token in slot, the same object for every user
    /// while the module stays initialised. Must not be called after release().
    std::shared_ptr<Pkcs11TokenLogin> token(CK_SLOT_ID slot) const;

    /**
     * Ends this use now. When it was the last use, the module is finalised;
     * with unload it is also dropped from the cache and unloaded, so a later
     * user loads it afresh. Other live users keep it loaded and initialised.
     */
    void release(bool unload) noexcept;

    /// A module file's identity (device, inode).
    using Key = std::pair<std::uint64_t, std::uint64_t>;

private:
    Key m_key;
    std::shared_ptr<Pkcs11Module> m_module;
    std::shared_ptr<std::mutex> m_moduleCalls; ///< set only while the module cannot lock
};

} // namespace quolen::sign
