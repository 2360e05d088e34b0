#!/bin/sh
# kolpix over a 300 MB executable whose version record stands at its end, behind bytes full of near
# misses ("KOLPIX_DE" without the rest), beside cat of the same file (the cost of reading it at all).
# kolpix must exit with status 0 and print exactly its banner and the version found.
set -e
. "$(dirname "$0")/../lib.sh"
kolpix=$BUILD/bin/kolpix
need_built "$kolpix" "$MEASURE"
need_peer cat coreutils
enter_scratch

# make_exe NAME BYTES: NAME of BYTES bytes of near misses, then the record of version 4.21b; and the
# output that kolpix must give for it, NAME.expected.
make_exe() {
  yes 'KOLPIX_DEx' | head -c "$2" >"$1"
  size=$(wc -c <"$1")
  [ "$size" -eq "$2" ] || fail "$1 has $size bytes instead of $2"
  printf 'KOLPIX_DEF\r\n4.21b\000' >>"$1"
  {
    printf '\n\nMarrowick Version Number Display Program, AUGUST 9, 1991.\n'
    printf 'This program displays the version numbers of Marrowick .EXE files.\n'
    printf 'Each file named is searched for its first version record.\n\n'
    printf 'Searching through "%s" file...\n  Version Number: 4.21b\n\n\n' "$1"
  } >"$1.expected"
}
make_exe big.exe 300000000
make_exe big10.exe 30000000

# version_run FILE: kolpix of FILE, whose output must be FILE.expected, with nothing on the error stream.
version_run() {
  measured "$kolpix" "$1"
  same_bytes run.out "$1.expected"
  [ ! -s run.err ] || fail "$JOB: unexpected messages: $(head -n 3 run.err)"
}
version_small() { version_run big10.exe; }
version_ours() { version_run big.exe; }
version_peer() {
  RUN_OUT=/dev/null
  measured cat big.exe
  RUN_OUT=
}
bench_job version "kolpix" - "version search through $(wc -c <big.exe) bytes" "cat of the file"
