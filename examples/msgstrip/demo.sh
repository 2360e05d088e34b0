#!/bin/sh
# Strips the message area from the sample program files. $BIN holds the built programs; msgstrip
# writes its messages to the error stream, shown here in line with the rest.
show() { printf '%s (%s bytes):' "$1" "$(wc -c < "$1" | tr -d ' ')"; od -An -tx1 "$1" | tr -s ' \n' ' '; echo; }
strip() { "$BIN/msgstrip" "$1" 2>&1 && status=0 || status=$?; printf '\n-> exit status %s\n' "$status"; }

show LINE1.LOB
strip LINE1
show LINE1.LOB
echo
strip LINE2.TXT
show LINE2.LOB
echo
strip CUT
show CUT.LOB
