// dlopen/dlsym/dlclose behind the DynamicLibrary owner; the only user of dlfcn.
#include "platform/DynamicLibrary.hpp"

#include <dlfcn.h>

namespace quolen::platform {

namespace {

std::string lastLoaderError()
{
    const char* reason = ::dlerror();
    return reason != nullptr ? std::string(reason) : std::string("unknown reason");
}

} // namespace

DynamicLibrary::DynamicLibrary(const std::string& pathOrName)
    : m_name(pathOrName)
    , m_handle(nullptr)
{
    if (pathOrName.empty()) {
        throw DynamicLibraryError("Cannot load a library without a name");
    }
    ::dlerror();
    m_handle = ::dlopen(pathOrName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_handle == nullptr) {
        throw DynamicLibraryError("Cannot load " + pathOrName + ": " + lastLoaderError());
    }
}

DynamicLibrary::~DynamicLibrary()
{
    ::dlclose(m_handle);
}

void* DynamicLibrary::findSymbol(const std::string& symbol) const noexcept
{
    ::dlerror();
    return ::dlsym(m_handle, symbol.c_str());
}

void* DynamicLibrary::resolveSymbol(const std::string& symbol) const
{
    // A symbol may legitimately have the address 0 only for data; for the
    // functions we resolve a null address means it is missing.
    void* address = findSymbol(symbol);
    if (address == nullptr) {
        throw DynamicLibraryError("Symbol " + symbol + " not found in " + m_name);
    }
    return address;
}

} // namespace quolen::platform
