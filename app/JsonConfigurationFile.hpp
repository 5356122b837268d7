// A snapshot of the whole "server.json" document, and the run-time switch of its logging member.
#pragma once

#include <json/value.h>

#include "app/ConfigurationFile.hpp"

namespace Quolen::Tools {

class JsonConfigurationFile : public ConfigurationFile {
public:
    explicit JsonConfigurationFile(Json::Value document) : m_document(std::move(document)) {}

    std::string getValue(std::string key) override;

    /// @return the held document; callers may change it in place.
    virtual Json::Value& getJson();

    /// Rewrites "Log"/"Info" of the "server.json" in the current folder as "True" or "False"
    /// and takes the rewritten document over.
    /// @return true when the file was rewritten; false (held document unchanged) when it
    /// could not be read or written.
    virtual bool setLogInfo(bool enabled);

private:
    Json::Value m_document;
};

} // namespace Quolen::Tools
