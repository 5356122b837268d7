// The service's process-wide state. Every object here lives until the process ends: detached
// connection threads may still use them while it exits.
#include "communication/SharedState.hpp"

#include <condition_variable>
#include <mutex>

#include "app/Settings.hpp"
#include "manager/FrontControllerFactory.hpp"

namespace Quolen::Communication {

namespace {

// One mutex guards both counts, and the condition variable is signalled when the listener count
// drops, which wakes waitWhileListening.
struct Counters {
    std::mutex lock;
    std::condition_variable listenersChanged;
    std::size_t connections = 0;
    std::size_t listeners = 0;
};

Counters& counters()
{
    // Allocated on the first call, where a function-local static is initialised once even under
    // concurrent calls, and never deleted, so no destructor runs at exit.
    static auto* const shared = new Counters;
    return *shared;
}

} // namespace

ServiceLimits ServiceLimits::fromSettings()
{
    // The braced list fills the fields in declaration order: maxConnections, handshake, message,
    // idle.
    return {App::settingCount("WebSocketMaxConnections", 256),
            std::chrono::seconds(App::settingCount("WebSocketHandshakeSeconds", 10)),
            std::chrono::seconds(App::settingCount("WebSocketMessageSeconds", 60)),
            std::chrono::seconds(App::settingCount("WebSocketIdleSeconds", 300))};
}

App::ControllerAnswer answerRequest(const std::string& request)
{
    static auto* const frontControllerMutex = new std::mutex;
    static auto* const cache = new Manager::FrontControllerCache;
    // The lock is held for the whole answer, so a slow transaction holds back every other
    // connection's answer until it returns.
    const std::lock_guard<std::mutex> guard(*frontControllerMutex);
    return App::answerThroughFrontController(*cache, request, "do_session");
}

ConnectionSlot ConnectionSlot::take(std::size_t limit)
{
    Counters& shared = counters();
    const std::lock_guard<std::mutex> guard(shared.lock);
    // The test and the increment share one lock, so two threads cannot both take the last place:
    // with limit 256 and 255 open, the first gets a held slot and the second an empty one.
    if (shared.connections >= limit) {
        return ConnectionSlot(false);
    }
    ++shared.connections;
    return ConnectionSlot(true);
}

ConnectionSlot::~ConnectionSlot()
{
    // Only a held slot gives its place back; a moved-from slot has m_held false and releases
    // nothing.
    if (m_held) {
        Counters& shared = counters();
        const std::lock_guard<std::mutex> guard(shared.lock);
        --shared.connections;
    }
}

std::size_t openConnections()
{
    Counters& shared = counters();
    const std::lock_guard<std::mutex> guard(shared.lock);
    return shared.connections;
}

void listenerStarted()
{
    Counters& shared = counters();
    const std::lock_guard<std::mutex> guard(shared.lock);
    ++shared.listeners;
}

void listenerEnded()
{
    Counters& shared = counters();
    {
        const std::lock_guard<std::mutex> guard(shared.lock);
        --shared.listeners;
    }
    // Notified after the lock is released; waiters recheck the count, so they return only once it
    // reaches 0.
    shared.listenersChanged.notify_all();
}

void waitWhileListening()
{
    Counters& shared = counters();
    std::unique_lock<std::mutex> guard(shared.lock);
    // The predicate is checked before any wait, so this returns at once when no listener runs, and
    // spurious wake-ups wait again.
    shared.listenersChanged.wait(guard, [&shared] { return shared.listeners == 0; });
}

} // namespace Quolen::Communication
