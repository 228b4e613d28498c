"""EXPLAIN of long join chains whose tables share column names, against the
same statement run (parse, analysis, planning and execution over empty
tables, with no plan text), on a server over a copy of the run's test
cluster (build/test-cluster).

    python3 bench/explain_join_names_bench.py BUILD_DIR [ROUNDS]

For n = 50, 100 and 200 tables (id, v, w each) joined in a chain on id
with join_collapse_limit = 1, prints the median time of `EXPLAIN (COSTS
OFF)` and of the SELECT itself, and their ratio: what naming the plan's
columns for its text costs beyond the statement.  Each join entry of the
plan names its repeated columns apart (id, id_1, ...), which once took
time quartic in n.  Not a test: it checks nothing.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from gist_bench import query, timed, with_server  # noqa: E402


def chain(n):
    return " JOIN ".join("c0" if i == 0 else "c%d ON c%d.id = c%d.id" % (i, i, i - 1) for i in range(n))


def main():
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 9

    def body(conn):
        query(conn, "SET join_collapse_limit = 1")
        for i in range(200):
            query(conn, "CREATE TABLE c%d (id int, v int, w text)" % i)
        for n in (50, 100, 200):
            select = "SELECT * FROM " + chain(n)
            explain_t = timed(conn, "EXPLAIN (COSTS OFF) " + select, rounds)
            select_t = timed(conn, select, rounds)
            print("n = %3d: EXPLAIN %.2f ms, the SELECT itself %.2f ms (ratio %.2f)"
                  % (n, explain_t * 1e3, select_t * 1e3, explain_t / select_t))

    with_server("vq_explain_bench.", body)

main()
