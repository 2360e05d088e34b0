#!/bin/sh
# kolpix over a 300 MB executable whose version record stands at its end, beside cat of the same file
# (the cost of reading it at all).
set -e
bin="$BUILD/bin"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# 300 MB of bytes full of near-misses ("KOLPIX_DE" without the rest), then the record.
yes 'KOLPIX_DEx' | head -c 300000000 > "$work/big.exe"
printf 'KOLPIX_DEF\r\n1.06\000' >> "$work/big.exe"
cat "$work/big.exe" > /dev/null
k=$("$MEASURE" "$bin/kolpix" "$work/big.exe" 2>&1 >/dev/null | sed -n 's/^measure: //p')
c=$("$MEASURE" cat "$work/big.exe" 2>&1 >/dev/null | sed -n 's/^measure: //p')
echo "kolpix 300 MB: $k"
echo "cat    300 MB: $c"
ks=${k%% s*}; cs=${c%% s*}
awk -v a="$ks" -v b="$cs" 'BEGIN { if (b > 0) printf "ratio kolpix/cat: %.2f\n", a / b }'
