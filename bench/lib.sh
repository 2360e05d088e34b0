# Shell helpers shared by the benchmark scripts (sourced, not run).
# $MEASURE is the wrapper that runs a command and reports "measure: <seconds> s <peak> KiB".

# check_sqlite: is the peer program there? Sets have_sqlite to 1 or 0 and says when its cases are
# skipped.
check_sqlite() {
  have_sqlite=1
  command -v sqlite3 >/dev/null 2>&1 || { have_sqlite=0; echo "sqlite3 not installed: its cases are skipped"; }
}

# timed LABEL COMMAND...: runs one case, prints its label, seconds and peak memory (the label padded to
# $LABEL_WIDTH columns), and leaves its seconds in $secs. A failing case stops the run.
timed() {
  label=$1; shift
  if ! "$MEASURE" "$@" >/dev/null 2>measure.err; then
    echo "$label failed:"; tail -5 measure.err; exit 1
  fi
  out=$(grep '^measure:' measure.err)
  secs=$(echo "$out" | awk '{print $2}')
  kib=$(echo "$out" | awk '{print $4}')
  printf "%-${LABEL_WIDTH:-34}s %8.3f s %8d KiB\n" "$label" "$secs" "$kib"
}

# ratio A B: A / B with $RATIO_DIGITS decimals (2 by default), or "-" when B is 0.
ratio() { awk -v a="$1" -v b="$2" -v d="${RATIO_DIGITS:-2}" 'BEGIN { if (b > 0) printf "%.*f", d, a / b; else print "-" }'; }

# enter_scratch: makes a scratch folder $work, removed when the script ends, and goes into it.
enter_scratch() {
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  cd "$work"
}
