// Tests of the lock-free observer list: order, ids, removal, freeing, and freeing while another thread walks.
#include "command/ObserverCollection.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using Fn = std::function<void(int)>;
using List = observable::detail::collection<Fn>;

/// An observer that records its tag into @p calls and keeps @p token alive as long as it exists,
/// so a test can see through a weak_ptr whether the list has destroyed it.
Fn recordingObserver(std::vector<int>& calls, int tag, std::shared_ptr<int> token = nullptr)
{
    return [&calls, tag, token](int) { calls.push_back(tag); };
}

TEST(ObserverCollection, applyCallsNewestFirstAndSkipsRemovedEntries)
{
    auto list = std::make_shared<List>();
    std::vector<int> calls;
    list->apply([&](const Fn&) { calls.push_back(-1); });
    EXPECT_TRUE(calls.empty());

    const auto a = list->insert(recordingObserver(calls, 1));
    const auto b = list->insert(recordingObserver(calls, 2));
    const auto c = list->insert(recordingObserver(calls, 3));
    EXPECT_EQ(1, a);
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);

    list->apply([](const Fn& observer) { observer(0); });
    EXPECT_EQ((std::vector<int>{3, 2, 1}), calls);

    EXPECT_TRUE(list->remove(b));
    EXPECT_FALSE(list->remove(b));
    EXPECT_FALSE(list->remove(42));
    calls.clear();
    list->apply([](const Fn& observer) { observer(0); });
    EXPECT_EQ((std::vector<int>{3, 1}), calls);

    // Ids are not reused after a removal.
    EXPECT_GT(list->insert(recordingObserver(calls, 4)), c);
}

TEST(ObserverCollection, removedHeadAndTailAreFreedAndTheRestStaysReachable)
{
    auto list = std::make_shared<List>();
    std::vector<int> calls;
    std::vector<std::weak_ptr<int>> tokens;
    std::vector<List::id_type> ids;
    for (int tag = 1; tag <= 4; ++tag) {
        auto token = std::make_shared<int>(tag);
        tokens.push_back(token);
        ids.push_back(list->insert(recordingObserver(calls, tag, token)));
    }
    EXPECT_TRUE(list->remove(ids[3])); // the head
    EXPECT_TRUE(list->remove(ids[0])); // the tail
    EXPECT_TRUE(tokens[3].expired());
    EXPECT_TRUE(tokens[0].expired());
    EXPECT_FALSE(tokens[1].expired());

    list->apply([](const Fn& observer) { observer(0); });
    EXPECT_EQ((std::vector<int>{3, 2}), calls);

    // A new entry lands on the new head.
    list->insert(recordingObserver(calls, 5));
    calls.clear();
    list->apply([](const Fn& observer) { observer(0); });
    EXPECT_EQ((std::vector<int>{5, 3, 2}), calls);
}

TEST(ObserverCollection, subscriptionRemovesOnceAndOutlivesItsList)
{
    auto list = std::make_shared<List>();
    std::vector<int> calls;
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    {
        auto dropped = list->subscribe(recordingObserver(calls, 1));
        (void)dropped;
    }
    auto handle = list->subscribe(recordingObserver(calls, 2, std::move(token)));

    list->apply([](const Fn& observer) { observer(0); });
    EXPECT_EQ((std::vector<int>{2, 1}), calls); // dropping a handle removes nothing

    handle.unsubscribe();
    EXPECT_TRUE(watch.expired());
    handle.unsubscribe(); // a second call must not touch the list again
    calls.clear();
    list->apply([](const Fn& observer) { observer(0); });
    EXPECT_EQ((std::vector<int>{1}), calls);

    auto late = list->subscribe(recordingObserver(calls, 3));
    list.reset();
    late.unsubscribe(); // the list is gone: nothing happens
}

TEST(ObserverCollection, destroyingTheListDestroysItsObservers)
{
    std::vector<int> calls;
    std::vector<std::weak_ptr<int>> tokens;
    {
        auto list = std::make_shared<List>();
        for (int tag = 0; tag < 3; ++tag) {
            auto token = std::make_shared<int>(tag);
            tokens.push_back(token);
            list->insert(recordingObserver(calls, tag, token));
        }
        for (const auto& token : tokens) {
            EXPECT_FALSE(token.expired());
        }
    }
    for (const auto& token : tokens) {
        EXPECT_TRUE(token.expired());
    }
}

TEST(ObserverCollection, exceptionFromApplyPropagatesAndLeavesTheListUsable)
{
    auto list = std::make_shared<List>();
    std::vector<int> calls;
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    const auto first = list->insert(recordingObserver(calls, 1, std::move(token)));
    list->insert(recordingObserver(calls, 2));

    EXPECT_THROW(list->apply([](const Fn&) { throw std::runtime_error("observer failed"); }),
                 std::runtime_error);

    // Had apply left its announcement behind, the removal could not free the entry.
    EXPECT_TRUE(list->remove(first));
    EXPECT_TRUE(watch.expired());
}

TEST(ObserverCollection, entryRemovedDuringAWalkOutlivesTheWalk)
{
    // arrange: one entry that the walker will be calling when the other thread removes it
    auto list = std::make_shared<List>();
    std::atomic<bool> insideObserver{false};
    std::atomic<bool> mayLeave{false};
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    const auto id = list->insert([&insideObserver, &mayLeave, token = std::move(token)](int) {
        insideObserver = true;
        while (!mayLeave) {
            std::this_thread::yield();
        }
    });

    std::thread walker([&] { list->apply([](const Fn& observer) { observer(0); }); });
    while (!insideObserver) {
        std::this_thread::yield();
    }

    // act: remove it and give both remove and insert the chance to reclaim
    const bool removed = list->remove(id);
    std::vector<int> calls;
    list->insert(recordingObserver(calls, 9));

    // assert: still alive while the walker runs inside it
    EXPECT_TRUE(removed);
    EXPECT_FALSE(watch.expired());
    mayLeave = true;
    walker.join();
    EXPECT_FALSE(watch.expired()); // apply does not reclaim

    list->insert(recordingObserver(calls, 10));
    EXPECT_TRUE(watch.expired());
}

TEST(ObserverCollection, concurrentInsertRemoveAndApplyKeepEveryLiveEntry)
{
    // Writers add and remove their own entries while readers walk; each writer keeps one
    // entry for good, and those must all be there at the end.
    auto list = std::make_shared<List>();
    std::atomic<int> calls{0};
    constexpr int writers = 3;
    constexpr int rounds = 300;
    std::atomic<bool> stop{false};

    std::vector<std::thread> threads;
    for (int r = 0; r < 2; ++r) {
        threads.emplace_back([&] {
            while (!stop) {
                list->apply([](const Fn& observer) { observer(1); });
            }
        });
    }
    std::vector<std::thread> writerThreads;
    for (int w = 0; w < writers; ++w) {
        writerThreads.emplace_back([&] {
            list->insert([&calls](int n) { calls += n; });
            for (int i = 0; i < rounds; ++i) {
                const auto id = list->insert([&calls](int n) { calls += n; });
                EXPECT_TRUE(list->remove(id));
            }
        });
    }
    for (auto& thread : writerThreads) {
        thread.join();
    }
    stop = true;
    for (auto& thread : threads) {
        thread.join();
    }

    int kept = 0;
    list->apply([&kept](const Fn&) { ++kept; });
    EXPECT_EQ(writers, kept);
}

} // namespace
