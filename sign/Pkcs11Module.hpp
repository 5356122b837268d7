// One loaded PKCS#11 module: its library and its resolved entry points.
#pragma once

#include "platform/DynamicLibrary.hpp"
#include "platform/LibraryFile.hpp"
#include "sign/Pkcs11Api.hpp"

#include <string>

namespace quolen::sign {

/**
 * Loads a PKCS#11 module and resolves its standard entry points by name. The
 * module is neither initialised nor finalised here: that belongs to the
 * module cache, which counts the module's users.
 *
 * This is the one place where modules are loaded. Loading a library runs its
 * code inside the process, and the module's name comes from a request, so only
 * a file that the user cannot have put there is loaded: see
 * platform::requireTrustedLibrary, with the folders of the library setting
 * trustedModuleFolders as the extra trusted ones.
 */
class Pkcs11Module {
public:
    /**
     * The file a module path or bare file name would load (the loader's search
     * order for a bare name); the module cache knows a module by it.
     * @throws std::runtime_error "Module not loaded" when there is no such file.
     */
    static platform::LibraryFile locate(const std::string& pathOrName);

    /**
     * @param file what locate() returned.
     * @throws std::runtime_error "Module not trusted: " and the reason when the
     *         file may not be loaded; "Module not loaded" when it does not load; "Module not usable: ..."
     *         naming the entry point when one is missing, so the module is refused
     *         before anything can call through a missing entry.
     */
    explicit Pkcs11Module(const platform::LibraryFile& file);

    Pkcs11Module(const Pkcs11Module&) = delete;
    Pkcs11Module& operator=(const Pkcs11Module&) = delete;

    /// The entry points; valid while this object lives.
    const Pkcs11Functions& functions() const noexcept { return m_functions; }

private:
    platform::DynamicLibrary m_library;
    Pkcs11Functions m_functions;
};

} // namespace quolen::sign
