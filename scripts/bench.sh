#!/usr/bin/env bash
# The benchmark: whole conversions of generated issues against the I/O floor of this machine.
#
#   scripts/bench.sh [conversions|archive|micro|all]        (default: conversions)
#
# archive: the archive's measurement alone (below), without the conversions of single issues and the
# peers.
#
# Builds a release build with the benchmarks (build-bench) and generates the issues once (cached under
# BENCH_DATA). Every figure is a median over rounds taken in turn, printed with its range: the machine's
# speed drifts from one minute to the next, and a ratio of two measurements taken side by side holds
# where either figure alone does not.
#
# Conversions: for each size, a warm-up conversion and floor, then BENCH_ROUNDS rounds, each of a
# conversion free to use every processor, the I/O floor, and a conversion pinned to one processor
# (taskset), in that order. The floor reads the issue's input files and writes files of the sizes the
# conversion wrote. Each round's ratios are its conversions' wall times divided by its floor. The inputs
# are read once before, so that every measurement finds them in the page cache.
#
# Archive: ARCHIVE_ISSUES issues of 10,000 ads (hard links to one generated issue under the names of
# consecutive months) converted by one `kleinweb --all --jobs PROCESSORS`, against one issue converted
# pinned to one processor, in rounds in turn; once with the output on the disk (BENCH_DATA), once on
# tmpfs (BENCH_TMPFS). Scaling: the machine's ads per second divided by the processors times the ads per
# second of the one-processor run.
#
# Every measurement writes into a directory of its own that did not exist before, and dirty pages are
# written out (sync) right before it. The trees of a size stay until its last round: on ext4, files
# created right after many were deleted nearby cost more (the search for a free inode passes over the
# freed ones for half a minute), which the conversion and the floor would each pay by chance. The trees
# of the rounds on tmpfs, which has no such search, go as the next round starts, to keep the memory free.
#
# Peers, where installed: pgdbf (its SQL to /dev/null) on the 100,000-ad issue, in rounds in turn with
# the conversion, on every processor and pinned to one.
#
# Environment:
#   BENCH_SIZES   ad counts to convert (default "10000 100000 1000000"); the growth of the time per ad is
#                 that of the last size against the first
#   BENCH_SEED    generator seed (default 1)
#   BENCH_ROUNDS  rounds per measurement, at least 5 (default 5)
#   BENCH_DATA    issues and scratch directories (default $TMPDIR or /tmp, then kleinweb-bench). The
#                 million-ad issue takes 1.6 GB, and each of its rounds about 6 GB until its last one
#                 (35 GB at 5 rounds)
#   BENCH_TMPFS   a tmpfs directory for the archive's second measurement (default /dev/shm; "" skips it)
#   BENCH_BUILD   build directory (default build-bench)
#   ARCHIVE_ISSUES  issues of the archive run (default: 32 rounded up to a multiple of the processors, so
#                 that no processor waits idle for the last issues; 0 skips the archive)
set -euo pipefail
cd "$(dirname "$0")/.."
what=${1:-conversions}
case $what in conversions | archive | micro | all) ;; *)
  echo "usage: scripts/bench.sh [conversions|archive|micro|all]" >&2
  exit 2
  ;;
esac
build=${BENCH_BUILD:-build-bench}
sizes=${BENCH_SIZES:-"10000 100000 1000000"}
if [[ $what == archive ]]; then sizes=""; fi
seed=${BENCH_SEED:-1}
rounds=${BENCH_ROUNDS:-5}
if ((rounds < 5)); then
  echo "BENCH_ROUNDS must be at least 5: a median of fewer rounds says little." >&2
  exit 2
fi
archive_ads=10000
peer_ads=100000
data=${BENCH_DATA:-${TMPDIR:-/tmp}/kleinweb-bench}
tmpfs=${BENCH_TMPFS-/dev/shm}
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

if [[ $what == micro || $what == all ]]; then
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

# "median min max" of the numbers given.
spread() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
  m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; print m, v[1], v[NR] }'; }
# "MEDIAN (MIN-MAX)" of the numbers given, with `digits` decimals: shown DIGITS NUMBER...
shown() {
  local digits=$1
  shift
  spread "$@" | awk -v d="$digits" '{ printf "%.*f (%.*f-%.*f)", d, $1, d, $2, d, $3 }'
}
median() { spread "$@" | cut -d' ' -f1; }
ratio() { awk "BEGIN { print ($1) / ($2) }"; }
two() { awk "BEGIN { printf \"%.2f\", $1 }"; }
meets() { awk "BEGIN { exit !($1) }" && echo "met" || echo "NOT met"; }

# Runs a command under kleinweb_measure in a new directory, after sync: measured DIR PREFIX COMMAND...
# leaves the report's figures in PREFIX_wall, PREFIX_user, PREFIX_sys, PREFIX_maxrss_kb.
measured() {
  local dir=$1 prefix=$2
  shift 2
  mkdir "$dir"
  sync
  if ! (cd "$dir" && "$bin/bench/kleinweb_measure" "$dir.report" "$@" >"$dir.screen" 2>"$dir.errors"); then
    echo "The run in $dir failed:" >&2
    cat "$dir.errors" >&2
    exit 1
  fi
  read_report "$dir.report" "$prefix"
}

# The I/O floor of a conversion whose tree is MODEL, written into DIR: floor MODEL DIR INPUT...; leaves
# floor_wall.
floor() {
  local model=$1 dir=$2
  shift 2
  sync
  "$bin/bench/kleinweb_io_floor" "$model" "$dir" "$@" >"$dir.report"
  read_report "$dir.report" floor
}

work=$data/work
rm -rf "$work"
mkdir -p "$work"
all_sizes=$sizes
if ((archive_issues > 0)); then all_sizes="$all_sizes $archive_ads"; fi
peers=false
if [[ $what != archive ]] && command -v pgdbf >/dev/null; then peers=true all_sizes="$all_sizes $peer_ads"; fi
for ads in $all_sizes; do generate "$ads"; done

results=()
for ads in $sizes; do
  dir=$(issue_dir "$ads")
  inputs=("$dir/$issue_name.DBF" "$dir/$issue_name.DBT" "$dir/stamm/RUBRIK.DBF")
  in_bytes=$(file_bytes "${inputs[@]}")
  cat "${inputs[@]}" >/dev/null
  convert=("$bin/kleinweb" --quiet "$dir/stamm" "$dir/$issue_name")
  echo "Converting $ads ads: a warm-up and $rounds rounds ..."
  measured "$work/warm" warm "${convert[@]}"
  floor "$work/warm" "$work/warm-floor" "${inputs[@]}"
  out_bytes=$(file_bytes "$work/warm")
  all_ratios=() one_ratios=() walls=() one_walls=() cpu_ratios=() rss=0
  for ((round = 1; round <= rounds; round++)); do
    measured "$work/all$round" all "${convert[@]}"
    floor "$work/warm" "$work/floor$round" "${inputs[@]}"
    measured "$work/one$round" one taskset -c "$one_cpu" "${convert[@]}"
    all_ratios+=("$(ratio "$all_wall" "$floor_wall")")
    one_ratios+=("$(ratio "$one_wall" "$floor_wall")")
    walls+=("$all_wall")
    one_walls+=("$one_wall")
    cpu_ratios+=("$(ratio "$all_user + $all_sys" "$one_user + $one_sys")")
    for kb in "$all_maxrss_kb" "$one_maxrss_kb"; do ((kb > rss)) && rss=$kb; done
  done
  rm -rf "$work"
  mkdir -p "$work"
  results+=("$ads|$(median "${walls[@]}")|$(median "${one_walls[@]}")|$rss|$in_bytes|$out_bytes|$(
    shown 2 "${all_ratios[@]}")|$(shown 2 "${one_ratios[@]}")|$(shown 2 "${cpu_ratios[@]}")|$(
    median "${all_ratios[@]}")|$(median "${one_ratios[@]}")")
done

first_us="" last_us="" first_ads="" last_ads="" verdicts=()
if ((${#results[@]} > 0)); then
echo
echo "Whole conversions (seed $seed; medians of $rounds rounds in turn, range in brackets; $cpus processors,"
echo "or pinned to processor $one_cpu)"
printf '%9s %7s %7s %8s %8s %7s %7s %19s %19s %19s\n' ads "in MB" "out MB" "wall s" "1c wall" "RSS MB" "us/ad" \
  "ratio" "1c ratio" "cpu ratio"
for line in "${results[@]}"; do
  IFS='|' read -r ads wall one rss in_bytes out_bytes all_shown one_shown cpu_shown all_ratio one_ratio <<<"$line"
  us=$(awk "BEGIN { print $wall / $ads * 1e6 }")
  [[ -z $first_us ]] && first_us=$us first_ads=$ads
  last_us=$us last_ads=$ads
  printf '%9d %7.1f %7.1f %8.3f %8.3f %7.1f %7.2f %19s %19s %19s\n' "$ads" "$(ratio "$in_bytes" 1e6)" \
    "$(ratio "$out_bytes" 1e6)" "$wall" "$one" "$(ratio "$rss" 1024)" "$us" "$all_shown" "$one_shown" "$cpu_shown"
  if ((ads >= 100000)); then
    verdicts+=("$ads ads, wall at most 2.5 times the floor on all processors: $(two "$all_ratio"), $(meets "$all_ratio <= 2.5")")
    verdicts+=("$ads ads, wall at most 3 times the floor on one processor: $(two "$one_ratio"), $(meets "$one_ratio <= 3")")
  fi
  if ((ads <= 100000)); then
    verdicts+=("$ads ads, peak memory below 16 MB: $(two "$rss / 1024") MB, $(meets "$rss < 16384")")
  else
    verdicts+=("$ads ads, peak memory at most 64 MB: $(two "$rss / 1024") MB, $(meets "$rss <= 65536")")
  fi
done
growth=$(ratio "$last_us" "$first_us")
if [[ $last_ads != "$first_ads" ]]; then
  verdicts+=("time per ad, $last_ads against $first_ads ads, grows at most 1.1 times: $(two "$growth"), $(meets "$growth <= 1.1")")
fi
echo
echo "wall s, 1c wall: free to use every processor, pinned to one. RSS: the largest peak of the kleinweb"
echo "process. us/ad: wall s per ad. ratio, 1c ratio: wall time / the round's floor (reading the inputs,"
echo "writing files of the output's sizes). cpu ratio: CPU time on every processor / CPU time on one."
fi

# The archive's rounds with the output under PLACE: archive PLACE NAME; adds its verdict.
archive() {
  local place=$1 name=$2 dir scalings=() listed round
  dir=$(issue_dir "$archive_ads")
  cat "$dir/$issue_name.DBF" "$dir/$issue_name.DBT" >/dev/null
  local single=("$bin/kleinweb" --quiet "$dir/stamm" "$dir/$issue_name")
  local all=("$bin/kleinweb" --quiet --jobs "$cpus" --all "$archive_in/stamm" "$archive_in")
  local scratch=$place/kleinweb-bench-archive
  rm -rf "$scratch"
  mkdir -p "$scratch"
  echo "Archive on $name ($scratch): a warm-up and $rounds rounds ..."
  measured "$scratch/warm-single" single "${single[@]}"
  measured "$scratch/warm-all" archive "${all[@]}"
  for ((round = 1; round <= rounds; round++)); do
    if [[ $name == tmpfs ]]; then rm -rf "$scratch"/warm-* "$scratch/single$((round - 1))" "$scratch/all$((round - 1))"; fi
    measured "$scratch/single$round" single taskset -c "$one_cpu" "${single[@]}"
    measured "$scratch/all$round" archive "${all[@]}"
    # (issues x ads / archive wall) / (processors x ads / single wall)
    scalings+=("$(awk "BEGIN { print $archive_issues * $single_wall / ($cpus * $archive_wall) }")")
  done
  listed=$(grep -o "HREF=\"[0-9]*_[0-9]*/inhalt.htm\"" "$scratch/all$rounds/bku.htm" | wc -l)
  rm -rf "$scratch"
  archive_lines+=("$(printf '%-8s %8.3f %12.0f %19s %8d' "$name" "$archive_wall" \
    "$(awk "BEGIN { print $archive_issues * $archive_ads / $archive_wall }")" "$(shown 2 "${scalings[@]}")" "$listed")")
  local scaling
  scaling=$(median "${scalings[@]}")
  verdicts+=("archive scaling on $name at least 0.9: $(two "$scaling"), $(meets "$scaling >= 0.9")")
}

archive_lines=()
if ((archive_issues > 0)); then
  dir=$(issue_dir "$archive_ads")
  archive_in=$data/archive$archive_issues
  names=()
  for ((i = 0; i < archive_issues; i++)); do names+=("$(printf '%04d-%02d' $((1997 + i / 12)) $((1 + i % 12)))"); done
  if [[ ! -f $archive_in/stamp || $(cat "$archive_in/stamp") != "$generator_stamp" ]]; then
    rm -rf "$archive_in"
    mkdir -p "$archive_in"
    cp -rl "$dir/stamm" "$archive_in/stamm"
    for name in "${names[@]}"; do
      ln "$dir/$issue_name.DBF" "$archive_in/$name.DBF"
      ln "$dir/$issue_name.DBT" "$archive_in/$name.DBT"
    done
    echo "$generator_stamp" >"$archive_in/stamp"
  fi
  archive "$data" disk
  if [[ -n $tmpfs && -d $tmpfs && -w $tmpfs ]]; then archive "$tmpfs" tmpfs; fi
  echo
  echo "Archive: $archive_issues issues of $archive_ads ads, $cpus side by side (medians of $rounds rounds in turn)"
  printf '%-8s %8s %12s %19s %8s\n' output "wall s" "ads/s" scaling listed
  printf '%s\n' "${archive_lines[@]}"
  echo
  echo "wall s, ads/s: the last round's archive run, of the whole machine. scaling: ads/s / (processors x the"
  echo "ads/s of one issue pinned to one processor), per round. listed: issues the overview lists."
fi

if $peers; then
  dir=$(issue_dir "$peer_ads")
  cat "$dir/$issue_name.DBF" "$dir/$issue_name.DBT" >/dev/null
  peer=(sh -c 'exec pgdbf -m "$1" "$2" >/dev/null' pgdbf "$dir/$issue_name.DBT" "$dir/$issue_name.DBF")
  convert=("$bin/kleinweb" --quiet "$dir/stamm" "$dir/$issue_name")
  echo "Peers on $peer_ads ads: a warm-up and $rounds rounds ..."
  measured "$work/peer-warm" peer "${peer[@]}"
  measured "$work/warm" conv "${convert[@]}"
  peer_all=() peer_one=()
  for ((round = 1; round <= rounds; round++)); do
    measured "$work/peer$round" peer "${peer[@]}"
    measured "$work/conv$round" conv "${convert[@]}"
    peer_all+=("$(ratio "$peer_wall" "$conv_wall")")
    measured "$work/peer-one$round" peer taskset -c "$one_cpu" "${peer[@]}"
    measured "$work/conv-one$round" conv taskset -c "$one_cpu" "${convert[@]}"
    peer_one+=("$(ratio "$peer_wall" "$conv_wall")")
  done
  rm -rf "$work"
  echo
  echo "Peers on $peer_ads ads (medians of $rounds rounds in turn): pgdbf's wall time / kleinweb's"
  echo "  every processor: $(shown 2 "${peer_all[@]}"); one processor: $(shown 2 "${peer_one[@]}")"
  verdicts+=("at least 2.5 times as fast as pgdbf on every processor: $(two "$(median "${peer_all[@]}")"), $(meets "$(median "${peer_all[@]}") >= 2.5")")
  verdicts+=("at least 1.5 times as fast as pgdbf on one processor: $(two "$(median "${peer_one[@]}")"), $(meets "$(median "${peer_one[@]}") >= 1.5")")
elif [[ $what != archive ]]; then
  echo
  echo "Peers: pgdbf is not installed; its comparison is left out."
fi
rm -rf "$work"

echo
echo "Targets"
printf '  %s\n' "${verdicts[@]}"
