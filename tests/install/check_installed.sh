#!/bin/sh
# check_installed.sh PREFIX SOURCE VERSION PROGRAM...: the tree below PREFIX (/usr/local after
# `make install`, /usr of an unpacked package) holds exactly every program in bin/, its manual page
# (as in SOURCE/man) in share/man/man1/ and the README and copyright file in share/doc/plc2docs/;
# each installed program answers --version with its version line.
set -u
prefix=$1
source=$2
version=$3
shift 3
fail=0
expected=$(mktemp)
found=$(mktemp)
trap 'rm -f "$expected" "$found"' EXIT
for name in "$@"; do
  echo "bin/$name"
  echo "share/man/man1/$name.1"
done >"$expected"
printf '%s\n' share/doc/plc2docs/README.md share/doc/plc2docs/copyright >>"$expected"
sort -o "$expected" "$expected"
(cd "$prefix" && find . -type f -o -type l) | sed 's|^\./||' | sort >"$found"
if ! cmp -s "$expected" "$found"; then
  echo "the files below $prefix are not the ones expected (- expected, + found):"
  diff "$expected" "$found" | grep '^[<>]' | sed 's/^</-/; s/^>/+/'
  fail=1
fi
for name in "$@"; do
  program="$prefix/bin/$name"
  if [ ! -x "$program" ]; then
    echo "$program is missing or not executable"
    fail=1
    continue
  fi
  answer=$("$program" --version 2>&1)
  status=$?
  if [ $status -ne 0 ] || [ "$answer" != "$name (plc2docs) $version" ]; then
    echo "$program --version gave status $status and \"$answer\""
    fail=1
  fi
  page="$prefix/share/man/man1/$name.1"
  if ! cmp -s "$page" "$source/man/$name.1"; then
    echo "$page is missing or differs from $source/man/$name.1"
    fail=1
  fi
done
for doc in README.md copyright; do
  cmp -s "$prefix/share/doc/plc2docs/$doc" "$source/$doc" || { echo "share/doc/plc2docs/$doc is missing or differs"; fail=1; }
done
[ $fail -eq 0 ] && echo "$prefix: $# programs with their manual pages and the documents, as expected"
exit $fail
