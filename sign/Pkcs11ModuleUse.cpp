// The process-wide, locked cache of PKCS#11 modules with a user count per module.
#include "sign/Pkcs11ModuleUse.hpp"

#include "sign/Pkcs11Error.hpp"
#include "sign/Pkcs11Module.hpp"
#include "sign/Pkcs11TokenLogin.hpp"
#include "sign/WideConverter.hpp"

#include <cstddef>
#include <map>

namespace quolen::sign {

namespace {

struct CachedModule {
    std::shared_ptr<Pkcs11Module> module;
    std::size_t users = 0;
    std::shared_ptr<std::mutex> moduleCalls; ///< while initialised without locking
    std::map<CK_SLOT_ID, std::shared_ptr<Pkcs11TokenLogin>> tokens; ///< while initialised
};

struct ModuleCache {
    std::mutex mutex;
    std::map<Pkcs11ModuleUse::Key, CachedModule> modules;
};

// Never destroyed: modules stay loaded until the process ends, so nothing that
// runs at exit (another static's destructor, leak checkers symbolising the
// module's frames) finds a module unmapped under it.
ModuleCache& moduleCache()
{
    static ModuleCache* cache = new ModuleCache;
    return *cache;
}

// The cached module of a file, loaded (all entry points resolved) on first use.
// The caller holds the cache's lock.
CachedModule& loadPkcs11Module(ModuleCache& cache, const platform::LibraryFile& file)
{
    const Pkcs11ModuleUse::Key key{file.device, file.inode};
    auto found = cache.modules.find(key);
    if (found == cache.modules.end()) {
        // Loaded before the entry exists: a module refused or failing leaves nothing behind.
        auto module = std::make_shared<Pkcs11Module>(file);
        CachedModule fresh;
        fresh.module = std::move(module);
        found = cache.modules.emplace(key, std::move(fresh)).first;
    }
    return found->second;
}

// CKF_OS_LOCKING_OK without mutex functions: the module may use the system's
// locks, and must, since several threads call it at once. A module that has
// none answers CKR_CANT_LOCK; it is then initialised without arguments and
// its callers are serialised instead. The result is left for the caller.
CK_RV initialise(const Pkcs11Functions& functions, std::shared_ptr<std::mutex>& moduleCalls)
{
    CK_C_INITIALIZE_ARGS arguments{};
    arguments.flags = CKF_OS_LOCKING_OK;
    CK_RV result = functions.C_Initialize(&arguments);
    moduleCalls.reset();
    if (result == CKR_CANT_LOCK) {
        result = functions.C_Initialize(nullptr);
        moduleCalls = std::make_shared<std::mutex>();
    }
    return result;
}

} // namespace

Pkcs11ModuleUse::Pkcs11ModuleUse(const std::wstring& path)
{
    const platform::LibraryFile file = Pkcs11Module::locate(narrowLowBytes(path));
    ModuleCache& cache = moduleCache();
    // Loading and C_Initialize happen under the lock so that two threads never
    // initialise (or finalise) the same module at once.
    std::lock_guard<std::mutex> lock(cache.mutex);
    CachedModule& entry = loadPkcs11Module(cache, file);
    if (entry.users == 0) {
        // A failed C_Initialize leaves the module uninitialised by us, so it is
        // not finalised either: the library may belong to someone else then.
        checkPkcs11(initialise(entry.module->functions(), entry.moduleCalls), "");
    }
    ++entry.users;
    m_key = Key{file.device, file.inode};
    m_module = entry.module;
    m_moduleCalls = entry.moduleCalls;
}

Pkcs11ModuleUse::~Pkcs11ModuleUse()
{
    release(false);
}

const Pkcs11Functions& Pkcs11ModuleUse::functions() const noexcept
{
    return m_module->functions();
}

std::unique_lock<std::mutex> Pkcs11ModuleUse::serialise() const
{
    return m_moduleCalls ? std::unique_lock<std::mutex>(*m_moduleCalls) : std::unique_lock<std::mutex>();
}

std::shared_ptr<Pkcs11TokenLogin> Pkcs11ModuleUse::token(CK_SLOT_ID slot) const
{
    ModuleCache& cache = moduleCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    CachedModule& entry = cache.modules.at(m_key);
    std::shared_ptr<Pkcs11TokenLogin>& token = entry.tokens[slot];
    if (!token) {
        token = std::make_shared<Pkcs11TokenLogin>(m_module->functions(), slot, m_moduleCalls);
    }
    return token;
}

void Pkcs11ModuleUse::release(bool unload) noexcept
{
    if (!m_module) {
        return;
    }
    ModuleCache& cache = moduleCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    auto found = cache.modules.find(m_key);
    if (found != cache.modules.end() && found->second.module == m_module) {
        CachedModule& entry = found->second;
        if (--entry.users == 0) {
            entry.module->functions().C_Finalize(nullptr);
            // Slots and logins belong to this initialisation; the next one starts afresh.
            entry.tokens.clear();
            entry.moduleCalls.reset();
            if (unload) {
                cache.modules.erase(found);
            }
        }
    }
    // The last reference unloads the library; with users left it stays cached.
    m_module.reset();
    m_moduleCalls.reset();
}

} // namespace quolen::sign
