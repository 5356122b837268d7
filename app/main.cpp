// Kestrelhost: the native-messaging host. Reads one request from standard input, answers it
// (itself, in-process, or through the local service) on standard output, and returns 0.
#include <exception>
#include <memory>
#include <string>
#include <vector>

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

// "server.json" as the road uses it, read and parsed once per request: every step that needs
// the file (logging switch, settings, local server, strategy, the configuration answer) reads
// this one snapshot.
struct RoadConfiguration {
    std::unique_ptr<JsonConfigurationFile> file; ///< null when missing or unreadable
    /// False when the file is missing or unreadable, its "Servers" unusable or its
    /// "StrategyServer" no text: the road then goes on as if the file were empty.
    bool usable = false;
    std::vector<ServerEntry> servers;
    std::string strategy; ///< "StrategyServer", upper-cased (ASCII letters)
};

RoadConfiguration readConfiguration()
{
    RoadConfiguration configuration;
    DefaultConfigurationFactory factory;
    configuration.file.reset(factory.createConfigurationFile(getConfigurationFilePath(configurationName, false)));
    if (!configuration.file) {
        return configuration;
    }
    try {
        JsonConfigurationServerFile serverList(configuration.file->getJson().get("Servers", Json::Value()));
        std::vector<ServerEntry> servers = serverList.getServers();
        std::string strategy = toUpperAscii(configuration.file->getValue("StrategyServer"));
        configuration.servers = std::move(servers);
        configuration.strategy = std::move(strategy);
        configuration.usable = true;
    } catch (const std::exception&) {
        // A "Servers" that is no list or a strategy that is no text: nothing of the file counts.
    }
    return configuration;
}

// The answer to "QuolenConfig": the whole configuration document, compact.
std::string processesConfigMsg(const RoadConfiguration& configuration)
{
    try {
        if (!configuration.file) {
            return makeErrorAnswer("The configuration file server.json cannot be read");
        }
        return toUtf8(jsonToString(configuration.file->getJson()));
    } catch (const std::exception& e) {
        return makeErrorAnswer(Quolen::Exceptions::messageOf(e));
    }
}

struct LocalServer {
    std::string ip;
    std::string port;
};

// The last server entry whose type is exactly "Local"; none leaves both texts empty.
LocalServer findLocalServer(const RoadConfiguration& configuration)
{
    LocalServer local;
    for (const ServerEntry& entry : configuration.servers) {
        if (std::get<4>(entry) == "Local") {
            local.ip = std::get<0>(entry);
            local.port = std::get<1>(entry);
            logInfo("Ip - {0} and Port - {1} - finded", local.ip, local.port);
        }
    }
    return local;
}

// True for the "websocket" strategy in any letter case; anything else runs in-process.
bool isServiceStrategy(const RoadConfiguration& configuration)
{
    logInfo("Strategy founded: {0}", configuration.strategy);
    return configuration.strategy == toUpperAscii("websocket");
}

// The transaction's name member. A "transaction" that is no object raises the JSON library's
// own error, whose text the error answer carries.
const Json::Value& transactionNameOf(const Json::Value& request)
{
    return request["transaction"][Key::name];
}

int runHost()
{
    const RoadConfiguration configuration = readConfiguration();
    const Json::Value* configurationDocument = configuration.file ? &configuration.file->getJson() : nullptr;
    Quolen::App::initLogger(configurationDocument);
    logInfo("Init Kestrelhost");
    // Settings are the file's whatever the road makes of its other members.
    Quolen::App::loadSettings(configurationDocument != nullptr ? *configurationDocument : Json::Value());
    const std::unique_ptr<ReadStrategy> reader(createReadStrategy("-CHROME"));
    const std::unique_ptr<WriteStrategy> writer(createWriteStrategy("-CHROME"));

    const LocalServer local = findLocalServer(configuration);
    const bool serviceStrategy = isServiceStrategy(configuration);

    const std::string rawRequest = reader->read();
    logInfo("Message Input - {0}", rawRequest);
    const auto [wasBase64, request] = decodeIfBase64(rawRequest);

    std::string answerText;
    std::string errorText;
    Json::Value document;
    std::string transactionName;
    bool routable = false;
    if (rawRequest.empty() && !reader->readError().empty()) {
        errorText = makeErrorAnswer(Quolen::Exceptions::JsonException(reader->readError()).message());
    } else {
        try {
            document = parseRequest(request);
            transactionName = transactionNameOf(document).asString();
            routable = true;
            logInfo("Transaction Name - {0}", transactionName);
        } catch (const std::exception& e) {
            errorText = makeErrorAnswer(Quolen::Exceptions::messageOf(e));
        }
    }

    if (routable && transactionNameOf(document) == Json::Value(Key::QuolenConfig)) {
        try {
            answerText = processesConfigMsg(configuration);
            logInfo("Result processesConfigMsg - {0}", answerText);
            if (serviceStrategy && !Quolen::App::startServerAndConnect(local.ip, local.port)) {
                throw std::runtime_error("Exception in processesConfigMsg");
            }
        } catch (const std::exception& e) {
            errorText = makeErrorAnswer(Quolen::Exceptions::messageOf(e));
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
        return runHost();
    } catch (const std::exception& e) {
        writeLastResortAnswer(e.what());
    } catch (...) {
        writeLastResortAnswer("unknown failure");
    }
    return 0;
}
