#!/bin/sh
# Runs every benchmark (bench/<name>/run.sh) against the build folder $1. The peers the benchmarks
# compare with (sqlite3) are installed when missing and we may install them.
set -e
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v sqlite3 >/dev/null 2>&1 && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq sqlite3 >/dev/null 2>&1 ||
    { apt-get update -qq >/dev/null 2>&1 && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq sqlite3 >/dev/null 2>&1; } || true
fi
for b in "$here"/*/run.sh; do
  [ -f "$b" ] || continue
  echo "== $(basename "$(dirname "$b")")"
  BUILD="$build" MEASURE="$build/benchbin/measure" sh "$b"
  echo
done
