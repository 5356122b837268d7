// The host's road under the "websocket" strategy: "LightPing" answered here, every other request
// forwarded to the local service, and the service program started for "QuolenConfig".
#include "app/ServiceStrategy.hpp"

#include <chrono>
#include <exception>
#include <memory>
#include <stdexcept>
#include <thread>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "app/ConfigurationFactory.hpp"
#include "app/JsonConfigurationFile.hpp"
#include "app/Logger.hpp"
#include "app/OSTools.hpp"
#include "app/Settings.hpp"
#include "communication/ForwardingClient.hpp"
#include "communication/PortProbe.hpp"
#include "tools/Base64.hpp"
#include "tools/JsonHelpers.hpp"
#include "tools/ProtocolKeys.hpp"
#include "tools/Utf8.hpp"
#include "tools/WriteStrategy.hpp"

namespace Quolen::App {

namespace {

using Tools::getConfigurationFilePath;

constexpr int forwardingAttempts = 5;
constexpr std::chrono::milliseconds forwardingPause{1000};
constexpr unsigned startWaitSeconds = 10;
constexpr int probes = 2;
constexpr std::chrono::milliseconds probePauseAfterStart{2000};
constexpr std::chrono::milliseconds probePauseWhenRunning{1000};

// @return the service program beside the executable that "ServerName" names; empty when the
// name is not a plain file name or no such file is there, so nothing else is ever started.
std::string serviceProgramPath(const std::string& serverName)
{
    if (serverName.empty() || serverName == "." || serverName == ".." || serverName.find('/') != std::string::npos
        || serverName.find('\0') != std::string::npos) {
        return {};
    }
    const std::string path = getConfigurationFilePath(serverName, false);
    // The lookup falls back to "server.json" (or "Console.json") when the program is missing.
    return path == getConfigurationFilePath("", true) + "/" + serverName ? path : std::string();
}

// Up to two probes of the service's port, each followed by the pause when it fails.
bool probeService(const std::string& ip, const std::string& port, bool started)
{
    for (int probe = 0; probe < probes; ++probe) {
        logInfo(started ? "Trying connection after initializing server - {0:d}" : "Trying connection to server - {0:d}",
                probe);
        if (Communication::accepting_connections(ip, Communication::portNumber(port))) {
            logInfo("Successful connection - {0:d}", probe);
            return true;
        }
        const auto pause = started ? probePauseAfterStart : probePauseWhenRunning;
        logInfo("Trying again - sleeping {0:d}", static_cast<long long>(pause.count()));
        std::this_thread::sleep_for(pause);
    }
    return false;
}

// Sends the raw request to the service, again only while it was not delivered: once written,
// the service may have acted on it, and a command must not run twice.
void forwardToService(const ServiceRequest& request, std::string& answerText, std::string& errorText)
{
    const std::chrono::seconds answerLimit(settingCount("ForwardingAnswerSeconds", 60));
    for (int attempt = 0; attempt < forwardingAttempts; ++attempt) {
        logInfo("Trying to send message to the server - {0:d} - Msg - {1}", attempt, request.rawRequest);
        try {
            answerText = Communication::sendMsgToServer(request.ip, request.port, request.rawRequest, answerLimit);
            logInfo("Message sent successfully - Result - {0}", answerText);
            return;
        } catch (const Communication::ServiceUnreachable& e) {
            if (attempt + 1 < forwardingAttempts) {
                logInfo("Exception in sendMsgToServer - 0 - {0}", e.what());
                logInfo("Trying again send message to the server - sleeping {0:d}",
                        static_cast<long long>(forwardingPause.count()));
                std::this_thread::sleep_for(forwardingPause);
                continue;
            }
            logInfo("Exception in sendMsgToServer - Number of attempts exceeded - {0}", e.what());
            logInfo("Exception in sendMsgToServer - 1 - {0}", e.what());
            errorText = Tools::makeErrorAnswer(e.what());
            return;
        } catch (const std::exception& e) {
            logInfo("Exception in sendMsgToServer - 1 - {0}", e.what());
            errorText = Tools::makeErrorAnswer(e.what());
            return;
        }
    }
}

} // namespace

bool startServerAndConnect(std::string ip, std::string port)
{
    Tools::DefaultConfigurationFactory factory;
    const std::unique_ptr<Tools::JsonConfigurationFile> configuration(
        factory.createConfigurationFile(getConfigurationFilePath("server.json", false)));
    if (!configuration) {
        return false;
    }
    const std::string program = serviceProgramPath(configuration->getValue("ServerName"));
    logInfo("Server application - {0}", program);
    if (program.empty()) {
        logInfo("Exception in processesConfigMsg - 1 - {0}", "no service program named by ServerName");
        return false;
    }
    const bool running = isOwnProgramRunning(Tools::utf8ToWide(program));
    try {
        if (!running && startProcess(Tools::utf8ToWide(program), L"", startWaitSeconds) != 0) {
            throw std::runtime_error("Não foi possível executar o Servidor");
        }
        return probeService(ip, port, !running);
    } catch (const std::exception& e) {
        logInfo("Exception in processesConfigMsg - 1 - {0}", e.what());
        return false;
    }
}

bool answerOnServiceStrategy(const ServiceRequest& request, Tools::WriteStrategy& writer, std::string& answerText,
                             std::string& errorText)
{
    if (request.transactionName != Tools::Key::LightPing) {
        forwardToService(request, answerText, errorText);
        return false;
    }
    answerText = Tools::makeSuccessAnswer(Tools::formatDateTime(boost::posix_time::second_clock::local_time()));
    if (request.wasBase64) {
        answerText = Tools::encodeUnlessBase64(answerText).second;
    }
    writer.write(answerText);
    logInfo("Finalize Kestrelhost - Result LightPing - {0}", answerText);
    return true;
}

} // namespace Quolen::App
