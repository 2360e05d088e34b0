#!/bin/sh
# Runs every benchmark (bench/<name>/run.sh) against the build folder $1, then prints a summary of
# every job with its goal and a last line that says which goals are met. sqlite3, the peer of the
# index and database jobs, is installed quietly when it is missing and we are root on a machine with
# apt-get. Exit status 1 when a benchmark failed (a run that failed, a wrong result, a missing peer),
# else 0: a goal that is missed is reported, not fatal.
set -e
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
if ! command -v sqlite3 >/dev/null 2>&1 && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
  echo "installing sqlite3, the peer program of the index and database jobs"
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -qq sqlite3 >/dev/null 2>&1 ||
    { apt-get update -qq >/dev/null 2>&1 && apt-get install -y -qq sqlite3 >/dev/null 2>&1; } ||
    echo "sqlite3 could not be installed"
fi

results=$(mktemp)
trap 'rm -f "$results"' EXIT
failed=
for b in "$here"/*/run.sh; do
  [ -f "$b" ] || continue
  name=$(basename "$(dirname "$b")")
  echo "== $name"
  BUILD="$build" MEASURE="$build/benchbin/measure" BENCH_RESULTS="$results" sh "$b" || failed="$failed $name"
  echo
done

echo "== summary: median times, their ratio (ours / peer) beside its goal, and the peak memory of ours"
echo "   at full size and at a tenth of it, beside the goal of $((MEMORY_GOAL_KIB / 1024)) MiB at both"
awk -F'|' -v memory_goal="$MEMORY_GOAL_KIB" '
  function add(list, item) { return list == "" ? item : list ", " item }
  BEGIN {
    printf "%-26s %12s %12s %7s %8s %8s %10s %10s %8s\n", "job", "ours ms", "peer ms", "ratio", "goal", "", "peak KiB", "at 1/10", "memory"
    memory_ok = 1
  }
  {
    verdict = ""
    if ($5 != "-") {
      ok = $4 != "-" && $4 + 0 <= $5 + 0
      verdict = ok ? "met" : "not met"
      if (ok) met = add(met, $1); else missed = add(missed, $1 " " $4)
    }
    memory = ($6 > memory_goal || $7 > memory_goal) ? "over" : "ok"
    printf "%-26s %12.3f %12.3f %7s %8s %8s %10d %10d %8s\n", $1, $2, $3, $4, ($5 == "-" ? "" : "<= " $5), verdict, $6, $7, memory
    if (memory == "over") memory_ok = 0
    if ($6 > peak) peak = $6
    if ($7 > peak) peak = $7
  }
  END {
    if (NR == 0) exit
    memory = sprintf("memory <= %d MiB (largest peak %d KiB)", memory_goal / 1024, peak)
    if (memory_ok) met = add(met, memory); else missed = add(missed, memory)
    printf "goals met: %s; not met: %s\n", (met == "" ? "none" : met), (missed == "" ? "none" : missed)
  }' "$results"

if [ -n "$failed" ]; then
  echo "FAILED:$failed"
  exit 1
fi
