// Which module files the token repository loads: only files that root alone can
// change, or files in the trusted folders of the settings, refused before any of
// their code runs; bare names found where the dynamic loader finds them.
#include "ScopedTrustedModuleFolders.hpp"

#include "platform/LibraryFile.hpp"
#include "sign/PKCS11Repository.hpp"
#include "support/ShellCommand.hpp"
#include "support/TempDir.hpp"
#include "support/TestHelpers.hpp"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using QuolenTest::messageOf;
using QuolenTest::ScopedTrustedModuleFolders;

namespace {

const fs::path fakeModule = fs::canonical(FAKE_PKCS11_MODULE);

std::unique_ptr<quolen::sign::PKCS11Repository> open(const fs::path& path)
{
    const std::string text = path.string();
    return std::make_unique<quolen::sign::PKCS11Repository>(std::wstring(text.begin(), text.end()).c_str());
}

// Whether the process has loaded that very file (the loader compares the file, not its name).
bool isLoaded(const fs::path& file)
{
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) {
        ::dlclose(handle);
    }
    return handle != nullptr;
}

void copyModule(const fs::path& to, fs::perms mode)
{
    fs::copy_file(fakeModule, to);
    fs::permissions(to, mode);
}

// Whether only root can change what lies below folder: it and every folder above
// it are root's and not writable by group or others.
bool onlyRootCanChange(fs::path folder)
{
    for (;; folder = folder.parent_path()) {
        struct stat status {};
        if (::stat(folder.c_str(), &status) != 0 || status.st_uid != 0 || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
            return false;
        }
        if (folder == folder.root_path()) {
            return true;
        }
    }
}

// Where the fixtures go: the build tree unless a checkout in a folder everyone may
// write to (the system's temporary folder) makes it unsafe, then root's home.
std::optional<fs::path> rootOnlyFolder()
{
    std::vector<fs::path> candidates{fakeModule.parent_path()};
    if (const passwd* root = ::getpwuid(0); root != nullptr && root->pw_dir != nullptr) {
        candidates.emplace_back(root->pw_dir);
    }
    candidates.emplace_back("/run");
    for (const fs::path& candidate : candidates) {
        std::error_code error;
        const fs::path real = fs::canonical(candidate, error);
        if (!error && onlyRootCanChange(real)) {
            return real;
        }
    }
    return std::nullopt;
}

constexpr fs::perms rwxr_xr_x = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
    | fs::perms::others_read | fs::perms::others_exec;

} // namespace

TEST(ModuleTrust, modulesThatAnotherUserCouldReplaceAreRefusedBeforeLoadingUnlessTrusted)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "root-owned fixtures need root";
    }
    const std::optional<fs::path> safeBase = rootOnlyFolder();
    if (!safeBase) {
        GTEST_SKIP() << "no folder here that only root can change";
    }
    QuolenTest::TempDir base(*safeBase);
    const fs::path root = fs::canonical(base.path());
    fs::create_directory(root / "safe");
    fs::permissions(root / "safe", rwxr_xr_x);
    fs::create_directory(root / "open");
    fs::permissions(root / "open", fs::perms::all);
    copyModule(root / "safe" / "module.so", rwxr_xr_x);
    copyModule(root / "safe" / "group-writable.so", rwxr_xr_x | fs::perms::group_write);
    copyModule(root / "safe" / "foreign.so", rwxr_xr_x);
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    ASSERT_EQ(::chown((root / "safe" / "foreign.so").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    copyModule(root / "open" / "module.so", rwxr_xr_x);
    fs::create_symlink(root / "open" / "module.so", root / "safe" / "link.so");

    const std::string openFolder = "Module not trusted: folder " + (root / "open").string()
        + " is writable by group or others";
    const struct {
        fs::path path;
        std::string message;
    } refused[] = {
        {root / "safe" / "group-writable.so",
         "Module not trusted: " + (root / "safe" / "group-writable.so").string() + " is writable by group or others"},
        {root / "safe" / "foreign.so",
         "Module not trusted: " + (root / "safe" / "foreign.so").string() + " is not owned by root"},
        {root / "open" / "module.so", openFolder},
        {root / "safe" / "link.so", openFolder}, // judged where the link leads
        {root / "safe", "Module not trusted: " + (root / "safe").string() + " is not a regular file"},
        {root / "safe" / "missing.so", "Module not loaded"},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(messageOf<std::runtime_error>([&] { open(c.path); }), c.message) << c.path;
    }
    for (const char* file : {"safe/group-writable.so", "safe/foreign.so", "open/module.so"}) {
        EXPECT_FALSE(isLoaded(root / file)) << file << ": its code must not have run";
    }

    EXPECT_FALSE(open(root / "safe" / "module.so")->getTokenInfo());

    // A trusted folder (spelled any way) admits its files whoever owns them, and links into it.
    const ScopedTrustedModuleFolders trusted({(root / "safe" / ".." / "open").string() + "/"});
    EXPECT_FALSE(open(root / "open" / "module.so")->getTokenInfo());
    EXPECT_FALSE(open(root / "safe" / "link.so")->getTokenInfo());
    EXPECT_EQ(messageOf<std::runtime_error>([&] { open(root / "safe" / "group-writable.so"); }),
              refused[0].message);
}

TEST(ModuleTrust, bareNamesAreFoundWhereTheLoaderLooks)
{
    // The test program's RUNPATH holds the fake module's folder.
    EXPECT_EQ(quolen::platform::locateLibrary(fakeModule.filename().string()).path, fakeModule.string());
    EXPECT_THROW(quolen::platform::locateLibrary("libquolen-no-such-module.so"),
                 quolen::platform::DynamicLibraryError);
    // A system library found by name passes the checks without any trusted folder.
    EXPECT_NO_THROW(quolen::platform::requireTrustedLibrary(quolen::platform::locateLibrary("libc.so.6"), {}));
}

TEST(ModuleTrust, loaderCacheGivesWhatLdconfigLists)
{
#if !defined(__x86_64__)
    GTEST_SKIP() << "the comparison reads ldconfig's x86-64 entries";
#endif
    const QuolenTest::ShellCommandResult listing = QuolenTest::runShellCommand("/sbin/ldconfig -p");
    ASSERT_EQ(listing.status, 0) << listing.output;
    // Lines read "\tname (libc6,x86-64) => path"; the first such line of a name is the loader's choice.
    std::istringstream lines(listing.output);
    std::string line;
    std::vector<std::pair<std::string, std::string>> expected;
    const std::string marker = " (libc6,x86-64) => ";
    while (std::getline(lines, line)) {
        const auto at = line.find(marker);
        if (at != std::string::npos && line[0] == '\t') {
            const std::string name = line.substr(1, at - 1);
            bool seen = false;
            for (const auto& known : expected) {
                seen = seen || known.first == name;
            }
            if (!seen) {
                expected.emplace_back(name, line.substr(at + marker.size()));
            }
        }
    }
    ASSERT_FALSE(expected.empty()) << listing.output;
    // Some fifty names spread over the whole cache: each lookup reads the cache afresh.
    const std::size_t step = expected.size() / 50 + 1;
    for (std::size_t i = 0; i < expected.size(); i += step) {
        EXPECT_EQ(quolen::platform::findInLoaderCache(expected[i].first), expected[i].second) << expected[i].first;
    }
    EXPECT_EQ(quolen::platform::findInLoaderCache("libquolen-no-such-module.so"), "");
}
