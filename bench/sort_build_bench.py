"""Sorting work of the server against sqlite3 over the same rows in the same
run, and the external sort against itself with a larger budget, on a server
over a copy of the run's test cluster (build/test-cluster).

    python3 bench/sort_build_bench.py BUILD_DIR [ROWS] [ROUNDS]

ROWS (default 5000000) rows (k8 int8, k4 int4, f8 float8, g int4) of
scattered keys and 100 groups go into a table of ours and into a table of
a sqlite3 database file.  Timed as CPU time (the server's session process
from /proc/PID/schedstat; the sqlite3 shell's from its rusage), so that a
busy machine moves the figures little, and as wall-clock time beside it;
each case interleaves ours and its anchor per round and prints medians of
ROUNDS and the ratio of the CPU times:
- CREATE INDEX on k8, with maintenance_work_mem 1GB (the sort fits) and
  64MB (it goes to tapes), against sqlite3's CREATE INDEX;
- SELECT g, count(*), sum(k4) ... GROUP BY g (100 groups) against sqlite3's;
- COPY of every row out (to /dev/null, by the server) against the sqlite3
  shell writing the rows as CSV to /dev/null;
- ORDER BY f8 and ORDER BY k4 of every row (OFFSET ROWS-1: one row comes
  back) with work_mem 256MB against the same sort with work_mem 4MB (both
  external; the target of the ratio is 1.3); the Sort Method lines of
  EXPLAIN ANALYZE show the tapes' use of each.
Each sqlite3 answer is checked against ours.  Not a test.
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from alter_table_rewrite_bench import query  # noqa: E402
from gist_bench import with_server  # noqa: E402
from wal_write_bench import cpu_seconds  # noqa: E402

# The same rows on both sides: i * 7919 mod a prime above ROWS scatters the keys.
PRIME = 5000011
OURS_ROWS = ("INSERT INTO s SELECT k, k::int4, k::float8 / 7, (i %% 100)::int4 FROM "
             "(SELECT i, (i::int8 * 7919) %% %d AS k FROM generate_series(1, %d) i) x")
LITE_ROWS = ("WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < %d) "
             "INSERT INTO s SELECT (i * 7919) %% %d, (i * 7919) %% %d, ((i * 7919) %% %d) / 7.0, i %% 100 FROM c")


def sqlite(db, sql, csv=False):
    """Runs sql in the sqlite3 shell on db (with csv, its output goes to /dev/null); what it printed."""
    args = ["sqlite3"] + (["-csv"] if csv else []) + [db]
    out = subprocess.DEVNULL if csv else subprocess.PIPE
    p = subprocess.run(args, input=sql.encode(), stdout=out, stderr=subprocess.PIPE)
    if p.returncode != 0 or p.stderr:
        sys.exit("sqlite3 failed on %s: %s" % (sql[:200], p.stderr.decode(errors="replace")[:2000]))
    return (p.stdout or b"").decode()


def timed_sqlite(db, sql, csv=False):
    """((CPU, wall) seconds of the shell running sql, what it printed); the CPU from the children's
    times of this process."""
    before, start = os.times(), time.perf_counter()
    got = sqlite(db, sql, csv)
    wall, after = time.perf_counter() - start, os.times()
    return ((after.children_user - before.children_user) + (after.children_system - before.children_system),
            wall), got


def timed_ours(conn, backend, sql):
    """((CPU of the session's process, wall) seconds of sql, its rows)."""
    cpu, start = cpu_seconds(backend), time.perf_counter()
    rows = query(conn, sql)
    wall = time.perf_counter() - start
    return (cpu_seconds(backend) - cpu, wall), rows


def interleaved(name, rounds, ours, anchor, anchor_name, target=None):
    """Medians of the (CPU, wall) times of ours() and anchor() over rounds, one after the other;
    printed with the ratio of the CPU times."""
    mine, theirs = [], []
    for _ in range(rounds):
        mine.append(ours())
        theirs.append(anchor())
    m = [statistics.median(t[i] for t in mine) for i in (0, 1)]
    t = [statistics.median(t[i] for t in theirs) for i in (0, 1)]
    print("%s: %.3f s CPU (%.3f s wall), %s %.3f s CPU (%.3f s wall), ratio %.2f%s (wall %.2f; %d rounds; "
          "load %.1f)" % (name, m[0], m[1], anchor_name, t[0], t[1], m[0] / t[0],
                          "" if target is None else " (target <= %.2f)" % target, m[1] / t[1], rounds,
                          os.getloadavg()[0]), flush=True)


def sort_method(conn, sql):
    plan = query(conn, "EXPLAIN ANALYZE " + sql)
    return "; ".join(r[0].strip() for r in plan if "Sort Method" in r[0])


def cases(conn, work, rows, rounds):
    backend = int(query(conn, "SELECT vq_backend_pid()")[0][0])
    db = os.path.join(work, "anchor.db")
    query(conn, "CREATE TABLE s (k8 int8, k4 int4, f8 float8, g int4)")
    query(conn, OURS_ROWS % (PRIME, rows))
    query(conn, "VACUUM ANALYZE s")
    sqlite(db, "CREATE TABLE s (k8 INTEGER, k4 INTEGER, f8 REAL, g INTEGER);"
           + LITE_ROWS % (rows, PRIME, PRIME, PRIME) + ";")
    # Read once on both sides, so that the first round finds the pages where the others do.
    query(conn, "SELECT count(*) FROM s")
    sqlite(db, "SELECT count(*) FROM s;")

    for budget in ("1GB", "64MB"):
        query(conn, "SET maintenance_work_mem = '%s'" % budget)

        def ours_index():
            took, _ = timed_ours(conn, backend, "CREATE INDEX s_k8 ON s (k8)")
            query(conn, "DROP INDEX s_k8")
            return took

        def lite_index():
            took, _ = timed_sqlite(db, "CREATE INDEX s_k8 ON s (k8);")
            sqlite(db, "DROP INDEX s_k8;")
            return took

        interleaved("CREATE INDEX on int8 of %d rows, maintenance_work_mem %s" % (rows, budget), rounds,
                    ours_index, lite_index, "sqlite3", 0.6)
    query(conn, "RESET maintenance_work_mem")

    group = "SELECT g, count(*), sum(k4) FROM s GROUP BY g ORDER BY g"
    want = "\n".join("|".join(r) for r in query(conn, group))
    got = sqlite(db, group + ";")
    if got.strip() != want:
        sys.exit("GROUP BY: sqlite3 answered otherwise:\n%s\nours:\n%s" % (got[:500], want[:500]))
    interleaved("GROUP BY over 100 groups of %d rows" % rows, rounds,
                lambda: timed_ours(conn, backend, group)[0], lambda: timed_sqlite(db, group + ";")[0], "sqlite3")

    interleaved("COPY of %d rows out" % rows, rounds,
                lambda: timed_ours(conn, backend, "COPY s TO '/dev/null'")[0],
                lambda: timed_sqlite(db, "SELECT * FROM s;", csv=True)[0], "sqlite3 -csv")

    for column in ("f8", "k4"):
        sql = "SELECT %s FROM s ORDER BY %s OFFSET %d" % (column, column, rows - 1)
        want = query(conn, sql)
        methods = []
        for budget in ("256MB", "4MB"):
            query(conn, "SET work_mem = '%s'" % budget)
            if query(conn, sql) != want:
                sys.exit("%s: another answer with work_mem %s" % (sql, budget))
            methods.append("%s: %s" % (budget, sort_method(conn, sql)))
        print("ORDER BY %s: %s" % (column, "; ".join(methods)))

        def sort_with(budget):
            query(conn, "SET work_mem = '%s'" % budget)
            return timed_ours(conn, backend, sql)[0]

        interleaved("ORDER BY %s of %d rows, work_mem 256MB" % (column, rows), rounds,
                    lambda: sort_with("256MB"), lambda: sort_with("4MB"), "work_mem 4MB", 1.3)
        query(conn, "RESET work_mem")


def main():
    rows = int(sys.argv[2]) if len(sys.argv) > 2 else 5000000
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    if shutil.which("sqlite3") is None:
        sys.exit("the sqlite3 shell is needed")
    anchor = tempfile.mkdtemp(prefix="vq_sort_build_anchor.")
    try:
        return with_server("vq_sort_build_bench.", lambda conn: cases(conn, anchor, rows, rounds),
                           ["shared_buffers = 512MB", "checkpoint_segments = 64"])
    finally:
        shutil.rmtree(anchor, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
