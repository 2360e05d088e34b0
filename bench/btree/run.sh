#!/bin/sh
# keybuild over a help file of 100,000 distinct random keys, and the index library inserting 150,000
# random 6-byte keys and walking them, each beside sqlite3 doing the same job: a unique index over
# the same keys, imported from a CSV (and, for the library, read back in key order). Each job also
# runs at a third of the size to show that peak memory does not grow with the input.
set -e
keybuild="$BUILD/bin/keybuild"
driver="$BUILD/benchbin/btree_bench"
[ -x "$keybuild" ] && [ -x "$driver" ] || { echo "keybuild or btree_bench not built; skipped"; exit 0; }
LABEL_WIDTH=44
. "$(dirname "$0")/../lib.sh"
check_sqlite
enter_scratch

"$driver" gen-help 100000 help.hlp help.csv
"$driver" gen-help 33000 small.hlp small.csv
"$driver" gen-keys 150000 keys.csv
"$driver" gen-keys 50000 fewkeys.csv

cat > help.sql <<'SQL'
CREATE TABLE h(k TEXT, off INTEGER);
CREATE UNIQUE INDEX h_k ON h(k);
.mode csv
.import help.csv h
SQL
cat > keys.sql <<'SQL'
CREATE TABLE t(k TEXT, r INTEGER);
CREATE UNIQUE INDEX t_k ON t(k);
.mode csv
.import keys.csv t
.output /dev/null
SELECT k, r FROM t ORDER BY k;
SQL

echo "keybuild, help file of 100,000 distinct keys ($(wc -c < help.hlp) bytes)"
timed "keybuild 100,000 keys" "$keybuild" help.hlp help.ndx
a=$secs
if [ "$have_sqlite" = 1 ]; then
  rm -f help.sqlite
  timed "sqlite3 unique index, CSV of 100,000 keys" sqlite3 help.sqlite ".read help.sql"
  echo "  ratio keybuild/sqlite3: $(ratio "$a" "$secs")"
fi
timed "keybuild 33,000 keys (peak memory)" "$keybuild" small.hlp small.ndx

echo
echo "index library, 150,000 random 6-byte keys inserted, then walked"
timed "btree_bench insert-walk 150,000 keys" "$driver" insert-walk keys.csv keys.ndx
a=$secs
if [ "$have_sqlite" = 1 ]; then
  rm -f keys.sqlite
  timed "sqlite3 unique index + ordered read, 150,000" sqlite3 keys.sqlite ".read keys.sql"
  echo "  ratio library/sqlite3: $(ratio "$a" "$secs")"
fi
timed "btree_bench insert-walk 50,000 keys (peak)" "$driver" insert-walk fewkeys.csv fewkeys.ndx
echo "  index files: keybuild $(wc -c < help.ndx) bytes, library $(wc -c < keys.ndx) bytes"
