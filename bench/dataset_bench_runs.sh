#!/bin/bash
# Runs dataset_bench several times and prints, for each case, the median and the range of
# the dataset-to-engine ratio in wall and in CPU time, with the load average seen. On a
# loaded machine one run says little; several alternating builds (old and new) say more.
#   bench/dataset_bench_runs.sh ROUNDS BENCH_PROGRAM [MORE_PROGRAMS...]
# The programs run one after another in each round, so that each meets the same load.
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 ROUNDS BENCH_PROGRAM [MORE_PROGRAMS...]" >&2
  exit 2
fi
rounds=$1
shift
runs=$(mktemp)
trap 'rm -f "$runs"' EXIT
for _ in $(seq "$rounds"); do
  for program in "$@"; do
    load=$(cut -d' ' -f1 /proc/loadavg)
    # The reporter colours its lines; the colour codes are dropped before reading them.
    "$program" 2>/dev/null | sed 's/\x1b\[[0-9;]*m//g' |
      awk -v program="$program" -v load="$load" \
        '/iterations:1/ { split($1, name, "/iterations"); print program, name[1], $2, $4, load }' >> "$runs"
  done
done
python3 - "$runs" <<'PY'
import collections, statistics, sys
wall, cpu, loads = collections.defaultdict(list), collections.defaultdict(list), []
for line in open(sys.argv[1]):
    program, name, ms, cpu_ms, load = line.split()
    wall[(program, name)].append(float(ms))
    cpu[(program, name)].append(float(cpu_ms))
    loads.append(float(load))
pairs = [("DatasetAppend/0", "EngineAppend/0"), ("DatasetAppend/1", "EngineAppend/1"),
         ("DatasetScan", "EngineScan"), ("DatasetGotoBookmark", "EngineRandomRead")]
programs = list(dict.fromkeys(program for program, _ in wall))
for ours, peer in pairs:
    for program in programs:
        if (program, ours) not in wall or (program, peer) not in wall:
            continue
        def ratios(times):
            return sorted(a / b for a, b in zip(times[(program, ours)], times[(program, peer)]))
        w, c = ratios(wall), ratios(cpu)
        print(f"{program}  {ours:20s} wall {statistics.median(wall[(program, ours)]):6.0f} against "
              f"{statistics.median(wall[(program, peer)]):6.0f} ms, ratio {statistics.median(w):.2f} "
              f"({w[0]:.2f}-{w[-1]:.2f}); cpu ratio {statistics.median(c):.2f} ({c[0]:.2f}-{c[-1]:.2f}); "
              f"{len(w)} runs")
print(f"load average {min(loads):.1f} to {max(loads):.1f}")
PY
