"""GiST searches and builds against their anchors, on a server over a copy
of the run's test cluster (build/test-cluster).

    python3 bench/gist_bench.py BUILD_DIR [ROWS] [ROUNDS]

With ROWS (default 1000000) boxes and as many points:
- `b && q` with a selective box through the GiST index, against the
  sequential scan of the same table;
- `ORDER BY p <-> q LIMIT 10` through the index, against the sequential
  scan and sort;
- the point index built plain and buffered, against a B-tree build on the
  points' x.
Each ratio is printed (median of ROUNDS).  Not a test: it checks nothing.
"""

import functools
import os
import shutil
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "cli"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "cli", "lib"))
import modify_server  # noqa: E402
import vqmaster_server  # noqa: E402


def query(conn, sql):
    r = modify_server.run(conn, sql)
    if r.error is not None:
        raise RuntimeError("%s: %r" % (sql, r.error))
    return r


def timed(conn, sql, rounds):
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        query(conn, sql)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def build_time(conn, sql, name):
    """Seconds the index build sql takes; the index is dropped again."""
    start = time.perf_counter()
    query(conn, sql)
    took = time.perf_counter() - start
    query(conn, "DROP INDEX %s" % name)
    return took


def with_server(prefix, body, conf_lines=(), more_sessions=False):
    """body(conn) on a server over a copy of the test cluster, in a work directory of its own;
    with more_sessions, body(conn, connect), connect() opening another session."""
    work = vqmaster_server.tempfile.mkdtemp(prefix=prefix)
    os.chmod(work, 0o755)
    srv = vqmaster_server.Server(work, "main", conf_lines=list(conf_lines)).start()

    def connect():
        conn = srv.connect()
        conn.sock.settimeout(3600)
        return conn

    try:
        conn = connect()
        if more_sessions:
            body(conn, connect)
        else:
            body(conn)
        conn.close()
    finally:
        srv.stop()
        shutil.rmtree(work, ignore_errors=True)
    return 0


def run_bench(prefix, body):
    """body(conn, rows, rounds) on a server sized for loads of a million rows, in a work directory of its own."""
    rows = int(sys.argv[2]) if len(sys.argv) > 2 else 1000000
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    return with_server(prefix, lambda conn: body(conn, rows, rounds),
                       ["shared_buffers = 256MB", "checkpoint_segments = 64", "maintenance_work_mem = 64MB"])


def gist_cases(conn, rows, rounds):
    query(conn, "CREATE TABLE gb (b box, p point, x float8)")
    query(conn, "INSERT INTO gb SELECT box(point(x, y), point(x + 1, y + 1)), point(x, y), x FROM "
          "(SELECT (i::int8 * 7919 %% 1000003)::float8 / 1000 AS x, (i::int8 * 104729 %% 999983)::float8 / 1000 AS y "
          "FROM generate_series(1, %d) i) s" % rows)
    query(conn, "VACUUM ANALYZE gb")

    build = functools.partial(build_time, conn)
    btree = statistics.median([build("CREATE INDEX gx ON gb (x)", "gx") for _ in range(rounds)])
    plain = statistics.median([build("CREATE INDEX gp ON gb USING gist (p) WITH (buffering = off)", "gp")
                               for _ in range(rounds)])
    buffered = statistics.median([build("CREATE INDEX gp ON gb USING gist (p) WITH (buffering = on)", "gp")
                                  for _ in range(rounds)])
    print("build: B-tree on x %.2f s; GiST plain %.2f s (ratio %.2f); GiST buffered %.2f s (ratio %.2f)"
          % (btree, plain, plain / btree, buffered, buffered / btree))

    query(conn, "CREATE INDEX gb_b ON gb USING gist (b)")
    query(conn, "CREATE INDEX gb_p ON gb USING gist (p)")
    box_q = "SELECT count(*) FROM gb WHERE b && box '(500.5,500.5),(500,500)'"
    knn_q = "SELECT p FROM gb ORDER BY p <-> point '(321.5,654.5)' LIMIT 10"
    query(conn, "SET enable_seqscan = off")
    box_index, knn_index = timed(conn, box_q, rounds), timed(conn, knn_q, rounds)
    query(conn, "SET enable_seqscan = on; SET enable_indexscan = off; SET enable_bitmapscan = off")
    box_seq, knn_seq = timed(conn, box_q, rounds), timed(conn, knn_q, rounds)
    print("b && q: index %.4f s, sequential %.4f s, ratio %.4f" % (box_index, box_seq, box_index / box_seq))
    print("ORDER BY p <-> q LIMIT 10: index %.4f s, sequential and sort %.4f s, ratio %.4f"
          % (knn_index, knn_seq, knn_index / knn_seq))


def main():
    return run_bench("vq_gist_bench.", gist_cases)


if __name__ == "__main__":
    sys.exit(main())
