// The process-wide snapshot of the configuration's settings, behind a lock.
#include "app/Settings.hpp"

#include <limits>
#include <mutex>

#include "sign/LibrarySettings.hpp"

namespace Quolen::App {

namespace {

std::mutex settingsLock;

Json::Value& heldDocument()
{
    // Never destroyed: the service's detached connection threads may read settings while the
    // process exits.
    static auto* const document = new Json::Value(Json::objectValue);
    return *document;
}

// The signing library's part of the settings, with the library's defaults for what is absent.
quolen::sign::LibrarySettings librarySettingsFrom(const Json::Value& /*configuration*/)
{
    quolen::sign::LibrarySettings settings;
    return settings;
}

} // namespace

void loadSettings(const Json::Value& configuration)
{
    const Json::Value document = configuration.isObject() ? configuration : Json::Value(Json::objectValue);
    {
        const std::lock_guard<std::mutex> guard(settingsLock);
        heldDocument() = document;
    }
    quolen::sign::setLibrarySettings(librarySettingsFrom(document));
}

std::string settingText(const std::string& key, const std::string& fallback)
{
    const std::lock_guard<std::mutex> guard(settingsLock);
    const Json::Value& document = heldDocument();
    const Json::Value& value = document[key];
    return value.isString() ? value.asString() : fallback;
}

std::vector<std::string> settingList(const std::string& key, const std::vector<std::string>& fallback)
{
    const std::lock_guard<std::mutex> guard(settingsLock);
    const Json::Value& document = heldDocument();
    const Json::Value& value = document[key];
    if (!value.isArray()) {
        return fallback;
    }
    std::vector<std::string> texts;
    for (const Json::Value& element : value) {
        if (element.isString()) {
            texts.push_back(element.asString());
        }
    }
    return texts;
}

unsigned long settingNumber(const std::string& key, unsigned long fallback)
{
    const std::lock_guard<std::mutex> guard(settingsLock);
    const Json::Value& document = heldDocument();
    const Json::Value& value = document[key];
    if (!value.isUInt64() || value.asUInt64() < 1 || value.asUInt64() > std::numeric_limits<unsigned long>::max()) {
        return fallback;
    }
    return static_cast<unsigned long>(value.asUInt64());
}

} // namespace Quolen::App
