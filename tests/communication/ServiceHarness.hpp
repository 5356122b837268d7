// Fixtures of the service tests: free ports, service configurations, the service of this
// process, a WebSocket client, a scripted WebSocket server, and counts of threads and descriptors.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "communication/Net.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TempDir.hpp"
#include "support/TestHelpers.hpp"

namespace QuolenTest {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

/// @return a port of 127.0.0.1 that was free a moment ago.
unsigned short freePort();

/// Waits, without the one-second probe, until something accepts on 127.0.0.1:port.
bool waitUntilAccepting(unsigned short port, std::chrono::milliseconds limit = std::chrono::seconds(20));

/// A "server.json" of the "websocket" strategy whose "Local" server is 127.0.0.1:port, service
/// program "QuolenService" and no log; extra members (each followed by a comma) come first.
std::string serviceConfiguration(unsigned short port, const std::string& extraMembers = "");

/// A request of the WebExtension protocol for the named transaction.
std::string transactionRequest(const std::string& name, const std::string& strategy = "WebExtension");

/// @return the answer the controllers give this process for the request (plain).
std::string expectedAnswer(const std::string& request);

/// The WebSocket service of this process, entered through the application object's run, with
/// its "server.json", log and home in a temporary folder. It runs until the process ends.
class InProcessService {
public:
    explicit InProcessService(const std::string& extraMembers = "");
    unsigned short port() const { return m_port; }
    const std::filesystem::path& folder() const { return m_folder.path(); }

private:
    TempDir m_folder;
    unsigned short m_port;
};

/// A WebSocket client that connects and shakes hands in its constructor.
class Client {
public:
    /// @throws boost::system::system_error when the connection or the handshake fails.
    explicit Client(unsigned short port, const std::optional<std::string>& origin = std::nullopt);
    /// Sends one message (text or binary) and returns the answer.
    std::string exchange(const std::string& message, bool binary = false, bool* binaryAnswer = nullptr);
    websocket::stream<tcp::socket>& stream() { return m_ws; }

private:
    net::io_context m_loop;
    websocket::stream<tcp::socket> m_ws{m_loop};
};

/// A WebSocket server on 127.0.0.1 that serves connections one after another on its own thread,
/// reading one message from each and then doing what it was told.
class ScriptedServer {
public:
    enum class Reply {
        Answer,  ///< answers with the given text, then waits for the client's close
        Close,   ///< closes the WebSocket instead of answering
        Silence, ///< never answers (until the server is destroyed)
    };
    ScriptedServer(Reply reply, std::string answer = "x");
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    unsigned short port() const { return m_port; }
    /// @return the messages read so far.
    int requestsSeen() const { return m_requests.load(); }
    /// @return the close code of the last client that closed, once one did.
    std::optional<int> closeCodeSeen();

private:
    void serve();
    void serveOne(tcp::socket socket);

    Reply m_reply;
    std::string m_answer;
    net::io_context m_loop;
    tcp::acceptor m_acceptor{m_loop};
    unsigned short m_port = 0;
    std::atomic<int> m_requests{0};
    std::atomic<bool> m_stopping{false};
    std::mutex m_lock;
    std::condition_variable m_stopped;
    std::optional<int> m_closeCode;
    std::thread m_thread;
};

/// Polls the socket (made non-blocking) until the peer closes or resets it, calling between polls
/// (every 10 ms) whileWaiting, which may write to it.
/// @return how long that took; nullopt when it was still open after limit.
template <typename WhileWaiting>
std::optional<std::chrono::steady_clock::duration> timeUntilClosed(tcp::socket& socket, std::chrono::milliseconds limit,
                                                                   WhileWaiting whileWaiting)
{
    const auto start = std::chrono::steady_clock::now();
    socket.non_blocking(true);
    char byte[4096];
    while (std::chrono::steady_clock::now() - start < limit) {
        beast::error_code ec;
        socket.read_some(net::buffer(byte), ec);
        if (ec && ec != net::error::would_block && ec != net::error::try_again) {
            return std::chrono::steady_clock::now() - start;
        }
        whileWaiting();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

/// @return how many times part occurs in text.
std::size_t occurrencesOf(const std::string& text, const std::string& part);

/// @return how many threads this process has now.
std::size_t threadCount();
/// @return how many descriptors this process has open now.
std::size_t descriptorCount();

/// Waits (bounded) until condition() holds. @return whether it did.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace QuolenTest
