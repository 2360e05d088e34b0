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
