// ListCSP through the real host: the modules of a fixture p11-kit configuration that registers
// SoftHSM2, the request's filter without effect, and the answer when none is registered.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "CommandFixtures.hpp"
#include "support/HostProcess.hpp"

using namespace QuolenTest;
namespace fs = std::filesystem;

namespace {

// The Service and transaction members that end every success answer; the transaction is named
// "ListCsp" here, although the requests name it "ListCSP".
const std::string header = R"("Service":{"strategy":"WebExtension","vesion":"1"},"transaction":{"name":"ListCsp","vesion":"1"})";

// Builds the host configuration with the given folders as "P11KitModuleFolders", in the given
// order. For folders a and b the list reads ["a", "b"]; no folders give an empty list.
std::string configurationWithFolders(const std::vector<fs::path>& folders)
{
    std::string list;
    for (const fs::path& folder : folders) {
        list += (list.empty() ? "\"" : ", \"") + folder.string() + "\"";
    }
    return R"({"StrategyServer": "defaultwebext", "P11KitModuleFolders": [)" + list + "]}";
}

} // namespace

TEST(ListCSPCommand, namesTheModulesRegisteredWithP11KitWhateverTheFilter)
{
    TempDir dir;
    const fs::path system = dir / "system";
    const fs::path user = dir / "user";
    // SoftHSM2 registered as its package registers it; a user configuration adds one module
    // and switches another off.
    const fs::path packaged = "/usr/share/p11-kit/modules/softhsm2.module";
    fs::create_directories(system);
    if (fs::exists(packaged)) {
        fs::copy_file(packaged, system / "softhsm2.module");
    } else {
        putFile(system / "softhsm2.module", "module: /usr/lib/softhsm/libsofthsm2.so\n");
    }
    putFile(system / "opensc-pkcs11.module", "module: opensc-pkcs11.so\n");
    // Same file name as the system's opensc-pkcs11.module but with an empty "module:" line;
    // opensc-pkcs11 is absent from the expected answer, so this user file switches it off.
    putFile(user / "opensc-pkcs11.module", "module:\n");
    putFile(user / "My-Token.module", "module: /opt/token/libtoken.so\n");

    HostProcess host;
    host.writeConfiguration(configurationWithFolders({system, user}));
    // Providers are the module file names without ".module".
    const std::string expected = R"({"success":{"CSPs":[{"provider":"My-Token"},{"provider":"softhsm2"}],)" + header + "}}\n";
    // The same answer with no filter and with a filter that matches nothing shows the filter is
    // ignored.
    for (const std::string parameters : {"", R"(, "Filter": "zzz")"}) {
        const HostRun run = host.runMessage(transactionRequest("ListCSP", parameters));
        EXPECT_EQ(run.frame, expected) << run.errorOutput;
    }
}

TEST(ListCSPCommand, noRegisteredModuleAnswersThePlaceholder)
{
    TempDir dir;
    putFile(dir / "empty" / "README", "no module files here\n");
    HostProcess host;
    // One folder holds only a file that is not a module and the other does not exist; neither is
    // an error, and the answer carries a single placeholder provider.
    host.writeConfiguration(configurationWithFolders({dir / "empty", dir / "missing"}));
    const HostRun run = host.runMessage(transactionRequest("ListCSP"));
    EXPECT_EQ(run.frame, R"({"success":{"CSPs":[{"provider":"CSPs não encontradas"}],)" + header + "}}\n")
        << run.errorOutput;
}
