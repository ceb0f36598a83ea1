#!/usr/bin/env bash
# Importing a dBASE table into a KVD file: `ferrox-cli import`, without and with automatic
# indexes, against `sqlite3 .import` of the same rows as CSV (written once by ferrox-cli
# dump), in one run. The automatic indexes are also set beside their fair peer: the same
# `.import` followed by CREATE INDEX on the columns the automatic indexes cover (one per
# column, and one with NOCASE for each text column; SQLite's rowid stands for the record
# id's index). The table comes from make_dbase_table.py. Each program runs RUNS times,
# alternating, into a fresh database file; the best wall and CPU times, the median wall
# time, the peak memory and the ratios are printed. With FERROX_CLI_OLD naming another
# ferrox-cli (an older build), its plain import runs in the same rounds, and each round's
# ratios of both builds to sqlite3 are printed, so that a change is measured side by side.
# Usage: bench/transfer_import_compare.sh [ROWS] [RUNS]   (defaults 1000000 and 3)
set -euo pipefail

rows=${1:-1000000}
runs=${2:-3}
here=$(cd "$(dirname "$0")" && pwd)
cli=${FERROX_CLI:-$here/../build/release/cli/ferrox-cli}
old=${FERROX_CLI_OLD:-}
data=${FERROX_BENCH_DATA:-$(mktemp -d)}

[[ -x $cli ]] || { echo "build ferrox-cli first (cmake --build --preset release)"; exit 1; }
command -v sqlite3 > /dev/null || { echo "sqlite3 is missing (scripts/setup installs it)"; exit 1; }

mkdir -p "$data/table"
[[ -f $data/table/bench.dbf ]] || /usr/bin/python3 "$here/make_dbase_table.py" "$data/table" "$rows"
[[ -f $data/bench.csv ]] || "$cli" dump "$data/table" bench.dbf > "$data/bench.csv"

# One run: wall seconds, CPU seconds (user + system) and peak resident KiB. On a machine
# shared with other work the CPU seconds are the steadier comparison.
measure() {
  /usr/bin/time -f "%e %U %S %M" "$@" 2>&1 > /dev/null | tail -1
}
# Best wall and best CPU seconds and the largest peak memory of a program's runs.
summary() { awk '{ w = $1; c = $2 + $3; if (NR == 1 || w < bw) bw = w; if (NR == 1 || c < bc) bc = c;
                   if ($4 > m) m = $4 } END { printf "%.2f %.2f %.1f\n", bw, bc, m / 1024 }'; }

# The indexes the automatic ones of bench.dbf amount to, in SQLite's words.
peer_indexes=()
for column in ID NAME:text CITY:text AMOUNT DAY AT; do
  name=${column%%:*}
  [[ $column == *:text ]] && peer_indexes+=("CREATE INDEX ci_$name ON bench($name COLLATE NOCASE)")
  peer_indexes+=("CREATE INDEX ix_$name ON bench($name)")
done

plain=() indexed=() sqlite=() sqlite_indexed=() older=()
for ((i = 0; i < runs; ++i)); do
  rm -f "$data/plain.kvd" "$data/indexed.kvd" "$data/peer.sqlite" "$data/peer-indexed.sqlite" "$data/old.kvd"
  [[ -n $old ]] && older+=("$(measure "$old" import "$data/table/" "$data/old.kvd" bench.dbf)")
  plain+=("$(measure "$cli" import "$data/table/" "$data/plain.kvd" bench.dbf)")
  indexed+=("$(measure "$cli" import "$data/table/" "$data/indexed.kvd" bench.dbf --auto-indexes)")
  sqlite+=("$(measure sqlite3 "$data/peer.sqlite" -cmd ".mode csv" ".import $data/bench.csv bench")")
  sqlite_indexed+=("$(measure sqlite3 "$data/peer-indexed.sqlite" -cmd ".mode csv" \
                      ".import $data/bench.csv bench" "${peer_indexes[@]}")")
done
read -r p pc pm <<< "$(printf '%s\n' "${plain[@]}" | summary)"
read -r x xc xm <<< "$(printf '%s\n' "${indexed[@]}" | summary)"
read -r s sc sm <<< "$(printf '%s\n' "${sqlite[@]}" | summary)"
read -r y yc ym <<< "$(printf '%s\n' "${sqlite_indexed[@]}" | summary)"
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
pmed=$(printf '%s\n' "${plain[@]}" | median) xmed=$(printf '%s\n' "${indexed[@]}" | median)
smed=$(printf '%s\n' "${sqlite[@]}" | median) ymed=$(printf '%s\n' "${sqlite_indexed[@]}" | median)
echo "rows: $rows (best of $runs runs each, alternating; wall s, CPU s, peak MiB, median wall s); $(uptime)"
printf 'ferrox-cli import:                   %7.2f %7.2f %8.1f %7.2f\n' "$p" "$pc" "$pm" "$pmed"
printf 'ferrox-cli import --auto-indexes:    %7.2f %7.2f %8.1f %7.2f\n' "$x" "$xc" "$xm" "$xmed"
printf 'sqlite3 .import of the CSV:          %7.2f %7.2f %8.1f %7.2f\n' "$s" "$sc" "$sm" "$smed"
printf 'sqlite3 .import, then CREATE INDEX:  %7.2f %7.2f %8.1f %7.2f\n' "$y" "$yc" "$ym" "$ymed"
awk -v p="$p" -v x="$x" -v s="$s" -v y="$y" -v pc="$pc" -v xc="$xc" -v sc="$sc" -v yc="$yc" \
  'BEGIN { printf "ratio import/sqlite3 .import: wall %.2fx, with automatic indexes %.2fx; CPU %.2fx and %.2fx\n",
           p / s, x / s, pc / sc, xc / sc
           printf "ratio import --auto-indexes/sqlite3 .import with CREATE INDEX: wall %.2fx, CPU %.2fx\n",
           x / y, xc / yc }'
if [[ -n $old ]]; then
  read -r o oc om <<< "$(printf '%s\n' "${older[@]}" | summary)"
  omed=$(printf '%s\n' "${older[@]}" | median)
  printf 'FERROX_CLI_OLD import:               %7.2f %7.2f %8.1f %7.2f\n' "$o" "$oc" "$om" "$omed"
  echo "per round, import/sqlite3 .import in wall (CPU) time, old build then this one:"
  for ((i = 0; i < runs; ++i)); do
    echo "${older[i]} ${plain[i]} ${sqlite[i]}" | awk '{ printf "  round %d: old %.2fx (%.2fx), new %.2fx (%.2fx)\n",
      r, $1 / $9, ($2 + $3) / ($10 + $11), $5 / $9, ($6 + $7) / ($10 + $11) }' r=$((i + 1))
  done
  rm -f "$data/old.kvd"
fi
