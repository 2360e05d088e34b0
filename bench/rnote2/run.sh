#!/bin/sh
# rnote2 on a store of about 30,000 blocks of 128 bytes: the import (-i) that builds it, a merge (-m)
# of 2,000 records into it, then the statistics (-s) and the extract (-x) over it. Each case is timed
# beside cp of a file of the store's size (the cost of reading and writing its bytes once).
# The text is made on the spot: 7,000 comments of four lines (462 bytes, four blocks each); the merge
# appends a line to 1,500 of them (which then take five blocks) and adds 500 new comments, so the
# directory stays within the 65,535 bytes its header can describe.
set -e
rnote2="$BUILD/bin/rnote2"
[ -x "$rnote2" ] || { echo "rnote2 not built; skipped"; exit 0; }
LABEL_WIDTH=30
RATIO_DIGITS=1
. "$(dirname "$0")/../lib.sh"
enter_scratch

awk 'BEGIN {
  for (i = 1; i <= 7000; i++) {
    printf "**HEADER**XIC RNG: %04d %03o/%02o\n", i, i % 8192, i % 16
    for (j = 1; j <= 4; j++)
      printf "Rung %04d line %d: the photo eye PE-%03d sees a carton on the belt and the diverter gate opens fully at %04d ms\n", i, j, j, i
  }
  print "**END**"
}' > IMPORT.GCT
awk 'BEGIN {
  for (k = 0; k < 1500; k++) {
    printf "**HEADER**    RNG: %d\n", (k * 7) % 7000 + 1
    printf "Merged %04d: reset by the operator at the main panel\n", k
  }
  for (k = 0; k < 500; k++) {
    printf "**HEADER**OTE RNG: %d\n", 7001 + k
    printf "New %04d: output to the reject solenoid\n", k
  }
  print "**END**"
}' > MERGE.GCT

# A file of the store's size, copied the way cp copies it.
peer() {
  head -c "$(wc -c < STORE.CMT)" /dev/zero > PEER.BIN
  timed "cp $(wc -c < PEER.BIN) bytes" cp PEER.BIN PEER.COPY
  rm -f PEER.COPY
}

cp IMPORT.GCT STORE.GCT
timed "rnote2 -i (7,000 records)" "$rnote2" -i STORE; t=$secs
echo "store after import: $(wc -c < STORE.CMT) bytes, $(( $(wc -c < STORE.CMT) / 128 )) blocks"
peer; echo "ratio import/cp: $(ratio "$t" "$secs")"

cp MERGE.GCT STORE.GCT
timed "rnote2 -m (2,000 records)" "$rnote2" -m STORE; t=$secs
echo "store after merge: $(wc -c < STORE.CMT) bytes, $(( $(wc -c < STORE.CMT) / 128 )) blocks"
peer; echo "ratio merge/cp: $(ratio "$t" "$secs")"

timed "rnote2 -s" "$rnote2" -s STORE; t=$secs
peer; echo "ratio statistics/cp: $(ratio "$t" "$secs")"

rm -f STORE.GCT
timed "rnote2 -x" "$rnote2" -x STORE; t=$secs
echo "text extracted: $(wc -c < STORE.GCT) bytes"
peer; echo "ratio extract/cp: $(ratio "$t" "$secs")"
