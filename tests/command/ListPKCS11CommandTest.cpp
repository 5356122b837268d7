// ListPKCS11 through the real host: which listed modules exist and, when asked, load by their
// file name through the library search path and reach a token. SoftHSM2 is the working module;
// copies of it and of a library that is no PKCS#11 module sit in folders of the test.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "CommandFixtures.hpp"
#include "platform/LibraryFile.hpp"
#include "support/HostProcess.hpp"
#include "support/SoftHsmToken.hpp"

using namespace QuolenTest;
namespace fs = std::filesystem;

namespace {

// The "Service" member of every success answer; successAnswer splices this text in unchanged
// before "detail", so it must match the host's output byte for byte, key spellings included.
const std::string service = R"("Service":{"strategy":"WebExtension","vesion":"1"})";
// The "transaction" member, spliced in the same way after "detail".
const std::string transaction = R"("transaction":{"name":"ListPKCS11","vesion":"1"})";
// The folder of the SoftHSM2 module. Both prepare and the uninitialised-token test put it on
// LD_LIBRARY_PATH, so the module's bare file name, which is all the trial loads, resolves to it.
const std::string softHsmFolder = fs::path(SoftHsmToken::modulePath).parent_path().string();

// Adds the quotes and escapes nothing. A backslash meant as one character must already be doubled,
// as in the Windows path of the first test.
std::string quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// One request entry, with its members in the order description, path, os.
std::string moduleEntry(const std::string& description, const std::string& path, const std::string& os)
{
    return R"({"description":)" + quoted(description) + R"(,"path":)" + quoted(path) + R"(,"os":)" + quoted(os) + "}";
}

// Joins the items with commas and adds no brackets. An empty vector gives the empty text, so an
// empty list still forms "[]" inside listRequest.
std::string joined(const std::vector<std::string>& items)
{
    std::string text;
    for (const std::string& item : items) {
        // The first item is recognised by the text still being empty, so only the items after it
        // get a leading comma.
        text += (text.empty() ? "" : ",") + item;
    }
    return text;
}

// The module list goes under the key "ListPCKS11". It is followed by validateHardware as raw
// member text, which must begin with its own comma, or be empty to leave the member out.
std::string listRequest(const std::vector<std::string>& entries, const std::string& validateHardware)
{
    return transactionRequest("ListPKCS11",
                              R"(,"ListPCKS11":[)" + joined(entries) + "]" + validateHardware);
}

// The complete frame the host writes for a success, newline included; the detail entries keep the
// order they are given in.
std::string successAnswer(const std::vector<std::string>& detail)
{
    return R"({"success":{)" + service + R"(,"detail":[)" + joined(detail) + "]," + transaction + "}}\n";
}

// The answer's entry: the compact writer orders the members by key.
std::string answerEntry(const std::string& description, const std::string& exist, const std::string& os,
                        const std::string& name, const std::string& validateHardware = "")
{
    // Keys sort by byte value and upper-case letters come before lower-case ones, so "Exist" and
    // "ValidateHardware" come first. The tests leave ValidateHardware out only for a module that
    // does not exist; an existing module carries "false" when no trial was asked.
    return R"({"Exist":)" + quoted(exist)
        + (validateHardware.empty() ? "" : R"(,"ValidateHardware":)" + quoted(validateHardware))
        + R"(,"description":)" + quoted(description) + R"(,"os":)" + quoted(os) + R"(,"path":)" + quoted(name)
        + "}";
}

// copy_file does not create folders, so they are made first. copy_file also throws if the target
// already exists, so every ModuleFolders needs its own fresh TempDir.
void copyFile(const fs::path& from, const fs::path& to)
{
    fs::create_directories(to.parent_path());
    fs::copy_file(from, to);
}

// Folders of one test: "trusted" (named in "TrustedModuleFolders", on the search path),
// "outside" (trusted too, but not on the search path) and "untrusted" (on the search path only,
// below the system's temporary folder that everyone may write to).
struct ModuleFolders {
    // Declared before the paths below because members are built in declaration order, and each
    // path is derived from dir.
    TempDir dir;
    fs::path trusted = dir / "trusted";
    fs::path outside = dir / "outside";
    fs::path untrusted = dir / "untrusted";

    // Puts a SoftHSM2 copy into each of the three folders. "trusted" also gets a real library that
    // has no PKCS#11 entry point and a text file named like a library, so that the file exists but
    // loading it fails.
    ModuleFolders()
    {
        copyFile(SoftHsmToken::modulePath, trusted / "libquolen-softhsm-copy.so");
        // A shared library without any PKCS#11 entry point: the C library's libdl stub.
        const std::string notAModule = quolen::platform::findInLoaderCache("libdl.so.2");
        // Without a real non-module library the "Not PKCS#11" case would prove nothing, so setup
        // throws and the test fails here.
        if (notAModule.empty()) {
            throw std::runtime_error("the loader's cache lists no libdl.so.2");
        }
        copyFile(notAModule, trusted / "libquolen-not-pkcs11.so");
        putFile(trusted / "libquolen-text.so", "no library at all\n");
        copyFile(SoftHsmToken::modulePath, outside / "libquolen-softhsm-outside.so");
        copyFile(SoftHsmToken::modulePath, untrusted / "libquolen-softhsm-untrusted.so");
    }

    // Must run before runMessage. It names "trusted" and "outside" as trusted folders and puts
    // SoftHSM2's folder, "trusted" and "untrusted" on the search path, which leaves "outside" off
    // it.
    void prepare(HostProcess& host) const
    {
        host.writeConfiguration(R"({"StrategyServer": "defaultwebext", "TrustedModuleFolders": [)"
                                + quoted(trusted.string()) + "," + quoted(outside.string()) + "]}");
        // The SoftHSM2 folder comes first, so the name libsofthsm2.so resolves to the original
        // module and not to a copy.
        host.setEnvironment("LD_LIBRARY_PATH",
                            softHsmFolder + ":" + trusted.string() + ":" + untrusted.string());
    }
};

} // namespace

// "Exist" is judged from the full path, while the trial loads only the file name through
// LD_LIBRARY_PATH. So a trial answers "true" only when that name resolves inside a trusted folder
// and the module reaches a token. Entries whose os does not name Linux, in any letter case, or
// whose os is empty, are left out of the answer.
TEST(ListPKCS11Command, trialLoadsEachExistingModuleByFileNameThroughTheSearchPath)
{
    // Provides the token the successful trials reach. Without an initialised token the trial
    // answers "false", as the third test shows.
    SoftHsmToken token;
    ModuleFolders folders;
    HostProcess host;
    folders.prepare(host);

    const std::string request = listRequest(
        {
            moduleEntry("SoftHSM", SoftHsmToken::modulePath, "Linux"),
            moduleEntry("Windows token", R"(C:\\Windows\\System32\\token.dll)", "Microsoft Windows 10"),
            moduleEntry("Copy", (folders.trusted / "libquolen-softhsm-copy.so").string(), "linux x86_64"),
            moduleEntry("Missing", (folders.dir / "missing" / "libmissing.so").string(), "LINUX"),
            moduleEntry("Not PKCS#11", (folders.trusted / "libquolen-not-pkcs11.so").string(), "Linux"),
            moduleEntry("Text", (folders.trusted / "libquolen-text.so").string(), "Linux"),
            moduleEntry("Folder", folders.trusted.string() + "/", "Linux"),
            moduleEntry("Outside", (folders.outside / "libquolen-softhsm-outside.so").string(), "Linux"),
            moduleEntry("Untrusted", (folders.untrusted / "libquolen-softhsm-untrusted.so").string(), "Linux"),
            moduleEntry("No os", SoftHsmToken::modulePath, ""),
        },
        R"(,"ValidateHardware":"True")");
    const HostRun run = host.runMessage(request);

    // Eight of the ten entries come back, in request order; "Windows token" and "No os" are
    // dropped.
    EXPECT_EQ(run.frame,
              successAnswer({
                  answerEntry("SoftHSM", "true", "Linux", "libsofthsm2.so", "true"),
                  answerEntry("Copy", "true", "linux x86_64", "libquolen-softhsm-copy.so", "true"),
                  answerEntry("Missing", "false", "LINUX", "libmissing.so"),
                  answerEntry("Not PKCS#11", "true", "Linux", "libquolen-not-pkcs11.so", "false"),
                  answerEntry("Text", "true", "Linux", "libquolen-text.so", "false"),
                  answerEntry("Folder", "true", "Linux", ".", "false"),
                  // Found at its full path, but its name alone leads the loader nowhere.
                  answerEntry("Outside", "true", "Linux", "libquolen-softhsm-outside.so", "false"),
                  // Found by name, but anyone could have replaced the file: never loaded.
                  answerEntry("Untrusted", "true", "Linux", "libquolen-softhsm-untrusted.so", "false"),
              }))
        << run.errorOutput;
}

// A trial is asked for only when the value equals "true" in any letter case. "yes", "1", a leading
// blank and a missing member all give "false" for an existing module.
TEST(ListPKCS11Command, onlyTrueInAnyLetterCaseAsksForTheTrial)
{
    SoftHsmToken token;
    ModuleFolders folders;
    HostProcess host;
    folders.prepare(host);
    const std::string entry = moduleEntry("SoftHSM", SoftHsmToken::modulePath, "Linux");

    // Each case pairs the raw member text handed to listRequest with the ValidateHardware value
    // expected back.
    const struct {
        std::string member;
        std::string validateHardware;
    } cases[] = {
        {R"(,"ValidateHardware":"true")", "true"}, {R"(,"ValidateHardware":"TRUE")", "true"},
        {R"(,"ValidateHardware":"yes")", "false"}, {R"(,"ValidateHardware":"1")", "false"},
        {R"(,"ValidateHardware":" TRUE")", "false"}, {"", "false"},
    };
    // One host process answers every case in turn, and each runMessage is a separate request.
    for (const auto& c : cases) {
        const HostRun run = host.runMessage(listRequest({entry}, c.member));
        EXPECT_EQ(run.frame, successAnswer({answerEntry("SoftHSM", "true", "Linux", "libsofthsm2.so", c.validateHardware)}))
            << c.member << "\n" << run.errorOutput;
    }
}

// The module loads but finds no initialised token, so the trial answers "false" while Exist stays
// "true".
TEST(ListPKCS11Command, moduleWithoutAnInitialisedTokenFailsTheTrial)
{
    // SoftHSM2 with an empty token folder lists only a slot whose token is not initialised.
    TempDir dir;
    // An empty placeholder file, so that the tokens folder exists when SoftHSM2 reads the
    // configuration below.
    putFile(dir / "tokens" / ".keep", "");
    putFile(dir / "softhsm2.conf", "directories.tokendir = " + (dir / "tokens").string()
                                       + "\nobjectstore.backend = file\nlog.level = ERROR\n");
    HostProcess host;
    // Points SoftHSM2 at the empty token folder. No SoftHsmToken is created in this test.
    host.setEnvironment("SOFTHSM2_CONF", (dir / "softhsm2.conf").string());
    // No configuration is written here, and only SoftHSM2's own folder is on the search path.
    host.setEnvironment("LD_LIBRARY_PATH", softHsmFolder);

    const HostRun run = host.runMessage(
        listRequest({moduleEntry("SoftHSM", SoftHsmToken::modulePath, "Linux")}, R"(,"ValidateHardware":"TRUE")"));
    EXPECT_EQ(run.frame, successAnswer({answerEntry("SoftHSM", "true", "Linux", "libsofthsm2.so", "false")}))
        << run.errorOutput;
}

// "path" in the answer is the text after the last "/" or "\", whichever system the path is written
// for, and a trailing separator gives ".". None of these files exists and no trial is asked for,
// so Exist is "false" and ValidateHardware is absent.
TEST(ListPKCS11Command, pathsOfEitherSystemAnswerTheirLastElement)
{
    HostProcess host;
    const struct {
        std::string path;
        std::string name;
    } cases[] = {
        {R"(C:\\Windows\\System32\\token.dll)", "token.dll"},
        {"/opt/vendor/lib/libtoken.so", "libtoken.so"},
        {"libtoken.so", "libtoken.so"},
        {"/opt/vendor/", "."},
    };
    for (const auto& c : cases) {
        const HostRun run = host.runMessage(listRequest({moduleEntry("Token", c.path, "Linux")}, ""));
        EXPECT_EQ(run.frame, successAnswer({answerEntry("Token", "false", "Linux", c.name)})) << c.path;
    }
}

// Once entries for other systems are dropped nothing is left, and the host answers with an error
// frame in place of a success. A list given as an object fails earlier, inside JsonCpp's array
// indexing.
TEST(ListPKCS11Command, requestWithoutAModuleForThisSystemIsAnError)
{
    HostProcess host;
    const std::string prefix = R"({"error":"Error at Command: ListPKCS11Command - executeTransaction - exception - )";
    const struct {
        std::string members;
        std::string cause;
    } cases[] = {
        {"", "PKCS11 list is empty"},
        {R"(,"ListPCKS11":[])", "PKCS11 list is empty"},
        {R"(,"ListPCKS11":[)" + moduleEntry("A", "a.dll", "Windows") + "," + moduleEntry("B", "b.so", "Win32") + "]",
         "PKCS11 list is empty"},
        {R"(,"ListPCKS11":{"first":)" + moduleEntry("A", "a.so", "Linux") + "}",
         "in Json::Value::operator[](ArrayIndex): requires arrayValue"},
    };
    for (const auto& c : cases) {
        // transactionRequest is called directly so the list can be left out or given the wrong
        // JSON type.
        const HostRun run = host.runMessage(transactionRequest("ListPKCS11", c.members));
        // The expected frame is the prefix, the cause, a closing quote and brace, and a newline.
        EXPECT_EQ(run.frame, prefix + c.cause + "\"}\n") << c.members << "\n" << run.errorOutput;
    }
}
