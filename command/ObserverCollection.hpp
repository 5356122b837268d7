// observable::detail::collection: a lock-free list of observers for a command's progress events.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace observable {
namespace detail {

/// A removal handle: calling unsubscribe() removes the observer at most once.
/// Dropping the handle leaves the observer registered.
class Subscription {
public:
    explicit Subscription(std::function<void()> remove)
        : m_remove(std::move(remove)), m_once(std::make_unique<std::once_flag>()) {}

    /// Removes the observer the first time it is called; later calls do nothing.
    void unsubscribe() { std::call_once(*m_once, m_remove); }

private:
    std::function<void()> m_remove;
    std::unique_ptr<std::once_flag> m_once;
};

/// Observers are added at the head by compare-and-swap, removal only marks an entry,
/// and marked entries are freed later by whichever operation finds no other one under
/// way. So no mutex is taken, and an entry that one thread is calling is never freed
/// under it by another thread.
///
/// Every operation first announces itself in m_active and only then checks
/// m_reclaiming; reclaim() sets m_reclaiming before it re-checks m_active at every step.
/// With sequentially consistent atomics this means reclaim() frees an entry only while
/// no other operation can reach it.
///
/// Create it with std::make_shared: subscribe() hands out handles that hold a weak
/// reference to it.
template <typename Fn>
class collection : public std::enable_shared_from_this<collection<Fn>> {
public:
    using id_type = std::int32_t;

    collection() = default;
    collection(const collection&) = delete;
    collection& operator=(const collection&) = delete;

    /// Marks every entry deleted and frees them all, with their observers.
    ~collection()
    {
        for (node* entry = m_head.load(); entry != nullptr; entry = entry->next) {
            entry->deleted.exchange(true);
        }
        reclaim();
    }

    /// Adds a copy of @p observer at the head. Safe from any thread.
    /// @return the new entry's id; ids of one list start at 1 and only grow.
    /// @throws whatever allocating or copying the observer throws; the list is then unchanged.
    id_type insert(const Fn& observer)
    {
        const id_type id = ++m_lastId;
        auto* entry = new node(observer, id); // a throwing copy frees the entry itself
        {
            OperationScope scope(*this);
            node* expected = m_head.load();
            do {
                entry->next = expected;
            } while (!m_head.compare_exchange_weak(expected, entry));
        }
        reclaim();
        return id;
    }

    /// insert(), wrapped in a handle that can remove the entry later.
    /// The handle does nothing once the list is gone.
    Subscription subscribe(const Fn& observer)
    {
        const id_type id = insert(observer);
        std::weak_ptr<collection> weakList = this->shared_from_this();
        return Subscription([weakList, id] {
            if (auto list = weakList.lock()) {
                list->remove(id);
            }
        });
    }

    /// Marks the entry with @p id deleted.
    /// @return true only for the call that marked it; false when it was marked before
    ///         or no entry has that id.
    bool remove(id_type id)
    {
        bool removed = false;
        {
            OperationScope scope(*this);
            for (node* entry = m_head.load(); entry != nullptr; entry = entry->next) {
                if (entry->id == id) {
                    removed = !entry->deleted.exchange(true);
                    break;
                }
            }
        }
        reclaim();
        return removed;
    }

    /// Calls @p f with each unmarked observer, newest first, on the calling thread.
    /// An exception from @p f propagates; the entries after it are not visited.
    template <typename F>
    void apply(F&& f)
    {
        OperationScope scope(*this);
        for (node* entry = m_head.load(); entry != nullptr; entry = entry->next) {
            if (!entry->deleted.load()) {
                f(entry->observer);
            }
        }
    }

private:
    struct node {
        node(const Fn& fn, id_type entryId) : observer(fn), id(entryId) {}
        node* next = nullptr;
        Fn observer;
        std::atomic<bool> deleted{false};
        id_type id;
    };

    /// Announces an operation for its lifetime; waits while a reclaim runs.
    class OperationScope {
    public:
        explicit OperationScope(collection& list) : m_list(list)
        {
            ++m_list.m_active;
            while (m_list.m_reclaiming.load()) {
                // Busy-wait: reclaiming is short and never blocks.
            }
        }
        ~OperationScope() { --m_list.m_active; }
        OperationScope(const OperationScope&) = delete;
        OperationScope& operator=(const OperationScope&) = delete;

    private:
        collection& m_list;
    };

    /// Frees marked entries while no other operation is under way; stops as soon as one starts,
    /// leaving the rest for a later call.
    void reclaim()
    {
        if (m_active.load() != 0) {
            return;
        }
        if (m_reclaiming.exchange(true)) {
            return; // another thread is reclaiming
        }
        node* first = m_head.load();
        node** link = &first;
        while (*link != nullptr && m_active.load() == 0) {
            node* entry = *link;
            if (entry->deleted.load()) {
                if (link == &first) {
                    // An insert that passed its check just before m_reclaiming was set may have
                    // put a new head in place after `first` was read: only unlink from an
                    // unchanged head, else leave the entry for a later reclaim.
                    node* expected = entry;
                    if (!m_head.compare_exchange_strong(expected, entry->next)) {
                        break;
                    }
                }
                *link = entry->next;
                delete entry;
            } else {
                link = &entry->next;
            }
        }
        m_reclaiming.store(false);
    }

    std::atomic<node*> m_head{nullptr};
    std::atomic<std::int32_t> m_active{0};
    std::atomic<bool> m_reclaiming{false};
    std::atomic<id_type> m_lastId{0};
};

} // namespace detail
} // namespace observable
