// The process-wide snapshot of the configuration's settings, behind a lock.
#include "app/Settings.hpp"

#include <limits>
#include <mutex>
#include <optional>

#include "sign/LibrarySettings.hpp"
#include "sign/WideConverter.hpp"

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

// The texts of an array (other elements skipped); nullopt when value is no array.
std::optional<std::vector<std::string>> textsOf(const Json::Value& value)
{
    if (!value.isArray()) {
        return std::nullopt;
    }
    std::vector<std::string> texts;
    for (const Json::Value& element : value) {
        if (element.isString()) {
            texts.push_back(element.asString());
        }
    }
    return texts;
}

void readText(const Json::Value& configuration, const char* key, std::string& setting)
{
    const Json::Value& value = configuration[key];
    if (value.isString()) {
        setting = value.asString();
    }
}

// Passwords reach the library as wide text, one code unit per byte of their UTF-8 form.
void readWideText(const Json::Value& configuration, const char* key, std::wstring& setting)
{
    const Json::Value& value = configuration[key];
    if (value.isString()) {
        setting = quolen::sign::wideConverter.from_bytes(value.asString());
    }
}

// The signing library's part of the settings, with the library's defaults for what is absent.
quolen::sign::LibrarySettings librarySettingsFrom(const Json::Value& configuration)
{
    quolen::sign::LibrarySettings settings;
    if (auto folders = textsOf(configuration["TrustedModuleFolders"])) {
        settings.trustedModuleFolders = std::move(*folders);
    }
    readText(configuration, "UserCertificateDatabase", settings.userCertificateDatabase);
    readText(configuration, "MachineCertificateDatabase", settings.machineCertificateDatabase);
    readText(configuration, "MachineTrustAnchors", settings.machineTrustAnchors);
    readWideText(configuration, "PendingKeyPkcs12Password", settings.pendingKeyPkcs12Password);
    readWideText(configuration, "FileImportPkcs12Password", settings.fileImportPkcs12Password);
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

double settingNumber(const std::string& key, double fallback)
{
    const std::lock_guard<std::mutex> guard(settingsLock);
    const Json::Value& document = heldDocument();
    const Json::Value& value = document[key];
    return value.isNumeric() ? value.asDouble() : fallback;
}

std::vector<std::string> settingList(const std::string& key, const std::vector<std::string>& fallback)
{
    const std::lock_guard<std::mutex> guard(settingsLock);
    const Json::Value& document = heldDocument();
    return textsOf(document[key]).value_or(fallback);
}

unsigned long settingCount(const std::string& key, unsigned long fallback)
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
