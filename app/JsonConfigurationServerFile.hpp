// A snapshot of the configuration's "Servers" list, and the run-time move of a server's port.
#pragma once

#include <vector>

#include <json/value.h>

#include "app/ConfigurationFile.hpp"

namespace Quolen::Tools {

class JsonConfigurationServerFile : public ConfigurationFile {
public:
    /// @param servers the document's "Servers" member (null when the file has none).
    explicit JsonConfigurationServerFile(Json::Value servers) : m_servers(std::move(servers)) {}

    /// Looks the key up in the held server list (an array refuses it and raises).
    std::string getValue(std::string key) override;

    /// @return one entry per list element, in list order; empty for a null list.
    /// @throws Json::LogicError when "Servers" is not an array.
    virtual std::vector<ServerEntry> getServers();

    /// Moves the server at ip and fromPort (exact texts) to port, in the "server.json" of the
    /// current folder and here, then takes the rewritten list over. Other servers on the same
    /// IP keep their ports.
    /// @return true when the file was rewritten; false when it could not be read or written, or
    /// its "Servers" is no list (the file is then left untouched).
    virtual bool setPort(std::string ip, std::string fromPort, int port);

    /// @return the held server list; callers may change it in place.
    virtual Json::Value& getJson();

private:
    Json::Value m_servers;
};

} // namespace Quolen::Tools
