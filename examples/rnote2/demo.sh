#!/bin/sh
# rnote2 on a small plant's rung comments: import the text into a store, show the store, merge a
# second text into it, and write the store back out as text.
set -e

echo "-- import PLANT.GCT into a new store PLANT.CMT"
"$BIN/rnote2" -i PLANT

echo "-- the store's header and directory (-s, first lines)"
"$BIN/rnote2" -s PLANT 2>/dev/null | sed -n '1,24p'

echo "-- merge the second shift's notes (SHIFT2.GCT) into the store"
cp SHIFT2.GCT PLANT.GCT
"$BIN/rnote2" -m PLANT
echo

echo "-- the merged store as text (-r)"
"$BIN/rnote2" -r PLANT 2>/dev/null

echo "-- extract the store into PLANT.GCT again (-x)"
"$BIN/rnote2" -x PLANT
cat PLANT.GCT

echo "-- de-fragment the store after the merge (-d), then rebuild it with 64-byte blocks (-b64)"
ls -l PLANT.CMT | awk '{print "before: " $5 " bytes"}'
"$BIN/rnote2" -d PLANT
ls -l PLANT.CMT | awk '{print "after -d: " $5 " bytes"}'
"$BIN/rnote2" -b64 PLANT
"$BIN/rnote2" -s PLANT 2>/dev/null | grep -E '^(blocksz|FILE LENGTH)'

echo "-- rung numbers become the only key (-w); the directory keeps rung and first block"
"$BIN/rnote2" -w PLANT
"$BIN/rnote2" -s PLANT 2>/dev/null | grep '^INDEX'
