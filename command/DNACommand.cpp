// The machine fingerprint: adapters hashed with the hardware serials, the outside product's
// files hashed, and the answer hashed over itself.
#include "command/DNACommand.hpp"

#include "app/Logger.hpp"
#include "app/OSTools.hpp"
#include "command/PhaseLog.hpp"
#include "app/Settings.hpp"
#include "platform/FolderSearch.hpp"
#include "platform/RegularFile.hpp"
#include "sign/Digest.hpp"
#include "tools/EraseAll.hpp"
#include "tools/JsonHelpers.hpp"
#include "tools/Utf8.hpp"

#include <stdexcept>

namespace Quolen::Command {

namespace {

const std::string prefix = "DNACommand";
const std::string commitPrefix = "DNA"; // the commit's texts name the transaction

// Where the product installs itself on this platform; tests point the setting at a fixture.
const std::string defaultProductFolder = "/opt/Griaule/SPID";

std::string sha256OfText(const std::string& text)
{
    return quolen::sign::hashText(text, quolen::sign::HASH_SHA256);
}

// The hashes cover the bytes of the compact JSON text, closing line feed included.
std::string sha256OfJson(const Json::Value& document)
{
    return sha256OfText(Tools::toUtf8(Tools::jsonToString(document)));
}

std::string fileNamePart(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string withoutTrailingSlashes(std::string folder)
{
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    return folder;
}

} // namespace

DNACommand::DNACommand()
    : m_expectedFileNames{"data_public.key", "GBSSpid2.properties", "logger_public.key", "gbs-spid2.jar",
                          "SPID Services.exe"}
{
}

DNACommand::~DNACommand() = default;

bool DNACommand::validateTransaction(const std::string& request)
{
    return runLoggedPhase(Phase::validate, prefix, [&] { m_request = Tools::parseRequest(request); });
}

bool DNACommand::configureTransaction(const std::string&)
{
    return runPhase(Phase::configure, prefix, [] {});
}

bool DNACommand::executeTransaction(const std::string&)
{
    App::logInfo("Init - {0}", "executeTransaction");
    try {
        notifyExecuteBegin(std::string());
        m_answer = buildAnswer();
        notifyExecuteEnd(std::string());
        App::logInfo("End - {0}", "executeTransaction");
        return true;
    } catch (...) {
        // The runner answers its own text for a false execute; the cause goes to the log only.
        logCaughtFailure(prefix, "executeTransaction", __LINE__);
        return false;
    }
}

std::string DNACommand::commitTransaction(const std::string&)
{
    return loggedCommitAnswer(commitPrefix, m_answer, prefix);
}

bool DNACommand::rollbackTransaction(const std::string&)
{
    App::logInfo("Init - {0}", "rollbackTransaction");
    try {
        notifyRollbackBegin(std::string());
        notifyRollbackEnd(std::string());
        App::logInfo("End - {0}", "rollbackTransaction");
    } catch (const std::exception&) {
        logCaughtFailure(prefix, "rollbackTransaction", __LINE__);
    }
    return true;
}

void DNACommand::collectProductFiles(std::string folder)
{
    for (const Platform::FolderEntry& entry : Platform::searchFolder(folder)) {
        if (!entry.isFolder) {
            addIfExpected(entry, m_productFolder + "/conf/");
        }
    }
}

void DNACommand::addIfExpected(const Platform::FolderEntry& entry, const std::string& reportedFolder)
{
    for (const std::string& expected : m_expectedFileNames) {
        if (Platform::sameNameIgnoringCase(entry.name, expected)) {
            m_foundFiles.push_back({reportedFolder + expected, entry.path});
        }
    }
}

Json::Value DNACommand::buildAnswer()
{
    std::string serial = App::getHardwareSerialNumbers();
    for (const char* noise : {" ", "\n", "\r", "SerialNumber"}) {
        Tools::eraseAll(serial, noise);
    }
    m_machineContent = Json::Value(Json::objectValue);
    for (const std::string& mac : App::getMacAddresses()) {
        Json::Value adapter(Json::objectValue);
        adapter["mac"] = mac;
        adapter["serial"] = serial;
        adapter["dna"] = sha256OfText(serial + mac);
        m_machineContent["detail"].append(adapter);
    }
    if (m_machineContent["detail"].empty()) {
        App::logInfo("Throw - DNA badly formed - Function - {1} - line: {0}", __LINE__, "executeTransaction");
        throw std::runtime_error("DNA badly formed");
    }

    // The product folder is searched as a file system that ignores letter case would: the
    // "conf" folder and the files in any spelling, each opened where it was found.
    m_productFolder = withoutTrailingSlashes(App::settingText("SPIDFolder", defaultProductFolder));
    m_foundFiles.clear();
    for (const Platform::FolderEntry& entry : Platform::searchFolder(m_productFolder)) {
        if (!entry.isFolder) {
            addIfExpected(entry, m_productFolder + "/");
        } else if (Platform::sameNameIgnoringCase(entry.name, "conf")) {
            collectProductFiles(entry.path);
        }
    }

    Json::Value body(Json::objectValue);
    body["originalContent"] = m_machineContent;
    body["hashOriginalContent"] = sha256OfJson(body);
    if (m_foundFiles.empty()) {
        throw std::runtime_error("Instalação do SPID não existe");
    }
    body["hashSPIDFiles"] = hashProductFiles();
    writeAnswerHeader(body, "DNA");
    body["hashAllJson"] = sha256OfJson(body);
    return body;
}

Json::Value DNACommand::hashProductFiles() const
{
    Json::Value entries(Json::arrayValue);
    for (const FoundFile& found : m_foundFiles) {
        Json::Value entry(Json::objectValue);
        entry["file"] = Tools::toUtf8(found.reportedPath);
        // Only a regular file is read: a FIFO with a product file's name would never end.
        const auto input = Platform::openRegularFile(found.openPath);
        entry["hashFile"] = input ? quolen::sign::hashStream(*input, quolen::sign::HASH_SHA256) : "error";
        entries.append(entry);
    }
    // Every expected name is checked on its own, so a file found twice cannot hide a missing one.
    for (const std::string& expected : m_expectedFileNames) {
        bool present = false;
        for (const Json::Value& entry : entries) {
            present = present || Platform::sameNameIgnoringCase(fileNamePart(entry["file"].asString()), expected);
        }
        if (!present) {
            Json::Value missing(Json::objectValue);
            missing["file"] = Tools::toUtf8(expected);
            missing["hashFile"] = "Error";
            entries.append(missing);
        }
    }
    return entries;
}

} // namespace Quolen::Command
