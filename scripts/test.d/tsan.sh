#!/usr/bin/env bash
# ThreadSanitizer runs of the code that many threads share: the lock-free observer list, dates, the
# token repository (module cache, per-token login, a real SoftHSM2 token and the fake module
# signing from several threads), the GPS reader's worker thread and the WebSocket service.
# Builds only those test programs in build-tsan and runs them. Works from a clean clone.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$root"
dir=build-tsan
cmake -S "$root" -B "$dir" -G Ninja -DQUOLEN_TSAN=ON -DQUOLEN_TESTS=ON -DQUOLEN_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" -j "$(nproc)" --target test_observer_list test_pkcs11 test_gps test_communication test_sign Kestrelhost
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/tsan.supp"
# Several rounds: the interleavings differ from run to run.
"$dir/tests/observer/test_observer_list" --gtest_repeat=20 --gtest_brief=1
"$dir/tests/pkcs11/test_pkcs11" --gtest_repeat=3 --gtest_brief=1 \
  --gtest_filter='*Thread*:*Threads*:FakeModule.loginChecks*:FakeModule.repositoriesOfOneModule*'

# Certificate dates read and written by many threads at once (the service lists on each).
"$dir/tests/test_sign" --gtest_filter='DateTimePeriod.threads*' --gtest_repeat=3 --gtest_brief=1

# The GPS reader's worker thread and the command thread that waits for it.
"$dir/tests/test_gps" --gtest_brief=1

# The WebSocket service: a thread per connection, all sharing the road to the commands (and, in
# the service program, one token). One process per test, as under ctest: a service keeps running
# until its process ends.
for test in ServiceLoad.busyAndIdleClientsGetTheirOwnAnswersAndLeaveNothingBehind \
            Service.answersEachMessageInItsFrameTypeAndEncoding \
            Service.brokenPeersEndOnlyTheirOwnConnection \
            QuolenServiceToken.clientsListingOneTokenAtOnceEachGetTheWholeList; do
  "$dir/tests/test_communication" --gtest_filter="$test" --gtest_brief=1
done
