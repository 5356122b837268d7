// The configuration's server list and the rewrite of a moved port.
#include "app/JsonConfigurationServerFile.hpp"

#include <memory>

#include "app/ConfigurationFactory.hpp"
#include "app/JsonConfigurationFile.hpp"
#include "tools/JsonHelpers.hpp"

namespace Quolen::Tools {

namespace {

// A list that is not an array is left as it is. Every matching entry moves, not only the first.
// The texts are compared exactly, so "8080" does not match "08080".
void setPortOfMatchingEntries(Json::Value& servers, const std::string& ip, const std::string& fromPort,
                              const std::string& port)
{
    if (!servers.isArray()) {
        return;
    }
    for (Json::Value& entry : servers) {
        if (getJsonString("ip", entry) == ip && getJsonString("port", entry) == fromPort) {
            entry["port"] = port;
        }
    }
}

} // namespace

std::string JsonConfigurationServerFile::getValue(std::string key)
{
    return getJsonString(std::move(key), m_servers);
}

std::vector<ServerEntry> JsonConfigurationServerFile::getServers()
{
    std::vector<ServerEntry> servers;
    if (m_servers.isNull()) {
        return servers;
    }
    for (Json::ArrayIndex i = 0; i < m_servers.size(); ++i) {
        const Json::Value& entry = m_servers[i];
        // The tuple order follows ServerEntry: ip, port, dnsname, name, and "Type" with a capital
        // T.
        servers.emplace_back(getJsonString("ip", entry), getJsonString("port", entry), getJsonString("dnsname", entry),
                             getJsonString("name", entry), getJsonString("Type", entry));
    }
    return servers;
}

// The port is written as its decimal text: 8443 becomes "8443".
bool JsonConfigurationServerFile::setPort(std::string ip, std::string fromPort, int port)
{
    try {
        DefaultConfigurationFactory factory;
        const std::unique_ptr<JsonConfigurationFile> fresh(factory.createConfigurationFile(rewrittenConfigurationPath));
        if (!fresh) {
            return false;
        }
        const std::string portText = std::to_string(port);
        Json::Value& document = fresh->getJson();
        const Json::Value& servers = document.get("Servers", Json::Value());
        // This check comes before any change, so a "Servers" that is not a list returns false with
        // the file and m_servers both untouched.
        if (!servers.isNull() && !servers.isArray()) {
            return false; // a list that is no list has no entry to move, and the file stays as it is
        }
        // Without this check, operator[] would add a null "Servers" member that would then be
        // written to the file.
        if (document.isMember("Servers")) {
            setPortOfMatchingEntries(document["Servers"], ip, fromPort, portText);
        }
        setPortOfMatchingEntries(m_servers, ip, fromPort, portText);
        writeJsonFile(rewrittenConfigurationPath, document);
        // After the write, the held list becomes the file's list, so the held list matches the
        // file again.
        m_servers = document.get("Servers", Json::Value());
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

Json::Value& JsonConfigurationServerFile::getJson()
{
    return m_servers;
}

} // namespace Quolen::Tools
