"""The Python language serpent3 and vqstattuple against their anchors, on a
server over a copy of the run's test cluster (build/test-cluster).

    python3 bench/serpent_bench.py BUILD_DIR [CALLS] [TABLE_MB] [ROUNDS]

- `SELECT count(f(i)) FROM generate_series(1, CALLS) i` with a trivial
  Python f (return i + 1), against CALLS (default 1000000) PyObject_Calls
  of the same function from C++ (bench_serpent_calls);
- `vqstattuple` of a table of about TABLE_MB (default 1024) megabytes,
  against reading its file with cat.
Each ratio is printed (median of ROUNDS).  Not a test: it checks nothing.
"""

import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "cli"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "cli", "lib"))
import modify_server  # noqa: E402
import vqmaster_server  # noqa: E402

INSTALL = [
    "CREATE FUNCTION serpent3_call_handler() RETURNS language_handler AS 'serpent3' LANGUAGE c",
    "CREATE FUNCTION serpent3_inline_handler(internal) RETURNS void AS 'serpent3' LANGUAGE c STRICT",
    "CREATE LANGUAGE serpent3 HANDLER serpent3_call_handler INLINE serpent3_inline_handler",
    "CREATE FUNCTION f(i int) RETURNS int AS 'return i + 1' LANGUAGE serpent3",
    "CREATE FUNCTION vqstattuple(IN relname text, OUT table_len int8, OUT tuple_count int8, OUT tuple_len int8, "
    "OUT tuple_percent float8, OUT dead_tuple_count int8, OUT dead_tuple_len int8, OUT dead_tuple_percent float8, "
    "OUT free_space int8, OUT free_percent float8) AS 'vqstattuple', 'vqstattuple' LANGUAGE c STRICT",
]


def query(conn, sql):
    r = modify_server.run(conn, sql)
    if r.error is not None:
        raise RuntimeError("%s: %r" % (sql, r.error))
    return r


def timed(action, rounds):
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        action()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    build = sys.argv[1]
    given = [int(a) for a in sys.argv[2:5]]
    calls, table_mb, rounds = given + [1000000, 1024, 5][len(given):]
    work = vqmaster_server.tempfile.mkdtemp(prefix="vq_serpent_bench.")
    os.chmod(work, 0o755)
    srv = vqmaster_server.Server(work, "main", conf_lines=["shared_buffers = 128MB", "checkpoint_segments = 64"]).start()
    try:
        conn = srv.connect()
        conn.sock.settimeout(3600)
        for sql in INSTALL:
            query(conn, sql)
        query(conn, "SELECT f(1)")
        sql = "SELECT count(f(i)) FROM generate_series(1, %d) i" % calls
        server = timed(lambda: query(conn, sql), rounds)
        anchor = statistics.median(
            float(subprocess.check_output([os.path.join(build, "bench_serpent_calls"), str(calls)]).split()[0])
            for _ in range(rounds))
        print("%d calls: SELECT through serpent3 %.3f s, PyObject_Call from C++ %.3f s, ratio %.1f"
              % (calls, server, anchor, server / anchor))

        # About 130 bytes a row on disk.
        rows = table_mb * 1024 * 1024 // 130
        query(conn, "CREATE TABLE big AS SELECT i, repeat('x', 80) AS t FROM generate_series(1, %d) i" % rows)
        query(conn, "CHECKPOINT")
        path = query(conn, "SELECT current_setting('data_directory') || '/' || vq_relation_filepath('big'::regclass)").rows[0][0]
        files = sorted(p for p in (os.path.join(os.path.dirname(path), n) for n in os.listdir(os.path.dirname(path)))
                       if p == path or p.startswith(path + "."))
        stat = timed(lambda: query(conn, "SELECT * FROM vqstattuple('big')"), rounds)
        cat = timed(lambda: subprocess.run(["cat"] + files, stdout=subprocess.DEVNULL, check=True), rounds)
        size = sum(os.path.getsize(p) for p in files) / 1024 / 1024
        print("%.0f MB table: vqstattuple %.3f s, cat of its files %.3f s, ratio %.1f" % (size, stat, cat, stat / cat))
        conn.close()
    finally:
        srv.stop()


if __name__ == "__main__":
    main()
