"""PREPARE TRANSACTION plus COMMIT PREPARED of a one-row change, on a server
over a copy of the run's test cluster (build/test-cluster) with
max_prepared_transactions = 2 and autovacuum off:

    python3 bench/twophase_bench.py BUILD_DIR [ROUNDS] [COUNT]

Each round times COUNT (default 300) transactions, each BEGIN, an UPDATE
of one row, PREPARE TRANSACTION and COMMIT PREPARED from one connection.
What the disk must do for one at the least is the anchor, timed in the
same round in the data directory's file system: two 8 kB writes each
followed by fdatasync (the flushes of the prepare and the commit-prepared
records) and the creation and unlinking of one file (the state file).
Printed: the time per prepared transaction, the anchor and their ratio;
medians over ROUNDS (default 3).  Run as root, with VQ_TEST_USER as for the
tests.  Not a test: it checks nothing.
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

PAGE = 8192


def prepared_transactions(conn, count):
    start = time.perf_counter()
    for i in range(count):
        query(conn, "BEGIN")
        query(conn, "UPDATE bench_2pc SET v = v + 1 WHERE id = 1")
        query(conn, "PREPARE TRANSACTION 'bench'")
        query(conn, "COMMIT PREPARED 'bench'")
    return (time.perf_counter() - start) / count


def anchor(directory, count):
    """Seconds per two 8 kB write + fdatasync pairs and one file create and unlink."""
    log = os.path.join(directory, "anchor.log")
    fd = os.open(log, os.O_RDWR | os.O_CREAT | os.O_TRUNC, 0o600)
    page = b"\x5a" * PAGE
    try:
        os.write(fd, b"\0" * (2 * PAGE * count))
        os.fsync(fd)
        start = time.perf_counter()
        for i in range(count):
            os.pwrite(fd, page, 2 * i * PAGE)
            os.fdatasync(fd)
            state = os.path.join(directory, "anchor.state")
            sfd = os.open(state, os.O_CREAT | os.O_EXCL | os.O_WRONLY, 0o600)
            os.write(sfd, page[:512])
            os.close(sfd)
            os.pwrite(fd, page, (2 * i + 1) * PAGE)
            os.fdatasync(fd)
            os.unlink(state)
        return (time.perf_counter() - start) / count
    finally:
        os.close(fd)
        os.unlink(log)


def main():
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 300
    work = vqmaster_server.tempfile.mkdtemp(prefix="vq_twophase_bench.")
    os.chmod(work, 0o755)
    srv = vqmaster_server.Server(work, "main", conf_lines=["autovacuum = off",
                                                           "max_prepared_transactions = 2"]).start()
    try:
        conn = srv.connect()
        conn.sock.settimeout(3600)
        query(conn, "CREATE TABLE bench_2pc (id int PRIMARY KEY, v int)")
        query(conn, "INSERT INTO bench_2pc VALUES (1, 0)")
        prepared_transactions(conn, 20)
        per_tx, per_anchor = [], []
        for r in range(rounds):
            per_tx.append(prepared_transactions(conn, count))
            per_anchor.append(anchor(srv.dir, count))
            print("round %d: %.0f us per PREPARE + COMMIT PREPARED; anchor %.0f us; ratio %.2f"
                  % (r, per_tx[-1] * 1e6, per_anchor[-1] * 1e6, per_tx[-1] / per_anchor[-1]))
        t, a = statistics.median(per_tx), statistics.median(per_anchor)
        print("PREPARE + COMMIT PREPARED of a one-row change: median %.0f us; two 8 kB writes with "
              "fdatasync and a file create and unlink: median %.0f us; ratio %.2f (%d rounds of %d)"
              % (t * 1e6, a * 1e6, t / a, rounds, count))
        conn.close()
    finally:
        srv.stop()
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
