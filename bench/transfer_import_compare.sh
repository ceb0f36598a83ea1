#!/usr/bin/env bash
# Importing a dBASE table into a KVD file: `ferrox-cli import`, without and with automatic
# indexes, against `sqlite3 .import` of the same rows as CSV (written once by ferrox-cli
# dump), in one run. The table comes from make_dbase_table.py. Each program runs RUNS
# times, alternating, into a fresh database file; the best wall times and ratios are printed.
# Usage: bench/transfer_import_compare.sh [ROWS] [RUNS]   (defaults 1000000 and 3)
set -euo pipefail

rows=${1:-1000000}
runs=${2:-3}
here=$(cd "$(dirname "$0")" && pwd)
cli=${FERROX_CLI:-$here/../build/release/cli/ferrox-cli}
data=${FERROX_BENCH_DATA:-$(mktemp -d)}

[[ -x $cli ]] || { echo "build ferrox-cli first (cmake --build --preset release)"; exit 1; }
command -v sqlite3 > /dev/null || { echo "sqlite3 is missing (scripts/setup installs it)"; exit 1; }

mkdir -p "$data/table"
[[ -f $data/table/bench.dbf ]] || /usr/bin/python3 "$here/make_dbase_table.py" "$data/table" "$rows"
[[ -f $data/bench.csv ]] || "$cli" dump "$data/table" bench.dbf > "$data/bench.csv"

seconds() {  # wall seconds of one run
  /usr/bin/time -f "%e" "$@" 2>&1 > /dev/null | tail -1
}
best() { sort -n | head -1; }

plain=() indexed=() sqlite=()
for ((i = 0; i < runs; ++i)); do
  rm -f "$data/plain.kvd" "$data/indexed.kvd" "$data/peer.sqlite"
  plain+=("$(seconds "$cli" import "$data/table/" "$data/plain.kvd" bench.dbf)")
  indexed+=("$(seconds "$cli" import "$data/table/" "$data/indexed.kvd" bench.dbf --auto-indexes)")
  sqlite+=("$(seconds sqlite3 "$data/peer.sqlite" -cmd ".mode csv" ".import $data/bench.csv bench")")
done
p=$(printf '%s\n' "${plain[@]}" | best)
x=$(printf '%s\n' "${indexed[@]}" | best)
s=$(printf '%s\n' "${sqlite[@]}" | best)
echo "rows: $rows (best of $runs runs each, alternating)"
printf 'ferrox-cli import:                %7.2f s\n' "$p"
printf 'ferrox-cli import --auto-indexes: %7.2f s\n' "$x"
printf 'sqlite3 .import of the CSV:       %7.2f s\n' "$s"
awk -v p="$p" -v x="$x" -v s="$s" \
  'BEGIN { printf "ratio import/sqlite3: %.2fx, with automatic indexes %.2fx\n", p / s, x / s }'
