// keepForProcessLifetime: owner of the controllers, which live until the process ends.
#pragma once

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace Quolen::Manager {

/// Keeps @p object alive until the process ends and returns it. The store is never destroyed,
/// so a thread still using a controller while the process exits never meets a destroyed one.
/// Safe from any thread.
template <typename T>
T* keepForProcessLifetime(std::unique_ptr<T> object)
{
    static auto* mutex = new std::mutex;
    static auto* kept = new std::vector<std::unique_ptr<T>>;
    std::lock_guard<std::mutex> lock(*mutex);
    kept->push_back(std::move(object));
    return kept->back().get();
}

} // namespace Quolen::Manager
