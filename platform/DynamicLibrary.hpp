// Owner of one shared library loaded at run time, with typed symbol lookup.
#pragma once

#include <stdexcept>
#include <string>

namespace quolen::platform {

/// A library that cannot be loaded, or a symbol it does not export.
class DynamicLibraryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/**
 * Loads a shared library for the lifetime of this object. A name without "/"
 * goes through the system's library search order; a path is loaded as given.
 * Symbols are bound at load time (RTLD_NOW) and kept local to the library, so
 * two modules exporting the same PKCS#11 names never shadow each other.
 *
 * @warning Function pointers obtained from resolve() must not be called after
 *          this object is destroyed: the code they point at may be unmapped.
 */
class DynamicLibrary {
public:
    /// @throws DynamicLibraryError with the loader's reason when it does not load.
    explicit DynamicLibrary(const std::string& pathOrName);
    /// Unloads the library (the loader keeps it while other handles hold it).
    ~DynamicLibrary();

    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    /// The path or name this library was loaded by.
    const std::string& name() const noexcept { return m_name; }

    /// Address of an exported symbol.
    /// @throws DynamicLibraryError when the library does not export it.
    void* resolveSymbol(const std::string& symbol) const;

    /// Address of an exported symbol, or nullptr when the library lacks it.
    void* findSymbol(const std::string& symbol) const noexcept;

    /// Typed resolveSymbol, for function pointers and data alike.
    /// @throws DynamicLibraryError when the library does not export it.
    template <typename T>
    T resolve(const std::string& symbol) const
    {
        return reinterpret_cast<T>(resolveSymbol(symbol));
    }

private:
    std::string m_name;
    void* m_handle;
};

} // namespace quolen::platform
