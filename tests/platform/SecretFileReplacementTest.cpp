// Replacement with a forced mode: secret files end owner-only whatever they replace, and failures say which step broke.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/FileReplacement.hpp"
#include "support/TempDir.hpp"
#include "support/TestHelpers.hpp"

using namespace Quolen::Platform;
namespace fs = std::filesystem;

namespace {
fs::perms permissionsOf(const fs::path& path)
{
    return fs::status(path).permissions() & fs::perms::all;
}

FileReplacementStep failedStep(const std::string& path)
{
    try {
        replaceFileContentWithMode(path, "secret", 0600);
    } catch (const FileReplacementError& error) {
        EXPECT_NE(error.code().value(), 0);
        // The create step names the folder, the others the file; both start with the folder.
        EXPECT_NE(std::string(error.what()).find(fs::path(path).parent_path().string()), std::string::npos)
            << error.what();
        return error.step();
    }
    ADD_FAILURE() << "no exception for " << path;
    return FileReplacementStep::Write;
}
} // namespace

TEST(SecretFileReplacement, forcedModeNarrowsAWiderExistingFileAndAppliesToNewOnes)
{
    QuolenTest::TempDir dir;
    const fs::path existing = dir / "key.pfxk";
    std::ofstream(existing) << "old";
    fs::permissions(existing, fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all);

    replaceFileContentWithMode(existing.string(), "new", 0600);
    EXPECT_EQ(QuolenTest::readFile(existing), "new");
    EXPECT_EQ(permissionsOf(existing), fs::perms::owner_read | fs::perms::owner_write);

    const fs::path fresh = dir / "out.pfx";
    replaceFileContentWithMode(fresh.string(), std::string("a\0b", 3), 0600);
    EXPECT_EQ(QuolenTest::readFile(fresh), std::string("a\0b", 3));
    EXPECT_EQ(permissionsOf(fresh), fs::perms::owner_read | fs::perms::owner_write);

    // The keeping variant still keeps the bits an existing file had.
    fs::permissions(fresh, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    replaceFileContent(fresh.string(), "kept");
    EXPECT_EQ(permissionsOf(fresh), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(SecretFileReplacement, failuresNameTheirStepAndLeaveNothingBehind)
{
    QuolenTest::TempDir dir;
    EXPECT_EQ(failedStep((dir / "missing" / "key").string()), FileReplacementStep::Create);
    fs::create_directory(dir / "taken");
    EXPECT_EQ(failedStep((dir / "taken").string()), FileReplacementStep::Rename);
    // Still a std::system_error for callers that only know that.
    EXPECT_THROW(replaceFileContentWithMode((dir / "missing" / "key").string(), "x", 0600), std::system_error);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1);
}
