// The configuration factory and the rule that finds the configuration file.
#include "app/ConfigurationFactory.hpp"

#include <filesystem>
#include <memory>

#include "app/JsonConfigurationFile.hpp"
#include "app/JsonConfigurationServerFile.hpp"
#include "app/OSTools.hpp"
#include "tools/JsonException.hpp"
#include "tools/JsonHelpers.hpp"
#include "tools/TextCase.hpp"
#include "tools/Utf8.hpp"

namespace Quolen::Tools {

const std::string rewrittenConfigurationPath = "server.json";

namespace {

// @return the document, or null (the JSON value) with readable set false.
Json::Value readConfigurationDocument(const std::string& path, bool& readable)
{
    readable = false;
    try {
        Json::Value document = readJsonFile(path);
        readable = document.isObject() || document.isNull();
        return document;
    } catch (const std::exception&) {
        return Json::Value();
    }
}

} // namespace

JsonConfigurationFile* DefaultConfigurationFactory::createConfigurationFile(std::string path)
{
    bool readable = false;
    Json::Value document = readConfigurationDocument(path, readable);
    return readable ? new JsonConfigurationFile(std::move(document)) : nullptr;
}

JsonConfigurationServerFile* DefaultConfigurationFactory::createConfigurationServerFile(std::string path)
{
    bool readable = false;
    const Json::Value document = readConfigurationDocument(path, readable);
    return readable ? new JsonConfigurationServerFile(document.get("Servers", Json::Value())) : nullptr;
}

ConfigurationFile* DefaultConfigurationFactory::createConfigurationFileFromPath(std::string)
{
    return nullptr;
}

std::string getConfigurationFilePath(std::string name, bool folderOnly)
{
    // Linux names are case-sensitive, so the file that was read is the one named.
    static const std::string consoleConfiguration = "Console.Json";
    // Looked for on every request, and nearly always absent: asking first spares the failed
    // read its exceptions.
    std::error_code missing;
    DefaultConfigurationFactory factory;
    const std::unique_ptr<JsonConfigurationFile> console(std::filesystem::exists(consoleConfiguration, missing)
                                                             ? factory.createConfigurationFile(consoleConfiguration)
                                                             : nullptr);
    if (console) {
        try {
            if (toUpperAscii(console->getValue("StrategyServer")) == toUpperAscii("defaultwebext")) {
                return consoleConfiguration;
            }
        } catch (const std::exception&) {
            // A "StrategyServer" that is no text names no strategy.
        }
    }
    const std::filesystem::path executable(wideToUtf8(Quolen::App::getExecutablePath()));
    const std::string folder = executable.parent_path().string();
    const std::string candidate = folderOnly ? folder : folder + "/" + name;
    std::error_code error;
    if (!folder.empty() && std::filesystem::exists(candidate, error)) {
        return candidate;
    }
    return "server.json";
}

} // namespace Quolen::Tools
