#!/bin/sh
# Runs every benchmark (bench/<name>/run.sh) against the build folder $1.
set -e
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
for b in "$here"/*/run.sh; do
  [ -f "$b" ] || continue
  echo "== $(basename "$(dirname "$b")")"
  BUILD="$build" sh "$b"
  echo
done
