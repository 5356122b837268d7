// One loaded PKCS#11 module: its library and its resolved entry points.
#pragma once

#include "platform/DynamicLibrary.hpp"
#include "sign/Pkcs11Api.hpp"

#include <string>

namespace quolen::sign {

/**
 * Loads a PKCS#11 module and resolves its standard entry points by name. The
 * module is neither initialised nor finalised here: that belongs to the
 * module cache, which counts the module's users.
 */
class Pkcs11Module {
public:
    /**
     * @param pathOrName file path, or a bare name for the system's search order.
     * @throws std::runtime_error "Module not loaded" when the library does not load;
     *         std::runtime_error naming the entry point when one is missing, so the
     *         module is refused before anything can call through a missing entry.
     */
    explicit Pkcs11Module(const std::string& pathOrName);

    Pkcs11Module(const Pkcs11Module&) = delete;
    Pkcs11Module& operator=(const Pkcs11Module&) = delete;

    /// The entry points; valid while this object lives.
    const Pkcs11Functions& functions() const noexcept { return m_functions; }

private:
    platform::DynamicLibrary m_library;
    Pkcs11Functions m_functions;
};

} // namespace quolen::sign
