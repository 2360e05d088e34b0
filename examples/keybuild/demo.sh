#!/bin/sh
# Builds the key index of two sample help files and lists each index's pairs with the text they
# point at. Runs in a scratch copy of this folder; $BIN holds the built programs.
set -e

show() {
    # Lists the leaf entries of a one-leaf index: key (18 bytes) and record number (the offset).
    count=$(od -A n -t u1 -j 512 -N 1 "$1" | tr -d ' ')
    echo "$1: $(wc -c < "$1" | tr -d ' ') bytes, $count keys"
    i=0
    while [ "$i" -lt "$count" ]; do
        at=$((516 + i * 26))
        offset=$(od -A n -t u4 -j $((at + 4)) -N 4 "$1" | tr -d ' ')
        key=$(dd if="$1" bs=1 skip=$((at + 8)) count=18 2>/dev/null)
        text=$(dd if="$2" bs=1 skip="$offset" count=40 2>/dev/null | head -n 1 | tr -d '\r')
        echo "  \"$key\" at $offset: $text"
        i=$((i + 1))
    done
}

"$BIN/keybuild" vxahelp.hlp vxahelp.ndx
echo
show vxahelp.ndx vxahelp.hlp

"$BIN/keybuild" crlfhelp.hlp crlfhelp.ndx
echo
show crlfhelp.ndx crlfhelp.hlp

echo "Without its two file names keybuild shows how to call it:"
"$BIN/keybuild" || echo "
(exit status $?)"
