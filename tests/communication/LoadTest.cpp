// Many clients at once against the service of this process: every answer reaches the client that
// asked, and nothing is left behind once they are gone.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "ServiceHarness.hpp"
#include "communication/SharedState.hpp"

using namespace QuolenTest;

TEST(ServiceLoad, busyAndIdleClientsGetTheirOwnAnswersAndLeaveNothingBehind)
{
    constexpr int clients = 8;
    constexpr int requestsPerClient = 1000;
    constexpr int idleConnections = 200;

    const InProcessService service;
    const std::size_t threadsBefore = threadCount();
    const std::size_t descriptorsBefore = descriptorCount();
    const auto start = std::chrono::steady_clock::now();
    {
        std::vector<std::unique_ptr<Client>> idle;
        for (int i = 0; i < idleConnections; ++i) {
            idle.push_back(std::make_unique<Client>(service.port()));
        }
        // Each request names a transaction of its own, which its answer repeats: an answer that
        // went to the wrong client, or that was another request's, shows.
        std::atomic<int> wrong{0};
        std::atomic<int> answered{0};
        std::vector<std::thread> busy;
        for (int c = 0; c < clients; ++c) {
            busy.emplace_back([&, c] {
                try {
                    Client client(service.port());
                    for (int i = 0; i < requestsPerClient; ++i) {
                        const std::string request = transactionRequest("Load-" + std::to_string(c) + "-" + std::to_string(i));
                        const bool base64 = i % 10 == 0;
                        const std::string expected = expectedAnswer(request);
                        const std::string answer = client.exchange(base64 ? base64Of(request) : request);
                        if (answer != (base64 ? base64Of(expected) : expected)) {
                            ++wrong;
                        }
                        ++answered;
                    }
                    client.stream().close(websocket::close_code::normal);
                } catch (const std::exception&) {
                    ++wrong;
                }
            });
        }
        for (std::thread& thread : busy) {
            thread.join();
        }
        EXPECT_EQ(wrong.load(), 0);
        EXPECT_EQ(answered.load(), clients * requestsPerClient);
        // The idle ones were kept open all along, and still answer.
        const std::string request = transactionRequest("StillThere");
        EXPECT_EQ(idle.front()->exchange(request), expectedAnswer(request));
        EXPECT_EQ(Quolen::Communication::openConnections(), static_cast<std::size_t>(idleConnections));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(120));

    EXPECT_TRUE(eventually([] { return Quolen::Communication::openConnections() == 0; }));
    EXPECT_TRUE(eventually([&] { return threadCount() == threadsBefore; })) << threadCount() << " threads";
    EXPECT_TRUE(eventually([&] { return descriptorCount() == descriptorsBefore; })) << descriptorCount() << " descriptors";
}
