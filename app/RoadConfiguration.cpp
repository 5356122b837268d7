// The road's one reading of the configuration file and the decisions taken from it.
#include "app/RoadConfiguration.hpp"

#include <exception>
#include <tuple>
#include <utility>

#include "app/ConfigurationFactory.hpp"
#include "app/JsonConfigurationServerFile.hpp"
#include "app/Logger.hpp"
#include "tools/TextCase.hpp"

namespace Quolen::App {

RoadConfiguration readRoadConfiguration(const std::string& path)
{
    RoadConfiguration configuration;
    Tools::DefaultConfigurationFactory factory;
    configuration.file.reset(factory.createConfigurationFile(path));
    if (!configuration.file) {
        return configuration;
    }
    try {
        Tools::JsonConfigurationServerFile serverList(configuration.file->getJson().get("Servers", Json::Value()));
        std::vector<Tools::ServerEntry> servers = serverList.getServers();
        std::string strategy = Tools::toUpperAscii(configuration.file->getValue("StrategyServer"));
        configuration.servers = std::move(servers);
        configuration.strategy = std::move(strategy);
    } catch (const std::exception&) {
        // A "Servers" that is no list or a strategy that is no text: nothing of the file counts.
    }
    return configuration;
}

LocalServer findLocalServer(const RoadConfiguration& configuration)
{
    LocalServer local;
    for (const Tools::ServerEntry& entry : configuration.servers) {
        if (std::get<4>(entry) == "Local") {
            local.ip = std::get<0>(entry);
            local.port = std::get<1>(entry);
            logInfo("Ip - {0} and Port - {1} - finded", local.ip, local.port);
        }
    }
    return local;
}

bool isServiceStrategy(const RoadConfiguration& configuration)
{
    logInfo("Strategy founded: {0}", configuration.strategy);
    return configuration.strategy == Tools::toUpperAscii("websocket");
}

} // namespace Quolen::App
