// Replacement with a forced mode: secret files end owner-only whatever they replace, and failures say which step
// broke; temporary files that ended writers left; writers that keep earlier files beside a new one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/FileReplacement.hpp"
#include "support/ProcessIds.hpp"
#include "support/TempDir.hpp"
#include "support/TestHelpers.hpp"

using namespace Quolen::Platform;
namespace fs = std::filesystem;

namespace {
// Masking with perms::all keeps only the nine rwx bits, so set-id and sticky bits cannot spoil the
// exact comparisons below.
fs::perms permissionsOf(const fs::path& path)
{
    return fs::status(path).permissions() & fs::perms::all;
}

// The helper runs a replacement that is expected to fail. It checks that the error carries a
// nonzero code and mentions the folder, then returns the step that failed. If nothing was thrown,
// it records a failure and returns Write, a value the callers do not expect, so their own check
// fails as well.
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
    // The existing file is opened wide to rwx for everyone. This shows that the forced mode
    // narrows it, rather than merely keeping a mode that was already narrow.
    fs::permissions(existing, fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all);

    // With the forced mode, the result is 0600 even though the file it replaces had 0777.
    replaceFileContentWithMode(existing.string(), "new", 0600);
    EXPECT_EQ(QuolenTest::readFile(existing), "new");
    EXPECT_EQ(permissionsOf(existing), fs::perms::owner_read | fs::perms::owner_write);

    const fs::path fresh = dir / "out.pfx";
    // The content is built with an explicit length of 3 so that the embedded NUL and the byte
    // after it are part of what gets written.
    replaceFileContentWithMode(fresh.string(), std::string("a\0b", 3), 0600);
    EXPECT_EQ(QuolenTest::readFile(fresh), std::string("a\0b", 3));
    EXPECT_EQ(permissionsOf(fresh), fs::perms::owner_read | fs::perms::owner_write);

    // The keeping variant still keeps the bits an existing file had.
    fs::permissions(fresh, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // The variant without a mode carries the existing 0640 over to the new content.
    replaceFileContent(fresh.string(), "kept");
    EXPECT_EQ(permissionsOf(fresh), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(SecretFileReplacement, failuresNameTheirStepAndLeaveNothingBehind)
{
    QuolenTest::TempDir dir;
    // With a missing parent folder, no temporary file can be created, so the Create step fails.
    EXPECT_EQ(failedStep((dir / "missing" / "key").string()), FileReplacementStep::Create);
    fs::create_directory(dir / "taken");
    // With a folder as the target, the temporary file is written but cannot be renamed over the
    // folder, so the Rename step fails.
    EXPECT_EQ(failedStep((dir / "taken").string()), FileReplacementStep::Rename);
    // Still a std::system_error for callers that only know that.
    EXPECT_THROW(replaceFileContentWithMode((dir / "missing" / "key").string(), "x", 0600), std::system_error);
    // Only the "taken" folder remains. No temporary file from either failure is left behind, and
    // "missing" was never created.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1);
}

using QuolenTest::endedProcess;
using QuolenTest::RunningProcess;

TEST(FileReplacement, aWriteRemovesTheTemporaryFilesThatEndedWritersOfItsTargetLeft)
{
    QuolenTest::TempDir dir;
    // RunningProcess supplies the pid of a live process, and endedProcess the pid of one that is
    // gone.
    const RunningProcess running;
    const std::string ended = std::to_string(endedProcess());
    // The names follow the pattern ".<target>.tmp-<pid>-<suffix>".
    const std::string stale = ".out.pfx.tmp-" + ended + "-Ab12Cd";
    const std::string live = ".out.pfx.tmp-" + std::to_string(running.pid()) + "-Ab12Cd";
    const std::string otherTarget = ".other.pfx.tmp-" + ended + "-Ab12Cd";
    const std::string notOurs = ".out.pfx.tmp-notapid-Ab12Cd";
    // Of the four files, only the stale one (an ended pid with the same target) may be removed. A
    // live writer may still be writing, another target's temporary file is not this write's
    // concern, and a name without a pid cannot be judged.
    for (const std::string& name : {stale, live, otherTarget, notOurs}) {
        std::ofstream(dir / name) << "half a file";
    }

    replaceFileContentWithMode((dir / "out.pfx").string(), "whole", 0600);

    EXPECT_EQ(QuolenTest::readFile(dir / "out.pfx"), "whole");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = {live, otherTarget, notOurs, "out.pfx"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);

    // The temporary name of the longest file name still fits.
    const fs::path longest = dir / std::string(NAME_MAX, 'n');
    replaceFileContentWithMode(longest.string(), "long", 0600);
    EXPECT_EQ(QuolenTest::readFile(longest), "long");
}

TEST(FileReplacement, writersRacingForOnePathKeepEveryFileBesideIt)
{
    QuolenTest::TempDir dir;
    const std::string path = (dir / "alias.pfxk").string();
    // Kept earlier files are named by appending ".<number>" to the path.
    const auto kept = [&path](unsigned number) { return path + "." + std::to_string(number); };
    // The earlier content must survive under a kept name once the writers have finished.
    std::ofstream(path) << "earlier";
    constexpr int writers = 8;
    std::vector<std::thread> threads;
    for (int writer = 0; writer < writers; ++writer) {
        threads.emplace_back([&, writer] {
            // The last argument, 20, bounds the kept numbers a writer may try. It leaves room for
            // the eight earlier versions the writers push aside.
            writeFileKeepingPrevious(path, "writer " + std::to_string(writer), 0600, kept, 20);
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }

    std::vector<std::string> contents;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        contents.push_back(QuolenTest::readFile(entry.path()));
        // The "earlier" file was made with the default mode, so only the files the writers
        // produced are held to 0600.
        if (contents.back() != "earlier") {
            EXPECT_EQ(permissionsOf(entry.path()), fs::perms::owner_read | fs::perms::owner_write)
                << entry.path().filename();
        }
    }
    std::sort(contents.begin(), contents.end());
    std::vector<std::string> expected = {"earlier"};
    for (int writer = 0; writer < writers; ++writer) {
        expected.push_back("writer " + std::to_string(writer));
    }
    std::sort(expected.begin(), expected.end());
    // The eight writers plus the earlier content give nine files. Every version is present, either
    // at the path or under a kept name, so no write overwrote another.
    EXPECT_EQ(contents, expected);

    // Every kept name taken: the write fails and loses nothing.
    try {
        // The bound now equals the eight kept names already in use, so no free name remains and
        // the write must refuse with EEXIST.
        writeFileKeepingPrevious(path, "one too many", 0600, kept, writers);
        ADD_FAILURE() << "no exception with every kept name taken";
    } catch (const FileReplacementError& error) {
        EXPECT_EQ(error.code().value(), EEXIST);
    }
    // The count stays at nine: the failed write added no file, left no temporary file, and kept
    // nothing over an existing one.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), writers + 1);
}
