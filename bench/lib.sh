# Shell helpers shared by the benchmark scripts (sourced, not run).
#
# A script times each job of ours beside a peer program doing the same work, in rounds that alternate
# the two, and checks the result of every run it times. A run that fails, a wrong result or a missing
# program fails the whole benchmark run (fail); a speed or memory goal that is missed is only reported.
#
# Environment: $BUILD the build folder; $MEASURE the measuring wrapper (bench/measure); $BENCH_RESULTS
# (optional) a file that collects one line per job for the summary of run.sh; $BENCH_ROUNDS (optional)
# a fixed number of rounds for every job; $BENCH_BUDGET (optional) the seconds of timed work that set
# the number of rounds of a short job (4 by default).

# Sorting and comparing text bytewise, whatever the user's locale.
LC_ALL=C
export LC_ALL

# The peak memory that every job of ours should stay within, at every input size.
MEMORY_GOAL_KIB=16384

# fail MESSAGE...: ends the benchmark run with the message. Not for use inside $(...).
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# need_peer PROGRAM PACKAGE: fails unless the peer program PROGRAM is installed.
need_peer() {
  command -v "$1" >/dev/null 2>&1 || fail "the peer program $1 is missing: install the package $2"
}

# need_built PATH...: fails unless every PATH is a built program.
need_built() {
  for program; do
    [ -x "$program" ] || fail "$program is not built"
  done
}

# enter_scratch: makes a scratch folder $work, removed when the script ends, and goes into it.
enter_scratch() {
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  cd "$work"
}

# measured COMMAND...: runs COMMAND once under $MEASURE (several commands joined by ";" arguments run
# in turn) with an empty standard input, standard output in $RUN_OUT (run.out when it is empty) and
# the error stream in run.err. Fails unless the exit status is 0. Leaves the wall time in $secs and
# the peak memory in $kib, and adds both to the samples of the side $SIDE.
measured() {
  rm -f measure.rep
  "$MEASURE" measure.rep "$@" </dev/null >"${RUN_OUT:-run.out}" 2>run.err || :
  [ -s measure.rep ] || fail "$JOB: $1 could not be run: $(tail -c 300 run.err)"
  read -r secs kib status <measure.rep
  [ "$status" = 0 ] ||
    fail "$JOB: $* exited with status $status: $(tail -c 300 run.err) $(tail -c 200 "${RUN_OUT:-run.out}")"
  echo "$secs $kib" >>"samples.$SIDE"
}

# same_bytes FILE EXPECTED: fails unless FILE exists and holds exactly the bytes of the file EXPECTED.
same_bytes() {
  [ -f "$1" ] || fail "$JOB: $1 was not written"
  cmp -s "$1" "$2" || fail "$JOB: $1 is not $2: $(cmp "$1" "$2" 2>&1)"
}

# no_file FILE...: fails when one of the files exists (a work file left behind).
no_file() {
  for file; do
    [ ! -e "$file" ] || fail "$JOB: $file was left behind"
  done
}

# line_count FILE COUNT: fails unless FILE has COUNT lines.
line_count() {
  n=$(wc -l <"$1")
  [ "$n" -eq "$2" ] || fail "$JOB: $1 has $n lines instead of $2"
}

# median FILE: the median of the first column of FILE.
median() {
  sort -n "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# peak FILE: the largest value of the second column of FILE.
peak() {
  awk 'NR == 1 || $2 > max { max = $2 } END { print max }' "$1"
}

# bench_job NAME LABEL GOAL WHAT PEER: times the job NAME of the script, which defines three functions:
# NAME_ours and NAME_peer each prepare their inputs, time one run with `measured` and check what it
# left; NAME_small does what NAME_ours does at a tenth of the input size, once, for its peak memory.
# The rounds (ours, then the peer) number $BENCH_ROUNDS, or else enough for about $BENCH_BUDGET
# seconds of timed work: at least 5, at most 31, always odd. Prints WHAT and PEER (the descriptions
# of the two sides), the median times in milliseconds and their ratio (ours / peer) beside GOAL, the
# ratio at or under which the job is fast enough ("-" for none), and the peak memory of ours at both
# sizes beside $MEMORY_GOAL_KIB; adds the job's line "LABEL|ours ms|peer ms|ratio|goal|peak KiB|peak
# KiB at a tenth" to $BENCH_RESULTS.
bench_job() {
  job_fn=$1 label=$2 goal=$3
  JOB=$label
  echo "$label: $4"
  echo "  beside $5"
  rm -f samples.small samples.ours samples.peer
  SIDE=small
  "${job_fn}_small"
  round=1
  while :; do
    SIDE=ours
    "${job_fn}_ours"
    SIDE=peer
    "${job_fn}_peer"
    if [ "$round" = 1 ]; then
      rounds=$BENCH_ROUNDS
      [ -n "$rounds" ] || rounds=$(rounds_for "$(awk '{ s += $1 } END { print s }' samples.ours samples.peer)")
    fi
    [ "$round" -lt "$rounds" ] || break
    round=$((round + 1))
  done
  ours_ms=$(awk -v s="$(median samples.ours)" 'BEGIN { printf "%.3f", s * 1000 }')
  peer_ms=$(awk -v s="$(median samples.peer)" 'BEGIN { printf "%.3f", s * 1000 }')
  ratio=$(awk -v a="$ours_ms" -v b="$peer_ms" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')
  full_kib=$(peak samples.ours)
  small_kib=$(peak samples.small)
  verdict=$(goal_verdict "$ratio" "$goal")
  memory=$(awk -v a="$full_kib" -v b="$small_kib" -v g="$MEMORY_GOAL_KIB" 'BEGIN { print (a <= g && b <= g) ? "met" : "not met" }')
  printf '  median of %d rounds: ours %.3f ms, peer %.3f ms; ratio %s (goal %s)\n' \
    "$rounds" "$ours_ms" "$peer_ms" "$ratio" "$verdict"
  printf '  peak memory of ours: %d KiB at full size, %d KiB at a tenth (goal <= %d KiB: %s)\n' \
    "$full_kib" "$small_kib" "$MEMORY_GOAL_KIB" "$memory"
  if [ -n "$BENCH_RESULTS" ]; then
    echo "$label|$ours_ms|$peer_ms|$ratio|$goal|$full_kib|$small_kib" >>"$BENCH_RESULTS"
  fi
}

# rounds_for SECONDS: the number of rounds for a job whose first round took SECONDS.
rounds_for() {
  awk -v t="$1" -v b="${BENCH_BUDGET:-4}" 'BEGIN {
    n = t > 0 ? int(b / t) + 1 : 31
    if (n < 5) n = 5
    if (n > 31) n = 31
    if (n % 2 == 0) n++
    print n }'
}

# goal_verdict RATIO GOAL: "<= GOAL: met" or "<= GOAL: not met", or "none" when GOAL is "-".
goal_verdict() {
  awk -v r="$1" -v g="$2" 'BEGIN {
    if (g == "-") print "none"
    else printf "<= %s: %s\n", g, (r != "-" && r + 0 <= g + 0) ? "met" : "not met" }'
}

# generate_sdf N: N SDF lines of descriptor records in address order: bit addresses word by word, then words, timers and counters.
generate_sdf() {
  awk -v n="$1" 'BEGIN {
    k = 0
    for (w = 0; w < 8192 && k < n; w++) for (b = 0; b < 16 && k < n; b++) line(sprintf("%03o/%02o", w, b))
    for (w = 0; w < 8192 && k < n; w++) line(sprintf("%03o", w))
    for (w = 0; w < 8192 && k < n; w++) line(sprintf("T%03o", w))
    for (w = 0; w < 8192 && k < n; w++) line(sprintf("C%03o", w))
  }
  function line(address) {
    k++
    printf "\"%s\",\"TAG%06d\",\"Motor %d\",\"running\",\"\",\"\",\"\",\"%s\",\"DRW-%05d\",\"XIC\",\"\",\"\",\"\"\r\n",
      address, k, k % 977, (k % 3 ? "Y" : "N"), k % 50000
  }'
}

# shuffle_lines: standard input in a random order that is the same on every run.
shuffle_lines() { awk 'BEGIN { srand(7) } { printf "%.9f\t%s\n", rand(), $0 }' | sort -k1,1 | cut -f2-; }
