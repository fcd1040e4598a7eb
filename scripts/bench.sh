#!/usr/bin/env bash
# The benchmark: whole conversions of generated issues against the I/O floor of this machine.
#
#   scripts/bench.sh [conversions|micro|all]        (default: conversions)
#
# Builds a release build with the benchmarks (build-bench), generates the issues once (cached under
# BENCH_DATA), and for each size converts the issue in a fresh directory, measuring wall, user and system
# time and the peak resident memory of the kleinweb process. In the same run it measures the I/O floor:
# reading the issue's input files and writing files of the sizes of the conversion's output. The input
# files are read once before both measurements, so that both find them in the page cache; dirty pages are
# written out (sync) before each measurement. "micro" runs the Google Benchmark programs instead, "all"
# both.
#
# Environment:
#   BENCH_SIZES  ad counts to convert (default "10000 100000 1000000")
#   BENCH_SEED   generator seed (default 1)
#   BENCH_RUNS   conversions and floors per size; the fastest of each counts (default 1)
#   BENCH_DATA   where issues and scratch directories go (default $TMPDIR or /tmp, then kleinweb-bench);
#                the million-ad issue takes about 1.6 GB, its conversion and floor about 2.5 GB each
#   BENCH_BUILD  build directory (default build-bench)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
what=${1:-conversions}
case $what in conversions | micro | all) ;; *)
  echo "usage: scripts/bench.sh [conversions|micro|all]" >&2
  exit 2
  ;;
esac
build=${BENCH_BUILD:-build-bench}
sizes=${BENCH_SIZES:-"10000 100000 1000000"}
seed=${BENCH_SEED:-1}
runs=${BENCH_RUNS:-1}
data=${BENCH_DATA:-${TMPDIR:-/tmp}/kleinweb-bench}
issue_name=1997-01

echo "Building the release build in $build ..."
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKLEINWEB_BENCHMARKS=ON -DKLEINWEB_TESTS=OFF >/dev/null
if ! cmake --build "$build" -j"$(nproc)" >"$build/bench-build.log" 2>&1; then
  cat "$build/bench-build.log" >&2
  exit 1
fi
bin=$root/$build

if [[ $what != conversions ]]; then
  if ! compgen -G "$bin/bench/kleinweb_*_bench" >/dev/null; then
    echo "The micro benchmarks need Google Benchmark (apt-get install libbenchmark-dev)." >&2
    exit 1
  fi
  for program in "$bin"/bench/kleinweb_*_bench; do
    echo
    echo "== $(basename "$program")"
    "$program" --benchmark_counters_tabular=true
  done
  [[ $what == micro ]] && exit 0
fi

mkdir -p "$data/issues"
# An issue is generated again when the generator's sources changed since it was made.
generator_stamp=$(cat tools/make_issue.cpp tools/dbase_writer.cpp tools/dbase_writer.h | sha256sum | cut -c1-16)

issue_dir() { echo "$data/issues/ads$1-seed$seed"; }

generate() {
  local ads=$1 dir
  dir=$(issue_dir "$ads")
  if [[ -f $dir/stamp && $(cat "$dir/stamp") == "$generator_stamp" ]]; then return; fi
  echo "Generating the issue of $ads ads in $dir ..."
  rm -rf "$dir"
  "$bin/tools/kleinweb_make_issue" --ads "$ads" --seed "$seed" --name "$issue_name" "$dir" >/dev/null
  echo "$generator_stamp" >"$dir/stamp"
}

# key=value pairs of a report line as shell variables with a prefix: read_report FILE PREFIX
read_report() {
  local pair
  for pair in $(cat "$1"); do printf -v "$2_${pair%%=*}" '%s' "${pair#*=}"; done
}

file_bytes() { find "$@" -type f -printf '%s\n' | awk '{ s += $1 } END { printf "%d\n", s }'; }

work=$data/work
results=()
for ads in $sizes; do generate "$ads"; done

for ads in $sizes; do
  dir=$(issue_dir "$ads")
  inputs=("$dir/$issue_name.DBF" "$dir/$issue_name.DBT" "$dir/stamm/RUBRIK.DBF")
  in_bytes=$(file_bytes "${inputs[@]}")
  cat "${inputs[@]}" >/dev/null # into the page cache for both measurements

  best_wall="" best_floor=""
  for ((run = 1; run <= runs; run++)); do
    rm -rf "$work"
    mkdir -p "$work/run"
    sync
    if ! (cd "$work/run" && "$bin/bench/kleinweb_measure" "$work/report" "$bin/kleinweb" "$dir/stamm" \
      "$dir/$issue_name" >"$work/screen" 2>"$work/errors"); then
      echo "The conversion of $ads ads failed:" >&2
      cat "$work/errors" >&2
      exit 1
    fi
    read_report "$work/report" conv
    out_bytes=$(file_bytes "$work/run")
    sync
    "$bin/bench/kleinweb_io_floor" "$work/run" "$work/floor" "${inputs[@]}" >"$work/floor-report"
    read_report "$work/floor-report" floor
    if [[ -z $best_wall ]] || awk "BEGIN { exit !($conv_wall < $best_wall) }"; then
      best_wall=$conv_wall best_user=$conv_user best_sys=$conv_sys
    fi
    # The peak memory is the largest of the runs.
    if [[ -z ${best_rss:-} || $conv_maxrss_kb -gt $best_rss ]]; then best_rss=$conv_maxrss_kb; fi
    if [[ -z $best_floor ]] || awk "BEGIN { exit !($floor_wall < $best_floor) }"; then
      best_floor=$floor_wall best_floor_read=$floor_read best_floor_write=$floor_write
    fi
  done
  rm -rf "$work"
  results+=("$ads $best_wall $best_user $best_sys $best_rss $in_bytes $out_bytes $best_floor $best_floor_read $best_floor_write")
  unset best_rss
done

echo
echo "Whole conversions (seed $seed, fastest of $runs; floor = reading the inputs + writing files of the output's sizes)"
printf '%s\n' "${results[@]}" | awk '
  BEGIN {
    printf "%9s %8s %7s %7s %8s %8s %8s %10s %9s %8s %8s %7s %7s\n", "ads", "in MB", "out MB", "wall s", "user s",
      "sys s", "RSS MB", "ads/s", "MB/s", "us/ad", "floor s", "ratio", "growth"
  }
  {
    ads = $1; wall = $2; mb = ($6 + $7) / 1e6; usPerAd = wall / ads * 1e6
    if (NR == 1) firstUs = usPerAd
    printf "%9d %8.1f %7.1f %7.3f %8.3f %8.3f %8.2f %10.0f %9.1f %8.2f %8.3f %7.2f %7.2f\n", ads, $6 / 1e6, $7 / 1e6,
      wall, $3, $4, $5 / 1024, ads / wall, mb / wall, usPerAd, $8, wall / $8, usPerAd / firstUs
  }
  END {
    print ""
    print "MB/s: input and output bytes per second of wall time. ratio: conversion wall time / floor wall time."
    print "growth: time per ad relative to the first size. Targets: ratio at most 4 from 100000 ads on,"
    print "growth about 1 (flat), RSS below 16 MB at every size."
  }'
