// Kestrelhost: the native-messaging host. Reads one request from standard input, answers it
// (itself, in-process, or through the local service) on standard output, and returns 0.
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include <json/value.h>

#include "app/ConfigurationFactory.hpp"
#include "app/HostOutputRules.hpp"
#include "app/InProcessRoad.hpp"
#include "app/JsonConfigurationFile.hpp"
#include "app/Logger.hpp"
#include "app/RoadConfiguration.hpp"
#include "app/ServiceStrategy.hpp"
#include "app/Settings.hpp"
#include "platform/BrokenPipe.hpp"
#include "platform/CertificateStore.hpp"
#include "tools/Base64.hpp"
#include "tools/JsonException.hpp"
#include "tools/JsonHelpers.hpp"
#include "tools/ProtocolKeys.hpp"
#include "tools/ReadStrategy.hpp"
#include "tools/RequestReading.hpp"
#include "tools/Utf8.hpp"
#include "tools/WriteStrategy.hpp"

using namespace Quolen::Tools;
using Quolen::App::logInfo;

namespace {

const std::string configurationName = "server.json";

// The answer to "QuolenConfig": the whole configuration document, compact.
std::string processesConfigMsg(const Quolen::App::RoadConfiguration& configuration)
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

// The transaction's name member. A "transaction" that is no object raises the JSON library's
// own error, whose text the error answer carries.
const Json::Value& transactionNameOf(const Json::Value& request)
{
    return request["transaction"][Key::name];
}

int runHost()
{
    // Read once: every step below that needs the file takes it from here.
    const Quolen::App::RoadConfiguration configuration =
        Quolen::App::readRoadConfiguration(getConfigurationFilePath(configurationName, false));
    const Json::Value* configurationDocument = configuration.file ? &configuration.file->getJson() : nullptr;
    Quolen::App::initLogger(configurationDocument);
    logInfo("Init Kestrelhost");
    // The settings come from the file even when its server list or strategy is unusable.
    Quolen::App::loadSettings(configurationDocument != nullptr ? *configurationDocument : Json::Value());
    std::unique_ptr<ReadStrategy> reader(createReadStrategy("-CHROME"));
    const std::unique_ptr<WriteStrategy> writer(createWriteStrategy("-CHROME"));

    const Quolen::App::LocalServer local = Quolen::App::findLocalServer(configuration);
    const bool serviceStrategy = Quolen::App::isServiceStrategy(configuration);

    std::string rawRequest = reader->read();
    const std::string readError = reader->readError();
    // The reader keeps its own copy of the message, which nothing reads again: a request of many
    // megabytes is not held twice for the rest of the road.
    reader.reset();
    logInfo("Message Input - {0}", rawRequest);
    // A plain request is used as it came: only a base64 one needs a decoded copy.
    std::optional<std::string> decoded = decodedIfBase64(rawRequest);
    const bool wasBase64 = decoded.has_value();
    std::string& request = wasBase64 ? *decoded : rawRequest;

    std::string answerText;
    std::string errorText;
    // The in-process road reads the request again at every layer; this scope gives them this reading.
    std::optional<RequestReadingScope> reading(std::in_place);
    RequestDocument document;
    std::string transactionName;
    if (rawRequest.empty() && !readError.empty()) {
        errorText = makeErrorAnswer(Quolen::Exceptions::JsonException(readError).message());
    } else {
        try {
            document = readRequest(request);
            transactionName = transactionNameOf(*document).asString();
            logInfo("Transaction Name - {0}", transactionName);
        } catch (const std::exception& e) {
            document.reset();
            errorText = makeErrorAnswer(Quolen::Exceptions::messageOf(e));
        }
    }
    const bool routable = document != nullptr;

    if (routable && transactionNameOf(*document) == Json::Value(Key::QuolenConfig)) {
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
        // Moved: the road hands this one string on, layer to layer, to the command.
        answerText = Quolen::App::runDefaultStrategyToWebExtension(std::move(request));
    } else if (routable) {
        const Quolen::App::ServiceRequest serviceRequest{transactionName, rawRequest, wasBase64, local.ip, local.port};
        if (Quolen::App::answerOnServiceStrategy(serviceRequest, *writer, answerText, errorText)) {
            return 0;
        }
    }

    // The reading is done with: a document of megabytes is not held while the answer is written.
    document.reset();
    reading.reset();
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
