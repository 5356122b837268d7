// The module check: existence at the listed path, and a trial load by file name on request.
#include "command/ListPKCS11Command.hpp"

#include "sign/PKCS11Repository.hpp"
#include "sign/WideConverter.hpp"
#include "tools/JsonHelpers.hpp"
#include "tools/ProtocolKeys.hpp"
#include "tools/TextCase.hpp"

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace Quolen::Command {

namespace {

const std::string prefix = "ListPKCS11Command";
const std::string commitPrefix = "ListPKCS11"; // the commit's texts name the transaction

// Pages list modules for every system they support; this build checks those meant for Linux.
const std::string thisSystem = "LINUX";

// The last element of a path written with either separator ("." for a path that ends in one).
std::string fileNameOf(const std::string& path)
{
    const std::size_t separator = path.find_last_of("\\/");
    if (separator == std::string::npos) {
        return path;
    }
    return separator + 1 == path.size() ? std::string(".") : path.substr(separator + 1);
}

// A file or a folder; a path whose status cannot be read counts as absent.
bool pathExists(const std::string& path)
{
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::path(path), ignored);
}

// Loading the module by its name alone lets the library search order pick the file, as the
// system would for a program that names it so. The token repository refuses a file that
// someone other than root could have put there, unless it lies in a trusted module folder.
bool moduleReachesToken(const std::string& name)
{
    try {
        const quolen::sign::PKCS11Repository repository(quolen::sign::wideConverter.from_bytes(name).c_str());
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

ListPKCS11Command::ListPKCS11Command() = default;
ListPKCS11Command::~ListPKCS11Command() = default;

bool ListPKCS11Command::validateTransaction(const std::string& request)
{
    return runPhase(
        Phase::validate, prefix,
        [&] {
            m_request = Tools::parseRequest(request);
            m_moduleList = Tools::getJsonValue(Tools::Key::ListPCKS11, m_request);
        },
        PhaseLog::off);
}

bool ListPKCS11Command::configureTransaction(const std::string&)
{
    return runPhase(Phase::configure, prefix, [] {}, PhaseLog::off);
}

bool ListPKCS11Command::executeTransaction(const std::string&)
{
    return runPhase(
        Phase::execute, prefix,
        [&] {
            writeAnswerHeader(m_result, "ListPKCS11");
            const bool validateHardware =
                Tools::toUpperAscii(Tools::getJsonString(Tools::Key::ValidateHardware, m_request)) == "TRUE";
            Json::Value& detail = m_result["detail"];
            // By index: a list given as an object fails here with the JSON library's text.
            for (Json::ArrayIndex i = 0; i < m_moduleList.size(); ++i) {
                const Json::Value& module = m_moduleList[i];
                const std::string os = Tools::getJsonString(Tools::Key::os, module);
                if (Tools::toUpperAscii(os).find(thisSystem) == std::string::npos) {
                    continue;
                }
                const std::string path = Tools::getJsonString(Tools::Key::path, module);
                const std::string name = fileNameOf(path);
                Json::Value entry(Json::objectValue);
                entry[Tools::Key::description] = Tools::getJsonString(Tools::Key::description, module);
                entry[Tools::Key::path] = name;
                entry[Tools::Key::os] = os;
                if (pathExists(path)) {
                    entry[Tools::Key::Exist] = "true";
                    entry[Tools::Key::ValidateHardware] =
                        validateHardware && moduleReachesToken(name) ? "true" : "false";
                } else {
                    entry[Tools::Key::Exist] = "false";
                }
                detail.append(entry);
            }
            if (detail.empty()) {
                throw std::invalid_argument("PKCS11 list is empty");
            }
        },
        PhaseLog::off);
}

std::string ListPKCS11Command::commitTransaction(const std::string&)
{
    return commitAnswer(commitPrefix, m_result, PhaseLog::off);
}

bool ListPKCS11Command::rollbackTransaction(const std::string&)
{
    return plainRollback();
}

} // namespace Quolen::Command
