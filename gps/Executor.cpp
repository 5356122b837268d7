// The worker thread's loop: run, report handler exceptions and run again, report the end.
#include "gps/Executor.hpp"

namespace ASIOLib {

namespace {

template <typename Callback, typename... Args>
void callQuietly(const Callback& callback, Args&&... args)
{
    if (!callback) {
        return;
    }
    try {
        callback(std::forward<Args>(args)...);
    } catch (...) {
        // See the class comment: nothing on the worker may end the process.
    }
}

} // namespace

Executor::Executor() = default;

Executor::~Executor()
{
    stop();
}

bool Executor::start()
{
    stop();
    if (onRun && !onRun(m_ioService)) {
        return false;
    }
    m_ioService.restart();
    m_worker = std::thread([this] { run(); });
    return true;
}

void Executor::stop()
{
    m_ioService.stop();
    if (m_worker.joinable() && m_worker.get_id() != std::this_thread::get_id()) {
        m_worker.join();
    }
}

void Executor::run()
{
    callQuietly(onWorkerThreadStart, m_ioService);
    boost::system::error_code error;
    for (;;) {
        try {
            m_ioService.run(error);
            break;
        } catch (const std::exception& exception) {
            callQuietly(onWorkerThreadException, m_ioService, exception);
        } catch (...) {
            // Not a standard exception: nobody is told, and the loop runs on as after any other.
        }
    }
    if (error) {
        callQuietly(onWorkerThreadError, m_ioService, error);
    }
    callQuietly(onWorkerThreadStop, m_ioService);
}

} // namespace ASIOLib
