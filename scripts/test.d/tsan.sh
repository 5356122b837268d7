#!/usr/bin/env bash
# ThreadSanitizer runs of the lock-free observer list and of the WebSocket service: builds
# only their test programs in build-tsan and runs them. Works from a clean clone.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$root"
dir=build-tsan
cmake -S "$root" -B "$dir" -G Ninja -DQUOLEN_TSAN=ON -DQUOLEN_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" -j "$(nproc)" --target test_observer_list test_communication
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
# Several rounds: the interleavings differ from run to run.
"$dir/tests/observer/test_observer_list" --gtest_repeat=20 --gtest_brief=1
# The WebSocket service: a thread per connection, all sharing the road to the commands. One
# process per test, as under ctest: a service keeps running until its process ends.
for test in ServiceLoad.busyAndIdleClientsGetTheirOwnAnswersAndLeaveNothingBehind \
            Service.answersEachMessageInItsFrameTypeAndEncoding \
            Service.brokenPeersEndOnlyTheirOwnConnection; do
  "$dir/tests/test_communication" --gtest_filter="$test" --gtest_brief=1
done
