// Set-up of the rotating log. Logging must never stop the host from answering, so every
// failure here ends in a false result and no log.
#include "app/Logger.hpp"

#include <filesystem>

#include <spdlog/sinks/rotating_file_sink.h>

#include "app/ConfigurationFactory.hpp"
#include "app/JsonConfigurationFile.hpp"
#include "app/OSTools.hpp"
#include "platform/FilePermissions.hpp"
#include "tools/TextCase.hpp"
#include "tools/Utf8.hpp"

namespace Quolen::App {

std::atomic<bool> logInfoEnabled{false};

namespace {

constexpr std::size_t maxFileSize = 5242880;
constexpr std::size_t rotatedFiles = 5;

std::shared_ptr<spdlog::logger> heldLogger;

} // namespace

std::shared_ptr<spdlog::logger> currentLogger()
{
    return std::atomic_load(&heldLogger);
}

bool isLogSwitchOn(const Json::Value& configuration)
{
    if (!configuration.isObject()) {
        return false;
    }
    const Json::Value& log = configuration["Log"];
    if (!log.isObject() || !log["Info"].isString()) {
        return false;
    }
    return Quolen::Tools::toUpperAscii(log["Info"].asString()) == "TRUE";
}

bool initLogger()
{
    try {
        const std::filesystem::path executable(Quolen::Tools::wideToUtf8(getExecutablePath()));
        const std::string stem = executable.stem().string();

        const std::string configurationPath = stem == "QuolenServiceManagedUI"
            ? Quolen::Tools::rewrittenConfigurationPath
            : Quolen::Tools::getConfigurationFilePath("server.json", false);
        Quolen::Tools::DefaultConfigurationFactory factory;
        const std::unique_ptr<Quolen::Tools::JsonConfigurationFile> configuration(
            factory.createConfigurationFile(configurationPath));
        if (configuration) {
            logInfoEnabled.store(isLogSwitchOn(configuration->getJson()), std::memory_order_relaxed);
        }

        const std::string folder = getLogFolder();
        spdlog::set_pattern("*** [%d/%m/%Y %H:%M:%S.%e] [%n] [%l] [thread %t] %v ***");
        spdlog::set_level(spdlog::level::trace);

        // The log holds whole requests: the files are the owner's alone from their first byte on.
        spdlog::file_event_handlers handlers;
        handlers.after_open = [](const spdlog::filename_t&, std::FILE* file) { Quolen::Platform::restrictToOwner(file); };
        auto logger = spdlog::rotating_logger_mt("QuolenService-Info", folder + stem + "-QuolenService-Info.log",
                                                 maxFileSize, rotatedFiles, false, handlers);
        logger->flush_on(spdlog::level::info);
        std::atomic_store(&heldLogger, logger);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace Quolen::App
