// The store's side of the NSS module: loads it on first use, resolves locations, and turns
// the module's outcomes into the thread's last error.
#include "platform/CertificateStore.hpp"

#include "platform/ErrorText.hpp"
#include "platform/FilePermissions.hpp"
#include "platform/LibraryFile.hpp"
#include "platform/SpecialFolders.hpp"

#include <cerrno>
#include <exception>
#include <filesystem>
#include <mutex>
#include <vector>

#include <dlfcn.h>

namespace Quolen::Platform {

namespace {

// Guards loadedBackend, the module search and loading, and closing.
std::mutex moduleLock;
// Set only by a successful load. After a failure it stays null, so the next call searches again.
CertificateStoreBackend* loadedBackend = nullptr;

// The module is found where the executable finds the dialog library it links: on the
// executable's own library path (the host's is its folder). It is loaded by full path, as
// the program's path names it, whoever calls (a sanitizer's interceptor included).
CertificateStoreBackend* backend()
{
    const std::lock_guard<std::mutex> guard(moduleLock);
    if (loadedBackend != nullptr) {
        return loadedBackend;
    }
    void* handle = nullptr;
    std::string path;
    // The first folder that holds the module file wins.
    for (const std::string& folder : quolen::platform::loaderSearchFolders()) {
        std::error_code missing;
        // The error_code overload does not throw, so an unreadable folder just counts as not
        // holding the file.
        if (std::filesystem::exists(folder + "/" + CERTIFICATE_STORE_MODULE_FILE, missing)) {
            path = folder + "/" + CERTIFICATE_STORE_MODULE_FILE;
            break;
        }
    }
    if (!path.empty()) {
        // Kept mapped for the life of the process: keys and NSS itself may be released at exit.
        handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    }
    if (handle == nullptr) {
        // dlerror has text only after a dlopen has been tried. When no folder held the file, the
        // message names the file instead.
        const char* reason = path.empty() ? nullptr : ::dlerror();
        setLastError(ELIBACC, std::string("The certificate store cannot be loaded: ")
                                  + (reason != nullptr ? reason : CERTIFICATE_STORE_MODULE_FILE));
        return nullptr;
    }
    const auto entry = reinterpret_cast<CertificateStoreEntry>(::dlsym(handle, CERTIFICATE_STORE_MODULE_SYMBOL));
    if (entry == nullptr) {
        setLastError(ELIBACC, "The certificate store module is damaged: " + path);
        return nullptr;
    }
    // The backend the module returns is cached; later calls return it at once while holding the
    // lock.
    loadedBackend = entry();
    return loadedBackend;
}

// Turns a backend status into the platform style: true for code 0, otherwise false with the
// thread's last error set from the status.
bool report(const StoreStatus& status)
{
    if (status.ok()) {
        return true;
    }
    setLastError(status.code, status.text);
    return false;
}

bool refuse(int code, const std::string& text)
{
    setLastError(code, text);
    return false;
}

// "sql:$HOME/.pki/nssdb" -> "/home/user/.pki/nssdb". Only the SQLite format is spoken: the
// older formats are not shared with the browser.
bool databaseFolder(const std::string& location, std::string& folder)
{
    folder = location;
    if (folder.rfind("sql:", 0) == 0) {
        folder.erase(0, 4);
    } else if (folder.find(':') != std::string::npos && folder.find(':') < folder.find('/')) {
        return refuse(EINVAL, "Only sql: certificate databases are supported: " + location);
    }
    // "$HOME" is replaced only as a whole segment: "$HOME" or "$HOME/..." is replaced, while
    // "$HOMEX/db" is left alone and then fails the absolute-path check below.
    if (folder.rfind("$HOME", 0) == 0 && (folder.size() == 5 || folder[5] == '/')) {
        const std::string home = specialFolderPath(SpecialFolder::Profile);
        if (home.empty()) {
            return refuse(ENOENT, "The user's profile folder is unknown, so is " + location);
        }
        folder.replace(0, 5, home);
    }
    if (folder.empty() || folder.front() != '/') {
        return refuse(EINVAL, "A certificate database needs an absolute folder: " + location);
    }
    return true;
}

} // namespace

CertificateStore::CertificateStore(CertificateStoreLocations locations, bool machineAccount)
    : m_locations(std::move(locations)), m_machineAccount(machineAccount)
{
}

bool CertificateStore::databases(StoreDatabases& resolved) const
{
    // Set before any failure can return, so the caller always sees the account kind.
    resolved.machineAccount = m_machineAccount;
    if (!databaseFolder(m_locations.userDatabase, resolved.user)) {
        return false;
    }
    std::error_code error;
    // is_directory with an error_code returns false on error too, so an unreadable location also
    // goes to creation.
    if (!std::filesystem::is_directory(resolved.user, error)) {
        // As the browser does: a missing database is created, private to the user.
        try {
            createPrivateFolder(resolved.user);
        } catch (const std::exception& failure) {
            return refuse(EACCES, failure.what());
        }
    }
    // Cleared so that a reused StoreDatabases never keeps an earlier machine folder.
    resolved.machine.clear();
    if (m_machineAccount && !m_locations.machineDatabase.empty()) {
        std::string machine;
        if (!databaseFolder(m_locations.machineDatabase, machine)) {
            return false;
        }
        // A machine without a system database has only its trust anchors.
        if (std::filesystem::exists(std::filesystem::path(machine) / "cert9.db", error)) {
            resolved.machine = machine;
        }
    }
    return true;
}

bool CertificateStore::list(std::vector<StoreCertificate>& certificates) const
{
    StoreDatabases resolved;
    // Locations are resolved first, so a bad location fails without loading the module; on failure
    // the last error is already set by databases or backend.
    CertificateStoreBackend* store = databases(resolved) ? backend() : nullptr;
    return store != nullptr && report(store->list(resolved, certificates));
}

bool CertificateStore::chain(const StoreBytes& der, std::vector<StoreChainElement>& elements) const
{
    StoreDatabases resolved;
    CertificateStoreBackend* store = databases(resolved) ? backend() : nullptr;
    return store != nullptr && report(store->chain(resolved, der, elements));
}

std::shared_ptr<StoreKey> CertificateStore::privateKey(const StoreBytes& der, const PasswordPrompt& prompt) const
{
    StoreDatabases resolved;
    CertificateStoreBackend* store = databases(resolved) ? backend() : nullptr;
    std::shared_ptr<StoreKey> key;
    // A null key comes back both when loading fails and when the backend reports a non-zero
    // status.
    if (store == nullptr || !report(store->privateKey(resolved, der, prompt, key))) {
        return nullptr;
    }
    return key;
}

bool CertificateStore::add(const StoreBytes& der, const std::string& nickname, bool trustAsRoot,
                           const PasswordPrompt& prompt, bool& added) const
{
    // Reset first, so every failing path leaves added false.
    added = false;
    StoreDatabases resolved;
    CertificateStoreBackend* store = databases(resolved) ? backend() : nullptr;
    return store != nullptr && report(store->addCertificate(resolved, der, nickname, trustAsRoot, prompt, added));
}

bool CertificateStore::importPkcs12(const StoreBytes& pkcs12, const std::string& password,
                                    const Pkcs12ImportPlan& plan, const PasswordPrompt& prompt) const
{
    StoreDatabases resolved;
    CertificateStoreBackend* store = databases(resolved) ? backend() : nullptr;
    return store != nullptr && report(store->importPkcs12(resolved, pkcs12, password, plan, prompt));
}

// Needs no database locations, so only the module is loaded.
std::shared_ptr<StoreKey> CertificateStore::generateKey(int bits) const
{
    CertificateStoreBackend* store = backend();
    std::shared_ptr<StoreKey> key;
    if (store == nullptr || !report(store->generateKey(bits, key))) {
        return nullptr;
    }
    return key;
}

// Static and loads nothing: the key came from a loaded backend, which stays open while the key is
// held.
bool CertificateStore::sign(const StoreKey& key, const StoreBytes& input, StoreBytes& signature)
{
    return report(key.sign(input, signature));
}

bool CertificateStore::decrypt(const StoreKey& key, const StoreBytes& cipher, StoreBytes& plain)
{
    return report(key.decrypt(cipher, plain));
}

bool CertificateStore::exportPrivateKeyBlob(const StoreKey& key, StoreBytes& blob)
{
    return report(key.exportPrivateKeyBlob(blob));
}

void closeCertificateStore()
{
    // Takes the same lock as loading, so a close cannot run in the middle of a load. If nothing
    // was loaded, nothing is closed.
    const std::lock_guard<std::mutex> guard(moduleLock);
    if (loadedBackend != nullptr) {
        loadedBackend->close();
    }
}

} // namespace Quolen::Platform
