// The process-wide rotating log: its switch, its logger and the logInfo calls that write through them.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <json/value.h>
#include <spdlog/spdlog.h>

#include "tools/TextBounds.hpp"

namespace Quolen::App {

/// Whether messages are written; read on every logInfo call, switched at run time.
extern std::atomic<bool> logInfoEnabled;

/// @return the process's logger; empty before initLogger succeeded.
std::shared_ptr<spdlog::logger> currentLogger();

/// Reads the "Log"/"Info" switch from the configuration and creates the rotating logger
/// "QuolenService-Info" in the log folder (files 0600, folder 0700). Never raises.
/// @return true when the logger was created; false when it existed already or the folder or
/// file cannot be made, in which case the host goes on without a log.
bool initLogger();

/// As initLogger(), with the switch taken from a configuration document the caller has read
/// already; null when there is none, which leaves the switch as it is.
bool initLogger(const Json::Value* configuration);

/// The configuration's switch: on when "Log"/"Info" upper-cases to "TRUE" (a JSON true counts
/// as "true"); a "Log" that is no object or an "Info" that is neither text nor boolean is off.
bool isLogSwitchOn(const Json::Value& configuration);

/// The most bytes of one text argument that a log line repeats; a request of many megabytes
/// would otherwise be written whole, line after line.
constexpr std::size_t logArgumentLimit = 16 * 1024;

/// Text arguments are cut to logArgumentLimit; any other argument passes as it is.
template <typename Arg>
decltype(auto) boundedLogArgument(Arg&& argument)
{
    if constexpr (std::is_convertible_v<const Arg&, std::string_view>) {
        return Quolen::Tools::boundedText(std::string_view(argument), logArgumentLimit);
    } else {
        return std::forward<Arg>(argument);
    }
}

/// Writes the positional format ("{0}", "{1}", ...) with its arguments at information level
/// when the switch is on and a logger exists. A format error is the library's to report.
template <typename... Args>
void logInfo(const std::string& format, Args&&... args)
{
    if (!logInfoEnabled.load(std::memory_order_relaxed)) {
        return;
    }
    if (const auto logger = currentLogger()) {
        logger->info(fmt::runtime(format), boundedLogArgument(std::forward<Args>(args))...);
    }
}

} // namespace Quolen::App
