// The provider list from p11-kit module files in fixture folders: precedence, disabling, the
// files p11-kit ignores, and the user folder's "~" form.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include "platform/CryptoProviders.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/ShellCommand.hpp"
#include "support/TempDir.hpp"
#include "support/TestHelpers.hpp"

using namespace Quolen::Platform;
namespace fs = std::filesystem;
using QuolenTest::putFile;

namespace {

using Providers = std::vector<std::pair<std::string, std::string>>;

} // namespace

TEST(CryptoProviders, laterFoldersOverrideAndOnlyWellFormedModuleFilesCount)
{
    QuolenTest::TempDir dir;
    const fs::path system = dir / "system";
    const fs::path user = dir / "user";
    putFile(system / "softhsm2.module", "# SoftHSM\n\n   module:   /usr/lib/softhsm/libsofthsm2.so  \ncritical: no\n");
    putFile(system / "opensc-pkcs11.module", "module: opensc-pkcs11.so\n");
    putFile(system / "p11-kit-trust.module", "module: p11-kit-trust.so\ntrust-policy: yes\n");
    // README, .hidden.module, broken.module (a line without a colon), nopath.module (no module
    // key), the folder and the FIFO named .module are all expected to be left out.
    putFile(system / "README", "module: not-a-module-file.so\n");
    putFile(system / ".hidden.module", "module: hidden.so\n");
    putFile(system / "broken.module", "module: broken.so\nno colon on this line\n");
    putFile(system / "nopath.module", "critical: yes\n");
    fs::create_directories(system / "folder.module");
    // Opening a named pipe for reading blocks until a writer appears, so any reader that opens it
    // would hang.
    ASSERT_EQ(QuolenTest::runShellCommand("mkfifo " + QuolenTest::shellQuoted((system / "fifo.module").string())).status, 0);
    putFile(user / "opensc-pkcs11.module", "module:\n");                         // disables the system's
    putFile(user / "softhsm2.module", "module: /opt/custom/libsofthsm2.so\n");  // replaces its path
    putFile(user / "p11-kit-trust.module", "enable-in: seahorse\n");             // keeps its path

    // The listing runs on its own thread, so a hang on the FIFO shows up as a failure after 20
    // seconds instead of stalling the test run.
    auto listing = std::async(std::launch::async, [&] {
        // The missing folder in the middle must be skipped without error. The user folder comes
        // last, so its files win.
        return installedCryptoProviders({system.string(), (dir / "missing").string(), user.string()});
    });
    if (listing.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "reading the module files did not finish";
        // Opening the FIFO for writing and closing it at once unblocks a reader and lets it see
        // end of file, so listing.get() below can return.
        std::ofstream release(system / "fifo.module"); // a writer that comes and goes ends the read
    }
    // opensc-pkcs11 is gone because the user file's empty module line disables it. p11-kit-trust
    // keeps the system path because the user file sets only another key. The expected pairs are in
    // name order.
    EXPECT_EQ(listing.get(), (Providers{{"p11-kit-trust", "p11-kit-trust.so"}, {"softhsm2", "/opt/custom/libsofthsm2.so"}}));
    EXPECT_TRUE(installedCryptoProviders({}).empty());
}

TEST(CryptoProviders, userFolderIsTheHomeOrTheXdgConfigurationFolder)
{
    QuolenTest::TempDir dir;
    putFile(dir / "home/.config/pkcs11/modules/home-token.module", "module: home.so\n");
    putFile(dir / "xdg/pkcs11/modules/xdg-token.module", "module: xdg.so\n");
    QuolenTest::ScopedEnvironment home("HOME", (dir / "home").string());
    {
        // Passing nullopt unsets the variable, and only until the closing brace, where the earlier
        // value comes back.
        QuolenTest::ScopedEnvironment config("XDG_CONFIG_HOME", std::nullopt);
        EXPECT_EQ(installedCryptoProviders({"~/.config/pkcs11/modules"}), (Providers{{"home-token", "home.so"}}));
    }
    QuolenTest::ScopedEnvironment config("XDG_CONFIG_HOME", (dir / "xdg").string());
    // Once XDG_CONFIG_HOME is set, the same "~" entry is expected to read pkcs11/modules under it,
    // so the file under HOME is no longer listed.
    EXPECT_EQ(installedCryptoProviders({"~/.config/pkcs11/modules"}), (Providers{{"xdg-token", "xdg.so"}}));
}
