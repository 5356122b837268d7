// Who may talk to the service and whom the host talks to: the machine's own addresses, this
// user's sockets, and (as root, with setpriv) the same checks against another user's programs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ServiceHarness.hpp"
#include "communication/ForwardingClient.hpp"
#include "communication/PeerCheck.hpp"
#include "platform/ChildProcess.hpp"
#include "platform/Processes.hpp"
#include "platform/SocketOwner.hpp"
#include "support/TestHelpers.hpp"

using namespace QuolenTest;
namespace fs = std::filesystem;
using Quolen::Communication::peerIsOnThisMachine;
using Quolen::Communication::peerIsThisUser;

namespace {

// Builds an endpoint from address text. The port defaults to 1 where only the address matters, as
// in the on-this-machine table, where both sides get the same port.
tcp::endpoint at(const std::string& address, unsigned short port = 1)
{
    return {net::ip::make_address(address), port};
}

// A connected pair of sockets over the listener's address.
struct Connection {
    // The acceptor binds and listens in its initializer, and port 0 lets the system choose. The
    // client then dials connectTo at the port actually bound. Its connect completes against the
    // listen backlog before accept runs, so this one thread never blocks on itself.
    explicit Connection(const tcp::endpoint& listenOn, const std::string& connectTo)
        : acceptor(loop, listenOn), client(loop), server(loop)
    {
        client.connect(at(connectTo, acceptor.local_endpoint().port()));
        acceptor.accept(server);
    }
    // Declared first because members are built in declaration order: the loop exists before the
    // acceptor and sockets that take it, and is destroyed after them.
    net::io_context loop;
    tcp::acceptor acceptor;
    tcp::socket client;
    tcp::socket server;
};

// The user id setpriv switches to; asOtherUser pairs it with the same group id and clears
// supplementary groups.
const char* const otherUser = "--reuid=65534";


// Tests that need another user's process run only as root, through setpriv.
bool canActAsAnotherUser()
{
    // Both are needed: the other-user tests start their programs through setpriv at this absolute
    // path, and they run only when the current user id is 0.
    return Quolen::Platform::currentUserId() == 0 && fs::exists("/usr/bin/setpriv");
}

std::vector<std::string> asOtherUser(std::vector<std::string> command)
{
    // The "--" ends setpriv's own options, so the wrapped command's arguments are passed through
    // untouched.
    std::vector<std::string> full{"/usr/bin/setpriv", otherUser, "--regid=65534", "--clear-groups", "--"};
    full.insert(full.end(), command.begin(), command.end());
    return full;
}

} // namespace

TEST(PeerCheck, onlyLoopbackOrTheConnectionsOwnAddressIsOnThisMachine)
{
    struct Case {
        const char* local;
        const char* peer;
        bool onMachine;
    };
    // The rules these cases encode: any 127.x.x.x peer is on the machine, also in IPv4-mapped IPv6
    // form, and so is a peer equal to the local address. A neighbour on the same subnet, a
    // link-local IPv6 peer and a mapped address just outside 127/8 are not.
    const Case cases[] = {
        {"127.0.0.1", "127.0.0.1", true},       {"127.0.0.1", "127.3.4.5", true},
        {"::1", "::1", true},                   {"::ffff:127.0.0.1", "::ffff:127.9.0.1", true},
        {"192.168.1.10", "192.168.1.10", true}, {"192.168.1.10", "192.168.1.11", false},
        {"::ffff:10.0.0.1", "::ffff:10.0.0.2", false}, {"fe80::1", "fe80::2", false},
        {"10.0.0.1", "::ffff:128.0.0.1", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(peerIsOnThisMachine(at(c.local), at(c.peer)), c.onMachine) << c.local << " <- " << c.peer;
    }
}

TEST(PeerCheck, socketsOfThisUserAreFoundOverEveryAddressFamily)
{
    struct Case {
        const char* listenOn;
        const char* connectTo;
    };
    const Case cases[] = {
        {"127.0.0.1", "127.0.0.1"},
        {"::1", "::1"},
        {"::", "127.0.0.1"}, // a dual-stack listener sees the IPv4 peer as ::ffff:127.0.0.1
    };
    for (const Case& c : cases) {
        // Both ends of the pair belong to this process, so each must be found as this user's,
        // whichever side is asked.
        Connection connection(at(c.listenOn, 0), c.connectTo);
        EXPECT_TRUE(peerIsThisUser(connection.server)) << c.listenOn;
        EXPECT_TRUE(peerIsThisUser(connection.client)) << c.listenOn;
    }
    // Ends of no socket.
    EXPECT_EQ(Quolen::Platform::tcpSocketOwner({"127.0.0.1", 1}, {"127.0.0.1", 2}), std::nullopt);
}

TEST(PeerCheck, theServiceRefusesAnotherUsersClient)
{
    if (!canActAsAnotherUser()) {
        GTEST_SKIP() << "needs root and setpriv to make a socket of another user";
    }
    const InProcessService service;
    // bash's /dev/tcp: a raw upgrade request, and whatever comes back.
    const std::string script = "exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(service.port())
        + "; printf 'GET / HTTP/1.1\\r\\nHost: x\\r\\nUpgrade: websocket\\r\\nConnection: Upgrade\\r\\n"
          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\\r\\nSec-WebSocket-Version: 13\\r\\n\\r\\n' >&3; "
          "head -c 12 <&3";
    // Only the command's output is compared, so the check rests on the bytes the service sent
    // back.
    const auto run = [&](std::vector<std::string> command) {
        return Quolen::Platform::runWithInput(command, "", {}, "/", std::chrono::seconds(20)).output;
    };
    // head -c 12 keeps just the start of the status line: "HTTP/1.1 101" means the service
    // accepted the upgrade from this user.
    EXPECT_EQ(run({"/bin/bash", "-c", script}), "HTTP/1.1 101");
    // The same script as the other user gets no byte back: the service ends that connection
    // without answering the handshake.
    EXPECT_EQ(run(asOtherUser({"/bin/bash", "-c", script})), "");
}

TEST(PeerCheck, theHostNeitherUsesNorCountsAnotherUsersService)
{
    if (!canActAsAnotherUser()) {
        GTEST_SKIP() << "needs root and setpriv to run a program as another user";
    }
    // A folder the other user can read.
    TempDir folder;
    // The owner keeps full access; group and others may list and enter the folder, so the other
    // user's programs can read the files copied into it.
    fs::permissions(folder.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                                       | fs::perms::others_read | fs::perms::others_exec);

    // Another user's listener that completes any WebSocket handshake and reports what it reads.
    const unsigned short port = freePort();
    // Completes the handshake from the client's key, then reads once and prints the byte count. A
    // count of 0 means the peer closed without sending anything. $| = 1 flushes each line at once,
    // so the report can be polled.
    const std::string listener = R"(
        use IO::Socket::INET; use Digest::SHA qw(sha1_base64); $| = 1;
        my $l = IO::Socket::INET->new(LocalAddr => "127.0.0.1", LocalPort => $ARGV[0], Listen => 5, ReuseAddr => 1) or die;
        while (my $c = $l->accept) {
            my $key = "";
            while (my $line = <$c>) { $key = $1 if $line =~ /^Sec-WebSocket-Key:\s*(\S+)/i; last if $line =~ /^\r?$/; }
            my $accept = sha1_base64($key . "258EAFA5-E914-47DA-95CA-C5AB0DC85B11") . "=";
            print $c "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: $accept\r\n\r\n";
            my $n = sysread($c, my $data, 65536); print "read $n\n"; close $c;
        })";
    const fs::path report = folder / "report.txt";
    Quolen::Platform::BackgroundChild squatter(asOtherUser({"/usr/bin/perl", "-e", listener, std::to_string(port)}), {},
                                               folder.path().string(), report.string());
    // This probe connection is one of the two the listener reports below.
    ASSERT_TRUE(waitUntilAccepting(port));
    // The client must refuse with ServiceUnreachable carrying otherUserListener rather than hand
    // the request to a listener owned by someone else.
    EXPECT_EQ(messageOf<Quolen::Communication::ServiceUnreachable>(
                  [&] { Quolen::Communication::sendMsgToServer("127.0.0.1", std::to_string(port), "request"); }),
              Quolen::Communication::otherUserListener);
    // The listener saw both connections (the wait's and the client's) end without a byte.
    ASSERT_TRUE(eventually([&] { return occurrencesOf(readFile(report), "read ") == 2; })) << readFile(report);
    // Both counts are 0, so not even the request text left this process.
    EXPECT_EQ(readFile(report), "read 0\nread 0\n");

    // A copy of the service program that the other user runs is not this user's service.
    const fs::path program = folder / "QuolenService";
    fs::copy_file(QUOLENSERVICE_PATH, program);
    for (const auto& entry : fs::directory_iterator(fs::path(QUOLENSERVICE_PATH).parent_path())) {
        // rfind with position 0 matches only at the start, which makes this a prefix test on the
        // file name.
        if (entry.path().filename().string().rfind("libQuolenDllDialog", 0) == 0) {
            fs::copy_file(entry.path(), folder / entry.path().filename());
        }
    }
    std::ofstream(folder / "server.json") << serviceConfiguration(freePort());
    Quolen::Platform::BackgroundChild otherService(asOtherUser({program.string()}), {}, folder.path().string());
    const fs::path running = "/proc/" + std::to_string(otherService.pid()) + "/exe";
    // The exe link names the program really running, so the wait ends only once setpriv has
    // executed the copy. The error_code keeps read_symlink from throwing while the link is not
    // readable yet.
    ASSERT_TRUE(eventually([&] {
        std::error_code ec;
        return fs::read_symlink(running, ec) == program;
    }));
    // A process running exactly this program exists, yet it must be left out because another user
    // owns it.
    EXPECT_TRUE(Quolen::Platform::processesRunningProgram(program.string()).empty());
}
