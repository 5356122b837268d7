// "server.json" as the host road uses it: read and parsed once per request, then asked for the
// logging switch, the settings, the local server, the strategy and the configuration answer.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/ConfigurationFile.hpp"
#include "app/JsonConfigurationFile.hpp"

namespace Quolen::App {

struct RoadConfiguration {
    /// The whole document; null when the file is missing or unreadable.
    std::unique_ptr<Tools::JsonConfigurationFile> file;
    /// The "Servers" entries in file order. Empty, like strategy, when "Servers" is unusable
    /// or "StrategyServer" is no text: the road then goes on as if the file were empty.
    std::vector<Tools::ServerEntry> servers;
    /// "StrategyServer" with its ASCII letters upper-cased.
    std::string strategy;
};

/// Reads and parses the configuration file at path. Never raises.
RoadConfiguration readRoadConfiguration(const std::string& path);

struct LocalServer {
    std::string ip;
    std::string port;
};

/// @return the last server entry whose type is exactly "Local" (each one found is logged);
/// both texts empty when there is none.
LocalServer findLocalServer(const RoadConfiguration& configuration);

/// Logs the strategy. @return true for "websocket" in any letter case; anything else runs in-process.
bool isServiceStrategy(const RoadConfiguration& configuration);

} // namespace Quolen::App
