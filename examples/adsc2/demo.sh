#!/bin/sh
# adsc2 on the sample SDF files: import, merge, export and reindex of the PLANT database.
# Runs in a scratch copy of this folder; $BIN holds the built programs.
set -e
adsc2() { "$BIN/adsc2" "$@" </dev/null; }

echo "--- import PLANT.PRN (010/07 appears twice; the later line wins)"
adsc2 -in PLANT
echo
echo "--- the losing line, as written to PLANT.DUP"
cat PLANT.DUP

echo "--- merge EXTRA.PRN into PLANT; the stored records of repeated addresses win"
adsc2 -mo PLANT EXTRA
echo
echo "--- EXTRA.DUP"
cat EXTRA.DUP

echo "--- export PLANT in address order"
adsc2 -x PLANT
cat PLANT.PRN

echo "--- reindex PLANT from its data file"
adsc2 -rn PLANT
echo
echo "--- the listing PLANT.LOG"
cat PLANT.LOG
ls -l PLANT.DBF PLANT.AN2 PLANT.DBT
