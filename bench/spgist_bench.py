"""SP-GiST searches and builds against their anchors, on a server over a
copy of the run's test cluster (build/test-cluster).

    python3 bench/spgist_bench.py BUILD_DIR [ROWS] [ROUNDS]

With ROWS (default 1000000) text values and as many points:
- `t = v` for values of the column through the radix tree, against the
  same lookups through a B-tree on the column;
- `p <@ box` with a selective box through the quad tree, the k-d tree and
  GiST, each against the sequential scan of the same table;
- each of the four builds against a B-tree build on the points' x.
Each ratio is printed (median of ROUNDS).  Not a test: it checks nothing.
"""

import os
import statistics
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tests", "cli"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "cli", "lib"))
import gist_bench  # noqa: E402

query = gist_bench.query
timed = gist_bench.timed


def spgist_cases(conn, rows, rounds):
    query(conn, "CREATE TABLE sb (t text, p point, x float8)")
    query(conn, "INSERT INTO sb SELECT md5(i::text), point(x, y), x FROM "
          "(SELECT i, (i::int8 * 7919 %% 1000003)::float8 / 1000 AS x, "
          "(i::int8 * 104729 %% 999983)::float8 / 1000 AS y FROM generate_series(1, %d) i) s" % rows)
    query(conn, "VACUUM ANALYZE sb")

    def median_build(sql, name):
        return statistics.median([gist_bench.build_time(conn, sql, name) for _ in range(rounds)])

    btree = median_build("CREATE INDEX sx ON sb (x)", "sx")
    builds = [("quad tree", "CREATE INDEX sq ON sb USING spgist (p)", "sq"),
              ("k-d tree", "CREATE INDEX sq ON sb USING spgist (p kd_point_ops)", "sq"),
              ("radix tree", "CREATE INDEX sq ON sb USING spgist (t)", "sq"),
              ("GiST", "CREATE INDEX sq ON sb USING gist (p)", "sq")]
    for label, sql, name in builds:
        took = median_build(sql, name)
        print("build %s: %.2f s, B-tree on x %.2f s, ratio %.2f" % (label, took, btree, took / btree))

    # Equality lookups: 200 values of the column per statement.
    lookups = "SELECT count(*) FROM sb WHERE t IN (SELECT md5((i * 4999)::text) FROM generate_series(1, 200) i)"
    query(conn, "CREATE INDEX sb_t ON sb USING spgist (t)")
    query(conn, "SET enable_seqscan = off; SET enable_bitmapscan = off")
    radix = timed(conn, lookups, rounds)
    query(conn, "DROP INDEX sb_t")
    query(conn, "CREATE INDEX sb_tb ON sb (t)")
    btree_lookups = timed(conn, lookups, rounds)
    query(conn, "DROP INDEX sb_tb")
    query(conn, "RESET ALL")
    print("t = v: radix tree %.4f s, B-tree %.4f s, ratio %.2f" % (radix, btree_lookups, radix / btree_lookups))

    box_q = "SELECT count(*) FROM sb WHERE p <@ box '(501,501),(500,500)'"
    query(conn, "SET enable_seqscan = on; SET enable_indexscan = off; SET enable_bitmapscan = off")
    seq = timed(conn, box_q, rounds)
    query(conn, "RESET ALL")
    for label, using in (("quad tree", "spgist (p)"), ("k-d tree", "spgist (p kd_point_ops)"),
                         ("GiST", "gist (p)")):
        query(conn, "CREATE INDEX sb_p ON sb USING %s" % using)
        query(conn, "SET enable_seqscan = off")
        took = timed(conn, box_q, rounds)
        query(conn, "RESET ALL")
        query(conn, "DROP INDEX sb_p")
        print("p <@ box: %s %.4f s, sequential %.4f s, ratio %.4f" % (label, took, seq, took / seq))


def main():
    return gist_bench.run_bench("vq_spgist_bench.", spgist_cases)


if __name__ == "__main__":
    sys.exit(main())
