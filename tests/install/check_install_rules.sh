#!/bin/sh
# check_install_rules.sh CMAKE BUILD SOURCE VERSION PROGRAM...: installs the build into a scratch
# DESTDIR with the default prefix, as `make install DESTDIR=...` does, and checks the tree it made.
set -u
cmake=$1
build=$2
source=$3
version=$4
shift 4
stage=$(mktemp -d)
log=$(mktemp)
trap 'rm -rf "$stage" "$log"' EXIT
if ! DESTDIR="$stage" "$cmake" --install "$build" --prefix /usr/local >"$log" 2>&1; then
  cat "$log"
  echo "cmake --install failed"
  exit 1
fi
# Nothing may land outside DESTDIR/usr/local.
outside=$(cd "$stage" && find . -mindepth 1 ! -path ./usr ! -path ./usr/local ! -path './usr/local/*')
if [ -n "$outside" ]; then
  echo "installed outside DESTDIR/usr/local:"
  echo "$outside"
  exit 1
fi
sh "$(dirname "$0")/check_installed.sh" "$stage/usr/local" "$source" "$version" "$@"
