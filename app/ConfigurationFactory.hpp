// Creates the configuration readers from a file path; the only way the code reads "server.json".
#pragma once

#include <string>

#include "app/ConfigurationFile.hpp"

namespace Quolen::Tools {

class JsonConfigurationFile;
class JsonConfigurationServerFile;

/// The file that the run-time rewrites (logging switch, moved port) read and replace:
/// "server.json" in the current folder.
extern const std::string rewrittenConfigurationPath;

/// Factories are used by value; the destructor is deliberately not virtual.
class ConfigurationFactory {
public:
    virtual JsonConfigurationFile* createConfigurationFile(std::string path) = 0;
    virtual JsonConfigurationServerFile* createConfigurationServerFile(std::string path) = 0;
    virtual ConfigurationFile* createConfigurationFileFromPath(std::string path) = 0;

protected:
    ~ConfigurationFactory() = default;
};

class DefaultConfigurationFactory : public ConfigurationFactory {
public:
    /// @return a new snapshot of the whole document, owned by the caller; null when the file is
    /// missing, unreadable, no JSON, or its root is neither an object nor null. Never raises.
    JsonConfigurationFile* createConfigurationFile(std::string path) override;

    /// @return a new snapshot of the document's "Servers" member, owned by the caller; null as above.
    JsonConfigurationServerFile* createConfigurationServerFile(std::string path) override;

    /// Not used by the system. @return null.
    ConfigurationFile* createConfigurationFileFromPath(std::string path) override;
};

/// Where "server.json" (or another file of the executable's folder) is looked for.
/// @return "Console.Json" when that file in the current folder names the in-process strategy;
/// else the executable's folder (folderOnly) or that folder + "/" + name, when it exists;
/// else the bare "server.json".
std::string getConfigurationFilePath(std::string name, bool folderOnly);

} // namespace Quolen::Tools
