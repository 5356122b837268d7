// Loading a PKCS#11 module, once its file is known to be safe to load, and resolving its entry points.
#include "sign/Pkcs11Module.hpp"

#include "sign/LibrarySettings.hpp"

#include <stdexcept>

namespace quolen::sign {

namespace {

// Function is deduced from the member's pointer type, so the cast gives each entry its own
// signature; the symbol is looked up by its standard PKCS#11 name.
template <typename Function>
void resolveEntry(const platform::DynamicLibrary& library, const char* name, Function& entry)
{
    entry = reinterpret_cast<Function>(library.findSymbol(name));
    // A missing symbol refuses the whole module here, naming the entry, rather than leaving a null
    // pointer that a later call would jump through.
    if (entry == nullptr) {
        throw std::runtime_error(std::string("Module not usable: it lacks the PKCS#11 function ") + name);
    }
}

// Runs before dlopen: the library's constructors would already run inside the process.
const platform::LibraryFile& trusted(const platform::LibraryFile& file)
{
    // Returning the same file lets this check run inside the constructor's member initialiser,
    // before m_library is built; a refusal is rethrown with the prefix "Module not trusted: ".
    try {
        platform::requireTrustedLibrary(file, librarySettings().trustedModuleFolders);
    } catch (const platform::UntrustedLibraryError& refusal) {
        throw std::runtime_error(std::string("Module not trusted: ") + refusal.what());
    }
    return file;
}

} // namespace

// The load failure keeps its fixed text "Module not loaded" (callers show it);
// the loader's own reason would name local paths.
platform::LibraryFile Pkcs11Module::locate(const std::string& pathOrName)
{
    try {
        return platform::locateLibrary(pathOrName);
    } catch (const platform::DynamicLibraryError&) {
        throw std::runtime_error("Module not loaded");
    }
}

// Function-try-block: only a DynamicLibraryError becomes the fixed text, while the runtime_errors
// of trusted() and resolveEntry() pass through unchanged.
Pkcs11Module::Pkcs11Module(const platform::LibraryFile& file)
try : m_library(trusted(file).path) {
    Pkcs11Functions& f = m_functions;
    // If any lookup throws, m_library, already built, is destroyed as the constructor unwinds, and
    // no half-resolved module object remains.
    resolveEntry(m_library, "C_Initialize", f.C_Initialize);
    resolveEntry(m_library, "C_Finalize", f.C_Finalize);
    resolveEntry(m_library, "C_GetMechanismList", f.C_GetMechanismList);
    resolveEntry(m_library, "C_OpenSession", f.C_OpenSession);
    resolveEntry(m_library, "C_CloseSession", f.C_CloseSession);
    resolveEntry(m_library, "C_Login", f.C_Login);
    resolveEntry(m_library, "C_Logout", f.C_Logout);
    resolveEntry(m_library, "C_GetSlotList", f.C_GetSlotList);
    resolveEntry(m_library, "C_GetTokenInfo", f.C_GetTokenInfo);
    resolveEntry(m_library, "C_GetMechanismInfo", f.C_GetMechanismInfo);
    resolveEntry(m_library, "C_FindObjectsInit", f.C_FindObjectsInit);
    resolveEntry(m_library, "C_FindObjects", f.C_FindObjects);
    resolveEntry(m_library, "C_FindObjectsFinal", f.C_FindObjectsFinal);
    resolveEntry(m_library, "C_CreateObject", f.C_CreateObject);
    resolveEntry(m_library, "C_DestroyObject", f.C_DestroyObject);
    resolveEntry(m_library, "C_GetAttributeValue", f.C_GetAttributeValue);
    resolveEntry(m_library, "C_SetAttributeValue", f.C_SetAttributeValue);
    resolveEntry(m_library, "C_GenerateKeyPair", f.C_GenerateKeyPair);
    resolveEntry(m_library, "C_SignInit", f.C_SignInit);
    resolveEntry(m_library, "C_Sign", f.C_Sign);
    resolveEntry(m_library, "C_EncryptInit", f.C_EncryptInit);
    resolveEntry(m_library, "C_Encrypt", f.C_Encrypt);
    resolveEntry(m_library, "C_DecryptInit", f.C_DecryptInit);
    resolveEntry(m_library, "C_Decrypt", f.C_Decrypt);
} catch (const platform::DynamicLibraryError&) {
    throw std::runtime_error("Module not loaded");
}

} // namespace quolen::sign
