// libFuzzer target: the configuration file as the host road reads it: the factory's snapshot,
// the server list, the strategy, the logging switch, the settings and the configuration
// answer. A file of any content must leave the road with a decision, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

#include "app/Logger.hpp"
#include "app/RoadConfiguration.hpp"
#include "app/Settings.hpp"
#include "tools/JsonHelpers.hpp"
#include "tools/WriteStrategy.hpp"

namespace {

// One file in memory for the whole run, rewritten for each input and opened by its path as
// the road opens server.json.
int configurationFile()
{
    static const int fd = ::memfd_create("server.json", MFD_CLOEXEC);
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 64 * 1024 || configurationFile() < 0) {
        return 0;
    }
    const int fd = configurationFile();
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) {
        return 0;
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);

    const Quolen::App::RoadConfiguration configuration = Quolen::App::readRoadConfiguration(path);
    (void)Quolen::App::findLocalServer(configuration);
    (void)Quolen::App::isServiceStrategy(configuration);
    if (configuration.file) {
        const Json::Value& document = configuration.file->getJson();
        (void)Quolen::App::isLogSwitchOn(document);
        Quolen::App::loadSettings(document);
        (void)Quolen::App::settingText("SysfsRoot", "/sys");
        (void)Quolen::App::settingList("AllowedOrigins", {});
        // The configuration answer: compact, and taken by a browser whole or refused by name.
        (void)Quolen::Tools::browserAnswer(Quolen::Tools::jsonToString(document));
    }
    return 0;
}
