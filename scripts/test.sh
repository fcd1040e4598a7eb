#!/usr/bin/env bash
# Installs what is missing, runs the fuzz targets for a bounded time (FUZZ_SECONDS each, default 60; 0
# skips them), then builds the program and its tests under AddressSanitizer and UndefinedBehaviorSanitizer
# and runs every test, and builds the tests whose code runs on more than one thread (the reads ahead,
# alone and in whole conversions by the program) under ThreadSanitizer and runs them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh test
if [ "${FUZZ_SECONDS:-60}" != 0 ]; then bash scripts/fuzz.sh; fi
build=${KLEINWEB_TEST_BUILD:-build-test}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKLEINWEB_SANITIZE=ON -DKLEINWEB_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"

tsan=${KLEINWEB_TSAN_BUILD:-build-tsan}
cmake -S . -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKLEINWEB_TSAN=ON -DKLEINWEB_WERROR=ON >/dev/null
cmake --build "$tsan" -j"$(nproc)" --target platform_tests large_issue_tests
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
ctest --test-dir "$tsan" --output-on-failure -j"$(nproc)" -R '^(ReadsAhead|LargeIssue)\.'
