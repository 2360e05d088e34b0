#!/bin/sh
# Prints the version texts of the sample executables; OLD.EXE carries none and MISSING.EXE does not
# exist, so the run ends with exit status 3. $BIN holds the built programs.
"$BIN/kolpix" EDITOR.EXE VIEWER.EXE && status=0 || status=$?
echo "-> exit status $status"
"$BIN/kolpix" EDITOR.EXE OLD.EXE MISSING.EXE && status=0 || status=$?
echo "-> exit status $status"
