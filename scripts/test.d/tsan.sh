#!/usr/bin/env bash
# ThreadSanitizer run of the lock-free observer list: builds only its test program
# in build-tsan and runs it. Works from a clean clone.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$root"
dir=build-tsan
cmake -S "$root" -B "$dir" -G Ninja -DQUOLEN_TSAN=ON -DQUOLEN_TESTS=ON -DQUOLEN_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" -j "$(nproc)" --target test_observer_list
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
# Several rounds: the interleavings differ from run to run.
"$dir/tests/observer/test_observer_list" --gtest_repeat=20 --gtest_brief=1
