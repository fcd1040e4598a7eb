#!/usr/bin/env bash
# Installs what is missing, runs the fuzz targets for a bounded time (FUZZ_SECONDS each, default 60; 0
# skips them), then builds the program and its tests under AddressSanitizer and UndefinedBehaviorSanitizer
# and runs every test, and builds the tests whose code runs on more than one thread (the reads ahead,
# the writes behind, the whole files behind and the batch worker alone, the search index built on disk,
# the word file worked out beside the walk, and whole classic and modern conversions by the program)
# under ThreadSanitizer and runs them.
#
# A failed step does not stop the steps after it, which build and test on their own: a fuzz finding
# still lets every test run, a failed build skips only its own tests. The last line sums up every step,
#   test.sh: fuzz: 4 targets clean, tests (ASan/UBSan): 360 passed, 3 skipped, ThreadSanitizer: 6 passed: all passed
# and the exit code is 1 when any step failed or ran no test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh test

results=()
failed=()
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A ctest run's counts from its JUnit file: "N passed", with ", N skipped" and ", N failed" when there
# are any. A run without a single test, or one that left no file, is a failure.
run_tests() {
  local step=$1 build=$2
  shift 2
  local junit="$work/$step.xml" status=0
  ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --output-junit "$junit" "$@" || status=$?
  local total failures skipped
  total=$(grep -o 'tests="[0-9]*"' "$junit" 2>/dev/null | head -1 | tr -dc 0-9 || true)
  failures=$(grep -o 'failures="[0-9]*"' "$junit" 2>/dev/null | head -1 | tr -dc 0-9 || true)
  skipped=$(grep -o 'skipped="[0-9]*"' "$junit" 2>/dev/null | head -1 | tr -dc 0-9 || true)
  failures=${failures:-0} skipped=${skipped:-0}
  if [ -z "$total" ] || [ "$total" -eq 0 ]; then
    results+=("$step: no tests ran")
    failed+=("$step")
    return
  fi
  local summary="$((total - failures - skipped)) passed"
  [ "$skipped" -eq 0 ] || summary+=", $skipped skipped"
  [ "$failures" -eq 0 ] || summary+=", $failures failed"
  results+=("$step: $summary")
  if [ "$status" -ne 0 ] || [ "$failures" -ne 0 ]; then failed+=("$step"); fi
}

if [ "${FUZZ_SECONDS:-60}" != 0 ]; then
  status=0
  bash scripts/fuzz.sh | tee "$work/fuzz.log" || status=$?
  clean=$(grep -c '^fuzz [^ ]*: clean' "$work/fuzz.log" || true)
  if [ "$status" -eq 0 ]; then
    results+=("fuzz: $clean targets clean")
  else
    results+=("fuzz: FAILED")
    failed+=("fuzz")
  fi
else
  results+=("fuzz: skipped")
fi

step="tests (ASan/UBSan)"
build=${KLEINWEB_TEST_BUILD:-build-test}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
if cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKLEINWEB_SANITIZE=ON -DKLEINWEB_WERROR=ON >/dev/null &&
   cmake --build "$build" -j"$(nproc)"; then
  run_tests "$step" "$build"
else
  results+=("$step: build FAILED")
  failed+=("$step")
fi

step="ThreadSanitizer"
tsan=${KLEINWEB_TSAN_BUILD:-build-tsan}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
if cmake -S . -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKLEINWEB_TSAN=ON -DKLEINWEB_WERROR=ON >/dev/null &&
   cmake --build "$tsan" -j"$(nproc)" --target platform_tests site_search_tests site_modern_tests large_issue_tests; then
  run_tests "$step" "$tsan" -R '^(ReadsAhead|WritesBehind|(Ways/)?WholeFilesBehind(Test)?|SearchIndexTest|BatchWorker|WordFileWork|ModernConversionTest|LargeIssue)\.'
else
  results+=("$step: build FAILED")
  failed+=("$step")
fi

line=""
for result in "${results[@]}"; do line+="${line:+, }$result"; done
echo
if [ ${#failed[@]} -eq 0 ]; then
  echo "test.sh: $line: all passed"
else
  verdict=""
  for step in "${failed[@]}"; do verdict+="${verdict:+, }$step"; done
  echo "test.sh: $line: FAILED ($verdict)"
  exit 1
fi
