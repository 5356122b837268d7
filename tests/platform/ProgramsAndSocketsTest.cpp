// Which processes run a given program file for this user, and who owns a TCP socket, read from
// fixture copies of /proc and from the real one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/ChildProcess.hpp"
#include "platform/Processes.hpp"
#include "platform/SocketOwner.hpp"
#include "support/TempDir.hpp"

using namespace Quolen::Platform;
namespace fs = std::filesystem;

namespace {

// A fake /proc entry: "exe" links to the program, "status" names the user.
void fakeProcess(const fs::path& proc, const std::string& pid, const fs::path& program, unsigned user)
{
    // Each fake process gets its own folder named by its pid, as in the real /proc, so the scan
    // can read the pid back from the folder name.
    fs::create_directories(proc / pid);
    // The link reaches the program file itself. The first test below expects a process found
    // through a hard link under another name, and one running a namesake file left out, so
    // matching goes by the file the link reaches and not by its path text.
    fs::create_symlink(program, proc / pid / "exe");
    // The Uid line repeats the user in all four columns (real, effective, saved, filesystem), as
    // the kernel prints it, so any of them the scan reads gives the same value.
    std::ofstream(proc / pid / "status") << "Name:\tx\nUid:\t" << user << "\t" << user << "\t" << user << "\t" << user
                                         << "\n";
}

} // namespace

TEST(ProcessesRunningProgram, sameFileAndSameUserOnly)
{
    QuolenTest::TempDir dir;
    const fs::path program = dir / "QuolenService";
    const fs::path namesake = dir / "other" / "QuolenService";
    fs::create_directories(namesake.parent_path());
    std::ofstream(program) << "program";
    std::ofstream(namesake) << "another program of the same name";
    fs::create_hard_link(program, dir / "linked");

    const fs::path proc = dir / "proc";
    const unsigned me = currentUserId();
    fakeProcess(proc, "100", program, me);
    // This entry runs the right file as another user, so it must be left out.
    fakeProcess(proc, "101", program, me + 1);  // another user's
    fakeProcess(proc, "102", namesake, me);     // same name, another file
    fakeProcess(proc, "103", dir / "linked", me); // the same file under another name
    // A folder with no exe and no status, whose name is not a number, as the real /proc has. The
    // scan has to pass over it without failing.
    fs::create_directories(proc / "self");

    // The second argument points the scan at the fixture folder in place of the real /proc.
    auto found = processesRunningProgram(program.string(), proc.string());
    // Directory order is unspecified, so the result is sorted before comparing. Only 100 (same
    // file, same user) and 103 (same file through a hard link) may remain.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<int>{100, 103}));
    // A program path that does not exist gives an empty result rather than an error.
    EXPECT_TRUE(processesRunningProgram((dir / "missing").string(), proc.string()).empty());
}

TEST(ProcessesRunningProgram, findsARealProcessByItsFile)
{
    QuolenTest::TempDir dir;
    const fs::path program = dir / "sleeper";
    // The test copies /bin/sleep so that the running program is a file no other process on the
    // machine uses. The second copy has the same file name but is a distinct file.
    fs::copy_file("/bin/sleep", program);
    const fs::path copy = dir / "copy" / "sleeper";
    fs::create_directories(copy.parent_path());
    fs::copy_file("/bin/sleep", copy);
    // The child sleeps for 30 seconds, far longer than the polling below, so it is still alive
    // when the scan looks for it.
    BackgroundChild child({program.string(), "30"}, {}, dir.path().string());
    bool found = false;
    // The loop polls up to 500 times, 10 ms apart, for about 5 seconds in all. Until the child has
    // exec'd, its exe link still names the test binary, so the first scans may find nothing.
    for (int i = 0; i < 500 && !found; ++i) {
        const auto pids = processesRunningProgram(program.string());
        // The check needs exact equality: the child's pid and no other process.
        found = pids == std::vector<int>{child.pid()};
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(found);
    EXPECT_TRUE(processesRunningProgram(copy.string()).empty()) << "a copy is another file";
}

TEST(SocketOwnerTables, bothTablesAndOnlyLiveSockets)
{
    QuolenTest::TempDir dir;
    const std::string title =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
    // The addresses as the kernel prints them on a little-endian machine.
    std::ofstream(dir / "tcp") << title
        << "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 11 1\n"
        << "   1: 0100007F:C350 0100007F:1F90 01 00000000:00000000 00:00000000 00000000  1001        0 12 1\n"
        << "   2: 0100007F:C351 0100007F:1F90 06 00000000:00000000 00:00000000 00000000     0        0 0 1\n"
        << "   3: 0100007F:C352 0100007F:1F90 01 00000000:00000000 00:00000000 00000000  1003        0 14 1\n";
    std::ofstream(dir / "tcp6") << title
        << "   0: 0000000000000000FFFF00000100007F:C353 0000000000000000FFFF00000100007F:1F90 01 "
           "00000000:00000000 00:00000000 00000000  1002        0 13 1\n"
        << "   1: 00000000000000000000000001000000:C354 00000000000000000000000001000000:1F90 01 "
           "00000000:00000000 00:00000000 00000000  1004        0 15 1\n";
    // Each case names the caller's end first and the peer second, together with the uid expected
    // as the owner, or none.
    struct Case {
        TcpEnd own;
        TcpEnd peer;
        std::optional<unsigned> owner;
    };
    const Case cases[] = {
        {{"127.0.0.1", 50000}, {"127.0.0.1", 8080}, 1001},
        {{"127.0.0.1", 50002}, {"127.0.0.1", 8080}, 1003},
        {{"127.0.0.1", 50001}, {"127.0.0.1", 8080}, std::nullopt}, // TIME_WAIT: nobody's any more
        {{"127.0.0.1", 50003}, {"127.0.0.1", 8080}, 1002},         // dual-stack, written as IPv4
        {{"::ffff:127.0.0.1", 50003}, {"::ffff:127.0.0.1", 8080}, 1002},
        {{"::1", 50004}, {"::1", 8080}, 1004},
        {{"127.0.0.1", 8080}, {"127.0.0.1", 50000}, std::nullopt}, // ends swapped
        {{"127.0.0.1", 50000}, {"127.0.0.2", 8080}, std::nullopt},
        {{"not an address", 1}, {"127.0.0.1", 8080}, std::nullopt},
    };
    // Each lookup reads both tables from the fixture folder, so a socket can be found in either
    // one.
    for (const Case& c : cases) {
        EXPECT_EQ(tcpSocketOwnerFromTables(c.own, c.peer, dir.path().string()), c.owner)
            << c.own.address << ":" << c.own.port << " <-> " << c.peer.address << ":" << c.peer.port;
    }
    // A folder without tables gives no owner rather than an error.
    EXPECT_EQ(tcpSocketOwnerFromTables({"127.0.0.1", 50000}, {"127.0.0.1", 8080}, (dir / "none").string()), std::nullopt);
}
