// ASIOLib::Executor: one event loop run on one worker thread, reporting what happens there.
#pragma once

#include <boost/asio/io_service.hpp>
#include <boost/system/error_code.hpp>

#include <exception>
#include <functional>
#include <thread>

namespace ASIOLib {

class Executor {
public:
    using IoService = boost::asio::io_service;

    Executor();
    /// Stops the loop and joins the worker before the callbacks and the loop go.
    virtual ~Executor();
    Executor(const Executor&) = delete;
    Executor& operator=(const Executor&) = delete;

    /// Calls onRun on the caller's thread, then starts the worker thread that runs the loop until
    /// it has no work left or is stopped. A worker of an earlier start is stopped first.
    /// @return false, starting no thread, only when onRun returned false.
    bool start();

    /// Stops the loop and waits for the worker to end; harmless without a worker. Called on the
    /// worker itself it only stops the loop.
    void stop();

    // Empty callbacks are skipped. onRun runs on the caller's thread, the others on the worker.
    // An exception that leaves one of the worker's callbacks is dropped, so it cannot end the
    // process from a thread nobody waits on.
    std::function<bool(IoService&)> onRun;
    std::function<void(IoService&)> onWorkerThreadStart;
    /// Called last on the worker, once the loop has returned.
    std::function<void(IoService&)> onWorkerThreadStop;
    /// Called when the loop returned an error.
    std::function<void(IoService&, boost::system::error_code)> onWorkerThreadError;
    /// Called for each standard exception raised by a handler; the loop then runs on.
    std::function<void(IoService&, const std::exception&)> onWorkerThreadException;

private:
    void run();

    IoService m_ioService;
    std::thread m_worker;
};

} // namespace ASIOLib
