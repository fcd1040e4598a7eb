#!/usr/bin/env bash
# The test suite under load: runs every test (the AddressSanitizer and UndefinedBehaviorSanitizer build
# of scripts/test.sh) ROUNDS times in a row with `ctest -j$(nproc)`, while another build of the project
# keeps every processor busy: a release build in build-load, cleaned and built again with -j$(nproc)
# for as long as the rounds last. Stops at the first round that fails.
#
#   scripts/test-under-load.sh [ROUNDS]        (default 10)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-10}
build=${KLEINWEB_TEST_BUILD:-build-test}
load=build-load
cpus=$(nproc)

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKLEINWEB_SANITIZE=ON >/dev/null
cmake --build "$build" -j"$cpus"
cmake -S . -B "$load" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null

# The loading build runs in a process group of its own, so that it ends with everything it started.
setsid bash -c "while :; do cmake --build '$load' --target clean >/dev/null 2>&1;
  cmake --build '$load' -j$cpus >/dev/null 2>&1; done" &
loader=$!
trap 'kill -- -"$loader" 2>/dev/null; wait "$loader" 2>/dev/null || true' EXIT
sleep 5  # the loading build under way

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
for ((round = 1; round <= rounds; ++round)); do
  read -r load1 _ </proc/loadavg
  if ! ctest --test-dir "$build" --output-on-failure -j"$cpus" >"$build/under-load.log" 2>&1; then
    tail -40 "$build/under-load.log"
    echo "round $round of $rounds failed (load $load1 on $cpus processors); the log is $build/under-load.log" >&2
    exit 1
  fi
  echo "round $round of $rounds passed ($(grep -c ' Passed ' "$build/under-load.log") tests passed, load $load1 on $cpus processors)"
done
