#!/bin/sh
# plc2check of the descriptor database that adsc2 -in builds from 150,000 shuffled SDF lines (and from
# the same lines in address order), beside adsc2 -rn of that database, which reads the same data file
# and rebuilds its index: the check should take less time than the rebuild (goal: a ratio under 1).
# Every check must find the database sound; every rebuild must leave the same export.
set -e
. "$(dirname "$0")/../lib.sh"
plc2check=$BUILD/bin/plc2check
adsc2=$BUILD/bin/adsc2
need_built "$plc2check" "$adsc2" "$MEASURE"
enter_scratch

# import NAME LINES: the database NAME built from the SDF file LINES.
import() {
  rm -f "$1".*
  cp "$2" "$1.PRN"
  "$adsc2" -in "$1" </dev/null >/dev/null 2>&1 || fail "$JOB: the import of $2 failed"
}
generate_sdf 150000 >ordered.txt
shuffle_lines <ordered.txt >shuffled.txt
generate_sdf 15000 >small.txt
import SMALL small.txt

# check NAME RECORDS: one timed check of NAME, which must report each of its files sound.
check() {
  RUN_OUT=check.out measured "$plc2check" "$1"
  grep -q "^$1.DBF: sound: $2 records ($2 live, 0 deleted)" check.out || fail "$JOB: $(cat check.out)"
  grep -q "^$1.AN2: sound: $2 entries" check.out || fail "$JOB: $(cat check.out)"
}
# rebuild NAME: one timed adsc2 -rn of a copy of NAME, whose export must equal the input in order.
rebuild() {
  for ext in DBF AN2 DBT; do cp "$1.$ext" "RN.$ext"; done
  measured "$adsc2" -rn RN
  rm -f RN.PRN
  "$adsc2" -x RN </dev/null >/dev/null 2>&1 || fail "$JOB: the export of the rebuilt database failed"
  same_bytes RN.PRN ordered.txt
}

check_small() { check SMALL 15000; }
check_ours() { check DB 150000; }
check_peer() { rebuild DB; }

import DB shuffled.txt
bench_job check "plc2check (arrival order)" 1.0 \
  "check of the 150,000-record database that the shuffled import builds" "adsc2 -rn of the same database"
import DB ordered.txt
bench_job check "plc2check (address order)" 1.0 \
  "check of the 150,000-record database that the ordered import builds" "adsc2 -rn of the same database"
