// The port probe and the host's WebSocket client against scripted servers on 127.0.0.1.
#include <gtest/gtest.h>

#include <future>

#include "ServiceHarness.hpp"
#include "communication/ForwardingClient.hpp"
#include "communication/PortProbe.hpp"
#include "support/TestHelpers.hpp"

using namespace QuolenTest;
using Quolen::Communication::accepting_connections;
using Quolen::Communication::sendMsgToServer;
using Quolen::Communication::ServiceUnreachable;
using Clock = std::chrono::steady_clock;

TEST(PortProbe, takesAboutOneSecondWhateverTheOutcome)
{
    net::io_context loop;
    // Port 0 lets the system choose a free port; the acceptor stays open, so a connect to it
    // completes even though nothing ever accepts.
    tcp::acceptor listening(loop, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
    const unsigned short open = listening.local_endpoint().port();
    const unsigned short closed = freePort();
    struct Case {
        std::string host;
        unsigned short port;
        bool accepting;
    };
    const Case cases[] = {
        {"127.0.0.1", open, true},
        {"127.0.0.1", closed, false},
        {"localhost", open, false}, // no name is resolved
    };
    // All at once: each probe takes its second.
    std::vector<std::future<std::pair<bool, Clock::duration>>> results;
    for (const Case& c : cases) {
        // Probes run in parallel, so the test takes about one second rather than three; c is
        // captured by value because the loop variable does not outlive the iteration.
        results.push_back(std::async(std::launch::async, [c] {
            const auto start = Clock::now();
            const bool accepting = accepting_connections(c.host, c.port);
            return std::make_pair(accepting, Clock::now() - start);
        }));
    }
    for (std::size_t i = 0; i < results.size(); ++i) {
        const auto [accepting, took] = results[i].get();
        EXPECT_EQ(accepting, cases[i].accepting) << cases[i].host << ":" << cases[i].port;
        if (cases[i].host == "127.0.0.1") {
            EXPECT_GE(took, std::chrono::milliseconds(900)) << "a refused connect still waits for the timer";
        }
    }
}

TEST(ForwardingClient, returnsTheAnswerAndClosesNormally)
{
    ScriptedServer server(ScriptedServer::Reply::Answer, "x");
    EXPECT_EQ(sendMsgToServer("127.0.0.1", std::to_string(server.port()), "request"), "x");
    // The server sees the close after the call has returned, so the test polls for it; 1000 is the
    // WebSocket code for a normal closure.
    ASSERT_TRUE(eventually([&] { return server.closeCodeSeen().has_value(); }));
    EXPECT_EQ(*server.closeCodeSeen(), 1000);
}

TEST(ForwardingClient, anAnswerOverBeastsDefaultLimitButWithinTheFrameLimitArrives)
{
    // Beast reads at most 16 MiB by default; the host takes frames up to 64 MiB.
    const std::string big(20U * 1024U * 1024U, 'a');
    ScriptedServer server(ScriptedServer::Reply::Answer, big);
    EXPECT_EQ(sendMsgToServer("127.0.0.1", std::to_string(server.port()), "request"), big);
}

TEST(ForwardingClient, failuresBeforeTheRequestIsWrittenMayBeRetried)
{
    const std::string refusedPort = std::to_string(freePort());
    // A refused connect is reported as ServiceUnreachable with the text "Connection refused".
    EXPECT_EQ(messageOf<ServiceUnreachable>([&] { sendMsgToServer("127.0.0.1", refusedPort, "r"); }),
              "Connection refused");
    // "abc" reads as port 0, and "localhost" is no address text.
    messageOf<ServiceUnreachable>([&] { sendMsgToServer("127.0.0.1", "abc", "r"); });
    messageOf<ServiceUnreachable>([&] { sendMsgToServer("localhost", refusedPort, "r"); });

    // Something that accepts connections but speaks no WebSocket fails the handshake.
    net::io_context loop;
    tcp::acceptor mute(loop, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
    // The closer accepts one connection and answers with a plain HTTP 404, so the WebSocket
    // upgrade fails before any request is written; it is joined after the call.
    std::thread closer([&] {
        tcp::socket socket(loop);
        mute.accept(socket);
        net::write(socket, net::buffer(std::string("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")));
    });
    messageOf<ServiceUnreachable>([&] { sendMsgToServer("127.0.0.1", std::to_string(mute.local_endpoint().port()), "r"); });
    closer.join();
}

TEST(ForwardingClient, failuresAfterTheRequestIsWrittenAreFinal)
{
    struct Case {
        const char* what;
        ScriptedServer::Reply reply;
        std::string answer;
        std::string expectedText;
        std::chrono::milliseconds answerLimit;
    };
    const Case cases[] = {
        // A close is no answer: its text must not be relayed as one.
        {"close instead of an answer", ScriptedServer::Reply::Close, "", "The WebSocket stream was gracefully closed at both endpoints",
         std::chrono::seconds(5)},
        {"no answer in time", ScriptedServer::Reply::Silence, "", "The socket was closed due to a timeout",
         std::chrono::milliseconds(500)},
        {"answer over 64 MiB", ScriptedServer::Reply::Answer, std::string(64U * 1024U * 1024U + 1U, 'a'),
         "The WebSocket message exceeded the locally configured limit", std::chrono::seconds(60)},
    };
    for (const Case& c : cases) {
        ScriptedServer server(c.reply, c.answer);
        const auto start = Clock::now();
        // ServiceUnreachable is caught first, so a failure reported as not delivered is flagged
        // instead of being matched as a final error.
        try {
            sendMsgToServer("127.0.0.1", std::to_string(server.port()), "request", c.answerLimit);
            ADD_FAILURE() << c.what << ": no failure";
        } catch (const ServiceUnreachable& e) {
            ADD_FAILURE() << c.what << ": reported as not delivered: " << e.what();
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), c.expectedText) << c.what;
        }
        // Each case ends within its answer limit plus five seconds; for example, the silent server
        // must be given up on in under 5.5 seconds.
        EXPECT_LT(Clock::now() - start, c.answerLimit + std::chrono::seconds(5)) << c.what;
        // Exactly one request reached the server, so no failure after the write was retried.
        EXPECT_EQ(server.requestsSeen(), 1) << c.what;
    }
}
