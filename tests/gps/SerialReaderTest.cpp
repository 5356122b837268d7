// The executor's worker loop and the serial reader on a real pseudo-terminal playing the receiver.
#include "gps/Executor.hpp"
#include "gps/GPSSentenceDecoder.hpp"
#include "gps/SerialReader.hpp"

#include "support/PseudoTerminal.hpp"

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <boost/make_shared.hpp>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

using ASIOLib::Executor;
using ASIOLib::SerialReader;
using GPSLib::GPSSentenceDecoder;
using IoService = boost::asio::io_service;
using namespace std::chrono_literals;

namespace {

// Bounds every wait in this file, so a hang fails the test instead of blocking it.
constexpr auto patience = 20s;

/// A decoder that keeps the latitudes of the GLL sentences it decodes.
struct LatitudeLog {
    boost::shared_ptr<GPSSentenceDecoder> decoder = boost::make_shared<GPSSentenceDecoder>();
    // onGLL runs on the executor's worker thread, so the test reads the vector under this mutex.
    std::mutex mutex;
    std::vector<double> latitudes;
    std::promise<void> first;

    LatitudeLog()
    {
        decoder->onGLL = [this](IoService&, GPSSentenceDecoder::TimeOfDay, double latitude, double,
                                const std::string&) {
            const std::lock_guard<std::mutex> guard(mutex);
            latitudes.push_back(latitude);
            // A promise can be set only once, so later sentences only append.
            if (latitudes.size() == 1) {
                first.set_value();
            }
        };
    }
};

/// An executor that runs @p reader, with a future for the end of its worker.
struct ReaderRun {
    Executor executor;
    std::promise<void> stopped;
    // The counters are atomic because the worker thread updates them while the test thread reads
    // them.
    std::atomic<int> errors{0};
    std::atomic<int> exceptions{0};

    explicit ReaderRun(const boost::shared_ptr<SerialReader>& reader)
    {
        // executor.start fails whenever reader->start fails, for example when the device cannot be
        // opened.
        executor.onRun = [reader](IoService& ioService) { return reader->start(ioService); };
        executor.onWorkerThreadError = [this](IoService&, boost::system::error_code) { ++errors; };
        executor.onWorkerThreadException = [this](IoService&, const std::exception&) { ++exceptions; };
        // Fulfilled when the worker thread stops, so a test can wait for the loop to end.
        executor.onWorkerThreadStop = [this](IoService&) { stopped.set_value(); };
    }
};

} // namespace

TEST(Executor, refusedStartRunsNoWorker)
{
    Executor executor;
    std::atomic<bool> workerStarted{false};
    // When onRun refuses, start returns false.
    executor.onRun = [](IoService&) { return false; };
    executor.onWorkerThreadStart = [&](IoService&) { workerStarted = true; };
    EXPECT_FALSE(executor.start());
    // stop is called after a refused start as well, and the worker start callback must still never
    // run.
    executor.stop();
    EXPECT_FALSE(workerStarted);
}

TEST(Executor, handlerExceptionIsReportedOnceAndTheLoopRunsOn)
{
    Executor executor;
    std::vector<std::string> reported;
    std::atomic<bool> laterHandlerRan{false};
    std::promise<void> stopped;
    executor.onRun = [&](IoService& ioService) {
        // Both handlers are queued before the worker runs, in this order.
        boost::asio::post(ioService, [] { throw std::runtime_error("bad sentence"); });
        boost::asio::post(ioService, [&] { laterHandlerRan = true; });
        return true;
    };
    executor.onWorkerThreadException = [&](IoService&, const std::exception& e) { reported.push_back(e.what()); };
    executor.onWorkerThreadStop = [&](IoService&) { stopped.set_value(); };
    ASSERT_TRUE(executor.start());
    // Out of work, the loop returns by itself.
    ASSERT_EQ(stopped.get_future().wait_for(patience), std::future_status::ready);
    executor.stop();
    // Reported exactly once, with the exception's text, and the handler posted after it still ran.
    EXPECT_EQ(reported, std::vector<std::string>{"bad sentence"});
    EXPECT_TRUE(laterHandlerRan);
}

TEST(SerialReader, deviceThatCannotBeOpenedFailsTheStart)
{
    QuolenTest::PseudoTerminal terminal;
    auto holder = boost::make_shared<SerialReader>(terminal.slavePath(), boost::make_shared<GPSSentenceDecoder>());
    Executor holding;
    // holder opens the pseudo-terminal exclusively and keeps it open through the loop below.
    holding.onRun = [holder](IoService& ioService) { return holder->start(ioService); };
    ASSERT_TRUE(holding.start());

    // Both a path that does not exist and a device another reader holds make the start fail.
    for (const std::string& device : {std::string("/nonexistent/ttyACM9"), terminal.slavePath()}) {
        SCOPED_TRACE(device);
        auto reader = boost::make_shared<SerialReader>(device, boost::make_shared<GPSSentenceDecoder>());
        ReaderRun run(reader);
        EXPECT_FALSE(run.executor.start());
    }
    // The executor stops before the reader, and the reader's stop releases the device.
    holding.stop();
    holder->stop();
}

TEST(SerialReader, readsWhatTheReceiverSendsAfterTheOpen)
{
    QuolenTest::PseudoTerminal terminal;
    // Queued before the port opened: the purge drops it.
    ASSERT_TRUE(terminal.send("$GPGLL,1111.00,N,00000.00,E,000000,A\r\n"));

    LatitudeLog log;
    auto reader = boost::make_shared<SerialReader>(terminal.slavePath(), log.decoder);
    ReaderRun run(reader);
    ASSERT_TRUE(run.executor.start());
    ASSERT_TRUE(terminal.waitUntilOpenedAsSerialPort(patience));
    // The exclusive open is what made the second reader fail in the test before this one.
    EXPECT_TRUE(terminal.slaveIsExclusive());

    // Raw mode keeps "\r\n" as sent; a terminal left in its default mode would turn it into "\n\n".
    ASSERT_TRUE(terminal.send("$GPGLL,4916.45,N,12311.12,W,225444.00,A*1F\r\n"));
    // Waits for the first GLL only. The size check below shows that nothing else was decoded.
    ASSERT_EQ(log.first.get_future().wait_for(patience), std::future_status::ready);
    run.executor.stop();
    reader->stop();
    {
        const std::lock_guard<std::mutex> guard(log.mutex);
        ASSERT_EQ(log.latitudes.size(), 1u);
        // 49 + 16.45/60 = 49.274166…
        EXPECT_NEAR(log.latitudes[0], 49.274166, 1e-5);
    }
    // Stopped, the reader leaves the device to the next one.
    EXPECT_FALSE(terminal.slaveIsExclusive());
    auto next = boost::make_shared<SerialReader>(terminal.slavePath(), log.decoder);
    ReaderRun nextRun(next);
    EXPECT_TRUE(nextRun.executor.start());
    nextRun.executor.stop();
    next->stop();
}

TEST(SerialReader, deviceGoingAwayEndsTheWorkerWithoutReports)
{
    QuolenTest::PseudoTerminal terminal;
    LatitudeLog log;
    auto reader = boost::make_shared<SerialReader>(terminal.slavePath(), log.decoder);
    ReaderRun run(reader);
    ASSERT_TRUE(run.executor.start());
    ASSERT_TRUE(terminal.waitUntilOpenedAsSerialPort(patience));

    // Closing the master ends reading on the slave, as an unplugged receiver would.
    terminal.closeMaster();
    EXPECT_EQ(run.stopped.get_future().wait_for(patience), std::future_status::ready);
    run.executor.stop();
    reader->stop();
    // The end of the device counts as a normal end, so neither the error callback nor the
    // exception callback fires.
    EXPECT_EQ(run.errors, 0);
    EXPECT_EQ(run.exceptions, 0);
}
