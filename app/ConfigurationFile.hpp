// The configuration file's abstract reader and the in-memory form of one server entry.
#pragma once

#include <string>
#include <tuple>

namespace Quolen::Tools {

/// One element of "Servers": IP, port, DNS name, name, type, in that order.
using ServerEntry = std::tuple<std::string, std::string, std::string, std::string, std::string>;

class ConfigurationFile {
public:
    virtual ~ConfigurationFile() = default;

    /// @return the held document's member of that key as text; empty when missing.
    /// @throws Json::LogicError when the held document does not allow member lookups.
    virtual std::string getValue(std::string key) = 0;
};

} // namespace Quolen::Tools
