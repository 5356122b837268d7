// start, configure and validate of the WebSocket service: the server entries' rules, the move of
// a busy port, and the listeners.
#include "communication/WebSocketCommunication.hpp"

#include <exception>
#include <map>

#include "app/ConfigurationFactory.hpp"
#include "app/JsonConfigurationServerFile.hpp"
#include "app/Logger.hpp"
#include "communication/Listener.hpp"
#include "communication/Net.hpp"
#include "communication/PortProbe.hpp"
#include "tools/ConfigurationServerException.hpp"
#include "tools/TextCase.hpp"

namespace Quolen::Communication {

using App::logInfo;
using Exceptions::ConfigurationServerException;
using Tools::ServerEntry;

namespace {

/// A server that has a listener.
struct ServerRecord {
    std::string name;
    std::string dnsName;
    std::string port;
    std::string ip;
    // Built from ip and the port text as it stands after any move of a busy port.
    tcp::endpoint endpoint;
};

bool equalIgnoringCase(const std::string& a, const std::string& b)
{
    // Compares ASCII upper-cased copies, so "Main" and "MAIN" count as the same.
    return Tools::toUpperAscii(a) == Tools::toUpperAscii(b);
}

// The rules one entry must meet on its own: (fails when, logged text, exception text).
void checkEntry(const ServerEntry& entry)
{
    // The bindings follow ServerEntry's element order: ip, port, dnsName, name, type. The checks
    // run in the order type, ip, name, port and the first failure throws, so an entry missing both
    // ip and name reports only the ip.
    const auto& [ip, port, dnsName, name, type] = entry;
    (void)dnsName;
    if (type.empty()) {
        logInfo("Throw - The server must contain a type - line: {0}", __LINE__);
        throw ConfigurationServerException("O servidor deve conter um tipo");
    }
    if (ip.empty()) {
        logInfo("Throw - The server must contain a IP - line: {0}", __LINE__);
        throw ConfigurationServerException("O servidor deve conter um ip");
    }
    if (name.empty()) {
        logInfo("Throw - The server must contain a name - line: {0}", __LINE__);
        throw ConfigurationServerException("O servidor deve conter um nome");
    }
    if (port.empty()) {
        logInfo("Throw - The communication port must be chosen in the application settings - line: {0}", __LINE__);
        throw ConfigurationServerException("A porta de comunicação deve ser escolhida nas configurações da aplicação");
    }
}

// The rules between two different entries.
void checkPair(const ServerEntry& p, const ServerEntry& q)
{
    const auto& [ipP, portP, dnsP, nameP, typeP] = p;
    const auto& [ipQ, portQ, dnsQ, nameQ, typeQ] = q;
    (void)typeP;
    (void)typeQ;
    // Three rules: no two names alike ignoring case, no two entries with the same ip and port, and
    // no two with the same DNS name and port.
    if (equalIgnoringCase(nameP, nameQ)) {
        logInfo("Throw -  Server names can not be the same - line: {0}", __LINE__);
        throw ConfigurationServerException("Nomes de servidores não podem ser iguais");
    }
    if (equalIgnoringCase(ipP, ipQ) && equalIgnoringCase(portP, portQ)) {
        logInfo("Throw -  Server IPs can not be the same - line: {0}", __LINE__);
        throw ConfigurationServerException("Ips de servidores não podem ser iguais e terem a mesma porta");
    }
    if (equalIgnoringCase(dnsP, dnsQ) && equalIgnoringCase(portP, portQ)) {
        logInfo("Throw -  Server names can not be the same - line: {0}", __LINE__);
        throw ConfigurationServerException("Nomes de servidores não podem ser iguais");
    }
}

} // namespace

class WebSocketCommunication::WebSocketCommunicationImpl {
public:
    // Keyed by server name, which lets startListeners skip a name that already has a listener.
    std::map<std::string, ServerRecord> servers;
    // Shared with every listener and connection, which may outlive this object.
    std::shared_ptr<net::io_context> loop = std::make_shared<net::io_context>();
    // Null until configure succeeds; startListeners dereferences it and runs only after configure
    // and validate have both returned true.
    std::unique_ptr<Tools::JsonConfigurationServerFile> serverFile;
    Tools::DefaultConfigurationFactory factory;
};

WebSocketCommunication::WebSocketCommunication() : m_impl(std::make_unique<WebSocketCommunicationImpl>()) {}

WebSocketCommunication::~WebSocketCommunication() = default;

bool WebSocketCommunication::start()
{
    logInfo("Attempting to initialize the server");
    bool result = false;
    try {
        // The && chain stops at the first false: validation runs only on a file that was read, and
        // listeners start only after validation passes.
        result = configure() && validate() && startListeners();
    } catch (const std::exception& e) {
        // For example a "Servers" member that is no list: nothing listens, so this is a failure.
        logInfo("Exception in WebSocketCommunication::start - {0}", e.what());
        return false;
    }
    logInfo("Successful server initialization");
    return result;
}

bool WebSocketCommunication::configure()
{
    logInfo("Init - {0}", "configure");
    // reset replaces any file read before and takes ownership of the pointer the factory returns;
    // a null pointer means the read failed.
    m_impl->serverFile.reset(m_impl->factory.createConfigurationServerFile(Tools::rewrittenConfigurationPath));
    const bool result = m_impl->serverFile != nullptr;
    if (result) {
        logInfo("Configuration file successfully read");
    }
    logInfo("End - {0}", "configure");
    return result;
}

bool WebSocketCommunication::validate()
{
    static const char* const function = "validate";
    logInfo("Init - {0}", function);
    if (!m_impl->serverFile) {
        return false;
    }
    try {
        const std::vector<ServerEntry> entries = m_impl->serverFile->getServers();
        // Every ordered pair is checked in both directions; each rule is symmetric, so the second
        // direction gives the same result.
        for (const ServerEntry& p : entries) {
            checkEntry(p);
            for (const ServerEntry& q : entries) {
                // Never against itself, nor against an entry equal to it in every text.
                if (p != q) {
                    checkPair(p, q);
                }
            }
        }
    } catch (const ConfigurationServerException&) {
        logInfo("Exception -  Function - {1} - line: {0}", __LINE__, function);
        return false;
    }
    logInfo("End - {0}", function);
    return true;
}

bool WebSocketCommunication::startListeners()
{
    static const char* const function = "start";
    logInfo("Init - {0}", function);
    bool result = false;
    try {
        // Read once and copied into every listener.
        const ServiceLimits limits = ServiceLimits::fromSettings();
        for (const ServerEntry& entry : m_impl->serverFile->getServers()) {
            const auto& [ip, port, dnsName, name, type] = entry;
            logInfo("Checking current server ports: Server - {0} Port - {1}", ip, port);
            // Each probe lasts about a second, so this loop takes about one second per configured
            // server.
            if (accepting_connections(ip, portNumber(port), true)) {
                // Another program holds the port: take one the system chooses and note it, for
                // this server only, in "server.json" so the host finds it.
                tcp::acceptor free(*m_impl->loop);
                free.open(tcp::v4());
                free.set_option(net::socket_base::reuse_address(true));
                // Binding port 0 makes the system choose an unused port, which local_endpoint then
                // reports.
                free.bind(tcp::endpoint(tcp::v4(), 0));
                free.listen();
                const unsigned short moved = free.local_endpoint().port();
                // Rewrites this server's port, so the second loop reads the servers again and sees
                // the new value.
                m_impl->serverFile->setPort(ip, port, moved);
                logInfo("Server port changed: Server - {0} Port - {1:d}", ip, moved);
            }
        }
        // A second call to getServers, so that ports moved by the first loop apply here.
        for (const ServerEntry& entry : m_impl->serverFile->getServers()) {
            const auto& [ip, port, dnsName, name, type] = entry;
            logInfo("Creating Endpoint - {2} - Function - {1} - line: {0}", __LINE__, function, ip);
            // An ip text that is no address throws; the catch below then ends the loop with result
            // false, and listeners already started for earlier entries keep running.
            const tcp::endpoint endpoint(net::ip::make_address(ip), portNumber(port));
            // A name with a record listens already (an entry repeated word for word).
            if (m_impl->servers.count(name) != 0) {
                continue;
            }
            // The listener is moved into its own thread and shares the loop that m_impl holds.
            ServerListener::startThread(ServerListener(m_impl->loop, endpoint, limits));
            m_impl->servers.emplace(name, ServerRecord{name, dnsName, port, ip, endpoint});
        }
        // Reached only when every entry has been handled without an exception.
        result = true;
    } catch (const beast::system_error& e) {
        logInfo("Exception boost::system::system_error - {2} - Function - {1} - line: {0}", __LINE__, function,
                e.code().message());
    } catch (const ConfigurationServerException& e) {
        logInfo("Exception ConfigurationServerException - {2} - Function - {1} - line: {0}", __LINE__, function,
                e.what());
    } catch (const std::exception& e) {
        logInfo("Exception - {2} - Function - {1} - line: {0}", __LINE__, function, e.what());
    }
    logInfo("End - {0}", function);
    return result;
}

} // namespace Quolen::Communication
