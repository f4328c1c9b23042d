#!/usr/bin/env bash
# Long fuzz runs: builds the libFuzzer targets (clang, as the fuzz step of scripts/test.sh
# does), then runs each target for a given time, several at once, and prints a table of
# target, executions, coverage and crashes.
#
#   bash scripts/fuzz.sh [seconds per target] [target...]     (default 600 s, every target)
#
# VDL_FUZZ_JOBS    targets run at once (default: half the processors), each on one core
# VDL_FUZZ_CORPUS  where the corpora grow between runs (default ~/.cache/vdl-fuzz; never the tree)
# VDL_FUZZ_RSS_MB  memory limit of one target (default 2048)
# VDL_FUZZ_BUILD   build tree (default build/fuzz, shared with scripts/test.sh)
# Findings (crash-*, timeout-*, oom-*, leak-*) are kept in <corpus>/<target>.findings/.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-600}
shift $(( $# > 0 ? 1 : 0 ))
jobs=${VDL_FUZZ_JOBS:-$(( $(nproc) / 2 > 0 ? $(nproc) / 2 : 1 ))}
corpora=${VDL_FUZZ_CORPUS:-${XDG_CACHE_HOME:-$HOME/.cache}/vdl-fuzz}
rss=${VDL_FUZZ_RSS_MB:-2048}
build=${VDL_FUZZ_BUILD:-build/fuzz}
case "$corpora" in
  "$root"|"$root"/*) echo "fuzz.sh: the corpora must live outside the source tree ($corpora)" >&2; exit 2 ;;
esac
mkdir -p "$corpora"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVDL_FUZZ=ON -DVDL_TESTS=OFF -DVDL_BENCH=OFF -DVDL_WITH_MEDIA=OFF -DVDL_WITH_ARCHIVES=ON >/dev/null || exit 1
if [ $# -gt 0 ]; then
  targets=$(printf 'fuzz_%s\n' "${@#fuzz_}")
else
  targets=$(cd "$root/tests/fuzz" && ls *.cpp | sed 's/\.cpp$//; s/^/fuzz_/')
fi
ninja -C "$build" -j"$jobs" $targets || exit 1

ulimit -c 0  # no core files from the crashes the targets are meant to find

# One target: its corpus (and the generated seeds, read only), one core, a per-input timeout
# so that a hang is reported as a finding rather than eating the whole run.
run_one() {
  local t=$1 corpus="$corpora/$1" findings="$corpora/$1.findings"
  mkdir -p "$corpus" "$findings"
  touch "$corpora/$t.start"  # findings newer than this are this run's
  local seeds=()
  [ -d "$build/fuzz_seeds/$t" ] && seeds=("$build/fuzz_seeds/$t")
  "$build"/tests/fuzz/"$t" -max_total_time="$seconds" -timeout=30 -rss_limit_mb="$rss" \
    -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$findings/" \
    "$corpus" "${seeds[@]}" >"$corpora/$t.log" 2>&1
  echo $? >"$corpora/$t.rc"
}

echo "running $(echo $targets | wc -w) targets for ${seconds}s each, $jobs at once; corpora in $corpora"
running=0
for t in $targets; do
  rm -f "$corpora/$t.rc"
  run_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

status=0
printf '%-22s %14s %10s %8s %8s\n' target executions coverage crashes status
for t in $targets; do
  log="$corpora/$t.log"
  execs=$(grep -oE 'stat::number_of_executed_units: [0-9]+' "$log" | tail -1 | grep -oE '[0-9]+$')
  cov=$(grep -oE ' cov: [0-9]+' "$log" | tail -1 | grep -oE '[0-9]+$')
  crashes=$(find "$corpora/$t.findings" -maxdepth 1 -type f -newer "$corpora/$t.start" \
    \( -name 'crash-*' -o -name 'timeout-*' -o -name 'oom-*' -o -name 'leak-*' \) 2>/dev/null | wc -l)
  rc=$(cat "$corpora/$t.rc" 2>/dev/null || echo "?")
  if [ "$rc" = 0 ]; then result=ok; else result="rc=$rc"; status=1; fi
  printf '%-22s %14s %10s %8s %8s\n' "$t" "${execs:-?}" "${cov:-?}" "$crashes" "$result"
done
[ "$status" -eq 0 ] || echo "findings and logs: $corpora/<target>.findings/ and $corpora/<target>.log"
exit $status
