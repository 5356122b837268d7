// The whole configuration document and its logging switch.
#include "app/JsonConfigurationFile.hpp"

#include <memory>

#include "app/ConfigurationFactory.hpp"
#include "tools/JsonHelpers.hpp"

namespace Quolen::Tools {

// Lookups go to the snapshot held here, not to the file on disk.
std::string JsonConfigurationFile::getValue(std::string key)
{
    return getJsonString(std::move(key), m_document);
}

Json::Value& JsonConfigurationFile::getJson()
{
    return m_document;
}

// The file is read again from disk and changed there, so the file's current content wins.
// m_document is replaced only after the write succeeded. A "Log" that is not an object makes
// jsoncpp raise, which ends in false.
bool JsonConfigurationFile::setLogInfo(bool enabled)
{
    try {
        DefaultConfigurationFactory factory;
        const std::unique_ptr<JsonConfigurationFile> fresh(factory.createConfigurationFile(rewrittenConfigurationPath));
        if (!fresh) {
            return false;
        }
        fresh->getJson()["Log"]["Info"] = enabled ? "True" : "False";
        writeJsonFile(rewrittenConfigurationPath, fresh->getJson());
        m_document = fresh->getJson();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace Quolen::Tools
