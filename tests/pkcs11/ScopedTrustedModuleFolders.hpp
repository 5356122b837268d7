// Test guard: extra folders from which PKCS#11 modules may be loaded, for one test.
#pragma once

#include "sign/LibrarySettings.hpp"

#include <string>
#include <vector>

namespace QuolenTest {

/// Sets the library's trusted module folders until the guard ends, then puts the old settings back.
class ScopedTrustedModuleFolders {
public:
    explicit ScopedTrustedModuleFolders(std::vector<std::string> folders)
        : m_old(quolen::sign::librarySettings())
    {
        quolen::sign::LibrarySettings settings = m_old;
        settings.trustedModuleFolders = std::move(folders);
        quolen::sign::setLibrarySettings(settings);
    }
    ~ScopedTrustedModuleFolders() { quolen::sign::setLibrarySettings(m_old); }
    ScopedTrustedModuleFolders(const ScopedTrustedModuleFolders&) = delete;
    ScopedTrustedModuleFolders& operator=(const ScopedTrustedModuleFolders&) = delete;

private:
    quolen::sign::LibrarySettings m_old;
};

} // namespace QuolenTest
