// The WebSocket service: its factory, the rules of the server entries, the start of its
// listeners, and what one connection gets, with real sockets on 127.0.0.1.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "ServiceHarness.hpp"
#include "communication/CommunicationServer.hpp"
#include "communication/SharedState.hpp"
#include "communication/WebSocketCommunication.hpp"
#include "support/LogCapture.hpp"
#include "support/TestHelpers.hpp"
#include "tools/JsonHelpers.hpp"

using namespace QuolenTest;
using Quolen::Communication::CommunicationServer;
using Quolen::Communication::CommunicationServerFactory;
using Quolen::Communication::WebSocketCommunication;

namespace {

// Builds one server entry as a JSON object from the five texts Type, ip, name, port and dnsname.
// The values are pasted in without escaping, so callers pass only plain texts. dnsName defaults to
// empty, which lets the rule cases build entries that have no DNS name.
std::string entry(const std::string& type, const std::string& ip, const std::string& name, const std::string& port,
                  const std::string& dnsName = "")
{
    return R"({"Type": ")" + type + R"(", "ip": ")" + ip + R"(", "name": ")" + name + R"(", "port": ")" + port
        + R"(", "dnsname": ")" + dnsName + R"("})";
}

// A service object of its own in a temporary current folder holding "server.json".
class ServiceInFolder : public ::testing::Test {
protected:
    void writeServers(const std::string& servers)
    {
        // Each call replaces the whole server.json, so every case in a loop sees only its own
        // Servers value. That value is inserted raw and may be any JSON, a non-list included. The
        // ofstream is a temporary that closes at the end of the statement, so the file is complete
        // before the service reads it.
        std::ofstream(m_folder / "server.json") << R"({"StrategyServer": "websocket", "Servers": )" << servers << "}";
    }
    // The relative path resolves against the current folder set by m_current. Tests use it to read
    // back the ports that remain in the file after start.
    Json::Value writtenServers() { return Quolen::Tools::readJsonFile("server.json")["Servers"]; }

    // Members are built in declaration order: the folder exists before it is made current, and
    // both come before the service object. They are destroyed in reverse.
    TempDir m_folder;
    ScopedCurrentFolder m_current{m_folder.path()};
    WebSocketCommunication m_service;
};

} // namespace

TEST(CommunicationServerFactory, websocketInAnyLetterCase)
{
    CommunicationServerFactory factory;
    // The factory is expected to match the type in any letter case. The unique_ptr frees each
    // created server.
    for (const char* type : {"websocket", "WebSocket", "WEBSOCKET"}) {
        const std::unique_ptr<CommunicationServer> server(factory.createServer(type));
        EXPECT_NE(dynamic_cast<WebSocketCommunication*>(server.get()), nullptr) << type;
    }
    // An abbreviation, the empty text and a longer word all yield nullptr, so only the whole word
    // matches.
    for (const char* type : {"ws", "", "websocket2"}) {
        EXPECT_EQ(std::unique_ptr<CommunicationServer>(factory.createServer(type)), nullptr) << type;
    }
}

TEST_F(ServiceInFolder, serverEntriesFollowTheRules)
{
    struct Case {
        const char* what;
        std::string servers;
        bool valid;
    };
    // The rules these cases pin down are: Type, ip, name and port must all be non-empty; names
    // clash even when they differ only in case; two entries share an ip only on different ports;
    // an exact duplicate entry is accepted; an empty list is valid. In the "empty dns names" case
    // the ips and names differ, yet the shared port 1 with both dnsnames empty is refused.
    const Case cases[] = {
        {"no type", "[" + entry("", "127.0.0.1", "A", "1") + "]", false},
        {"no ip", "[" + entry("Local", "", "A", "1") + "]", false},
        {"no name", "[" + entry("Local", "127.0.0.1", "", "1") + "]", false},
        {"no port", "[" + entry("Local", "127.0.0.1", "A", "") + "]", false},
        {"names differ only in case",
         "[" + entry("Local", "127.0.0.1", "Alpha", "1", "a") + "," + entry("Local", "127.0.0.2", "ALPHA", "2", "b") + "]", false},
        {"same ip, other port", "[" + entry("Local", "127.0.0.1", "A", "1", "a") + "," + entry("Local", "127.0.0.1", "B", "2", "b") + "]", true},
        {"same ip and port", "[" + entry("Local", "127.0.0.1", "A", "1", "a") + "," + entry("Local", "127.0.0.1", "B", "1", "b") + "]", false},
        {"equal in all five texts", "[" + entry("Local", "127.0.0.1", "A", "1") + "," + entry("Local", "127.0.0.1", "A", "1") + "]", true},
        {"empty dns names, same port", "[" + entry("Local", "127.0.0.1", "A", "1") + "," + entry("Local", "127.0.0.2", "B", "1") + "]", false},
        {"no servers", "[]", true},
    };
    for (const Case& c : cases) {
        writeServers(c.servers);
        // configure must succeed even for invalid entries, because only validate applies the
        // rules. The same object is reconfigured for every case, so nothing may carry over from
        // the previous file.
        ASSERT_TRUE(m_service.configure()) << c.what;
        EXPECT_EQ(m_service.validate(), c.valid) << c.what;
    }
}

TEST_F(ServiceInFolder, aRefusedEntryStartsNoListener)
{
    const unsigned short port = freePort();
    writeServers("[" + entry("", "127.0.0.1", "A", std::to_string(port)) + "]");
    LogCapture log;
    EXPECT_FALSE(m_service.start());
    EXPECT_NE(log.text().find("Throw - The server must contain a type - line: "), std::string::npos);
    // Although the entry names a real port, no listener may accept there within 300 ms after the
    // refusal.
    EXPECT_FALSE(waitUntilAccepting(port, std::chrono::milliseconds(300)));
}

TEST_F(ServiceInFolder, startFailsWhenAListenerCannotListen)
{
    // A port that is bound but not listened on passes the probe and cannot be bound again.
    net::io_context loop;
    tcp::acceptor holder(loop);
    holder.open(tcp::v4());
    // Binding to port 0 lets the system pick a free port. local_endpoint reports which one it
    // picked.
    holder.bind(tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
    const std::string held = std::to_string(holder.local_endpoint().port());

    struct Case {
        const char* what;
        std::string servers;
    };
    // There are three ways start must fail: the held port, an ip text that is no address, and
    // Servers given as an object instead of an array.
    const Case cases[] = {
        {"port held without accepting", "[" + entry("Local", "127.0.0.1", "A", held) + "]"},
        {"ip that is no address", "[" + entry("Local", "not-an-ip", "A", "1") + "]"},
        {"servers that are no list", R"({"ip": "127.0.0.1"})"},
    };
    // One service object serves all cases, and each start reads the file just written.
    for (const Case& c : cases) {
        writeServers(c.servers);
        EXPECT_FALSE(m_service.start()) << c.what;
    }
}

TEST_F(ServiceInFolder, aBusyPortIsMovedForThatServerOnly)
{
    net::io_context loop;
    tcp::acceptor squatter(loop, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
    const std::string busy = std::to_string(squatter.local_endpoint().port());
    const std::string free = std::to_string(freePort());
    writeServers("[" + entry("Local", "127.0.0.1", "A", busy, "a") + "," + entry("Remote", "127.0.0.1", "B", free, "b") + "]");

    ASSERT_TRUE(m_service.start());
    const Json::Value servers = writtenServers();
    // The busy entry's port is replaced in the written file, while the second entry keeps its free
    // port.
    const std::string moved = servers[0]["port"].asString();
    EXPECT_NE(moved, busy);
    EXPECT_EQ(servers[1]["port"].asString(), free);
    const std::string request = transactionRequest("Moved");
    // Both listeners must answer, the moved one and the kept one. Ports are at most 65535, so the
    // stoi result fits the cast.
    for (const std::string& port : {moved, free}) {
        Client client(static_cast<unsigned short>(std::stoi(port)));
        EXPECT_EQ(client.exchange(request), expectedAnswer(request)) << port;
    }
}

TEST(Service, answersEachMessageInItsFrameTypeAndEncoding)
{
    const InProcessService service;
    const std::size_t threadsBefore = threadCount();
    const std::string plain = transactionRequest("Unknown");
    const std::string otherProtocol = transactionRequest("Unknown", "Other");
    // Over the WebSocket library's default limit of 16 MiB, within the host's 64 MiB.
    const std::string large = plain.substr(0, plain.size() - 1) + R"(,"padding":")" + std::string(20U << 20U, 'p') + "\"}";
    struct Case {
        const char* what;
        std::string message;
        bool binary;
        std::string expected;
    };
    // A base64 request gets a base64 answer, and a binary frame gets a binary frame back. A
    // request that is not JSON still gets an answer.
    const Case cases[] = {
        {"plain", plain, false, expectedAnswer(plain)},
        {"base64", base64Of(plain), false, base64Of(expectedAnswer(plain))},
        {"binary", plain, true, expectedAnswer(plain)},
        // The road's own error answer goes out plain, even to a base64 request.
        {"base64, other protocol", base64Of(otherProtocol), false, expectedAnswer(otherProtocol)},
        {"not json", "{", false, expectedAnswer("{")},
        {"20 MiB", large, false, expectedAnswer(large)},
    };
    LogCapture log;
    {
        // One connection, one answer per message, in order.
        Client client(service.port());
        for (const Case& c : cases) {
            bool binaryAnswer = !c.binary;
            EXPECT_EQ(client.exchange(c.message, c.binary, &binaryAnswer), c.expected) << c.what;
            EXPECT_EQ(binaryAnswer, c.binary) << c.what;
        }
        EXPECT_EQ(threadCount(), threadsBefore + 1);
        client.stream().close(websocket::close_code::normal);
    }
    // eventually polls, because the connection's thread ends some time after the close frame.
    ASSERT_TRUE(eventually([&] { return threadCount() == threadsBefore; })) << "the connection's thread ends";
    // Read once the thread has ended: the capture is not read while others write to it.
    EXPECT_NE(log.text().find("Closing connection during ws.read"), std::string::npos);
}

TEST(Service, webPagesGetForbiddenUnlessTheirOriginIsListed)
{
    // Only this one extension origin is listed.
    const InProcessService service(R"("AllowedOrigins": ["chrome-extension://abcdefghijklmnop"],)");
    struct Case {
        std::optional<std::string> origin;
        bool accepted;
    };
    // An upgrade without Origin is accepted. The listed origin is accepted only when it matches
    // exactly: one changed last letter, another site and the literal "null" are refused.
    const Case cases[] = {
        {std::nullopt, true},
        {"chrome-extension://abcdefghijklmnop", true},
        {"https://example.com", false},
        {"chrome-extension://abcdefghijklmnoq", false},
        {"null", false},
    };
    for (const Case& c : cases) {
        // The upgrade request by hand, so the refusal's status can be read.
        net::io_context loop;
        tcp::socket socket(loop);
        socket.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), service.port()));
        // A GET / request with HTTP version 11, that is 1.1.
        http::request<http::empty_body> upgrade{http::verb::get, "/", 11};
        upgrade.set(http::field::host, "127.0.0.1");
        upgrade.set(http::field::upgrade, "websocket");
        upgrade.set(http::field::connection, "Upgrade");
        upgrade.set(http::field::sec_websocket_key, "dGhlIHNhbXBsZSBub25jZQ==");
        upgrade.set(http::field::sec_websocket_version, "13");
        if (c.origin) {
            upgrade.set(http::field::origin, *c.origin);
        }
        http::write(socket, upgrade);
        beast::flat_buffer buffer;
        http::response<http::string_body> response;
        // Only the status is checked: 101 on accept and 403 on refusal. The accept key in the
        // answer is not checked.
        http::read(socket, buffer, response);
        const std::string origin = c.origin.value_or("(none)");
        EXPECT_EQ(response.result(), c.accepted ? http::status::switching_protocols : http::status::forbidden) << origin;
    }
}

TEST(Service, handshakeMessageAndIdleTimeLimitsEndTheConnection)
{
    // The limits are 1 s for the handshake, 1 s per message and 2 s idle.
    const InProcessService service(
        R"("WebSocketHandshakeSeconds": 1, "WebSocketMessageSeconds": 1, "WebSocketIdleSeconds": 2,)");
    const tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), service.port());
    net::io_context loop;
    const auto noWrites = [] {};

    // Connected, but the handshake never comes.
    tcp::socket silent(loop);
    silent.connect(endpoint);
    const auto handshake = timeUntilClosed(silent, std::chrono::seconds(10), noWrites);
    ASSERT_TRUE(handshake);
    // The silent socket may not be closed before the 1-second handshake limit, less 100 ms of
    // timing slack.
    EXPECT_GE(*handshake, std::chrono::milliseconds(900));

    // A message that trickles in a byte at a time is cut off one second after its first byte.
    Client trickling(service.port());
    // Bytes written to the TCP socket below the WebSocket stream bypass its framing, so the test
    // can send a partial frame.
    tcp::socket& raw = trickling.stream().next_layer();
    const unsigned char header[] = {0x81, 0x80 | 100, 1, 2, 3, 4}; // masked text frame of 100 bytes
    net::write(raw, net::buffer(header));
    int sent = 0;
    const auto trickle = timeUntilClosed(raw, std::chrono::seconds(10), [&] {
        // One byte goes out on every 20th callback. If the message limit were ignored, the
        // remaining 100 bytes would take 20 s.
        if (++sent % 20 == 0) { // a byte every 200 ms: the whole message would take 20 s
            beast::error_code ignored;
            net::write(raw, net::buffer("x", 1), ignored);
        }
    });
    ASSERT_TRUE(trickle);
    // The connection must close well before the trickle could finish. The message limit of 1 s
    // counts from the first byte.
    EXPECT_LT(*trickle, std::chrono::seconds(5));

    // Open, answered once, then idle.
    Client idle(service.port());
    const std::string request = transactionRequest("Unknown");
    // One exchange passes both the handshake and a full message, so the silence that follows is
    // governed only by the 2-second idle limit.
    EXPECT_EQ(idle.exchange(request), expectedAnswer(request));
    const auto idleTime = timeUntilClosed(idle.stream().next_layer(), std::chrono::seconds(10), noWrites);
    ASSERT_TRUE(idleTime);
    // At least 2 s, less 100 ms of slack.
    EXPECT_GE(*idleTime, std::chrono::milliseconds(1900));
}

TEST(Service, openConnectionsAreLimited)
{
    const InProcessService service(R"("WebSocketMaxConnections": 2,)");
    auto first = std::make_unique<Client>(service.port());
    Client second(service.port());
    // With two connections open, the third one's handshake fails and the Client constructor
    // throws.
    EXPECT_THROW(Client third(service.port()), beast::system_error);
    first.reset();
    // The server notices the closed connection asynchronously, so the count is polled until a slot
    // is free.
    ASSERT_TRUE(eventually([] { return Quolen::Communication::openConnections() < 2; }));
    const std::string request = transactionRequest("Unknown");
    EXPECT_EQ(Client(service.port()).exchange(request), expectedAnswer(request));
}

TEST(Service, brokenPeersEndOnlyTheirOwnConnection)
{
    const InProcessService service;
    const std::size_t threadsBefore = threadCount();
    const tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), service.port());
    {
        // A message over 64 MiB is refused with the close code for it.
        Client large(service.port());
        // One byte more than maxMessageBytes, sent as one message.
        large.stream().write(net::buffer(std::string(Quolen::Communication::maxMessageBytes + 1, 'a')));
        beast::flat_buffer answer;
        beast::error_code ec;
        // The read ends with the closed error once the server sends its close frame.
        large.stream().read(answer, ec);
        EXPECT_EQ(ec, websocket::error::closed);
        EXPECT_EQ(large.stream().reason().code, websocket::close_code::too_big);
    }
    {
        // Half a frame, then gone.
        Client halfway(service.port());
        // The header announces 100 masked bytes, but only two follow before the TCP socket closes,
        // so the server's read ends mid-frame.
        const unsigned char half[] = {0x81, 0x80 | 100, 1, 2, 3, 4, 'a', 'b'};
        net::write(halfway.stream().next_layer(), net::buffer(half));
        halfway.stream().next_layer().close();
    }
    {
        // No WebSocket at all.
        net::io_context loop;
        tcp::socket garbage(loop);
        garbage.connect(endpoint);
        // Text that is no HTTP upgrade request.
        net::write(garbage, net::buffer(std::string("NONSENSE\r\n\r\n")));
        // The server must drop this socket within 10 s rather than keep it open.
        EXPECT_TRUE(timeUntilClosed(garbage, std::chrono::seconds(10), [] {}));
    }
    const std::string request = transactionRequest("Unknown");
    // After all three broken peers, a new client is still answered.
    EXPECT_EQ(Client(service.port()).exchange(request), expectedAnswer(request));
    // The threads of all the broken connections have ended as well.
    EXPECT_TRUE(eventually([&] { return threadCount() == threadsBefore; }));
}
