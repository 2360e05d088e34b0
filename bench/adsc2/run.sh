#!/bin/sh
# adsc2 on a database of 150,000 distinct addresses, each job beside sqlite3 doing the same work on a
# 13-column table with a unique index on the address:
# - the import (-in) of the SDF lines shuffled, and in address order (sqlite3: CSV .import);
# - the export (-x) in address order (sqlite3: the same SDF text of every row, in index order);
# - the reindex (-rn) of the database that the shuffled import builds, whose records stand in arrival
#   order, and of the one the ordered import builds (sqlite3: CREATE TABLE AS SELECT, then CREATE
#   UNIQUE INDEX, in place of the old table).
# Every database built is exported and must give the input in address order, with no duplicate
# reported, a clean log, a sound index (btree_bench dump) and no work file left; a reindex must also
# leave the records of the data file as they were. sqlite3's table must hold the input rows.
set -e
. "$(dirname "$0")/../lib.sh"
adsc2=$BUILD/bin/adsc2
driver=$BUILD/benchbin/btree_bench
need_built "$adsc2" "$driver" "$MEASURE"
need_peer sqlite3 sqlite3
enter_scratch

# make_inputs N SUFFIX: ORDEREDsuffix.PRN (N lines in address order), SHUFFLEDsuffix.PRN (the same in
# random order) and TEXTORDERsuffix.PRN (sorted as text, the order of sqlite3's index).
make_inputs() {
  JOB="input of $1 lines"
  generate_sdf "$1" >"ORDERED$2.PRN"
  shuffle_lines <"ORDERED$2.PRN" >"SHUFFLED$2.PRN"
  sort "ORDERED$2.PRN" >"TEXTORDER$2.PRN"
  sort "SHUFFLED$2.PRN" >sorted.txt
  same_bytes sorted.txt "TEXTORDER$2.PRN"
  line_count "ORDERED$2.PRN" "$1"
  rm -f keyed.txt sorted.txt
}
make_inputs 150000 ""
make_inputs 15000 10

columns="address TEXT, tagname TEXT, permtxt1 TEXT, permtxt2 TEXT, permtxt3 TEXT, permtxt4 TEXT,
  permtxt5 TEXT, crossref TEXT, drawref TEXT, opcode TEXT, longtxt TEXT, usermemo TEXT, blocktxt TEXT"
# A row as its SDF line.
sdf_line="'\"' || address || '\",\"' || tagname || '\",\"' || permtxt1 || '\",\"' || permtxt2 || '\",\"' ||
  permtxt3 || '\",\"' || permtxt4 || '\",\"' || permtxt5 || '\",\"' || crossref || '\",\"' || drawref ||
  '\",\"' || opcode || '\",\"' || longtxt || '\",\"' || usermemo || '\",\"' || blocktxt || '\"'"
cat >rows.sql <<SQL
.mode list
.separator "," "\r\n"
.output ROWS.PRN
SELECT $sdf_line FROM d ORDER BY rowid;
SQL
cat >export.sql <<SQL
.mode list
.separator "," "\r\n"
.output OUT.PRN
SELECT $sdf_line FROM d ORDER BY address;
SQL
cat >rebuild.sql <<SQL
BEGIN;
CREATE TABLE n AS SELECT * FROM d;
DROP TABLE d;
ALTER TABLE n RENAME TO d;
CREATE UNIQUE INDEX d_address ON d(address);
COMMIT;
SQL

# check_database EXPECTED LOGGED: the database DB must export as EXPECTED, its log must end with
# LOGGED and "no problems found", no duplicate may be reported and no work file left.
check_database() {
  no_file 'DB.$BF' 'DB.$N3' 'DB.$BT' 'DB.$RN'
  [ ! -s DB.DUP ] || fail "$JOB: duplicates reported in DB.DUP"
  [ "$(tail -n 2 DB.LOG | head -n 1 | cut -c 1-${#2})" = "$2" ] && [ "$(tail -n 1 DB.LOG)" = "no problems found" ] ||
    fail "$JOB: DB.LOG does not end with a clean entry: $(tail -n 2 DB.LOG)"
  "$driver" dump DB.AN2 >keys.txt || fail "$JOB: the index is not sound"
  line_count keys.txt "$(wc -l <"$1")"
  rm -f DB.PRN
  "$adsc2" -x DB </dev/null >export.log 2>&1 || fail "$JOB: the export failed: $(tail -c 300 export.log)"
  same_bytes DB.PRN "$1"
}

# check_rows EXPECTED: sqlite3's table must hold the lines of EXPECTED, in that order, with its index.
check_rows() {
  rm -f ROWS.PRN
  sqlite3 db.sqlite ".read rows.sql" || fail "$JOB: sqlite3 cannot read its table"
  same_bytes ROWS.PRN "$1"
  [ "$(sqlite3 db.sqlite "SELECT name FROM sqlite_master WHERE type = 'index'")" = d_address ] ||
    fail "$JOB: sqlite3's table has lost its index"
}

# save_ours NAME, save_peer NAME: keep the database of ours (DB) or of sqlite3 under NAME; restore
# NAME brings back what was kept.
save_ours() {
  for f in DB.DBF DB.DBT DB.AN2; do cp "$f" "$1.$f"; done
}
save_peer() {
  cp db.sqlite "$1.db.sqlite"
}
restore() {
  rm -f DB.* 'DB.$'* db.sqlite
  for f in DB.DBF DB.DBT DB.AN2 db.sqlite; do [ ! -f "$1.$f" ] || cp "$1.$f" "$f"; done
}

# import_run INPUT SUFFIX: adsc2 -in of INPUTsuffix.PRN as DB, which must then export as
# ORDEREDsuffix.PRN.
import_run() {
  rm -f DB.* 'DB.$'*
  cp "$1$2.PRN" DB.PRN
  measured "$adsc2" -in DB
  check_database "ORDERED$2.PRN" "*** Conversion from SDF to DBF ***"
}
# import_peer INPUT: sqlite3 .import of INPUT.PRN.
import_peer() {
  rm -f db.sqlite
  cat >import.sql <<SQL
CREATE TABLE d($columns);
CREATE UNIQUE INDEX d_address ON d(address);
.mode csv
.import $1.PRN d
SQL
  measured sqlite3 db.sqlite ".read import.sql"
  check_rows "$1.PRN"
}

shuffled_small() { import_run SHUFFLED 10; save_ours arrival10; }
shuffled_ours() { import_run SHUFFLED ""; save_ours arrival; }
shuffled_peer() { import_peer SHUFFLED; save_peer arrival; }
bench_job shuffled "adsc2 -in (shuffled)" 0.7 "import of 150,000 SDF lines in random order" \
  "sqlite3: .import into 13 columns + unique index"
echo

ordered_small() { import_run ORDERED 10; save_ours address10; }
ordered_ours() { import_run ORDERED ""; save_ours address; }
ordered_peer() { import_peer ORDERED; save_peer address; }
bench_job ordered "adsc2 -in (address order)" - "import of 150,000 SDF lines in address order" \
  "sqlite3: .import into 13 columns + unique index"
echo

# export_run DATABASE SUFFIX: adsc2 -x of the saved DATABASE, which must give ORDEREDsuffix.PRN.
export_run() {
  restore "$1"
  measured "$adsc2" -x DB
  no_file 'DB.$RN'
  same_bytes DB.PRN "ORDERED$2.PRN"
}
export_small() { export_run address10 10; }
export_ours() { export_run address ""; }
export_peer() {
  restore address
  rm -f OUT.PRN
  measured sqlite3 db.sqlite ".read export.sql"
  same_bytes OUT.PRN TEXTORDER.PRN
}
bench_job export "adsc2 -x" - "export of the 150,000 records in address order" \
  "sqlite3: the SDF line of every row in index order"
echo

# reindex_run DATABASE SUFFIX: adsc2 -rn of the saved DATABASE: the records of the data file stay as
# they were (past its date) and it exports as ORDEREDsuffix.PRN.
reindex_run() {
  restore "$1"
  measured "$adsc2" -rn DB
  cmp -s -i 4 DB.DBF "$1.DB.DBF" || fail "$JOB: the records of DB.DBF changed: $(cmp -i 4 DB.DBF "$1.DB.DBF" 2>&1)"
  check_database "ORDERED$2.PRN" "*** Reindexing DBF file ***"
}
# reindex_peer DATABASE INPUT: the rebuild of the saved sqlite3 DATABASE, whose rows are INPUT.PRN.
reindex_peer() {
  restore "$1"
  measured sqlite3 db.sqlite ".read rebuild.sql"
  check_rows "$2.PRN"
}

arrival_small() { reindex_run arrival10 10; }
arrival_ours() { reindex_run arrival ""; }
arrival_peer() { reindex_peer arrival SHUFFLED; }
bench_job arrival "adsc2 -rn (arrival order)" 0.7 \
  "reindex of the 150,000 records that the shuffled import leaves in arrival order" \
  "sqlite3: CREATE TABLE AS SELECT + CREATE UNIQUE INDEX"
echo

address_small() { reindex_run address10 10; }
address_ours() { reindex_run address ""; }
address_peer() { reindex_peer address ORDERED; }
bench_job address "adsc2 -rn (address order)" 0.7 \
  "reindex of the 150,000 records that the ordered import leaves in address order" \
  "sqlite3: CREATE TABLE AS SELECT + CREATE UNIQUE INDEX"
echo "database: DB.DBF $(wc -c <DB.DBF) bytes, DB.AN2 $(wc -c <DB.AN2) bytes"
