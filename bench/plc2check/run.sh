#!/bin/sh
# plc2check on descriptor databases of 50,000 and 150,000 records (the benchmark's records, imported
# in address order and shuffled), beside adsc2 -rn of the same database, which reads the same data
# file and rebuilds its index. The check must take less time than the rebuild, and its peak memory
# must stay under 16 MiB; the script fails otherwise.
set -e
plc2check="$BUILD/bin/plc2check"
adsc2="$BUILD/bin/adsc2"
{ [ -x "$plc2check" ] && [ -x "$adsc2" ]; } || { echo "plc2check or adsc2 not built; skipped"; exit 0; }
LABEL_WIDTH=36
. "$(dirname "$0")/../lib.sh"
enter_scratch

# $1 lines in address order: bit addresses word by word, then words, timers and counters (as
# bench/adsc2 makes them).
generate() {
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
shuffle() { awk 'BEGIN { srand(7) } { printf "%.9f\t%s\n", rand(), $0 }' | sort -k1,1 | cut -f2-; }

generate 150000 > ORDERED.PRN
shuffle < ORDERED.PRN > SHUFFLED.PRN
generate 50000 > SMALL.PRN

failed=0
# Imports $1 as DB, checks it, and rebuilds a copy of it with adsc2 -rn.
check_case() {
  rm -f DB.* RN.*
  cp "$1" DB.PRN
  "$adsc2" -in DB </dev/null >/dev/null 2>&1
  timed "plc2check $2" "$plc2check" DB
  check_secs=$secs
  check_kib=$kib
  for ext in DBF AN2 DBT; do cp "DB.$ext" "RN.$ext"; done
  timed "adsc2 -rn $2" "$adsc2" -rn RN
  echo "  ratio plc2check/adsc2 -rn: $(ratio "$check_secs" "$secs")"
  if ! awk -v a="$check_secs" -v b="$secs" 'BEGIN { exit !(a < b) }'; then
    echo "  FAILED: the check takes longer than the rebuild"
    failed=1
  fi
  if [ "$check_kib" -ge 16384 ]; then
    echo "  FAILED: the check's peak memory is 16 MiB or more"
    failed=1
  fi
}

check_case SMALL.PRN "50,000 in order"
check_case ORDERED.PRN "150,000 in order"
check_case SHUFFLED.PRN "150,000 shuffled"
echo "database: DB.DBF $(wc -c < DB.DBF) bytes, DB.AN2 $(wc -c < DB.AN2) bytes"
exit "$failed"
