// The servers of the configuration file, each with the local time at which it was listed.
#include "command/PingCommand.hpp"

#include "app/ConfigurationFactory.hpp"
#include "app/JsonConfigurationServerFile.hpp"
#include "tools/JsonHelpers.hpp"
#include "tools/ProtocolKeys.hpp"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <memory>
#include <tuple>

namespace Quolen::Command {

namespace {

// Names this command in its failure texts.
const std::string prefix = "PingCommand";

// The servers are those of "server.json" in the current folder.
const std::string serverFile = "server.json";

} // namespace

PingCommand::PingCommand() = default;
PingCommand::~PingCommand() = default;

bool PingCommand::validateTransaction(const std::string& request)
{
    return runPhase(
        Phase::validate, prefix,
        [&] {
            // Of these values, only m_serverType is used later, as the filter in
            // executeTransaction.
            m_request = Tools::parseRequest(request);
            m_hostname = Tools::getJsonString(Tools::Key::Hostname, m_request);
            m_isServer = Tools::getJsonString(Tools::Key::IsServer, m_request);
            m_ip = Tools::getJsonString(Tools::Key::Ip, m_request);
            m_port = Tools::getJsonString(Tools::Key::Port, m_request);
            m_serverType = Tools::getJsonString(Tools::Key::ServerType, m_request);
        },
        PhaseLog::off);
}

bool PingCommand::configureTransaction(const std::string&)
{
    // Nothing needs configuring; the phase runs an empty body.
    return runPhase(Phase::configure, prefix, [] {}, PhaseLog::off);
}

bool PingCommand::executeTransaction(const std::string&)
{
    return runPhase(
        Phase::execute, prefix,
        [&] {
            Tools::DefaultConfigurationFactory factory;
            const std::unique_ptr<Tools::JsonConfigurationServerFile> configuration(
                factory.createConfigurationServerFile(serverFile));
            // With no configuration file nothing is listed, and m_result gets no "Servers" member.
            if (!configuration) {
                return;
            }
            for (const Tools::ServerEntry& entry : configuration->getServers()) {
                // Tuple order is ip, port, dnsname, name, type; note that "Hostname" is filled
                // from dnsname.
                const auto& [ip, port, dnsname, name, type] = entry;
                // An empty ServerType keeps every server; otherwise the comparison is exact and
                // case-sensitive, so a request for "TSA" skips an entry of type "tsa".
                if (!m_serverType.empty() && m_serverType != type) {
                    continue;
                }
                Json::Value server(Json::objectValue);
                server["Hostname"] = dnsname;
                server["Name"] = name;
                server["Ip"] = ip;
                server["Port"] = port;
                // The clock is read anew for each server, so the stamps of a long list can differ
                // by a second.
                server["LastPing"] = Tools::formatDateTime(boost::posix_time::second_clock::local_time());
                // Appending to a null member turns it into an array first, so the first server
                // creates the "Servers" list.
                m_result["Servers"].append(server);
            }
        },
        PhaseLog::off);
}

std::string PingCommand::commitTransaction(const std::string&)
{
    return commitAnswer(prefix, m_result, PhaseLog::off);
}

bool PingCommand::rollbackTransaction(const std::string&)
{
    return plainRollback();
}

} // namespace Quolen::Command
