#!/usr/bin/env bash
# The transfer's own peers, side by side in one run, on the table of make_dbase_table.py
# (an integer, two strings of 30, a double, a date, a date-time and a memo):
#   import into a KVD file:  ferrox-cli import        vs  sqlite3 .import of the same rows as CSV
#                                                     and pgdbf | (COPY to SQL) | sqlite3
#   export to dBASE:         ferrox-cli export DIR/   vs  psql \copy FROM of the CSV
#   export to PostgreSQL:    ferrox-cli export ALIAS  vs  psql \copy FROM of the CSV
#   export to SQLite (ODBC): ferrox-cli export ALIAS  vs  sqlite3 .import of the CSV
# pgdbf writes PostgreSQL's COPY text (tab-separated values with backslash escapes, \N for
# NULL, date-times as Julian day numbers), which sqlite3 cannot read; the awk below turns
# its COPY block into INSERT statements inside pgdbf's own transaction. pgdbf | psql is
# shown as well. A PostgreSQL server is made with initdb in a temporary folder, on a Unix
# socket only (as the user postgres when run as root), and stopped at the end; the ODBC
# configuration is written there too. Each step runs RUNS times, the steps taking turns;
# median wall seconds, rows per second and ratios of the medians are printed. With
# FERROX_CLI_BASE naming another build's ferrox-cli, both exports also run with it, in turns
# with ours, on the same KVD file, and the time ratios of ours to it are printed.
# Usage: bench/transfer_export_compare.sh [ROWS] [RUNS]   (defaults 1000000 and 1)
set -euo pipefail

rows=${1:-1000000}
runs=${2:-1}
here=$(cd "$(dirname "$0")" && pwd)
cli=${FERROX_CLI:-$here/../build/release/cli/ferrox-cli}
[[ -x $cli ]] || { echo "build ferrox-cli first (cmake --build --preset release)"; exit 1; }
base_cli=${FERROX_CLI_BASE:-}
[[ -z $base_cli || -x $base_cli ]] || { echo "FERROX_CLI_BASE is not a program: $base_cli"; exit 1; }
for program in sqlite3 pgdbf psql; do
  command -v $program > /dev/null || { echo "$program is missing (scripts/setup installs it)"; exit 1; }
done
driver=/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so
[[ -f $driver ]] || { echo "the PostgreSQL ODBC driver is missing (scripts/setup)"; exit 1; }
sqlite_driver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so
[[ -f $sqlite_driver ]] || { echo "the SQLite ODBC driver is missing (scripts/setup)"; exit 1; }

source "$here/temporary_postgres.sh"

mkdir "$work/table" "$work/back"
/usr/bin/python3 "$here/make_dbase_table.py" "$work/table" "$rows"
"$cli" dump "$work/table" bench.dbf > "$work/bench.csv"
chmod 644 "$work/bench.csv"

start_postgres -c fsync=off
export PGOPTIONS="-c client_min_messages=warning"
psql_run=(psql -h "$work" -U ferrox -d postgres -q -X -v ON_ERROR_STOP=1)
mkdir "$work/odbc"
cat > "$work/odbc/odbcinst.ini" << INI
[PostgreSQL Unicode]
Driver = $driver
[SQLite3]
Driver = $sqlite_driver
INI
cat > "$work/odbc/odbc.ini" << INI
[bench_pg]
Driver = PostgreSQL Unicode
Servername = $work
Port = 5432
Database = postgres
Username = ferrox
BoolsAsChar = 0
ByteaAsLongVarBinary = 1
UseDeclareFetch = 1
[bench_sqlite]
Driver = SQLite3
Database = $work/odbc.sqlite
INI
export ODBCSYSINI=$work/odbc ODBCINI=$work/odbc/odbc.ini

seconds() {  # wall seconds of one run; its output is dropped, a failure stops the script
  local start end
  start=$(date +%s.%N)
  "$@" > /dev/null
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }'
}

# pgdbf's output made readable for sqlite3: its COPY block becomes INSERT statements, the
# SET lines (PostgreSQL settings) go, the rest (transaction, DROP and CREATE) stays.
copy_to_sqlite() {
  awk -F'\t' '
    function sql(v,   p) {
      if (v == "\\N") return "NULL"
      if (v ~ /^J[0-9]+ [0-9]+:[0-9]+:[0-9.]+$/) {  # a Julian day number and a time of day
        split(v, p, /[J :]/)
        return sprintf("datetime(%.1f, '\''+%s seconds'\'')", p[2] - 0.5, p[3] * 3600 + p[4] * 60 + p[5])
      }
      gsub(/\\\\/, "\001", v); gsub(/\\t/, "\t", v); gsub(/\\n/, "\n", v); gsub(/\\r/, "\r", v)
      gsub(/\001/, "\\", v); gsub(/'\''/, "'\'''\''", v)
      return "'\''" v "'\''"
    }
    /^\\COPY / { table = $0; sub(/^\\COPY /, "", table); sub(/ FROM STDIN$/, "", table); copying = 1; next }
    copying && $0 == "\\." { copying = 0; next }
    copying {
      line = "INSERT INTO " table " VALUES (" sql($1)
      for (i = 2; i <= NF; ++i) line = line ", " sql($i)
      print line ");"
      next
    }
    /^SET / { next }
    { print }'
}

import_ferrox() { rm -f "$work/db.kvd"; "$cli" import "$work/table/" "$work/db.kvd" bench.dbf; }
import_sqlite() {
  rm -f "$work/csv.sqlite"
  sqlite3 "$work/csv.sqlite" -cmd ".mode csv" ".import $work/bench.csv bench"
}
import_pgdbf_sqlite() {
  rm -f "$work/pgdbf.sqlite"
  pgdbf -P -m "$work/table/bench.fpt" "$work/table/bench.dbf" | copy_to_sqlite | sqlite3 "$work/pgdbf.sqlite"
}
import_pgdbf_psql() { pgdbf -P -m "$work/table/bench.fpt" "$work/table/bench.dbf" | "${psql_run[@]}"; }
export_dbase() { rm -f "$work/back/"*; "${1:-$cli}" export "$work/db.kvd" "$work/back/" bench.dbf --overwrite yes; }
export_postgres() { "${1:-$cli}" export "$work/db.kvd" bench_pg bench.dbf --overwrite yes; }
export_sqlite() { rm -f "$work/odbc.sqlite"; "$cli" export "$work/db.kvd" bench_sqlite bench.dbf; }
copy_postgres() {
  "${psql_run[@]}" -c "DROP TABLE IF EXISTS copied; CREATE TABLE copied (id integer, name varchar(30),
    city varchar(30), amount double precision, day date, at timestamp, note text);"
  "${psql_run[@]}" -c "\\copy copied FROM '$work/bench.csv' WITH (FORMAT csv, HEADER true)"
}

# Median of the seconds in the named array.
median() {
  local -n values=$1
  printf '%s\n' "${values[@]}" | sort -n | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

for ((run = 1; run <= runs; ++run)); do
  fi_runs+=("$(seconds import_ferrox)")
  si_runs+=("$(seconds import_sqlite)")
  pi_runs+=("$(seconds import_pgdbf_sqlite)")
  pp_runs+=("$(seconds import_pgdbf_psql)")
  # Every peer must have read every row.
  for db in csv pgdbf; do
    n=$(sqlite3 "$work/$db.sqlite" "SELECT count(*) FROM bench;")
    [[ $n == "$rows" ]] || { echo "sqlite3 ($db) holds $n rows, not $rows"; exit 1; }
  done
  fd_runs+=("$(seconds export_dbase)")
  [[ -z $base_cli ]] || bd_runs+=("$(seconds export_dbase "$base_cli")")
  fp_runs+=("$(seconds export_postgres)")
  [[ -z $base_cli ]] || bp_runs+=("$(seconds export_postgres "$base_cli")")
  fs_runs+=("$(seconds export_sqlite)")
  cp_runs+=("$(seconds copy_postgres)")
  n=$("${psql_run[@]}" -A -t -c 'SELECT count(*) FROM "bench.dbf";')
  [[ $n == "$rows" ]] || { echo "PostgreSQL holds $n exported rows, not $rows"; exit 1; }
  n=$(sqlite3 "$work/odbc.sqlite" 'SELECT count(*) FROM "bench.dbf";')
  [[ $n == "$rows" ]] || { echo "SQLite holds $n exported rows, not $rows"; exit 1; }
done
fi=$(median fi_runs) si=$(median si_runs) pi=$(median pi_runs) pp=$(median pp_runs)
fd=$(median fd_runs) fp=$(median fp_runs) fs=$(median fs_runs) cp=$(median cp_runs)

echo "rows: $rows, medians of $runs runs; load: $(cut -d' ' -f1-3 /proc/loadavg)"
line() { awk -v t="$2" -v r="$rows" -v name="$1" 'BEGIN { printf "%-40s %8.2f s %10.0f rows/s\n", name, t, r / t }'; }
line "ferrox-cli import" "$fi"
line "sqlite3 .import of the CSV" "$si"
line "pgdbf | COPY to SQL | sqlite3" "$pi"
line "pgdbf | psql" "$pp"
line "ferrox-cli export to dBASE" "$fd"
line "ferrox-cli export to PostgreSQL (ODBC)" "$fp"
line "ferrox-cli export to SQLite (ODBC)" "$fs"
line "psql \\copy FROM of the CSV" "$cp"
awk -v fi="$fi" -v si="$si" -v pi="$pi" -v pp="$pp" -v fd="$fd" -v fp="$fp" -v fs="$fs" -v cp="$cp" 'BEGIN {
  printf "import time ratio: %.2fx sqlite3 .import, %.2fx pgdbf | sqlite3, %.2fx pgdbf | psql\n", fi / si, fi / pi, fi / pp
  printf "export rate against psql \\copy: dBASE %.2f, PostgreSQL %.2f (1.0 is as fast)\n", cp / fd, cp / fp
  printf "export to SQLite rate against sqlite3 .import: %.2f\n", si / fs
}'
if [[ -n $base_cli ]]; then
  bd=$(median bd_runs) bp=$(median bp_runs)
  line "base build's export to dBASE" "$bd"
  line "base build's export to PostgreSQL" "$bp"
  awk -v fd="$fd" -v fp="$fp" -v bd="$bd" -v bp="$bp" 'BEGIN {
    printf "export time against the base build: dBASE %.2fx, PostgreSQL %.2fx (below 1.0 is faster)\n", fd / bd, fp / bp
  }'
fi
