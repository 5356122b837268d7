// The process-wide, locked cache of PKCS#11 modules with a user count per module.
#include "sign/Pkcs11ModuleUse.hpp"

#include "sign/Pkcs11Error.hpp"
#include "sign/Pkcs11Module.hpp"
#include "sign/WideConverter.hpp"

#include <cstddef>
#include <map>
#include <mutex>

namespace quolen::sign {

namespace {

struct CachedModule {
    std::shared_ptr<Pkcs11Module> module;
    std::size_t users = 0;
};

struct ModuleCache {
    std::mutex mutex;
    std::map<std::wstring, CachedModule> modules;
};

// Never destroyed: modules stay loaded until the process ends, so nothing that
// runs at exit (another static's destructor, leak checkers symbolising the
// module's frames) finds a module unmapped under it.
ModuleCache& moduleCache()
{
    static ModuleCache* cache = new ModuleCache;
    return *cache;
}

// The cached module of a path, loaded (all entry points resolved) on first use.
// The caller holds the cache's lock.
CachedModule& loadPkcs11Module(ModuleCache& cache, const std::wstring& path)
{
    CachedModule& entry = cache.modules[path];
    if (!entry.module) {
        try {
            entry.module = std::make_shared<Pkcs11Module>(narrowLowBytes(path));
        } catch (...) {
            cache.modules.erase(path);
            throw;
        }
    }
    return entry;
}

} // namespace

Pkcs11ModuleUse::Pkcs11ModuleUse(const std::wstring& path)
    : m_path(path)
{
    ModuleCache& cache = moduleCache();
    // Loading and C_Initialize happen under the lock so that two threads never
    // initialise (or finalise) the same module at once.
    std::lock_guard<std::mutex> lock(cache.mutex);
    CachedModule& entry = loadPkcs11Module(cache, path);
    if (entry.users == 0) {
        // A failed C_Initialize leaves the module uninitialised by us, so it is
        // not finalised either: the library may belong to someone else then.
        checkPkcs11(entry.module->functions().C_Initialize(nullptr), "");
    }
    ++entry.users;
    m_module = entry.module;
}

Pkcs11ModuleUse::~Pkcs11ModuleUse()
{
    release(false);
}

const Pkcs11Functions& Pkcs11ModuleUse::functions() const noexcept
{
    return m_module->functions();
}

void Pkcs11ModuleUse::release(bool unload) noexcept
{
    if (!m_module) {
        return;
    }
    ModuleCache& cache = moduleCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    auto found = cache.modules.find(m_path);
    if (found != cache.modules.end() && found->second.module == m_module) {
        CachedModule& entry = found->second;
        if (--entry.users == 0) {
            entry.module->functions().C_Finalize(nullptr);
            if (unload) {
                cache.modules.erase(found);
            }
        }
    }
    // The last reference unloads the library; with users left it stays cached.
    m_module.reset();
}

} // namespace quolen::sign
