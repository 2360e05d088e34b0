#!/bin/sh
# Runs every fuzz target of the fuzzing build $1 for $2 seconds each (several at a time), starting from
# the inputs kept beside its source and a working corpus in $1/fuzz-corpus/<target>. A target that
# finds a fault leaves the input in $1/fuzz-artifacts/<target>/ and fails the run: keep that input in
# the target's folder of inputs (the path is printed) once the fault is mended, so `make test` replays it.
set -u
# Absolute paths: targets whose code keeps work files in the current folder change into their scratch
# folder when they start, before libFuzzer reads the corpus or writes a fault's input.
build=$(cd "$1" && pwd)
seconds=${2:-60}
jobs=${3:-2}
list="$build/fuzz/targets.txt"
[ -f "$list" ] || { echo "no fuzz targets in $build" >&2; exit 1; }
failed=0
run_one() {
  name=$1 inputs=$2
  corpus="$build/fuzz-corpus/$name"
  artifacts="$build/fuzz-artifacts/$name"
  mkdir -p "$corpus" "$artifacts"
  # The targets' own output (the programs' messages) is dropped: libFuzzer and the sanitizers report
  # on a stream of their own.
  if "$build/fuzz/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 -close_fd_mask=3 \
       -artifact_prefix="$artifacts/" "$corpus" "$inputs" >"$build/fuzz-artifacts/$name.log" 2>&1; then
    echo "$name: nothing found in $seconds s ($(ls "$corpus" | wc -l) inputs in the corpus)"
  else
    echo "$name: FAULT FOUND; see $build/fuzz-artifacts/$name.log; keep the input in $inputs"
    return 1
  fi
}
pids=""
while read -r name inputs; do
  run_one "$name" "$inputs" &
  pids="$pids $!"
  set -- $pids
  if [ $# -ge "$jobs" ]; then
    wait "$1" || failed=1
    shift
    pids="$*"
  fi
done < "$list"
for p in $pids; do wait "$p" || failed=1; done
exit $failed
