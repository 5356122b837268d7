// File replacement, private folders, child processes, time zone and error texts.
#include <gtest/gtest.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/ChildProcess.hpp"
#include "platform/ErrorText.hpp"
#include "platform/FilePermissions.hpp"
#include "platform/FileReplacement.hpp"
#include "platform/Processes.hpp"
#include "platform/TimeZone.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TempDir.hpp"

using namespace Quolen::Platform;
namespace fs = std::filesystem;

namespace {
std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // A missing file yields an empty string, because the failed stream simply reads nothing.
    return std::string(std::istreambuf_iterator<char>(in), {});
}
} // namespace

TEST(FileReplacement, replacesContentAndKeepsMode)
{
    QuolenTest::TempDir dir;
    const fs::path target = dir / "server.json";
    replaceFileContent(target.string(), "first");
    EXPECT_EQ(slurp(target), "first");
    // A newly made file gets mode 0644: owner read and write, group and others read.
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    // The mode was narrowed to 0600 by hand, and the second replacement must keep it rather than
    // go back to 0644.
    replaceFileContent(target.string(), "second");
    EXPECT_EQ(slurp(target), "second");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_THROW(replaceFileContent((dir / "none" / "x").string(), "y"), std::system_error);
    // Only server.json remains in the folder, so the replacements leave no side file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1);
}

TEST(FilePermissions, privateFolderIsCreatedAndNarrowed)
{
    QuolenTest::TempDir dir;
    const fs::path nested = dir / "a" / "b";
    createPrivateFolder(nested.string());
    EXPECT_EQ(fs::status(nested).permissions() & fs::perms::all, fs::perms::owner_all);
    fs::permissions(nested, fs::perms::all);
    // After widening to all permission bits, a second call, here with a trailing slash, narrows
    // the existing folder back to 0700.
    createPrivateFolder(nested.string() + "/");
    EXPECT_EQ(fs::status(nested).permissions() & fs::perms::all, fs::perms::owner_all);
    std::ofstream(dir / "file") << "x";
    // A path naming a regular file and an empty path both throw system_error.
    EXPECT_THROW(createPrivateFolder((dir / "file").string()), std::system_error);
    EXPECT_THROW(createPrivateFolder(""), std::system_error);
}

TEST(ChildProcess, feedsInputDrainsOutputsAndHonoursTheTimeLimit)
{
    QuolenTest::TempDir dir;
    // One MiB is more than a pipe buffer usually holds, so output has to be drained while input is
    // still being fed, or both sides would block.
    const std::string big(1 << 20, 'i');
    const ChildRun cat = runWithInput({"/bin/cat"}, big, {}, dir.path().string(), std::chrono::seconds(20));
    EXPECT_EQ(cat.exitStatus, 0);
    EXPECT_EQ(cat.output, big);

    const ChildRun env = runWithInput({"/bin/sh", "-c", "pwd; echo \"$QUOLEN_X\"; echo err >&2; exit 3"}, "",
                                      {{"QUOLEN_X", "set"}}, dir.path().string(), std::chrono::seconds(20));
    EXPECT_EQ(env.exitStatus, 3);
    // The canonical path is compared because the temporary folder may be reached through a
    // symlink. The extra variable must reach the child, stderr is kept apart, and exit 3 comes
    // back as exitStatus.
    EXPECT_EQ(env.output, fs::canonical(dir.path()).string() + "\nset\n");
    EXPECT_EQ(env.errorOutput, "err\n");

    // With sleep 10 against a 200 ms limit, the child is expected to be reported as timed out and
    // ended by a signal.
    const ChildRun slow = runWithInput({"/bin/sleep", "10"}, "", {}, "", std::chrono::milliseconds(200));
    EXPECT_TRUE(slow.timedOut);
    EXPECT_NE(slow.signal, 0);

    // A child that exits without reading its input must not break the caller.
    const ChildRun early = runWithInput({"/bin/true"}, std::string(4 << 20, 'x'), {}, "", std::chrono::seconds(20));
    // Four MiB cannot fit in the pipe, so the writes meet a reader that has already exited, and
    // status 0 must still be reported.
    EXPECT_EQ(early.exitStatus, 0);

    // A program that cannot be started is reported through startError rather than by an exception.
    EXPECT_NE(runWithInput({"/no/such/program"}, "", {}, "", std::chrono::seconds(5)).startError, 0);
}

TEST(Processes, captureIgnoresErrorOutputAndLimitsOutput)
{
    // The megabyte written to stderr is discarded, and the limit of 4 keeps only the first four
    // bytes of stdout.
    const CapturedRun run = runAndCapture({"sh", "-c", "head -c 1048576 /dev/zero >&2; printf 0123456789"}, 4);
    EXPECT_EQ(run.startError, 0);
    EXPECT_EQ(run.output, "0123");
    EXPECT_NE(runAndCapture({"/no/such/program"}).startError, 0);
}

// The offset in force at the moment decides, also where the zone data call the winter offset
// daylight time (Irish time: a negative saving, tm_isdst set in December).
TEST(TimeZone, biasInForceIsTheOffsetOfTheMoment)
{
    std::tm december{};
    // tm_year counts from 1900 and tm_mon from zero, so month 11 is December and month 6 is July,
    // and timegm reads both as UTC.
    december.tm_year = 126;
    december.tm_mon = 11;
    december.tm_mday = 15;
    december.tm_hour = 12;
    std::tm july = december;
    july.tm_mon = 6;
    const std::time_t winter = timegm(&december);
    const std::time_t summer = timegm(&july);
    struct Case {
        const char* zone;
        long bias;
        long daylightBias;
        long inForceWinter;
        long inForceSummer;
    };
    // biasMinutes is what is added to local time to reach UTC: CET at UTC+1 gives -60 and BRT3 at
    // UTC-3 gives 180. In daylight time the daylight bias is added, so CET in July is -60 + -60 =
    // -120.
    const Case cases[] = {
        {"IST-1GMT0,M10.5.0,M3.5.0/1", 0, -60, 0, -60},
        {"Europe/Dublin", 0, -60, 0, -60},
        {"CET-1CEST,M3.5.0,M10.5.0/3", -60, -60, -60, -120},
        {"BRT3", 180, 0, 180, 180},
        {"UTC0", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        QuolenTest::ScopedEnvironment zone("TZ", std::string(c.zone));
        for (const auto& [when, inForce] : {std::pair{winter, c.inForceWinter}, std::pair{summer, c.inForceSummer}}) {
            const TimeZoneBias bias = timeZoneBiasAt(when);
            EXPECT_EQ(bias.biasMinutes, c.bias) << c.zone;
            EXPECT_EQ(bias.daylightBiasMinutes, c.daylightBias) << c.zone;
            EXPECT_EQ(bias.biasInForceMinutes(), inForce) << c.zone << " at " << when;
        }
    }
    TimeZoneBias fixed;
    fixed.biasMinutes = 123;
    // The override replaces what currentTimeZoneBias reports, and nullopt removes it, so later
    // tests see the real zone again.
    overrideTimeZoneBias(fixed);
    EXPECT_EQ(currentTimeZoneBias().biasMinutes, 123);
    overrideTimeZoneBias(std::nullopt);
}

TEST(ErrorText, lastErrorIsPerThreadAndTextIsEnglish)
{
    setLastError(ENOENT);
    int other = -1;
    // A fresh thread reads 0, and its read leaves this thread's ENOENT in place, which shows the
    // value is kept per thread.
    std::thread([&other] { other = lastError(); }).join();
    EXPECT_EQ(lastError(), ENOENT);
    EXPECT_EQ(other, 0);
    QuolenTest::ScopedEnvironment language("LANG", std::string("pt_BR.UTF-8"));
    // The text stays English even under a Portuguese LANG.
    EXPECT_EQ(errorText(ENOENT), "No such file or directory");
}
