"""GIN lookups and inserts against their anchors, on a server over a copy
of the run's test cluster (build/test-cluster).

    python3 bench/gin_bench.py BUILD_DIR [ROWS] [ROUNDS]

With ROWS (default 1000000) rows of 10-element int arrays:
- `arr @> ARRAY[k]` through the GIN index, against the same lookup as a
  B-tree scan of a (row, element) table holding the same pairs, and
  against the sequential scan of the array table;
- inserting ROWS / 10 rows with fastupdate on and off, against inserting
  their pairs into the B-tree table.
Each ratio is printed (median of ROUNDS).  Not a test: it checks nothing.
"""

import os
import shutil
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from gist_bench import query, timed, vqmaster_server  # noqa: E402

ARRAYS = ("SELECT i, ARRAY(SELECT ((i::int8 * 7919 + k * 104729) %% 100000)::int FROM generate_series(1, 10) k) "
          "FROM generate_series(%d, %d) i")
PAIRS = ("SELECT i, ((i::int8 * 7919 + k * 104729) %% 100000)::int FROM generate_series(%d, %d) i, "
         "generate_series(1, 10) k")


def main():
    rows = int(sys.argv[2]) if len(sys.argv) > 2 else 1000000
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    work = vqmaster_server.tempfile.mkdtemp(prefix="vq_gin_bench.")
    os.chmod(work, 0o755)
    srv = vqmaster_server.Server(work, "main", conf_lines=["shared_buffers = 256MB", "checkpoint_segments = 64",
                                                           "maintenance_work_mem = 64MB"]).start()
    try:
        conn = srv.connect()
        conn.sock.settimeout(3600)
        query(conn, "CREATE TABLE ga (id int, arr int[])")
        query(conn, "INSERT INTO ga " + ARRAYS % (1, rows))
        query(conn, "CREATE TABLE gp (id int, elem int)")
        query(conn, "INSERT INTO gp " + PAIRS % (1, rows))
        query(conn, "CREATE INDEX ga_arr ON ga USING gin (arr)")
        query(conn, "CREATE INDEX gp_elem ON gp (elem)")
        query(conn, "VACUUM ANALYZE ga")
        query(conn, "VACUUM ANALYZE gp")

        key = 4242
        gin_q = "SELECT count(*) FROM ga WHERE arr @> ARRAY[%d]" % key
        btree_q = "SELECT count(DISTINCT id) FROM gp WHERE elem = %d" % key
        query(conn, "SET enable_seqscan = off")
        gin_t, btree_t = timed(conn, gin_q, rounds), timed(conn, btree_q, rounds)
        query(conn, "SET enable_seqscan = on; SET enable_indexscan = off; SET enable_bitmapscan = off")
        seq_t = timed(conn, gin_q, rounds)
        query(conn, "RESET ALL")
        print("arr @> ARRAY[k]: GIN %.4f s, B-tree on pairs %.4f s (ratio %.3f), sequential %.4f s (ratio %.4f)"
              % (gin_t, btree_t, gin_t / btree_t, seq_t, gin_t / seq_t))

        n = rows // 10

        def insert(sql, setup):
            times = []
            for r in range(rounds):
                for s in setup:
                    query(conn, s)
                first = rows + 1 + r * n
                start = time.perf_counter()
                query(conn, sql % (first, first + n - 1))
                times.append(time.perf_counter() - start)
            return statistics.median(times)

        pairs_t = insert("INSERT INTO gp " + PAIRS, ["TRUNCATE gp"])
        fast_on = insert("INSERT INTO ga " + ARRAYS, ["TRUNCATE ga", "ALTER INDEX ga_arr SET (fastupdate = on)"])
        fast_off = insert("INSERT INTO ga " + ARRAYS, ["TRUNCATE ga", "ALTER INDEX ga_arr SET (fastupdate = off)"])
        print("insert %d rows: fastupdate on %.2f s (ratio %.2f), off %.2f s (ratio %.2f); B-tree pairs %.2f s"
              % (n, fast_on, fast_on / pairs_t, fast_off, fast_off / pairs_t, pairs_t))
        conn.close()
    finally:
        srv.stop()
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
