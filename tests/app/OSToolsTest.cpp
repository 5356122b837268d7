// Operating-system tools: the adapter-listing grammar and MAC pattern on fixture text, running
// programs, providers, special folders and the version.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <csignal>
#include <sys/types.h>

#include "app/ConfigurationFactory.hpp"
#include "app/CsvGrammar.hpp"
#include "app/OSTools.hpp"
#include "app/Settings.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TempDir.hpp"

using namespace Quolen::App;
namespace fs = std::filesystem;

TEST(CsvGrammar, rowsFieldsQuotesAndBlanks)
{
    struct Case {
        const char* what;
        std::string text;
        CsvGrammar::Rows rows;
        bool whole;
    };
    const Case cases[] = {
        {"quoted rows, CRLF", "\"00-1A\",\"N/A\"\r\n\"x\",\"y\"\r\n", {{"00-1A", "N/A"}, {"x", "y"}, {""}}, true},
        {"doubled quote gives nothing", "\"a\"\"b\"", {{"ab"}}, true},
        {"quoted keeps blanks", "  \" a b \" ,\t\"c\"", {{" a b ", "c"}}, true},
        {"unquoted drops blanks", " a b ,c d", {{"ab", "cd"}}, true},
        {"unquoted runs over line ends", "a\nb,c", {{"a\nb", "c"}}, true},
        {"lone CR and LF end rows", "\"a\"\r\"b\"\n\"c\"", {{"a"}, {"b"}, {"c"}}, true},
        {"unclosed quote reads unquoted", "\"ab", {{"\"ab"}}, true},
        {"empty text", "", {{""}}, true},
        {"junk after a quoted field stops the parse", "\"a\"x,\"b\"\n\"c\"", {{"a"}}, false},
    };
    for (const Case& c : cases) {
        CsvGrammar grammar;
        CsvGrammar::Rows rows;
        EXPECT_EQ(grammar.parse(c.text, rows), c.whole) << c.what;
        EXPECT_EQ(rows, c.rows) << c.what;
    }
}

TEST(MacAddresses, firstFieldOfEachRowWhenItIsSixHexPairs)
{
    const std::string listing =
        "\"00-1A-2B-3C-4D-5E\",\"\\Device\\Tcpip_{1}\"\r\n"
        "\"N/A\",\"Hardware not present\"\r\n"
        "\"AA-BB-CC-DD-EE-FF\",\"\\Device\\Tcpip_{2}\"\r\n"
        "\" 0a0b0c0d0e0f \",\"padded\"\r\n"
        "\"00-1A-2B-3C-4D\",\"too short\"\r\n"
        "\"00-1A-2B-3C-4D-5E-6F\",\"too long\"\r\n"
        "\"GG-1A-2B-3C-4D-5E\",\"not hex\"\r\n";
    EXPECT_EQ(parseMacAddresses(listing),
              (std::vector<std::string>{"001a2b3c4d5e", "aabbccddeeff", " 0a0b0c0d0e0f "}));
    EXPECT_TRUE(parseMacAddresses("").empty());
    // Rows before a parse stop still count.
    EXPECT_EQ(parseMacAddresses("\"00-1A-2B-3C-4D-5E\"junk\n\"AA-BB-CC-DD-EE-FF\""),
              (std::vector<std::string>{"001a2b3c4d5e"}));
}

TEST(MacAddresses, machineListingHasOnlyWellFormedAddresses)
{
    for (const std::string& mac : getMacAddresses()) {
        EXPECT_EQ(mac.size(), 12u);
        EXPECT_EQ(mac.find_first_not_of("0123456789abcdef"), std::string::npos) << mac;
    }
}

TEST(RunCommandLine, capturesTrimmedOutputWhileErrorOutputIsDrained)
{
    QuolenTest::TempDir dir;
    const fs::path script = dir / "noisy.sh";
    // A megabyte on standard error would fill an unread pipe and block the program forever.
    std::ofstream(script) << "#!/bin/sh\nhead -c 1048576 /dev/zero >&2\nprintf '  out %s  \\n' \"$1\"\n";
    fs::permissions(script, fs::perms::owner_all);

    std::string handed;
    const std::string output = runCommandLine(L"" + std::wstring(script.wstring()) + L"   word",
                                              [&handed](std::string text) { handed = std::move(text); });
    EXPECT_EQ(output, "out word");
    EXPECT_EQ(handed, output);

    handed = "unchanged";
    EXPECT_EQ(runCommandLine(L"/no/such/program", [&handed](std::string text) { handed = std::move(text); }), "");
    EXPECT_EQ(handed, "");
    EXPECT_THROW(runCommandLine(L"/no/such/program", {}), std::bad_function_call);
}

TEST(StartProcess, runsInExecutableFolderAndIsFoundByExactName)
{
    QuolenTest::TempDir dir;
    const std::string name = "quolen-sleeper-" + dir.path().filename().string();
    const fs::path program = dir / name;
    const fs::path marker = dir / "cwd.txt";
    std::ofstream(program) << "#!/bin/sh\npwd > \"$1\"\nexec sleep 3\n";
    fs::permissions(program, fs::perms::owner_all);

    EXPECT_EQ(startProcess(program.wstring(), marker.wstring(), 0), 0u);
    for (int i = 0; i < 200 && !fs::exists(marker); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::string folder;
    std::getline(std::ifstream(marker), folder);
    EXPECT_EQ(fs::path(folder), fs::path(Quolen::Tools::getConfigurationFilePath("", true)));
    EXPECT_NE(startProcess((dir / "missing").wstring(), L"", 0), 0u);
}

namespace {

// The first command-line word of the running process whose program is that file; empty when
// none runs. Its process id goes to pid.
std::string firstWordOfProgram(const fs::path& program, int& pid)
{
    std::error_code error;
    for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        std::error_code unreadable;
        if (fs::read_symlink(it->path() / "exe", unreadable) == program) {
            std::ifstream cmdline(it->path() / "cmdline", std::ios::binary);
            std::string word;
            std::getline(cmdline, word, '\0');
            pid = std::stoi(it->path().filename().string());
            return word;
        }
    }
    return {};
}

} // namespace

TEST(ProcessLookup, exactProgramFileName)
{
    QuolenTest::TempDir dir;
    const std::string name = "quolen-waiter-" + dir.path().filename().string();
    fs::copy_file("/bin/sleep", dir / name);
    ASSERT_EQ(startProcess((dir / name).wstring(), L"5", 0), 0u);
    bool seen = false;
    for (int i = 0; i < 200 && !seen; ++i) {
        seen = isProcessRunning(std::wstring(name.begin(), name.end()));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(seen);
    const std::string prefix = name.substr(0, name.size() - 1);
    EXPECT_FALSE(isProcessRunning(std::wstring(prefix.begin(), prefix.end())));

    // The program is named by its file name, not by the path it was started from.
    int pid = 0;
    EXPECT_EQ(firstWordOfProgram(dir / name, pid), name);
    if (pid > 0) {
        ::kill(pid, SIGTERM);
    }
}

TEST(CryptoProviders, providersOfTheConfiguredFoldersFilteredByName)
{
    QuolenTest::TempDir dir;
    fs::create_directories(dir / "modules");
    std::ofstream(dir / "modules" / "softhsm2.module") << "module: /usr/lib/softhsm/libsofthsm2.so\n";
    std::ofstream(dir / "modules" / "opensc-pkcs11.module") << "module: opensc-pkcs11.so\n";
    Json::Value settings;
    settings["P11KitModuleFolders"].append((dir / "modules").string());
    loadSettings(settings);

    using Providers = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(listCryptoProviders(""),
              (Providers{{"opensc-pkcs11", "opensc-pkcs11.so"}, {"softhsm2", "libsofthsm2.so"}}));
    EXPECT_EQ(listCryptoProviders("HSM"), (Providers{{"softhsm2", "libsofthsm2.so"}}));
    EXPECT_TRUE(listCryptoProviders("no such provider").empty());
    loadSettings(Json::Value());
}

TEST(SpecialFolders, exactNamesFromTheEnvironment)
{
    QuolenTest::TempDir dir;
    QuolenTest::ScopedEnvironment home("HOME", (dir / "home").string());
    QuolenTest::ScopedEnvironment config("XDG_CONFIG_HOME", (dir / "config").string());
    QuolenTest::ScopedEnvironment state("XDG_STATE_HOME", std::nullopt);
    EXPECT_EQ(getSpecialFolderPath("CSIDL_PROFILE"), (dir / "home").string());
    EXPECT_EQ(getSpecialFolderPath("csidl_profile"), "");
    EXPECT_EQ(getSpecialFolderPath("CSIDL_DESKTOPDIRECTORY"), (dir / "home" / "Desktop").string());
    EXPECT_EQ(getSpecialFolderPath("CSIDL_COMMON_APPDATA"), (dir / "home" / ".local" / "state").string());

    fs::create_directory(dir / "config");
    std::ofstream(dir / "config" / "user-dirs.dirs") << "# comment\nXDG_DESKTOP_DIR=\"$HOME/Mesa\"\n";
    EXPECT_EQ(getSpecialFolderPath("CSIDL_DESKTOPDIRECTORY"), (dir / "home" / "Mesa").string());

    QuolenTest::ScopedEnvironment stateSet("XDG_STATE_HOME", (dir / "state").string());
    EXPECT_EQ(getSpecialFolderPath("CSIDL_COMMON_APPDATA"), (dir / "state").string());
    EXPECT_EQ(getLogFolder(), (dir / "state" / "WebExtension-QuolenService").string() + "/");
    EXPECT_EQ(fs::status(dir / "state" / "WebExtension-QuolenService").permissions() & fs::perms::all,
              fs::perms::owner_all);
}

TEST(FileVersion, fourNumbersFromTheBuild)
{
    EXPECT_EQ(getFileVersion(), QUOLEN_VERSION_STRING);
}
