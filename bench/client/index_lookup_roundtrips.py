"""Lookups by key as simple-protocol round trips from one client: 100,000
queries SELECT v FROM e WHERE k = <key> on a 1,000,000-row table with a
B-tree on k, against a real server on a copy of the tests' cluster (with
shared buffers that hold the table and its index).  Prints lookups per
second; bench_index_lookup measures the same lookups in one process.

    python3 bench/client/index_lookup_roundtrips.py BUILD_DIR

Not a test: it asserts only that every lookup found its row.
"""

import os
import sys
import tempfile
import time
import shutil

HERE = os.path.dirname(os.path.abspath(__file__))
CLI = os.path.join(HERE, "..", "..", "tests", "cli")
sys.path.insert(0, CLI)
sys.path.insert(0, os.path.join(CLI, "lib"))
import vqmaster_server  # noqa: E402

ROWS = 1000000
LOOKUPS = 100000


def key_of(i):
    return (i * 7919) % ROWS + 1


def main():
    work = tempfile.mkdtemp(prefix="vq_index_lookups.")
    os.chmod(work, 0o755)
    srv = vqmaster_server.Server(work, "main", conf_lines=["shared_buffers = 20000"]).start()
    try:
        c = srv.connect()
        c.query("CREATE TABLE e (k int, v int)")
        for start in range(1, ROWS + 1, 1000):
            c.query("INSERT INTO e VALUES " + ", ".join("(%d, %d)" % (k, 2 * k) for k in range(start, start + 1000)))
        c.query("CREATE INDEX e_k ON e (k)")
        # No statistics are collected yet: the index is chosen by switching the sequential scan off.
        c.query("SET enable_seqscan = off")
        found = 0
        began = time.perf_counter()
        for i in range(LOOKUPS):
            found += sum(1 for t, _ in c.query("SELECT v FROM e WHERE k = %d" % key_of(i)) if t == "D")
        elapsed = time.perf_counter() - began
        c.close()
        if found != LOOKUPS:
            print("only %d of %d lookups found their row" % (found, LOOKUPS), file=sys.stderr)
            return 1
        print("%d round trips in %.2f s: %.0f lookups/s" % (LOOKUPS, elapsed, LOOKUPS / elapsed))
        return 0
    finally:
        srv.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
