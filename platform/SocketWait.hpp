// Waiting on a descriptor with a deadline, for the blocking socket operations that must not
// wait for ever.
#pragma once

#include <chrono>

namespace Quolen::Platform {

enum class WaitResult { Ready, TimedOut, Failed };

/// Waits until the descriptor can be read (or, with forWriting, written) without blocking, or
/// until the deadline passes. A hang-up or an error on the descriptor counts as ready: the next
/// read or write reports it.
WaitResult waitForDescriptor(int descriptor, bool forWriting, std::chrono::steady_clock::time_point deadline);

} // namespace Quolen::Platform
