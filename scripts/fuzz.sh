#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz and runs each for a bounded time on a scratch
# copy of its committed seed corpus, all targets at once. Fails when a target reports a crash, a
# sanitizer finding, a broken invariant or a hang; the input that did it is kept in
# build-fuzz/findings/ (replay it with build-fuzz/fuzz/<target>_fuzz FILE).
#
#   FUZZ_SECONDS   seconds per target (default 60)
#   FUZZ_TARGETS   which targets (default: table memo overview conversion)
#   FUZZ_KEEP      a directory that keeps each target's grown corpus (default: thrown away)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${KLEINWEB_FUZZ_BUILD:-build-fuzz}
seconds=${FUZZ_SECONDS:-60}
targets=${FUZZ_TARGETS:-table memo overview conversion}

cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKLEINWEB_FUZZ=ON -DKLEINWEB_TESTS=OFF -DKLEINWEB_WERROR=ON >/dev/null
build_targets=()
for target in $targets; do build_targets+=("${target}_fuzz"); done
cmake --build "$build" -j"$(nproc)" --target "${build_targets[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$build/findings"

declare -A pids
for target in $targets; do
  corpus="$work/$target"
  if [[ -n "${FUZZ_KEEP:-}" ]]; then corpus="$FUZZ_KEEP/$target"; fi
  mkdir -p "$corpus"
  "$build/fuzz/${target}_fuzz" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/findings/${target}-" "$corpus" "fuzz/corpus/$target" >"$work/$target.log" 2>&1 &
  pids[$target]=$!
done

failed=0
for target in $targets; do
  status=0
  wait "${pids[$target]}" || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$target.log" | tail -1)
  corpus=$(grep -Eo 'corp: [0-9]+/[0-9]+[a-zA-Z]*' "$work/$target.log" | tail -1 | cut -d' ' -f2)
  if [[ $status -eq 0 ]]; then
    echo "fuzz $target: clean after ${runs:-?} inputs in ${seconds} s, corpus ${corpus:-?}"
  else
    failed=1
    echo "fuzz $target: FAILED (exit $status); the input is in $build/findings/"
    tail -n 60 "$work/$target.log"
  fi
done
exit $failed
