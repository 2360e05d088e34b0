#!/bin/sh
# rnote2 on a store of about 8,000 blocks of 128 bytes: the import (-i) that builds it from 1,950
# comments of four lines (506 bytes, four blocks each), beside cp of the store; a merge (-m) of 2,000
# records into it (a line added to 1,500 comments, which then take five blocks wherever there is
# room, and 500 new comments), beside cp + sync of the store; the defragmentation (-d) of the merged store, beside cp +
# sync. Also timed beside cp of the store: the extract (-x) and the statistics (-s); and beside cp +
# sync, the rebuild with blocks of 256 bytes (-b256).
# Every store is extracted and must give the text expected, byte for byte (the comments in directory
# order, merged lines at the end of their comments, new comments behind), with no work file left; a
# defragmented store must hold each comment in consecutive blocks and no free block.
set -e
. "$(dirname "$0")/../lib.sh"
rnote2=$BUILD/bin/rnote2
need_built "$rnote2" "$MEASURE"
need_peer cp coreutils
need_peer sync coreutils
enter_scratch

# gct MODE N APPENDED NEW: the GCT text of N comments ("import"), of the merge that adds a line to
# APPENDED of them and NEW comments behind ("merge"), or of the store after that merge ("merged").
gct() {
  awk -v mode="$1" -v n="$2" -v appended="$3" -v added="$4" '
    function comment(i, j) {
      printf "**HEADER**XIC RNG: %04d\n", i
      for (j = 1; j <= 4; j++)
        printf "Rung %04d line %d: the photo eye PE-%03d sees a carton on the belt and the diverter gate opens fully at %04d ms, then it closes\n", i, j, j, i
    }
    function merged_line(k) { printf "Merged %04d: reset by the operator at the main panel\n", k }
    function new_comment(k) {
      printf "**HEADER**OTE RNG: %04d\n", n + 1 + k
      printf "New %04d: output to the reject solenoid\n", k
    }
    BEGIN {
      # Comment (k * 7) % n + 1 gets the line of merge record k; n is no multiple of 7, so no comment
      # gets two.
      for (k = 0; k < appended; k++) target[(k * 7) % n + 1] = k
      if (mode == "merge") {
        for (k = 0; k < appended; k++) {
          printf "**HEADER**    RNG: %d\n", (k * 7) % n + 1
          merged_line(k)
        }
      } else {
        for (i = 1; i <= n; i++) {
          comment(i)
          if (mode == "merged" && i in target) merged_line(target[i])
        }
      }
      if (mode != "import") for (k = 0; k < added; k++) new_comment(k)
      print "**END**"
    }'
}
gct import 1950 >IMPORT.GCT
gct merge 1950 1500 500 >MERGE.GCT
gct merged 1950 1500 500 >MERGED.GCT
gct import 195 >IMPORT10.GCT
gct merge 195 150 50 >MERGE10.GCT
gct merged 195 150 50 >MERGED10.GCT

# extracts_as EXPECTED: the extract of STORE.CMT must be EXPECTED.
extracts_as() {
  rm -f STORE.GCT
  "$rnote2" -x STORE </dev/null >extract.log 2>&1 || fail "$JOB: the extract failed: $(tail -c 300 extract.log)"
  same_bytes STORE.GCT "$1"
}

# copy_peer STORE [sync]: cp of the saved STORE, followed by a sync of the copy when asked.
copy_peer() {
  rm -f COPY.CMT
  if [ "$2" = sync ]; then
    measured cp "$1" COPY.CMT ";" sync COPY.CMT
  else
    measured cp "$1" COPY.CMT
  fi
  same_bytes COPY.CMT "$1"
}

# import_run SUFFIX: rnote2 -i of IMPORTsuffix.GCT into a new STORE.CMT, saved as IMPORTEDsuffix.CMT.
import_run() {
  rm -f STORE.*
  cp "IMPORT$1.GCT" STORE.GCT
  measured "$rnote2" -i STORE
  no_file 'STORE.$MT'
  extracts_as "IMPORT$1.GCT"
  cp STORE.CMT "IMPORTED$1.CMT"
}
import_small() { import_run 10; }
import_ours() { import_run ""; }
import_peer() { copy_peer IMPORTED.CMT; }
bench_job import "rnote2 -i" 3 "import of 1,950 comments into a new store" "cp of the store"
echo "  store: $(wc -c <IMPORTED.CMT) bytes, $(($(wc -c <IMPORTED.CMT) / 128)) blocks of 128 bytes"
echo

# merge_run SUFFIX: rnote2 -m of MERGEsuffix.GCT into IMPORTEDsuffix.CMT, saved as MERGEDsuffix.CMT.
merge_run() {
  cp "IMPORTED$1.CMT" STORE.CMT
  cp "MERGE$1.GCT" STORE.GCT
  measured "$rnote2" -m STORE
  no_file 'STORE.$MT'
  extracts_as "MERGED$1.GCT"
  cp STORE.CMT "MERGED$1.CMT"
}
merge_small() { merge_run 10; }
merge_ours() { merge_run ""; }
merge_peer() { copy_peer IMPORTED.CMT sync; }
bench_job merge "rnote2 -m" 3 "merge of 2,000 records into the store" "cp + sync of the store"
echo "  store: $(wc -c <MERGED.CMT) bytes, $(($(wc -c <MERGED.CMT) / 128)) blocks of 128 bytes"
echo

# packed: the statistics of STORE.CMT show every comment in consecutive blocks (each full block's FAT
# entry names the next block) and no free block inside the file.
packed() {
  "$rnote2" -s STORE </dev/null >stats.txt 2>stats.err || fail "$JOB: the statistics failed: $(tail -c 300 stats.err)"
  awk '
    /^FILE LENGTH=/ { split($0, f, "="); file_length = f[2] + 0 }
    /^FAT:/ {
      # "FAT:%4d  VAL:%5d  maps->%5d": wide numbers leave no blank behind the colon
      s = $0
      sub(/^FAT: */, "", s); block = s + 0
      sub(/^[0-9]+ +VAL: */, "", s); value = s + 0
      sub(/^-?[0-9]+ +maps-> */, "", s); offset = s + 0
      fat++
      if (value == -9999 && offset < file_length) { print "free block " block; bad = 1 }
      if (value > 0 && value != block + 1) { print "block " block " goes on in block " value; bad = 1 }
    }
    END { if (fat == 0) { print "no FAT listed"; bad = 1 } exit bad }' stats.txt >packed.txt ||
    fail "$JOB: the store is not packed: $(head -n 3 packed.txt)"
}

# rebuild_run OPTION SUFFIX: rnote2 OPTION of MERGEDsuffix.CMT, which then extracts as before.
rebuild_run() {
  cp "MERGED$2.CMT" STORE.CMT
  measured "$rnote2" "$1" STORE
  no_file 'STORE.$MT'
  extracts_as "MERGED$2.GCT"
}
defragment_small() { rebuild_run -d 10; packed; }
defragment_ours() { rebuild_run -d ""; packed; }
defragment_peer() { copy_peer MERGED.CMT sync; }
bench_job defragment "rnote2 -d" 3 "defragmentation of the merged store" "cp + sync of the store"
echo "  store: $(wc -c <STORE.CMT) bytes after -d"
echo

# block_size: the statistics of STORE.CMT give blocks of 256 bytes.
block_size() {
  "$rnote2" -s STORE </dev/null >stats.txt 2>stats.err || fail "$JOB: the statistics failed: $(tail -c 300 stats.err)"
  grep -qx 'blocksz= 256' stats.txt || fail "$JOB: the store's blocks are not of 256 bytes"
}
blocks_small() { rebuild_run -b256 10; block_size; }
blocks_ours() { rebuild_run -b256 ""; block_size; }
blocks_peer() { copy_peer MERGED.CMT sync; }
bench_job blocks "rnote2 -b256" - "rebuild of the merged store with blocks of 256 bytes" "cp + sync of the store"
echo

# extract_run SUFFIX: rnote2 -x of MERGEDsuffix.CMT, which must give MERGEDsuffix.GCT.
extract_run() {
  cp "MERGED$1.CMT" STORE.CMT
  rm -f STORE.GCT
  measured "$rnote2" -x STORE
  no_file 'STORE.$GT'
  same_bytes STORE.GCT "MERGED$1.GCT"
}
extract_small() { extract_run 10; }
extract_ours() { extract_run ""; }
extract_peer() { copy_peer MERGED.CMT; }
bench_job extract "rnote2 -x" - "extract of the merged store" "cp of the store"
echo

# statistics_run SUFFIX COMMENTS: rnote2 -s of MERGEDsuffix.CMT lists its COMMENTS comments.
statistics_run() {
  cp "MERGED$1.CMT" STORE.CMT
  measured "$rnote2" -s STORE
  grep -qx "dirused= $2" run.out || fail "$JOB: the header shown does not count $2 comments"
  [ "$(grep -c '^\*\*\*CMT TO RUNG #' run.out)" -eq "$2" ] || fail "$JOB: not $2 comments shown"
}
statistics_small() { statistics_run 10 245; }
statistics_ours() { statistics_run "" 2450; }
statistics_peer() { copy_peer MERGED.CMT; }
bench_job statistics "rnote2 -s" - "statistics and contents of the merged store" "cp of the store"
