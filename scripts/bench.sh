#!/usr/bin/env bash
# The benchmark: whole conversions of generated issues against the I/O floor of this machine.
#
#   scripts/bench.sh [conversions|micro|all]        (default: conversions)
#
# Builds a release build with the benchmarks (build-bench), generates the issues once (cached under
# BENCH_DATA), and for each size converts the issue in a fresh directory twice: free to use every
# processor, and pinned to one (taskset), measuring wall and CPU time and the peak resident memory of the
# kleinweb process. In the same run it measures the I/O floor: reading the issue's input files and
# writing files of the sizes of the conversion's output. The input files are read once before the
# measurements, so that all find them in the page cache; dirty pages are written out (sync) before each
# measurement. Then an archive run: ARCHIVE_ISSUES issues of 10,000 ads (hard links to one generated
# issue, under names of consecutive months) converted by one `kleinweb --all`, as many side by side as
# there are processors, against one issue converted on one processor. "micro" runs the Google
# Benchmark programs instead, "all" both.
#
# Environment:
#   BENCH_SIZES  ad counts to convert (default "10000 100000 1000000")
#   BENCH_SEED   generator seed (default 1)
#   BENCH_RUNS   conversions and floors per size; the fastest of each counts (default 1)
#   BENCH_DATA   where issues and scratch directories go (default $TMPDIR or /tmp, then kleinweb-bench);
#                the million-ad issue takes about 1.6 GB, its conversion and floor about 2.5 GB each
#   BENCH_BUILD  build directory (default build-bench)
#   ARCHIVE_ISSUES  issues of the archive run (default: 32 rounded up to a multiple of the processors, so
#                that the last of the issues side by side do not run alone: with 32 issues on 15
#                processors the third round keeps 2 of 15 busy, which alone caps scaling at 0.71;
#                0 skips it)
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
archive_ads=10000
data=${BENCH_DATA:-${TMPDIR:-/tmp}/kleinweb-bench}
issue_name=1997-01

echo "Building the release build in $build ..."
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKLEINWEB_BENCHMARKS=ON -DKLEINWEB_TESTS=OFF >/dev/null
if ! cmake --build "$build" -j"$(nproc)" >"$build/bench-build.log" 2>&1; then
  cat "$build/bench-build.log" >&2
  exit 1
fi
bin=$(cd "$build" && pwd)

# One processor this process may use, for the pinned runs, and how many it may use.
one_cpu=$(taskset -pc $$ | sed 's/.*: //' | cut -d, -f1 | cut -d- -f1)
cpus=$(nproc)
archive_issues=${ARCHIVE_ISSUES:-$(((32 + cpus - 1) / cpus * cpus))}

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
all_sizes=$sizes
if ((archive_issues > 0)); then all_sizes="$sizes $archive_ads"; fi
for ads in $all_sizes; do generate "$ads"; done

# Converts an issue in a fresh directory under kleinweb_measure: convert PREFIX ISSUE_DIR [taskset ARGS...]
# leaves the report's figures in PREFIX_wall, PREFIX_user, ...
convert() {
  local prefix=$1 dir=$2
  shift 2
  rm -rf "$work/run"
  mkdir -p "$work/run"
  sync
  if ! (cd "$work/run" && "$@" "$bin/bench/kleinweb_measure" "$work/report" "$bin/kleinweb" "$dir/stamm" \
    "$dir/$issue_name" >"$work/screen" 2>"$work/errors"); then
    echo "The conversion of $dir failed:" >&2
    cat "$work/errors" >&2
    exit 1
  fi
  read_report "$work/report" "$prefix"
}

faster() { awk "BEGIN { exit !($1 < $2) }"; }

for ads in $sizes; do
  dir=$(issue_dir "$ads")
  inputs=("$dir/$issue_name.DBF" "$dir/$issue_name.DBT" "$dir/stamm/RUBRIK.DBF")
  in_bytes=$(file_bytes "${inputs[@]}")
  cat "${inputs[@]}" >/dev/null # into the page cache for every measurement

  best_wall="" best_one="" best_floor="" best_rss=0
  for ((run = 1; run <= runs; run++)); do
    rm -rf "$work"
    mkdir -p "$work"
    convert one "$dir" taskset -c "$one_cpu"
    if [[ -z $best_one ]] || faster "$one_wall" "$best_one"; then
      best_one=$one_wall best_one_cpu=$(awk "BEGIN { print $one_user + $one_sys }")
    fi
    convert conv "$dir"
    if [[ -z $best_wall ]] || faster "$conv_wall" "$best_wall"; then
      best_wall=$conv_wall best_cpu=$(awk "BEGIN { print $conv_user + $conv_sys }")
    fi
    # The peak memory is the largest of the runs.
    for rss in "$one_maxrss_kb" "$conv_maxrss_kb"; do ((rss > best_rss)) && best_rss=$rss; done
    out_bytes=$(file_bytes "$work/run")
    sync
    "$bin/bench/kleinweb_io_floor" "$work/run" "$work/floor" "${inputs[@]}" >"$work/floor-report"
    read_report "$work/floor-report" floor
    if [[ -z $best_floor ]] || faster "$floor_wall" "$best_floor"; then best_floor=$floor_wall; fi
  done
  rm -rf "$work"
  results+=("$ads $best_wall $best_cpu $best_one $best_one_cpu $best_rss $in_bytes $out_bytes $best_floor")
done

echo
echo "Whole conversions (seed $seed, fastest of $runs; $cpus processors, or pinned to processor $one_cpu)"
printf '%s\n' "${results[@]}" | awk '
  BEGIN {
    printf "%9s %7s %7s %7s %7s %7s %7s %7s %9s %7s %7s %7s %7s %7s %7s\n", "ads", "in MB", "out MB", "wall s",
      "cpu s", "1c wall", "1c cpu", "RSS MB", "ads/s", "us/ad", "growth", "floor s", "ratio", "1c rat", "cpu rat"
  }
  {
    ads = $1; wall = $2; usPerAd = wall / ads * 1e6
    if (NR == 1) firstUs = usPerAd
    printf "%9d %7.1f %7.1f %7.3f %7.3f %7.3f %7.3f %7.2f %9.0f %7.2f %7.2f %7.3f %7.2f %7.2f %7.2f\n", ads,
      $7 / 1e6, $8 / 1e6, wall, $3, $4, $5, $6 / 1024, ads / wall, usPerAd, usPerAd / firstUs, $9, wall / $9,
      $4 / $9, $3 / $5
  }
  END {
    print ""
    print "wall s, cpu s: free to use every processor. 1c: pinned to one processor. RSS: the larger peak of both."
    print "growth: time per ad relative to the first size. ratio, 1c rat: wall time / floor (reading the"
    print "inputs + writing files of the output'"'"'s sizes). cpu rat: cpu s / 1c cpu."
    print "Targets: ratio at most 3 and 1c rat at most 5 from 100000 ads on, cpu rat at most 1.3, growth"
    print "about 1 (flat), RSS below 16 MB at every size."
  }'

if ((archive_issues > 0)); then
  dir=$(issue_dir "$archive_ads")
  archive=$data/archive$archive_issues
  names=()
  for ((i = 0; i < archive_issues; i++)); do names+=("$(printf '%04d-%02d' $((1997 + i / 12)) $((1 + i % 12)))"); done
  if [[ ! -f $archive/stamp || $(cat "$archive/stamp") != "$generator_stamp" ]]; then
    rm -rf "$archive"
    mkdir -p "$archive"
    cp -rl "$dir/stamm" "$archive/stamm"
    for name in "${names[@]}"; do
      ln "$dir/$issue_name.DBF" "$archive/$name.DBF"
      ln "$dir/$issue_name.DBT" "$archive/$name.DBT"
    done
    echo "$generator_stamp" >"$archive/stamp"
  fi
  cat "$dir/$issue_name.DBF" "$dir/$issue_name.DBT" >/dev/null
  best_single="" best_archive=""
  for ((run = 1; run <= runs; run++)); do
    rm -rf "$work"
    mkdir -p "$work"
    convert single "$dir" taskset -c "$one_cpu"
    if [[ -z $best_single ]] || faster "$single_wall" "$best_single"; then best_single=$single_wall; fi
    rm -rf "$work/run"
    mkdir -p "$work/run"
    sync
    if ! (cd "$work/run" && "$bin/bench/kleinweb_measure" "$work/report" "$bin/kleinweb" --quiet --jobs "$cpus" \
      --all "$archive/stamm" "$archive" >"$work/screen" 2>"$work/errors"); then
      echo "The archive run failed:" >&2
      cat "$work/errors" >&2
      exit 1
    fi
    read_report "$work/report" archive
    if [[ -z $best_archive ]] || faster "$archive_wall" "$best_archive"; then
      best_archive=$archive_wall best_archive_cpu=$(awk "BEGIN { print $archive_user + $archive_sys }")
    fi
  done
  listed=$(grep -o "HREF=\"[0-9]*_[0-9]*/inhalt.htm\"" "$work/run/bku.htm" | wc -l)
  rm -rf "$work"
  echo
  echo "Archive: $archive_issues issues of $archive_ads ads, $cpus side by side (fastest of $runs; the overview lists $listed)"
  awk -v issues="$archive_issues" -v ads="$archive_ads" -v cpus="$cpus" -v wall="$best_archive" \
    -v cpu="$best_archive_cpu" -v single="$best_single" 'BEGIN {
    machine = issues * ads / wall; one = ads / single
    printf "%9s %9s %12s %14s %8s\n", "wall s", "cpu s", "ads/s", "1c ads/s", "scaling"
    printf "%9.3f %9.3f %12.0f %14.0f %8.2f\n", wall, cpu, machine, one, machine / (cpus * one)
    print ""
    print "ads/s: of the whole machine. 1c ads/s: one issue converted pinned to one processor. scaling:"
    print "ads/s / (processors x 1c ads/s). Target: at least 0.7."
  }'
fi
