// Set-up of the rotating log. Logging must never stop the host from answering, so every
// failure here ends in a false result and no log.
#include "app/Logger.hpp"

#include <filesystem>


#include "app/ConfigurationFactory.hpp"
#include "app/JsonConfigurationFile.hpp"
#include "app/OSTools.hpp"
#include "app/RotatingLogSink.hpp"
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
    if (!log.isObject()) {
        return false;
    }
    // The switch is read as text; a JSON boolean reads as "true" or "false".
    const Json::Value& info = log["Info"];
    if (!info.isString() && !info.isBool()) {
        return false;
    }
    return Quolen::Tools::toUpperAscii(info.asString()) == "TRUE";
}

namespace {

std::string executableStem()
{
    return std::filesystem::path(Quolen::Tools::wideToUtf8(getExecutablePath())).stem().string();
}

} // namespace

bool initLogger()
{
    try {
        const std::string configurationPath = executableStem() == "QuolenServiceManagedUI"
            ? Quolen::Tools::rewrittenConfigurationPath
            : Quolen::Tools::getConfigurationFilePath("server.json", false);
        Quolen::Tools::DefaultConfigurationFactory factory;
        const std::unique_ptr<Quolen::Tools::JsonConfigurationFile> configuration(
            factory.createConfigurationFile(configurationPath));
        return initLogger(configuration ? &configuration->getJson() : nullptr);
    } catch (const std::exception&) {
        return false;
    }
}

bool initLogger(const Json::Value* configuration)
{
    try {
        const std::string stem = executableStem();
        if (configuration != nullptr) {
            logInfoEnabled.store(isLogSwitchOn(*configuration), std::memory_order_relaxed);
        }

        const std::string folder = getLogFolder();
        spdlog::set_pattern("*** [%d/%m/%Y %H:%M:%S.%e] [%n] [%l] [thread %t] %v ***");
        spdlog::set_level(spdlog::level::trace);

        auto sink = std::make_shared<RotatingLogSink>(folder + stem + "-QuolenService-Info.log", maxFileSize, rotatedFiles);
        auto logger = std::make_shared<spdlog::logger>("QuolenService-Info", std::move(sink));
        spdlog::initialize_logger(logger); // raises when a logger of that name exists already
        logger->flush_on(spdlog::level::info);
        std::atomic_store(&heldLogger, logger);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace Quolen::App
