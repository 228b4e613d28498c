"""Single-row UPDATE transactions over one connection at SERIALIZABLE
against the same at REPEATABLE READ (the anchor), on a server over a copy
of the run's test cluster (build/test-cluster) with autovacuum off:

    python3 bench/serializable_bench.py BUILD_DIR [ROUNDS] [COUNT]

Each round times COUNT (default 100000) transactions at each level, each
BEGIN ISOLATION LEVEL ..., an UPDATE of one row by key and COMMIT.
Printed: the time per transaction at each level and their ratio; medians
over ROUNDS (default 1).  Run as root, with VQ_TEST_USER as for the tests.
Not a test: it checks nothing.
"""

import os
import shutil
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "cli"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "cli", "lib"))
from alter_table_rewrite_bench import query, vqmaster_server  # noqa: E402


def transactions(conn, level, count):
    begin = "BEGIN ISOLATION LEVEL " + level
    start = time.perf_counter()
    for i in range(count):
        query(conn, begin)
        query(conn, "UPDATE bench_ssi SET v = v + 1 WHERE id = %d" % (1 + i % 100))
        query(conn, "COMMIT")
    return (time.perf_counter() - start) / count


def report(srv, rounds, count):
    conn = srv.connect()
    conn.sock.settimeout(3600)
    query(conn, "CREATE TABLE bench_ssi (id int PRIMARY KEY, v int)")
    query(conn, "INSERT INTO bench_ssi SELECT g, 0 FROM generate_series(1, 100) g")
    transactions(conn, "SERIALIZABLE", 200)
    ser, rr = [], []
    for r in range(rounds):
        rr.append(transactions(conn, "REPEATABLE READ", count))
        ser.append(transactions(conn, "SERIALIZABLE", count))
        print("round %d: %.1f us serializable, %.1f us repeatable read; ratio %.2f"
              % (r, ser[-1] * 1e6, rr[-1] * 1e6, ser[-1] / rr[-1]))
    conn.close()
    s, a = statistics.median(ser), statistics.median(rr)
    print("one-row UPDATE transaction: serializable median %.1f us; repeatable read (anchor) median "
          "%.1f us; ratio %.2f (%d rounds of %d)" % (s * 1e6, a * 1e6, s / a, rounds, count))


def main():
    given = [int(a) for a in sys.argv[2:4]]
    rounds, count = (given + [1, 100000][len(given):])[:2]
    work = vqmaster_server.tempfile.mkdtemp(prefix="vq_serializable_bench.")
    os.chmod(work, 0o755)
    srv = vqmaster_server.Server(work, "ssi", conf_lines=["autovacuum = off"]).start()
    try:
        report(srv, rounds, count)
    finally:
        srv.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
