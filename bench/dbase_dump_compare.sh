#!/usr/bin/env bash
# Reading a dBASE table: `ferrox-cli dump` against Debian's pgdbf on the same files, in one
# run, output to /dev/null. The table (integer, two strings of 30, double, date, date-time
# and a memo; Visual FoxPro, which pgdbf reads) is made by make_dbase_table.py. Each tool
# runs RUNS times, alternating; the best wall time of each and the ratio are printed, with
# the peak memory (maximum resident set) at two row counts to show that it does not grow
# with the table.
# Usage: bench/dbase_dump_compare.sh [ROWS] [RUNS]   (defaults 1000000 and 5)
set -euo pipefail

rows=${1:-1000000}
runs=${2:-5}
here=$(cd "$(dirname "$0")" && pwd)
cli=${FERROX_CLI:-$here/../build/release/cli/ferrox-cli}
data=${FERROX_BENCH_DATA:-$(mktemp -d)}
small=$((rows / 10))

[[ -x $cli ]] || { echo "build ferrox-cli first (cmake --build --preset release)"; exit 1; }
command -v pgdbf > /dev/null || { echo "pgdbf is missing (scripts/setup installs it)"; exit 1; }

mkdir -p "$data/large" "$data/small"
[[ -f $data/large/bench.dbf ]] || /usr/bin/python3 "$here/make_dbase_table.py" "$data/large" "$rows"
[[ -f $data/small/bench.dbf ]] || /usr/bin/python3 "$here/make_dbase_table.py" "$data/small" "$small"

# Prints "wall-seconds kilobytes cpu-seconds" of one run.
measure() {
  /usr/bin/time -f "%e %M %U %S" "$@" 2>&1 > /dev/null | tail -1 | awk '{ print $1, $2, $3 + $4 }'
}

best() {  # the smallest first column of the lines given
  sort -n | head -1
}

ferrox_runs=()
pgdbf_runs=()
for ((i = 0; i < runs; ++i)); do
  ferrox_runs+=("$(measure "$cli" dump "$data/large" bench.dbf)")
  pgdbf_runs+=("$(measure pgdbf -m "$data/large/bench.fpt" "$data/large/bench.dbf")")
done
ferrox_best=$(printf '%s\n' "${ferrox_runs[@]}" | best)
pgdbf_best=$(printf '%s\n' "${pgdbf_runs[@]}" | best)
ferrox_small=$(measure "$cli" dump "$data/small" bench.dbf)
pgdbf_small=$(measure pgdbf -m "$data/small/bench.fpt" "$data/small/bench.dbf")

read -r ft fm fc <<< "$ferrox_best"
read -r pt pm pc <<< "$pgdbf_best"
read -r _ fsm _ <<< "$ferrox_small"
read -r _ psm _ <<< "$pgdbf_small"
echo "rows: $rows (best of $runs runs each, alternating)"
printf 'ferrox-cli dump: %6.2f s (cpu %5.2f s)   peak %7d KB (%d rows: %d KB)\n' "$ft" "$fc" "$fm" "$small" "$fsm"
printf 'pgdbf:           %6.2f s (cpu %5.2f s)   peak %7d KB (%d rows: %d KB)\n' "$pt" "$pc" "$pm" "$small" "$psm"
awk -v a="$ft" -v b="$pt" -v c="$fc" -v d="$pc" \
  'BEGIN { printf "time ratio ferrox/pgdbf: %.2fx (cpu %.2fx)\n", a / b, c / d }'
