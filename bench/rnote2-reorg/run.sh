#!/bin/sh
# Rebuilds of a rung comment store of about 30,000 blocks of 128 bytes: rnote2 -d (defragment) and
# -b136 (new block size), each beside cp of the same store (the cost of reading and writing its
# bytes once). The store is made on the spot: an import of 6,800 comments of four blocks each, then
# a merge of 2,000 records into as many of them, which scatters their chains over freed blocks.
# The block size: -b keeps the FAT's block count (about 470 here), and 16-bit FAT and block numbers
# allow blocks of 122 to 139 bytes for a store of this size.
set -e
rnote2="$BUILD/bin/rnote2"
[ -x "$rnote2" ] || { echo "rnote2 not built; skipped"; exit 0; }
LABEL_WIDTH=28
RATIO_DIGITS=1
. "$(dirname "$0")/../lib.sh"
enter_scratch

awk 'BEGIN {
  for (i = 1; i <= 6800; i++) {
    printf "**HEADER**    RNG:%d\n", i
    for (j = 1; j <= 8; j++) printf "Rung %04d line %d: limit switch LS-%03d closes the feed gate\n", i, j, j
  }
  print "**END**"
}' > STORE.GCT
"$rnote2" -i STORE >/dev/null 2>&1 || { echo "import failed"; exit 1; }
awk 'BEGIN {
  for (k = 0; k < 2000; k++) {
    printf "**HEADER**    RNG:%d\n", (k * 7) % 6800 + 1
    printf "Added %d: the gate stays open while the conveyor runs\n", k
    printf "Added %d: reset by the operator at the panel\n", k
  }
  print "**END**"
}' > STORE.GCT
"$rnote2" -m STORE >/dev/null 2>&1 || { echo "merge failed"; exit 1; }
cp STORE.CMT ORIG.CMT

size=$(wc -c < ORIG.CMT)
blocks=$((size / 128))
echo "store: $size bytes, $blocks blocks of 128 bytes"

cp ORIG.CMT STORE.CMT
timed "cp of the store" cp ORIG.CMT COPY.CMT
cp_secs=$secs

timed "rnote2 -d" "$rnote2" -d STORE
d_secs=$secs
echo "  after -d: $(wc -c < STORE.CMT) bytes; ratio to cp: $(ratio "$d_secs" "$cp_secs")"

cp ORIG.CMT STORE.CMT
timed "rnote2 -b136" "$rnote2" -b136 STORE
b_secs=$secs
echo "  after -b136: $(wc -c < STORE.CMT) bytes; ratio to cp: $(ratio "$b_secs" "$cp_secs")"
