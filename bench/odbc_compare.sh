#!/usr/bin/env bash
# Appending and reading 1,000,000 rows (the six columns of the table engine's benchmark:
# integer, two strings of 30, float, date, date-time) through ODBC, side by side in one
# run with each database's own loader and unloader on the same CSV:
#   append into SQLite:      odbc_append_bench (the foreign table, as an export)  vs  sqlite3 .import
#   append into PostgreSQL:  odbc_append_bench                                    vs  psql \copy FROM
#   read from SQLite:        ferrox-cli dump                                      vs  sqlite3 -csv
#   read from PostgreSQL:    ferrox-cli dump                                      vs  psql \copy TO
# A PostgreSQL server is made with initdb in a temporary folder, listening on a Unix socket
# only, run as the user postgres when the script runs as root, and stopped at the end. The
# ODBC configuration is written there too (ODBCSYSINI, ODBCINI). Times are wall seconds
# with the peak memory (maximum resident set) of each program; ratios are ours / peer's.
# Usage: bench/odbc_compare.sh [ROWS]   (default 1000000)
set -euo pipefail

rows=${1:-1000000}
here=$(cd "$(dirname "$0")" && pwd)
build=${FERROX_BUILD:-$here/../build/release}
cli=$build/cli/ferrox-cli
appender=$build/bench/odbc_append_bench
[[ -x $cli && -x $appender ]] || { echo "build first: cmake --build --preset release"; exit 1; }
driver_dir=/usr/lib/x86_64-linux-gnu/odbc
[[ -f $driver_dir/libsqlite3odbc.so && -f $driver_dir/psqlodbcw.so ]] ||
  { echo "the SQLite and PostgreSQL ODBC drivers are missing (scripts/setup)"; exit 1; }

source "$here/temporary_postgres.sh"

csv=$work/rows.csv
awk -v n="$rows" 'BEGIN {
  for (i = 1; i <= n; ++i)
    printf "%d,name %07d abcdefghijklmnopq,city %05d rstuvwxyzabcd,%.4f,%04d-%02d-%02d,%04d-%02d-%02d %02d:%02d:%02d.%03d\n",
      i, i, i % 50000, i * 0.37, 1990 + i % 30, 1 + i % 12, 1 + i % 28,
      2000 + i % 20, 1 + i % 12, 1 + i % 28, i % 24, i % 60, (i * 7) % 60, i % 1000
}' > "$csv"
chmod 644 "$csv"

start_postgres
psql_run=(psql -h "$work" -U ferrox -d postgres -q -v ON_ERROR_STOP=1)

mkdir "$work/odbc"
cat > "$work/odbc/odbcinst.ini" << INI
[SQLite3]
Driver = $driver_dir/libsqlite3odbc.so
[PostgreSQL Unicode]
Driver = $driver_dir/psqlodbcw.so
INI
cat > "$work/odbc/odbc.ini" << INI
[bench_sqlite]
Driver = SQLite3
Database = $work/odbc.sqlite
StepAPI = 1
[bench_pg]
Driver = PostgreSQL Unicode
Servername = $work
Port = 5432
Database = postgres
Username = ferrox
BoolsAsChar = 0
ByteaAsLongVarBinary = 1
UseDeclareFetch = 1
Fetch = 10000
INI
export ODBCSYSINI=$work/odbc ODBCINI=$work/odbc/odbc.ini FERROX_BENCH_CSV=$csv

columns="id INTEGER, name VARCHAR(30), city VARCHAR(30), amount DOUBLE PRECISION, day DATE, stamp TIMESTAMP"
sqlite3 "$work/peer.sqlite" "CREATE TABLE peer ($columns);"
"${psql_run[@]}" -c "CREATE TABLE peer ($columns);"

measure() {  # "seconds kilobytes" of one run, output dropped
  /usr/bin/time -f "%e %M" "$@" 2>&1 > /dev/null | tail -1
}
report() {  # label, our "seconds kilobytes", peer label, peer's
  read -r ours ourkb <<< "$2"
  read -r peer peerkb <<< "$4"
  awk -v l="$1" -v a="$ours" -v ak="$ourkb" -v pl="$3" -v b="$peer" -v bk="$peerkb" -v n="$rows" 'BEGIN {
    printf "%-26s %7.2f s %10.0f rows/s %8d KB | %-18s %7.2f s %10.0f rows/s %8d KB | ratio %.2fx\n",
      l, a, n / a, ak, pl, b, n / b, bk, a / b }'
}

echo "rows: $rows"
ours=$(FERROX_BENCH_ALIAS=bench_sqlite measure "$appender")
peer=$(measure sqlite3 "$work/peer.sqlite" ".mode csv" ".import $csv peer")
report "append SQLite (ODBC)" "$ours" "sqlite3 .import" "$peer"
ours=$(FERROX_BENCH_ALIAS=bench_pg measure "$appender")
peer=$(measure "${psql_run[@]}" -c "\\copy peer FROM '$csv' CSV")
report "append PostgreSQL (ODBC)" "$ours" "psql \\copy FROM" "$peer"
ours=$(measure "$cli" dump bench_sqlite bench_ferrox)
peer=$(measure sqlite3 -csv "$work/peer.sqlite" "SELECT * FROM peer")
report "dump SQLite (ODBC)" "$ours" "sqlite3 -csv" "$peer"
ours=$(measure "$cli" dump bench_pg bench_ferrox)
peer=$(measure "${psql_run[@]}" -c "\\copy peer TO STDOUT CSV")
report "dump PostgreSQL (ODBC)" "$ours" "psql \\copy TO" "$peer"
echo "rows written: SQLite $(sqlite3 "$work/odbc.sqlite" 'SELECT COUNT(*) FROM bench_ferrox'), PostgreSQL $("${psql_run[@]}" -At -c 'SELECT COUNT(*) FROM bench_ferrox')"
