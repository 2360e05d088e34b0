#!/bin/sh
# check_man_pages.sh MANDIR PROGRAM...: every program has its page MANDIR/PROGRAM.1, and every page
# in MANDIR is clean under `mandoc -Tlint` and has the sections a reader looks for.
set -u
if ! command -v mandoc >/dev/null 2>&1; then
  echo "mandoc is not installed, so the manual pages cannot be checked. Install it: apt-get install mandoc" >&2
  exit 1
fi
dir=$1
shift
fail=0
for name in "$@"; do
  if [ ! -f "$dir/$name.1" ]; then
    echo "$name has no manual page $dir/$name.1"
    fail=1
  fi
done
for page in "$dir"/*.1; do
  [ -f "$page" ] || continue
  report=$(mandoc -Tlint "$page" 2>&1)
  status=$?
  if [ $status -ne 0 ] || [ -n "$report" ]; then
    echo "$page: mandoc -Tlint reports (status $status):"
    echo "$report"
    fail=1
  fi
  name=$(basename "$page" .1)
  title=$(echo "$name" | tr '[:lower:]' '[:upper:]')
  grep -qx "\.Dt $title 1" "$page" || { echo "$page: its title line is not \".Dt $title 1\""; fail=1; }
  for section in NAME SYNOPSIS DESCRIPTION FILES "EXIT STATUS" EXAMPLES; do
    grep -qx "\.Sh $section" "$page" || { echo "$page: no $section section"; fail=1; }
  done
done
exit $fail
