#!/bin/sh
# keybuild over a help file of 100,000 distinct keys in random order, beside sqlite3 importing the same
# keys and offsets from CSV into a table with a unique index; and the index library inserting 150,000
# random 6-byte keys and walking them in key order, beside sqlite3 doing the same. Every index built
# is walked through the library and its tree checked (btree_bench dump), and its pairs must be the
# generated ones in key order; so must those of sqlite3's table.
set -e
. "$(dirname "$0")/../lib.sh"
keybuild=$BUILD/bin/keybuild
driver=$BUILD/benchbin/btree_bench
need_built "$keybuild" "$driver" "$MEASURE"
need_peer sqlite3 sqlite3
enter_scratch

"$driver" gen-help 100000 help.hlp help.csv
"$driver" gen-help 10000 help10.hlp help10.csv
"$driver" gen-keys 150000 keys.csv
"$driver" gen-keys 15000 keys10.csv
for list in help help10 keys keys10; do sort "$list.csv" >"$list.sorted"; done
printf '\n\n\nBuilding new help file index...\nHelp file index done OK.' >keybuild.expected

# keybuild_run HELP: keybuild HELP.hlp into a new index, whose pairs must be those of HELP.sorted.
keybuild_run() {
  rm -f KEYS.NDX
  measured "$keybuild" "$1.hlp" KEYS.NDX
  same_bytes run.out keybuild.expected
  no_file 'KEYS.$DX'
  "$driver" dump KEYS.NDX >dump.txt || fail "$JOB: the index is not sound"
  same_bytes dump.txt "$1.sorted"
}
keybuild_small() { keybuild_run help10; }
keybuild_ours() { keybuild_run help; }
keybuild_peer() {
  rm -f help.sqlite
  cat >help.sql <<'SQL'
CREATE TABLE h(k TEXT, off INTEGER);
CREATE UNIQUE INDEX h_k ON h(k);
.mode csv
.import help.csv h
SQL
  measured sqlite3 help.sqlite ".read help.sql"
  sqlite3 help.sqlite "SELECT k || ',' || off FROM h ORDER BY k" >peer.txt || fail "$JOB: sqlite3 cannot read its table"
  same_bytes peer.txt help.sorted
}

# library_run KEYS: inserts KEYS.csv into a new index and walks it; the walk must give KEYS.sorted.
library_run() {
  rm -f KEYS.IX
  measured "$driver" insert-walk "$1.csv" KEYS.IX
  same_bytes run.out "$1.sorted"
  "$driver" dump KEYS.IX >/dev/null || fail "$JOB: the index is not sound"
}
library_small() { library_run keys10; }
library_ours() { library_run keys; }
library_peer() {
  rm -f keys.sqlite
  cat >keys.sql <<'SQL'
CREATE TABLE t(k TEXT, r INTEGER);
CREATE UNIQUE INDEX t_k ON t(k);
.mode csv
.import keys.csv t
.mode list
.output walk.txt
SELECT k || ',' || r FROM t ORDER BY k;
SQL
  measured sqlite3 keys.sqlite ".read keys.sql"
  same_bytes walk.txt keys.sorted
}

bench_job keybuild "keybuild" 0.7 "help file of 100,000 distinct keys in random order ($(wc -c <help.hlp) bytes)" \
  "sqlite3: CSV import of (key, offset) + unique index"
echo
bench_job library "index library" - "150,000 random 6-byte keys inserted, then walked in key order" \
  "sqlite3: CSV import + unique index, then an ordered read"
