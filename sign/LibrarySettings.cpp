// The process-wide copy of the library's settings, behind a lock.
#include "sign/LibrarySettings.hpp"

#include <mutex>

namespace quolen::sign {

namespace {

std::mutex settingsLock;

LibrarySettings& heldSettings()
{
    static LibrarySettings settings;
    return settings;
}

} // namespace

LibrarySettings librarySettings()
{
    const std::lock_guard<std::mutex> guard(settingsLock);
    return heldSettings();
}

void setLibrarySettings(const LibrarySettings& settings)
{
    const std::lock_guard<std::mutex> guard(settingsLock);
    heldSettings() = settings;
}

} // namespace quolen::sign
