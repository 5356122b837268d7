// One user's share of a PKCS#11 module in the process-wide module cache.
#pragma once

#include "sign/Pkcs11Api.hpp"

#include <memory>
#include <string>

namespace quolen::sign {

class Pkcs11Module;

/**
 * A PKCS#11 library is initialised once per process, but every repository of
 * the same module needs it. The process-wide cache (one lock, keyed by the
 * exact module path) therefore counts live users per module: the first user
 * loads it if needed and calls C_Initialize, the last one calls C_Finalize.
 * The module then stays loaded and cached for later users, unless a user
 * asked for it to be unloaded (release(true)), which happens only once no
 * other user remains, so no code ever calls into an unloaded module.
 */
class Pkcs11ModuleUse {
public:
    /**
     * @param path the module path (bytes as wide code units, one per byte).
     * @throws std::runtime_error when the module does not load or lacks an entry point;
     *         HardwareException (empty operation name) when C_Initialize fails.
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

    /**
     * Ends this use now. When it was the last use, the module is finalised;
     * with unload it is also dropped from the cache and unloaded, so a later
     * user loads it afresh. Other live users keep it loaded and initialised.
     */
    void release(bool unload) noexcept;

private:
    std::wstring m_path;
    std::shared_ptr<Pkcs11Module> m_module;
};

} // namespace quolen::sign
