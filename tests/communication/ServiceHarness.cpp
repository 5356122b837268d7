// The service tests' fixtures.
#include "ServiceHarness.hpp"

#include <fstream>
#include <stdexcept>

#include "app/QuolenServiceApplication.hpp"
#include "communication/SharedState.hpp"

namespace QuolenTest {

// Binding port 0 lets the system choose. The acceptor closes on return, so the port stays free
// only until someone else takes it.
unsigned short freePort()
{
    net::io_context loop;
    tcp::acceptor acceptor(loop, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
    return acceptor.local_endpoint().port();
}

bool waitUntilAccepting(unsigned short port, std::chrono::milliseconds limit)
{
    return eventually(
        [port] {
            net::io_context loop;
            tcp::socket socket(loop);
            beast::error_code ec;
            // Each probe uses a fresh socket. Any error, such as refused, counts as not accepting
            // yet, and eventually retries every 10 ms until limit.
            socket.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port), ec);
            return !ec;
        },
        limit);
}

std::string serviceConfiguration(unsigned short port, const std::string& extraMembers)
{
    // extraMembers is pasted right after the opening brace, so each member in it must end with a
    // comma. The port is written as a JSON string.
    return "{" + extraMembers
        + R"("ServerName": "QuolenService", "StrategyServer": "WebSocket",
             "Servers": [{"Type": "Local", "dnsname": "localhost", "ip": "127.0.0.1", "name": "LocalServer",
                          "port": ")"
        + std::to_string(port) + R"("}]})";
}

std::string transactionRequest(const std::string& name, const std::string& strategy)
{
    // The strategy and name are pasted without escaping, so they must hold no quote or backslash.
    return R"({"Service":{"strategy":")" + strategy + R"(","vesion":"1"},"transaction":{"name":")" + name
        + R"(","vesion":"1"}})";
}

std::string expectedAnswer(const std::string& request)
{
    // Asks this process's controllers directly, so tests compare what a service relayed with what
    // the same code answers in-process.
    return Quolen::Communication::answerRequest(request).text;
}

InProcessService::InProcessService(const std::string& extraMembers) : m_port(freePort())
{
    std::ofstream(m_folder / "server.json") << serviceConfiguration(m_port, extraMembers);
    // These scoped objects live only until the constructor returns, so they cover the service's
    // start inside run.
    const ScopedEnvironment home("HOME", m_folder.path().string());
    const ScopedEnvironment state("XDG_STATE_HOME", (m_folder / "state").string());
    const ScopedCurrentFolder current(m_folder.path());
    // A false result turns into an exception, so the test fails at construction instead of talking
    // to nothing.
    if (!Quolen::App::QuolenServiceApplication::getInstance().run()) {
        throw std::runtime_error("the service did not start");
    }
}

Client::Client(unsigned short port, const std::optional<std::string>& origin)
{
    m_ws.next_layer().connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    if (origin) {
        m_ws.set_option(websocket::stream_base::decorator(
            [origin](websocket::request_type& request) { request.set(http::field::origin, *origin); }));
    }
    // Matches the service's own message limit, so the largest answer it may send can be read.
    m_ws.read_message_max(Quolen::Communication::maxMessageBytes);
    m_ws.handshake("127.0.0.1", "/");
}

std::string Client::exchange(const std::string& message, bool binary, bool* binaryAnswer)
{
    // Sets the frame type of this write only; got_binary reports the type of the answer just read.
    m_ws.binary(binary);
    m_ws.write(net::buffer(message));
    beast::flat_buffer answer;
    m_ws.read(answer);
    if (binaryAnswer != nullptr) {
        *binaryAnswer = m_ws.got_binary();
    }
    return beast::buffers_to_string(answer.data());
}

ScriptedServer::ScriptedServer(Reply reply, std::string answer) : m_reply(reply), m_answer(std::move(answer))
{
    m_acceptor.open(tcp::v4());
    m_acceptor.bind(tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
    m_acceptor.listen();
    // The port is read back before the thread starts, so port() is valid as soon as the
    // constructor returns.
    m_port = m_acceptor.local_endpoint().port();
    m_thread = std::thread([this] { serve(); });
}

ScriptedServer::~ScriptedServer()
{
    {
        // Set under the lock so a Silence connection cannot miss the notify between testing the
        // flag and starting to wait.
        const std::lock_guard<std::mutex> guard(m_lock);
        m_stopping = true;
    }
    m_stopped.notify_all();
    // A connection of its own ends the blocking accept.
    beast::error_code ignored;
    tcp::socket wake(m_loop);
    // The accept returns for this connection, and serve sees m_stopping and returns without
    // serving it.
    wake.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), m_port), ignored);
    m_thread.join();
}

std::optional<int> ScriptedServer::closeCodeSeen()
{
    const std::lock_guard<std::mutex> guard(m_lock);
    return m_closeCode;
}

void ScriptedServer::serve()
{
    while (!m_stopping) {
        tcp::socket socket(m_loop);
        beast::error_code ec;
        m_acceptor.accept(socket, ec);
        if (ec || m_stopping) {
            return;
        }
        serveOne(std::move(socket));
    }
}

void ScriptedServer::serveOne(tcp::socket socket)
{
    try {
        websocket::stream<tcp::socket> ws(std::move(socket));
        ws.accept();
        beast::flat_buffer request;
        ws.read(request);
        // Counted only after a whole message is read, so the destructor's wake connection and
        // clients that leave early add nothing.
        ++m_requests;
        switch (m_reply) {
        case Reply::Answer: {
            ws.write(net::buffer(m_answer));
            beast::flat_buffer rest;
            beast::error_code ec;
            // Reads until the client closes. The error that ends the read is expected, and
            // reason() then holds the client's close code.
            ws.read(rest, ec);
            const std::lock_guard<std::mutex> guard(m_lock);
            m_closeCode = static_cast<int>(ws.reason().code);
            break;
        }
        case Reply::Close:
            ws.close(websocket::close_code::normal);
            break;
        case Reply::Silence: {
            std::unique_lock<std::mutex> guard(m_lock);
            // Holds the serving thread until the destructor sets m_stopping, so later connections
            // wait unaccepted meanwhile.
            m_stopped.wait(guard, [this] { return m_stopping.load(); });
            break;
        }
        }
    } catch (const std::exception&) {
        // The client went away: the next connection is served all the same.
    }
}

std::size_t occurrencesOf(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    // Searching again from at + 1 counts overlapping matches: "aa" occurs twice in "aaa", at
    // positions 0 and 1.
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

std::size_t threadCount()
{
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    // Each entry of /proc/self/task is one thread of this process.
    return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

std::size_t descriptorCount()
{
    // The iterator's own descriptor is counted too, the same every time.
    const std::filesystem::directory_iterator descriptors("/proc/self/fd");
    return static_cast<std::size_t>(std::distance(begin(descriptors), end(descriptors)));
}

} // namespace QuolenTest
