#!/bin/sh
# msgstrip of a program file of 200 MB whose message area is its last 1%, beside cp + sync of the same
# file (the cost of writing its bytes once, safely), twice: the copy made as a new file, and the copy
# made over an old copy of the same size. msgstrip's rename puts the stripped file in the place of the
# old one and so frees the old file's 200 MB, which on a file system mounted with online discard (as
# ext4 with -o discard, no journal) waits for the discard of every freed block; the second peer does
# that work too, the first does not, so the goal is set beside the second. The file is made on the
# spot (lob_gen): records of random types and lengths. The stripped file must be the bytes of the
# original before its message area, exactly, with no work file left.
set -e
. "$(dirname "$0")/../lib.sh"
msgstrip=$BUILD/bin/msgstrip
lob_gen=$BUILD/benchbin/lob_gen
need_built "$msgstrip" "$lob_gen" "$MEASURE"
need_peer cp coreutils
need_peer sync coreutils
enter_scratch

kept=$("$lob_gen" 200000000 BIG.LOB) || fail "lob_gen failed"
kept10=$("$lob_gen" 20000000 BIG10.LOB) || fail "lob_gen failed"

# strip_run SOURCE KEPT: msgstrip of a copy of SOURCE.LOB, which must keep its first KEPT bytes. The
# copy is on the disk before the run starts, so that its write-back does not fall into the run.
strip_run() {
  rm -f 'RUN.$OB'
  cp "$1.LOB" RUN.LOB
  sync RUN.LOB
  measured "$msgstrip" RUN
  no_file 'RUN.$OB'
  size=$(wc -c <RUN.LOB)
  [ "$size" -eq "$2" ] || fail "$JOB: RUN.LOB has $size bytes instead of $2"
  cmp -s -n "$2" RUN.LOB "$1.LOB" || fail "$JOB: RUN.LOB is not the start of $1.LOB"
  grep -q '^RUN.LOB Successfully processed' run.err || fail "$JOB: no success message"
}
strip_small() { strip_run BIG10 "$kept10"; }
strip_ours() { strip_run BIG "$kept"; }
strip_peer() {
  rm -f COPY.LOB
  measured cp BIG.LOB COPY.LOB ";" sync COPY.LOB
  same_bytes COPY.LOB BIG.LOB
}
bench_job strip "msgstrip (new-file peer)" - "message area strip of a program file of $(wc -c <BIG.LOB) bytes" \
  "cp + sync of the file into a new file"
echo

# The old copy is on the disk before the run starts, as the program file is before msgstrip's.
replace_small() { strip_small; }
replace_ours() { strip_ours; }
replace_peer() {
  [ -f COPY.LOB ] || cp BIG.LOB COPY.LOB
  sync COPY.LOB
  measured cp BIG.LOB COPY.LOB ";" sync COPY.LOB
  same_bytes COPY.LOB BIG.LOB
}
bench_job replace "msgstrip" 1.2 "the same strip" \
  "cp + sync of the file over an old copy of the same size"
