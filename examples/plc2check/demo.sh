#!/bin/sh
# plc2check on the files the other programs make from the sample texts, then on a damaged copy of
# them, repaired as its advice says. Runs in a scratch copy of this folder; $BIN holds the built
# programs.
set -e
quiet() { "$@" </dev/null >/dev/null 2>&1; }
# poke FILE OFFSET OCTAL-BYTES: writes the bytes at that offset, in place.
poke() { printf "$3" | dd of="$1" bs=1 seek="$2" conv=notrunc 2>/dev/null; }

echo "--- the store, database and help index made from PLANT.GCT, PLANT.PRN and vxahelp.hlp"
quiet "$BIN/rnote2" -i PLANT
quiet "$BIN/adsc2" -in PLANT
quiet "$BIN/keybuild" vxahelp.hlp vxahelp.ndx
"$BIN/plc2check" PLANT
"$BIN/plc2check" -h vxahelp.hlp vxahelp.ndx

echo
echo "--- a damaged copy: the store's header counts one comment less, an index entry names record 2"
for ext in CMT DBF AN2 DBT; do cp "PLANT.$ext" "DAMAGED.$ext"; done
poke DAMAGED.CMT 14 '\004\000'
poke DAMAGED.AN2 520 '\002'
"$BIN/plc2check" DAMAGED || echo "(exit status $?)"

echo
echo "--- only the problems (-q)"
"$BIN/plc2check" -q DAMAGED || echo "(exit status $?)"

echo
echo "--- repaired as the advice says"
quiet "$BIN/rnote2" -d DAMAGED
quiet "$BIN/adsc2" -rn DAMAGED
"$BIN/plc2check" DAMAGED
