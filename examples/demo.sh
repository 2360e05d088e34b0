#!/bin/sh
# Runs each program's demo (examples/<program>/demo.sh) on a copy of its sample files, so the samples
# stay as they are. $1 is the folder that holds the built programs.
set -e
bin=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
for demo in "$here"/*/demo.sh; do
  [ -f "$demo" ] || continue
  name=$(basename "$(dirname "$demo")")
  [ -x "$bin/$name" ] || { echo "== $name: not built yet, skipped"; continue; }
  work=$(mktemp -d)
  cp -R "$(dirname "$demo")"/. "$work"/
  echo "== $name"
  (cd "$work" && BIN="$bin" sh ./demo.sh) || { rm -rf "$work"; exit 1; }
  rm -rf "$work"
  echo
done
