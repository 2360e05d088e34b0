#!/bin/sh
# adsc2 on a database of 150,000 distinct addresses: the import (-in) of an SDF file in address
# order and shuffled, the export (-x) and the reindex (-rn) of the database, each beside sqlite3
# doing the same job: CSV import into a 13-column table with a unique index on the address, CSV
# export in index order, and a rebuild of table and index. The import is also run on 50,000 lines
# to show that adsc2's peak memory does not grow with the input.
set -e
adsc2="$BUILD/bin/adsc2"
[ -x "$adsc2" ] || { echo "adsc2 not built; skipped"; exit 0; }
LABEL_WIDTH=34
. "$(dirname "$0")/../lib.sh"
check_sqlite
enter_scratch

# $1 lines in address order: bit addresses word by word, then words, timers and counters.
generate() {
  awk -v n="$1" 'BEGIN {
    k = 0
    for (w = 0; w < 8192 && k < n; w++) for (b = 0; b < 16 && k < n; b++) line(sprintf("%03o/%02o", w, b))
    for (w = 0; w < 8192 && k < n; w++) line(sprintf("%03o", w))
    for (w = 0; w < 8192 && k < n; w++) line(sprintf("T%03o", w))
    for (w = 0; w < 8192 && k < n; w++) line(sprintf("C%03o", w))
  }
  function line(address) {
    k++
    printf "\"%s\",\"TAG%06d\",\"Motor %d\",\"running\",\"\",\"\",\"\",\"%s\",\"DRW-%05d\",\"XIC\",\"\",\"\",\"\"\r\n",
      address, k, k % 977, (k % 3 ? "Y" : "N"), k % 50000
  }'
}
shuffle() { awk 'BEGIN { srand(7) } { printf "%.9f\t%s\n", rand(), $0 }' | sort -k1,1 | cut -f2-; }

generate 150000 > ORDERED.PRN
shuffle < ORDERED.PRN > SHUFFLED.PRN
generate 50000 > SMALL.PRN

columns="address TEXT, tagname TEXT, permtxt1 TEXT, permtxt2 TEXT, permtxt3 TEXT, permtxt4 TEXT,
  permtxt5 TEXT, crossref TEXT, drawref TEXT, opcode TEXT, longtxt TEXT, usermemo TEXT, blocktxt TEXT"
cat > import.sql <<SQL
CREATE TABLE d($columns);
CREATE UNIQUE INDEX d_address ON d(address);
.mode csv
.import INPUT.PRN d
SQL
cat > rebuild.sql <<SQL
BEGIN;
CREATE TABLE n($columns);
CREATE UNIQUE INDEX n_address ON n(address);
INSERT INTO n SELECT * FROM d ORDER BY rowid;
DROP TABLE d;
ALTER TABLE n RENAME TO d;
COMMIT;
SQL

# Imports $1 with adsc2 (as DB) and, when there, with sqlite3 (as db.sqlite); prints the ratio.
import_case() {
  rm -f DB.* db.sqlite
  cp "$1" DB.PRN
  timed "adsc2 -in $2" "$adsc2" -in DB
  a=$secs
  if [ "$have_sqlite" = 1 ]; then
    cp "$1" INPUT.PRN
    timed "sqlite3 CSV import $2" sqlite3 db.sqlite ".read import.sql"
    echo "  ratio adsc2/sqlite3: $(ratio "$a" "$secs")"
  fi
}

import_case SMALL.PRN "50,000 in order"
import_case SHUFFLED.PRN "150,000 shuffled"
import_case ORDERED.PRN "150,000 in order"
[ "$(wc -l < DB.PRN)" -eq 150000 ] || { echo "unexpected line count"; exit 1; }

timed "adsc2 -x 150,000" "$adsc2" -x DB
a=$secs
[ "$(wc -l < DB.PRN)" -eq 150000 ] || { echo "export lost lines"; exit 1; }
if [ "$have_sqlite" = 1 ]; then
  timed "sqlite3 CSV export 150,000" sh -c 'sqlite3 -csv db.sqlite "SELECT * FROM d ORDER BY address" > OUT.CSV'
  echo "  ratio adsc2/sqlite3: $(ratio "$a" "$secs")"
fi

timed "adsc2 -rn 150,000" "$adsc2" -rn DB
a=$secs
if [ "$have_sqlite" = 1 ]; then
  timed "sqlite3 rebuild 150,000" sqlite3 db.sqlite ".read rebuild.sql"
  echo "  ratio adsc2/sqlite3: $(ratio "$a" "$secs")"
fi
echo "database: DB.DBF $(wc -c < DB.DBF) bytes, DB.AN2 $(wc -c < DB.AN2) bytes"
