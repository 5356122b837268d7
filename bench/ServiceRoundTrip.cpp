// Round trips per second through the WebSocket service, 8 clients at once, one connection per
// request as the host makes them (the host's own client), beside a minimal Beast echo server
// served the same way in the same run. The service's answer runs the whole road: front
// controller, command controller, transaction map.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app/QuolenServiceApplication.hpp"
#include "communication/ForwardingClient.hpp"
#include "communication/Net.hpp"
#include "tests/support/ScopedEnvironment.hpp"
#include "tests/support/TempDir.hpp"

namespace {

using namespace Quolen::Communication;
using Clock = std::chrono::steady_clock;

constexpr int clients = 8;
constexpr int requestsPerClient = 100;
const std::string request =
    R"({"Service":{"strategy":"WebExtension","vesion":"1"},"transaction":{"name":"GetVersion","vesion":"1"}})";

unsigned short freePort()
{
    net::io_context loop;
    tcp::acceptor acceptor(loop, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
    return acceptor.local_endpoint().port();
}

// The service of this process, started once through the application object.
unsigned short servicePort()
{
    static const unsigned short port = [] {
        static QuolenTest::TempDir folder;
        const unsigned short chosen = freePort();
        std::ofstream(folder / "server.json")
            << R"({"StrategyServer": "WebSocket", "Servers": [{"Type": "Local", "dnsname": "localhost",)"
            << R"("ip": "127.0.0.1", "name": "LocalServer", "port": ")" << chosen << R"("}]})";
        const QuolenTest::ScopedEnvironment home("HOME", folder.path().string());
        const QuolenTest::ScopedEnvironment state("XDG_STATE_HOME", (folder / "state").string());
        const QuolenTest::ScopedCurrentFolder current(folder.path());
        if (!Quolen::App::QuolenServiceApplication::getInstance().run()) {
            throw std::runtime_error("the service did not start");
        }
        return chosen;
    }();
    return port;
}

// A minimal synchronous echo server: one thread per connection, every message sent back.
unsigned short echoPort()
{
    static const unsigned short port = [] {
        static net::io_context loop;
        static tcp::acceptor acceptor(loop, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
        std::thread([] {
            for (;;) {
                tcp::socket socket(loop);
                acceptor.accept(socket);
                std::thread([socket = std::move(socket)]() mutable {
                    try {
                        websocket::stream<tcp::socket> ws(std::move(socket));
                        ws.accept();
                        for (;;) {
                            beast::flat_buffer buffer;
                            ws.read(buffer);
                            ws.text(ws.got_text());
                            ws.write(buffer.data());
                        }
                    } catch (const std::exception&) {
                    }
                }).detach();
            }
        }).detach();
        return acceptor.local_endpoint().port();
    }();
    return port;
}

// clientCount clients, requestsPerClient round trips each, each on a connection of its own.
Clock::duration batch(unsigned short port, int clientCount = clients)
{
    const std::string portText = std::to_string(port);
    std::atomic<int> failures{0};
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < clientCount; ++c) {
        threads.emplace_back([&] {
            for (int i = 0; i < requestsPerClient; ++i) {
                try {
                    if (sendMsgToServer("127.0.0.1", portText, request).empty()) {
                        ++failures;
                    }
                } catch (const std::exception&) {
                    ++failures;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    if (failures != 0) {
        throw std::runtime_error(std::to_string(failures.load()) + " round trips failed");
    }
    return Clock::now() - start;
}

double perSecond(Clock::duration took, std::int64_t batches, int clientCount = clients)
{
    return static_cast<double>(batches * clientCount * requestsPerClient) / std::chrono::duration<double>(took).count();
}

// The benchmark's argument is the number of clients.
void roundTrips(benchmark::State& state, unsigned short port)
{
    const int clientCount = static_cast<int>(state.range(0));
    Clock::duration total{};
    for (auto _ : state) {
        total += batch(port, clientCount);
    }
    state.counters["round_trips_per_s"] = perSecond(total, state.iterations(), clientCount);
}

void BM_EchoServer(benchmark::State& state)
{
    roundTrips(state, echoPort());
}

void BM_Service(benchmark::State& state)
{
    roundTrips(state, servicePort());
}

// Service and echo batches alternately, so both see the same machine load; the ratio is the
// figure to watch.
void BM_ServiceVersusEcho(benchmark::State& state)
{
    const unsigned short service = servicePort();
    const unsigned short echo = echoPort();
    Clock::duration serviceTime{};
    Clock::duration echoTime{};
    for (auto _ : state) {
        serviceTime += batch(service);
        echoTime += batch(echo);
    }
    state.counters["service_per_s"] = perSecond(serviceTime, state.iterations());
    state.counters["echo_per_s"] = perSecond(echoTime, state.iterations());
    state.counters["service_to_echo"] =
        std::chrono::duration<double>(echoTime).count() / std::chrono::duration<double>(serviceTime).count();
}

} // namespace

BENCHMARK(BM_EchoServer)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0)->Arg(1)->Arg(clients);
BENCHMARK(BM_Service)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0)->Arg(1)->Arg(clients);
BENCHMARK(BM_ServiceVersusEcho)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

BENCHMARK_MAIN();
