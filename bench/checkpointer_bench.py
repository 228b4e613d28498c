"""A checkpoint of 1,000 dirty buffers made by the checkpointer process of a
server (over a copy of the run's test cluster, build/test-cluster), against
its floor: pwrite of 1,000 8 KB pages to a file in the same data directory
and one fsync of it.

    python3 bench/checkpointer_bench.py BUILD_DIR [ROUNDS]

The server runs with checkpoint_completion_target 0 and log_checkpoints on.
Each round, untimed, creates a table of 1,000 pages (so that 1,000 of its
buffers are dirty) and then times one CHECKPOINT as the session sees it (the
request, the checkpointer's writes and syncs, and the wait for its end);
then it times the floor in the same directory, drops the table and makes an
untimed checkpoint to leave nothing dirty.  The buffers each checkpoint
wrote and its own total time come from its log line (the session's time
also holds the wait, which polls every 100 ms).  The medians and their
ratios are printed.
Not a test: it checks nothing.
"""

import os
import re
import shutil
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "cli"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "cli", "lib"))
import vqmaster_server  # noqa: E402

PAGES = 1000
BLCKSZ = 8192
# Four rows of 1,800 bytes fill a page: 4,000 rows make the 1,000 pages.
ROWS = 4 * PAGES


def query_ok(conn, sql):
    got = conn.query(sql)
    if any(t == "E" for t, _ in got):
        raise RuntimeError("%s failed: %r" % (sql, got))


def completed(srv, before):
    """(buffers written, total seconds) of the checkpoints logged after the first `before` ones."""
    lines = [line for line in srv.log_text().splitlines() if "checkpoint complete: wrote" in line]
    return [(int(re.search(r"wrote (\d+) buffers", line).group(1)),
             float(re.search(r"total=([0-9.]+) s", line).group(1))) for line in lines[before:]]


def floor_once(path, page):
    fd = os.open(path, os.O_RDWR | os.O_CREAT, 0o600)
    try:
        start = time.perf_counter()
        for b in range(PAGES):
            os.pwrite(fd, page, b * BLCKSZ)
        os.fsync(fd)
        return time.perf_counter() - start
    finally:
        os.close(fd)


def main():
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    work = vqmaster_server.tempfile.mkdtemp(prefix="vq_checkpointer_bench.")
    os.chmod(work, 0o755)
    srv = vqmaster_server.Server(work, "main", conf_lines=[
        "checkpoint_completion_target = 0", "log_checkpoints = on", "shared_buffers = 4096",
        "checkpoint_timeout = 3600", "checkpoint_segments = 64", "autovacuum = off"]).start()
    checkpoints, floors, logged = [], [], []
    probe = os.path.join(work, "pwrite_probe")
    try:
        conn = srv.connect()
        query_ok(conn, "CHECKPOINT")
        for i in range(rounds):
            query_ok(conn, "CREATE TABLE bench_ckpt (id int4, pad text)")
            query_ok(conn, "INSERT INTO bench_ckpt SELECT g, repeat('x', 1800) FROM generate_series(1, %d) g"
                     % ROWS)
            before = len(completed(srv, 0))
            start = time.perf_counter()
            query_ok(conn, "CHECKPOINT")
            checkpoints.append(time.perf_counter() - start)
            logged.extend(completed(srv, before)[:1])
            page = bytes([i % 256]) * BLCKSZ
            floors.append(floor_once(probe, page))
            query_ok(conn, "DROP TABLE bench_ckpt")
            query_ok(conn, "CHECKPOINT")
        conn.close()
    finally:
        srv.stop()
        if os.environ.get('VQ_KEEP'):
            print(srv.log)
        else:
            shutil.rmtree(work, ignore_errors=True)
    c, f = statistics.median(checkpoints), statistics.median(floors)
    t = statistics.median(total for _, total in logged)
    print("CHECKPOINT by the checkpointer (%s buffers written): median %.1f ms in the session, "
          "%.1f ms in the checkpointer's log; pwrite of %d pages + fsync: median %.1f ms; "
          "ratios %.2f and %.2f (%d rounds)"
          % ("/".join(str(w) for w in sorted(set(w for w, _ in logged))), c * 1000, t * 1000, PAGES, f * 1000,
             c / f, t / f, rounds))
    return 0


if __name__ == "__main__":
    sys.exit(main())
