#!/usr/bin/env python3
# The kvd command path against its peers on the same bytes, in one run: `kvd put` of one
# large file against cp, cp and a flush of the copy (sync FILE) and sqlite3 storing the bytes
# as 1 MiB blobs in one transaction; `kvd get` against cat and sqlite3 reading the blobs; the
# peak memory of `kvd get` at two sizes; and 10,000 files of 1 KiB stored with one
# `kvd put --from` and read back one by name, against sqlite3. Each comparison runs RUNS
# rounds of kvd and its peers one after the other (the first to run alternating), so that the
# machine's load is shared within a round; the median wall time of each and the median of
# the rounds' ratios are printed, and every container is checked with `kvd check` at the end.
# Usage: bench/kvd_vs_peers.py [MIB] [RUNS]   (defaults 256 and 5); KVD names the program.
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
KVD = os.environ.get("KVD", os.path.join(HERE, "..", "build", "release", "cli", "kvd"))
MIB = int(sys.argv[1]) if len(sys.argv) > 1 else 256
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 5
SMALL_FILES = 10000


def run(command, stdout=subprocess.DEVNULL, shell=False):
    """Wall seconds and peak resident kilobytes of one command, which must succeed."""
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=stdout, stderr=subprocess.PIPE, shell=shell)
    _, status, usage = os.wait4(process.pid, 0)
    seconds = time.perf_counter() - start
    error = process.stderr.read().decode()
    process.stderr.close()
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"failed: {command}: {error}")
    return seconds, usage.ru_maxrss


def median(values):
    ordered = sorted(values)
    middle = len(ordered) // 2
    return ordered[middle] if len(ordered) % 2 else (ordered[middle - 1] + ordered[middle]) / 2


def paired(name, ours, peers):
    """RUNS rounds of ours and each peer, every one a (setup or None, command, options); the
    row of medians: our time, our peak memory, and per peer its time and the median ratio."""
    entries = [ours] + [peer for _, peer in peers]
    times = [[] for _ in entries]
    memory = 0
    for round_no in range(RUNS):
        order = list(range(len(entries)))
        if round_no % 2:
            order.reverse()
        for i in order:
            setup, command, options = entries[i]
            if setup:
                setup()
            seconds, kilobytes = run(command, **options)
            times[i].append(seconds)
            if i == 0:
                memory = max(memory, kilobytes)
    ratios = [median([a / b for a, b in zip(times[0], times[k + 1])]) for k in range(len(peers))]
    return (name, median(times[0]), memory,
            [(peer_name, median(times[k + 1]), ratios[k]) for k, (peer_name, _) in enumerate(peers)])


def job(command, setup=None, **options):
    return (setup, command, options)


def remove(*paths):
    for path in paths:
        if os.path.isdir(path):
            shutil.rmtree(path)
        elif os.path.exists(path):
            os.remove(path)


def main():
    if not os.access(KVD, os.X_OK):
        sys.exit("build kvd first (cmake --build --preset release)")
    for tool in ("sqlite3", "cp", "cat", "sync", "split"):
        if shutil.which(tool) is None:
            sys.exit(f"{tool} is missing (scripts/setup installs sqlite3)")
    work = tempfile.mkdtemp(prefix="kvd-vs-peers-")
    try:
        compare(work)
    finally:
        shutil.rmtree(work)


def compare(work):
    big = os.path.join(work, "big.bin")
    with open(big, "wb") as f:
        for _ in range(MIB):
            f.write(os.urandom(1 << 20))
    chunks = os.path.join(work, "chunks")
    os.mkdir(chunks)
    subprocess.run(["split", "-b", "1M", "-a", "4", big, os.path.join(chunks, "c")], check=True)
    db = os.path.join(work, "big.kvd")
    copy = os.path.join(work, "copy.bin")
    sq = os.path.join(work, "big.sqlite")
    rows = []

    def fresh_db():
        remove(db)
        run([KVD, "create", db])

    insert = (f"CREATE TABLE b(id INTEGER PRIMARY KEY, data BLOB); BEGIN; "
              f"INSERT INTO b(data) SELECT readfile(name) FROM fsdir('{chunks}') "
              f"WHERE name != '{chunks}' ORDER BY name; COMMIT;")
    rows.append(paired(f"kvd put {MIB} MiB", job([KVD, "put", db, "big.bin", big], fresh_db),
                       [("cp", job(["cp", big, copy], lambda: remove(copy))),
                        ("cp + sync", job(f"cp {big} {copy} && sync {copy}", lambda: remove(copy), shell=True)),
                        ("sqlite3 insert", job(["sqlite3", sq, insert], lambda: remove(sq)))]))
    get_row = paired(f"kvd get {MIB} MiB", job([KVD, "get", db, "big.bin"]),
                     [("cat", job(["cat", big])),
                      ("sqlite3 select", job(["sqlite3", sq, "SELECT writefile('/dev/null', data) FROM b ORDER BY id"]))])
    rows.append(get_row)
    get_memory = get_row[2]

    # Memory of kvd get at an eighth of the size: a file eight times larger needs no more.
    small_db = os.path.join(work, "eighth.kvd")
    eighth = os.path.join(work, "eighth.bin")
    # In steps of 1 MiB: the child's peak memory counts this process's as it was at the fork.
    with open(big, "rb") as source, open(eighth, "wb") as target:
        for _ in range(max(MIB // 8, 1)):
            target.write(source.read(1 << 20))
    run([KVD, "create", small_db])
    run([KVD, "put", small_db, "eighth.bin", eighth])
    _, eighth_memory = run([KVD, "get", small_db, "eighth.bin"])

    tree = os.path.join(work, "tree")
    os.mkdir(tree)
    content = os.urandom(1024)
    for i in range(SMALL_FILES):
        with open(os.path.join(tree, f"{i}.dat"), "wb") as f:
            f.write(content)
    many = os.path.join(work, "many.kvd")

    def fresh_many():
        remove(many)
        run([KVD, "create", many])

    many_sq = os.path.join(work, "many.sqlite")
    insert_many = (f"CREATE TABLE f(name TEXT PRIMARY KEY, data BLOB); BEGIN; "
                   f"INSERT INTO f SELECT name, readfile(name) FROM fsdir('{tree}') "
                   f"WHERE name != '{tree}'; COMMIT;")
    rows.append(paired(f"kvd put --from {SMALL_FILES} x 1 KiB",
                       job([KVD, "put", many, "tree", "--from", tree], fresh_many),
                       [("sqlite3 insert", job(["sqlite3", many_sq, insert_many], lambda: remove(many_sq)))]))
    rows.append(paired(f"kvd get one of {SMALL_FILES}", job([KVD, "get", many, "tree/5000.dat"]),
                       [("sqlite3 select", job(["sqlite3", many_sq,
                                                f"SELECT writefile('/dev/null', data) FROM f WHERE name = '{tree}/5000.dat'"]))]))

    print(f"medians of {RUNS} paired rounds, wall time; ratio = kvd's time / the peer's in the same "
          f"round (below 1: kvd is faster); load average {os.getloadavg()[0]:.1f}")
    for name, seconds, _, peers in rows:
        print(f"{name:32s} {seconds * 1000:9.1f} ms")
        for peer, peer_seconds, ratio in peers:
            print(f"  vs {peer:27s} {peer_seconds * 1000:9.1f} ms   ratio {ratio:5.2f}")
    print(f"kvd get peak memory: {get_memory} KiB for {MIB} MiB, {eighth_memory} KiB for {MIB // 8} MiB")
    for container in (db, small_db, many):
        checked = subprocess.run([KVD, "check", container], capture_output=True, text=True)
        print(f"kvd check {os.path.basename(container)}: {checked.stdout.strip() or checked.stderr.strip()}")


if __name__ == "__main__":
    main()
