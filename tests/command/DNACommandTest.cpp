// DNA: the fingerprint of a fixture machine, hashes recomputed with sha256sum; the product files
// found in any letter case, each expected name checked; failures through the runner and the log.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include <json/json.h>

#include "CommandFixtures.hpp"
#include "app/Settings.hpp"
#include "command/DNACommand.hpp"
#include "support/HostProcess.hpp"
#include "support/ShellCommand.hpp"
#include "support/TestHelpers.hpp"
#include "tools/JsonHelpers.hpp"

using namespace QuolenTest;
namespace fs = std::filesystem;

namespace {

// Every layout builds its files from these spellings. The answer reports each file with this
// spelling whatever case it has on disk, so DATA_PUBLIC.KEY is listed as data_public.key.
const std::vector<std::string> productNames = {"data_public.key", "GBSSpid2.properties", "logger_public.key",
                                               "gbs-spid2.jar", "SPID Services.exe"};

// settingsMembers() starts with a comma, so it follows the empty "Servers" array directly, and the
// closing brace ends the object.
std::string hostConfiguration(const FixtureMachine& machine)
{
    return R"({"StrategyServer": "defaultwebext", "Log": {"Info": "True"}, "Servers": [])" + machine.settingsMembers()
        + "}";
}

// Nothing is escaped, so this only suits texts with no quote or backslash: hashes, MACs, the
// serial and the fixture paths.
std::string quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// Every call overwrites the same file in dir, so calls must not overlap. The hash covers the exact
// bytes given, including any trailing newline.
std::string sha256OfText(const TempDir& dir, const std::string& text)
{
    putFile(dir / "hashed-text", text);
    return sha256sumOf(dir / "hashed-text");
}

/// Runs the command's phases in-process, as the runner does, with the fixture's settings.
struct DnaRun {
    // The result of executeTransaction; body is filled only when this is true.
    bool executed = false;
    // The "success" member of the commit answer; it stays null when the answer is an error.
    Json::Value body;
};

DnaRun runInProcess(const FixtureMachine& machine)
{
    // substr(1) drops the leading comma of the members, so wrapping them in braces gives a
    // complete object for the settings.
    Quolen::App::loadSettings(Quolen::Tools::parseRequest("{" + machine.settingsMembers().substr(1) + "}"));
    Quolen::Command::DNACommand command;
    const std::string request = transactionRequest("DNA");
    DnaRun run;
    // Same order as the runner: configure runs only after validate accepts, and execute only after
    // both have accepted.
    if (!command.validateTransaction(request) || !command.configureTransaction(request)) {
        ADD_FAILURE() << "validate or configure refused";
        return run;
    }
    // Bounded, so a read that never ends shows as a failure instead of a hung test.
    auto execution = std::async(std::launch::async, [&] { return command.executeTransaction(request); });
    // The command is expected within 20 s; only the FIFO layout can keep it waiting.
    if (execution.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "execute did not finish";
        // The FIFO layout is the only fixture that places a FIFO, and it puts it at this name.
        const fs::path fifo = machine.product / "gbs-spid2.jar";
        // Each writer that comes and goes lets one blocked open or read of the FIFO end.
        for (int i = 0; i < 100 && execution.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready; ++i) {
            std::ofstream release(fifo);
        }
    }
    // Waits with no bound, so the loop above must have released the read first.
    run.executed = execution.get();
    if (run.executed) {
        run.body = Quolen::Tools::parseRequest(command.commitTransaction(request))["success"];
    }
    return run;
}

/// (file, hashFile) of each "hashSPIDFiles" entry, in order.
std::vector<std::pair<std::string, std::string>> productEntries(const Json::Value& body)
{
    std::vector<std::pair<std::string, std::string>> entries;
    // A null body iterates as empty, so a missing "hashSPIDFiles" compares as an empty list.
    for (const Json::Value& entry : body["hashSPIDFiles"]) {
        entries.emplace_back(entry["file"].asString(), entry["hashFile"].asString());
    }
    return entries;
}

} // namespace

TEST(DNACommand, fingerprintsAdaptersAndTheProductFilesFoundInAnyLetterCase)
{
    FixtureMachine machine;
    const fs::path& product = machine.product;
    // Upper-case name on disk, found anyway and reported as data_public.key with the hash of these
    // bytes.
    putFile(product / "DATA_PUBLIC.KEY", "public key\n");
    putFile(product / "GBSSPID2.PROPERTIES", "mode=1\n");
    // The Conf subfolder is searched whatever its case and reported as "conf/", lower case.
    putFile(product / "Conf" / "logger_public.key", "logger key");
    // Not an expected name, so it is absent from the answer.
    putFile(product / "Conf" / "notes.txt", "not a product file");
    // Built with an explicit length so the zero byte and the byte after it stay in the file; the
    // hash covers them.
    putFile(product / "SPID Services.exe", std::string("MZ\0\x90", 4));
    // Only the conf folder is searched, so this copy does not count: gbs-spid2.jar is reported
    // missing, with its bare name and "Error".
    putFile(product / "other" / "gbs-spid2.jar", "only the conf folder is searched");

    HostProcess host;
    host.writeConfiguration(hostConfiguration(machine));
    // The extra "unused" member must leave the answer unchanged; the expected frame has no trace
    // of it.
    const HostRun run = host.runMessage(transactionRequest("DNA", R"(, "unused": "parameter")"));
    // Without a complete frame the comparison below means nothing, so the test stops and prints
    // the host's error output.
    ASSERT_TRUE(run.frameComplete) << run.errorOutput;

    // The expected answer, written out in the compact writer's form (members in byte order)
    // and hashed with sha256sum.
    const std::string serial = FixtureMachine::serial;
    std::string detail;
    // For each MAC in adapter-name order, "dna" is the hash of the serial directly followed by the
    // MAC, for example "BOARD42DISK-1001a2b3c4d5e" for the first.
    for (const std::string mac : {FixtureMachine::firstMac, FixtureMachine::secondMac}) {
        detail += std::string(detail.empty() ? "" : ",") + R"({"dna":)" + quoted(sha256OfText(machine.dir, serial + mac))
            + R"(,"mac":)" + quoted(mac) + R"(,"serial":)" + quoted(serial) + "}";
    }
    const std::string originalContent = R"({"detail":[)" + detail + "]}";
    // The hash covers the object wrapping originalContent, followed by the newline the writer ends
    // its output with.
    const std::string hashOriginalContent =
        sha256OfText(machine.dir, R"({"originalContent":)" + originalContent + "}\n");

    // Found files are reported as this folder, a slash and the relative path. Missing ones keep
    // only their bare name and come after the found ones.
    const std::string folder = product.string() + "/";
    const auto fileEntry = [](const std::string& file, const std::string& hash) {
        return R"({"file":)" + quoted(file) + R"(,"hashFile":)" + quoted(hash) + "}";
    };
    // Case-insensitive name order: Conf, DATA_PUBLIC.KEY, GBSSPID2.PROPERTIES, other, SPID Services.exe.
    const std::string files = "[" + fileEntry(folder + "conf/logger_public.key", sha256sumOf(product / "Conf" / "logger_public.key"))
        + "," + fileEntry(folder + "data_public.key", sha256sumOf(product / "DATA_PUBLIC.KEY")) + ","
        + fileEntry(folder + "GBSSpid2.properties", sha256sumOf(product / "GBSSPID2.PROPERTIES")) + ","
        + fileEntry(folder + "SPID Services.exe", sha256sumOf(product / "SPID Services.exe")) + ","
        + fileEntry("gbs-spid2.jar", "Error") + "]";
    const std::string service = R"("Service":{"strategy":"WebExtension","vesion":"1"})";
    // The success members that sort after hashAllJson, in byte order, with transaction last.
    const std::string rest = R"("hashOriginalContent":)" + quoted(hashOriginalContent) + R"(,"hashSPIDFiles":)" + files
        + R"(,"originalContent":)" + originalContent + R"(,"transaction":{"name":"DNA","vesion":"1"})";
    // hashAllJson hashes the success body without itself, ended by a newline.
    const std::string hashAllJson = sha256OfText(machine.dir, "{" + service + "," + rest + "}\n");

    // Upper-case 'S' sorts before lower-case 'h', so Service comes before hashAllJson and the rest
    // follows. The frame ends with a newline.
    EXPECT_EQ(run.frame, R"({"success":{)" + service + R"(,"hashAllJson":)" + quoted(hashAllJson) + "," + rest + "}}\n");
}

TEST(DNACommand, eachExpectedFileIsCheckedAndOnlyRegularFilesAreRead)
{
    struct Entry {
        std::string reported; ///< below the product folder; a bare name for a missing file
        std::string hash;     ///< "error" or "Error"; else the path below the product folder to hash
    };
    struct Case {
        const char* what;
        std::function<void(const fs::path& product)> layout;
        std::vector<Entry> expected;
    };
    const auto allFive = [](const fs::path& product) {
        for (const std::string& name : productNames) {
            putFile(product / name, "content of " + name);
        }
    };
    // Each case gets a fresh machine. Missing files are reported with their bare name and "Error".
    // Files found but not readable keep their full path with "error".
    const std::vector<Case> cases = {
        {"one file twice hides no missing one",
         [](const fs::path& product) {
             // gbs-spid2.jar is left out here on purpose.
             for (const std::string& name : productNames) {
                 if (name != "gbs-spid2.jar") {
                     putFile(product / name, "content of " + name);
                 }
             }
             // A second data_public.key below conf is listed on its own. It does not stand in for
             // the missing jar, which is still reported.
             putFile(product / "conf" / "data_public.key", "second copy");
         },
         {{"conf/data_public.key", "conf/data_public.key"},
          {"data_public.key", "data_public.key"},
          {"GBSSpid2.properties", "GBSSpid2.properties"},
          {"logger_public.key", "logger_public.key"},
          {"SPID Services.exe", "SPID Services.exe"},
          {"gbs-spid2.jar", "Error"}}},
        {"all five and one of them in an upper-case CONF folder",
         [&](const fs::path& product) {
             allFive(product);
             // Reported as "conf/logger_public.key" but hashed from the real mixed-case path. In
             // case-insensitive order "gbs-spid2.jar" comes before "GBSSpid2.properties", because
             // '-' sorts before 's'.
             putFile(product / "CONF" / "Logger_Public.KEY", "conf copy");
         },
         {{"conf/logger_public.key", "CONF/Logger_Public.KEY"},
          {"data_public.key", "data_public.key"},
          {"gbs-spid2.jar", "gbs-spid2.jar"},
          {"GBSSpid2.properties", "GBSSpid2.properties"},
          {"logger_public.key", "logger_public.key"},
          {"SPID Services.exe", "SPID Services.exe"}}},
        {"a FIFO and a broken link are found but not read; a folder with a file's name is no file",
         [](const fs::path& product) {
             putFile(product / "data_public.key", "key");
             // An ASSERT inside the layout only leaves this lambda; the case still runs.
             ASSERT_EQ(runShellCommand("mkfifo " + shellQuoted((product / "gbs-spid2.jar").string())).status, 0);
             fs::create_symlink(product / "nowhere", product / "logger_public.key");
             // A folder named like an expected file does not count, so SPID Services.exe is
             // reported missing.
             fs::create_directories(product / "SPID Services.exe");
             // A plain file named conf is not searched as a folder and adds no entry.
             putFile(product / "conf", "a file named conf is no folder");
         },
         {{"data_public.key", "data_public.key"},
          {"gbs-spid2.jar", "error"},
          {"logger_public.key", "error"},
          {"GBSSpid2.properties", "Error"},
          {"SPID Services.exe", "Error"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FixtureMachine machine;
        c.layout(machine.product);
        const DnaRun run = runInProcess(machine);
        // Stops the whole test at the first case that fails to execute, since its body would be
        // null.
        ASSERT_TRUE(run.executed);

        std::vector<std::pair<std::string, std::string>> expected;
        for (const Entry& entry : c.expected) {
            // Only "Error" entries keep the bare name. The others get the folder prefix, and their
            // hash is taken from the on-disk path, whose case may differ from the reported one.
            if (entry.hash == "Error") {
                expected.emplace_back(entry.reported, "Error");
                continue;
            }
            expected.emplace_back(machine.product.string() + "/" + entry.reported,
                                  entry.hash == "error" ? "error" : sha256sumOf(machine.product / entry.hash));
        }
        EXPECT_EQ(productEntries(run.body), expected);
    }
}

TEST(DNACommand, missingAdaptersOrProductAnswerTheRunnersExecuteErrorAndLogTheCause)
{
    struct Case {
        const char* what;
        std::function<void(FixtureMachine&)> change;
        std::string logged;
    };
    const std::vector<Case> cases = {
        {"no physical adapter",
         [](FixtureMachine& m) {
             // Removing both physical adapters leaves only the virtual one.
             fs::remove_all(m.sysfs / "class/net/eth0");
             fs::remove_all(m.sysfs / "class/net/wlan0");
             // A product file is present, so only the adapter check can fail.
             putFile(m.product / "data_public.key", "key");
         },
         "Throw - DNA badly formed - Function - executeTransaction - line: "},
        {"no product file", [](FixtureMachine& m) { putFile(m.product / "readme.txt", "x"); },
         "Exception - Instalação do SPID não existe - Function - executeTransaction - line: "},
        {"no product folder", [](FixtureMachine& m) { fs::remove_all(m.product); },
         "Exception - Instalação do SPID não existe - Function - executeTransaction - line: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FixtureMachine machine;
        c.change(machine);
        HostProcess host;
        host.writeConfiguration(hostConfiguration(machine));
        const HostRun run = host.runMessage(transactionRequest("DNA"));
        // All three causes give the same fixed error frame; only the log tells them apart.
        EXPECT_EQ(run.frame, "{\"error\":\"Resultado Execute não experado\"}\n");
        // The logged text ends at "line: ", so the line number is not pinned. The log is printed
        // when the text is missing.
        EXPECT_NE(readFile(host.logFile()).find(c.logged), std::string::npos) << readFile(host.logFile());
    }
}
