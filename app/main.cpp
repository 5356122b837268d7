// Kestrelhost: the native-messaging host. Reads one request from standard input, answers it
// (itself, in-process, or through the local service) on standard output, and returns 0.
#include <exception>
#include <memory>
#include <string>

#include <json/value.h>

#include "app/ConfigurationFactory.hpp"
#include "app/HostOutputRules.hpp"
#include "app/InProcessRoad.hpp"
#include "app/JsonConfigurationFile.hpp"
#include "app/JsonConfigurationServerFile.hpp"
#include "app/Logger.hpp"
#include "app/ServiceStrategy.hpp"
#include "app/Settings.hpp"
#include "platform/BrokenPipe.hpp"
#include "platform/CertificateStore.hpp"
#include "tools/Base64.hpp"
#include "tools/JsonException.hpp"
#include "tools/JsonHelpers.hpp"
#include "tools/ProtocolKeys.hpp"
#include "tools/ReadStrategy.hpp"
#include "tools/TextCase.hpp"
#include "tools/Utf8.hpp"
#include "tools/WriteStrategy.hpp"

using namespace Quolen::Tools;
using Quolen::App::logInfo;

namespace {

const std::string configurationName = "server.json";

// The answer to "QuolenConfig": the whole configuration document, compact.
std::string processesConfigMsg()
{
    try {
        DefaultConfigurationFactory factory;
        const std::unique_ptr<JsonConfigurationFile> configuration(
            factory.createConfigurationFile(getConfigurationFilePath(configurationName, false)));
        if (!configuration) {
            return makeErrorAnswer("The configuration file server.json cannot be read");
        }
        return toUtf8(jsonToString(configuration->getJson()));
    } catch (const std::exception& e) {
        return makeErrorAnswer(e.what());
    }
}

// Hands the configuration's settings to the rest of the process; a missing or unreadable
// file leaves every setting at its default.
void loadSettingsFromConfiguration()
{
    DefaultConfigurationFactory factory;
    const std::unique_ptr<JsonConfigurationFile> configuration(
        factory.createConfigurationFile(getConfigurationFilePath(configurationName, false)));
    Quolen::App::loadSettings(configuration ? configuration->getJson() : Json::Value());
}

struct LocalServer {
    std::string ip;
    std::string port;
};

// The last server entry whose type is exactly "Local"; none leaves both texts empty.
LocalServer findLocalServer()
{
    LocalServer local;
    DefaultConfigurationFactory factory;
    const std::unique_ptr<JsonConfigurationServerFile> servers(
        factory.createConfigurationServerFile(getConfigurationFilePath(configurationName, false)));
    if (!servers) {
        return local;
    }
    try {
        for (const ServerEntry& entry : servers->getServers()) {
            if (std::get<4>(entry) == "Local") {
                local.ip = std::get<0>(entry);
                local.port = std::get<1>(entry);
                logInfo("Ip - {0} and Port - {1} - finded", local.ip, local.port);
            }
        }
    } catch (const std::exception&) {
        return LocalServer{}; // an unusable "Servers" counts as a missing configuration
    }
    return local;
}

// True for the "websocket" strategy in any letter case; anything else runs in-process.
bool isServiceStrategy()
{
    DefaultConfigurationFactory factory;
    const std::unique_ptr<JsonConfigurationFile> configuration(
        factory.createConfigurationFile(getConfigurationFilePath(configurationName, false)));
    std::string strategy;
    if (configuration) {
        try {
            strategy = toUpperAscii(configuration->getValue("StrategyServer"));
        } catch (const std::exception&) {
            strategy.clear(); // an object or array names no strategy
        }
    }
    logInfo("Strategy founded: {0}", strategy);
    return strategy == toUpperAscii("websocket");
}

// The transaction's name member; a "transaction" that is no object cannot name one.
const Json::Value& transactionNameOf(const Json::Value& request)
{
    const Json::Value& transaction = request["transaction"];
    if (!transaction.isNull() && !transaction.isObject()) {
        throw Quolen::Exceptions::JsonException("Member \"transaction\" of the request is not an object");
    }
    return transaction[Key::name];
}

int runHost()
{
    Quolen::App::initLogger();
    logInfo("Init Kestrelhost");
    loadSettingsFromConfiguration();
    const std::unique_ptr<ReadStrategy> reader(createReadStrategy("-CHROME"));
    const std::unique_ptr<WriteStrategy> writer(createWriteStrategy("-CHROME"));

    const LocalServer local = findLocalServer();
    const bool serviceStrategy = isServiceStrategy();

    const std::string rawRequest = reader->read();
    logInfo("Message Input - {0}", rawRequest);
    const auto [wasBase64, request] = decodeIfBase64(rawRequest);

    std::string answerText;
    std::string errorText;
    Json::Value document;
    std::string transactionName;
    bool routable = false;
    if (rawRequest.empty() && !reader->readError().empty()) {
        errorText = makeErrorAnswer(Quolen::Exceptions::JsonException(reader->readError()).what());
    } else {
        try {
            document = parseRequest(request);
            transactionName = transactionNameOf(document).asString();
            routable = true;
            logInfo("Transaction Name - {0}", transactionName);
        } catch (const std::exception& e) {
            errorText = makeErrorAnswer(e.what());
        }
    }

    if (routable && transactionNameOf(document) == Json::Value(Key::QuolenConfig)) {
        try {
            answerText = processesConfigMsg();
            logInfo("Result processesConfigMsg - {0}", answerText);
            if (serviceStrategy && !Quolen::App::startServerAndConnect(local.ip, local.port)) {
                throw std::runtime_error("Exception in processesConfigMsg");
            }
        } catch (const std::exception& e) {
            errorText = makeErrorAnswer(e.what());
            logInfo("Exception in processesConfigMsg - 0 - {0}", e.what());
        }
        const std::string written = writer->write(Quolen::App::configurationOutput(wasBase64, answerText, errorText));
        logInfo("Writer to Console - {0}", written);
        logInfo("Finalize Kestrelhost - 0");
        return 0;
    }

    if (routable && !serviceStrategy) {
        answerText = Quolen::App::runDefaultStrategyToWebExtension(request);
    } else if (routable) {
        const Quolen::App::ServiceRequest serviceRequest{transactionName, rawRequest, wasBase64, local.ip, local.port};
        if (Quolen::App::answerOnServiceStrategy(serviceRequest, *writer, answerText, errorText)) {
            return 0;
        }
    }

    const std::string written = writer->write(Quolen::App::routedOutput(wasBase64, answerText, errorText));
    logInfo("Writer to Console - {0}", written);
    logInfo("Finalize Kestrelhost - 3");
    return 0;
}

// Last resort: whatever escapes the road still gets an answer frame and exit status 0.
void writeLastResortAnswer(const char* reason)
{
    try {
        WriteConsoleChrome writer;
        writer.write(makeErrorAnswer(std::string("Kestrelhost failed: ") + reason));
    } catch (...) {
    }
}

} // namespace

int main()
{
    Quolen::Platform::ignoreBrokenPipe();
    try {
        runHost();
    } catch (const std::exception& e) {
        writeLastResortAnswer(e.what());
    } catch (...) {
        writeLastResortAnswer("unknown failure");
    }
    // Every request object is gone by now, so NSS can shut down (a request that never used
    // the store loads nothing here).
    Quolen::Platform::closeCertificateStore();
    return 0;
}
