"""Foreign-key enforcement against the same work without it, on a server over
a copy of the run's test cluster (build/test-cluster).

    python3 bench/foreign_keys_bench.py BUILD_DIR [ROWS] [DELETED] [ROUNDS]

Insert: ROWS (default 1,000,000) referencing rows in one INSERT ... SELECT
into a table with a foreign key to a 1,000-row table, against the same
INSERT into a table without the key (the anchor).  Delete: DELETED
(default 100,000) referenced rows, each with one referencing row, by a
DELETE that cascades, against the explicit DELETE of the referencing rows
followed by the DELETE of the referenced ones in tables without the key
(the anchor).  The medians and their ratios are printed.  Not a test: it
checks nothing.
"""

import os
import shutil
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from alter_table_rewrite_bench import query, vqmaster_server  # noqa: E402


def timed(conn, statements):
    start = time.perf_counter()
    for sql in statements:
        query(conn, sql)
    return time.perf_counter() - start


def main():
    rows = int(sys.argv[2]) if len(sys.argv) > 2 else 1000000
    deleted = int(sys.argv[3]) if len(sys.argv) > 3 else 100000
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 3
    work = vqmaster_server.tempfile.mkdtemp(prefix="vq_fk_bench.")
    os.chmod(work, 0o755)
    srv = vqmaster_server.Server(work, "main", conf_lines=["shared_buffers = 128MB", "checkpoint_segments = 64"]).start()
    results = {"insert with key": [], "insert without": [], "cascade delete": [], "explicit delete": []}
    try:
        conn = srv.connect()
        conn.sock.settimeout(3600)
        query(conn, "CREATE TABLE parent (id int PRIMARY KEY)")
        query(conn, "INSERT INTO parent SELECT g FROM generate_series(1, 1000) g")
        for r in range(rounds):
            query(conn, "CREATE TABLE child_fk (pid int REFERENCES parent)")
            query(conn, "CREATE TABLE child_plain (pid int)")
            fill = "INSERT INTO {} SELECT g % 1000 + 1 FROM generate_series(1, " + str(rows) + ") g"
            results["insert with key"].append(timed(conn, [fill.format("child_fk")]))
            results["insert without"].append(timed(conn, [fill.format("child_plain")]))
            query(conn, "DROP TABLE child_fk, child_plain")

            query(conn, "CREATE TABLE dp_fk (id int PRIMARY KEY)")
            query(conn, "CREATE TABLE dc_fk (pid int REFERENCES dp_fk ON DELETE CASCADE)")
            query(conn, "CREATE INDEX ON dc_fk (pid)")
            query(conn, "CREATE TABLE dp_plain (id int PRIMARY KEY)")
            query(conn, "CREATE TABLE dc_plain (pid int)")
            query(conn, "CREATE INDEX ON dc_plain (pid)")
            for t in ("dp_fk", "dp_plain"):
                query(conn, "INSERT INTO %s SELECT g FROM generate_series(1, %d) g" % (t, deleted))
            for t in ("dc_fk", "dc_plain"):
                query(conn, "INSERT INTO %s SELECT g FROM generate_series(1, %d) g" % (t, deleted))
            query(conn, "ANALYZE")
            results["cascade delete"].append(timed(conn, ["DELETE FROM dp_fk"]))
            results["explicit delete"].append(timed(conn, ["DELETE FROM dc_plain WHERE pid IN (SELECT id FROM dp_plain)",
                                                           "DELETE FROM dp_plain"]))
            query(conn, "DROP TABLE dc_fk, dp_fk, dc_plain, dp_plain")
            print("round %d: %s" % (r, ", ".join("%s %.2f s" % (k, v[-1]) for k, v in results.items())))
        conn.close()
    finally:
        srv.stop()
        shutil.rmtree(work, ignore_errors=True)
    m = {k: statistics.median(v) for k, v in results.items()}
    print("insert of %d referencing rows: %.2f s with the key, %.2f s without; ratio %.2f"
          % (rows, m["insert with key"], m["insert without"], m["insert with key"] / m["insert without"]))
    print("delete of %d referenced rows: %.2f s cascading, %.2f s explicit; ratio %.2f"
          % (deleted, m["cascade delete"], m["explicit delete"], m["cascade delete"] / m["explicit delete"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
