// Quolen::Command::DNACommand: a fingerprint of this machine and of an installed outside product.
#pragma once

#include "command/WebExtensionCommand.hpp"

#include <json/value.h>

#include <string>
#include <vector>

namespace Quolen::Platform {
struct FolderEntry;
}

namespace Quolen::Command {

/// Answers "DNA": for every physical network adapter the SHA-256 of the machine's hardware
/// serial numbers followed by the adapter's MAC address, the SHA-256 of each of the outside
/// product's files (in the folder of the setting "SPIDFolder" and its "conf" folder, names
/// matched in any letter case), and hashes over the answer itself. Execute never throws: a
/// failure is logged and reported as false.
class DNACommand : public WebExtensionCommand {
public:
    DNACommand();
    ~DNACommand() override;

    bool configureTransaction(const std::string& request) override;
    bool validateTransaction(const std::string& request) override;
    /// @return false, with the cause in the log, when there is no adapter ("DNA badly formed"),
    /// no product file ("Instalação do SPID não existe") or anything else fails.
    bool executeTransaction(const std::string& request) override;
    std::string commitTransaction(const std::string& request) override;
    bool rollbackTransaction(const std::string& request) override;

    /// Adds the product files found in folder (the product's "conf" folder, as the file system
    /// spells it) to the found files, reported under "<product folder>/conf/" with the expected
    /// spelling of their names.
    virtual void collectProductFiles(std::string folder);

private:
    struct FoundFile {
        std::string reportedPath; ///< the product folder's path with the expected spelling
        std::string openPath;     ///< where the file is, as the file system spells it
    };

    /// Adds entry to the found files when it carries an expected name in any letter case.
    void addIfExpected(const Platform::FolderEntry& entry, const std::string& reportedFolder);
    Json::Value buildAnswer();
    Json::Value hashProductFiles() const;

    Json::Value m_request;
    Json::Value m_machineContent;
    std::vector<std::string> m_expectedFileNames;
    std::vector<FoundFile> m_foundFiles;
    std::string m_productFolder;
    Json::Value m_answer;
};

} // namespace Quolen::Command
