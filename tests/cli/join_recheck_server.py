"""UPDATE ... FROM and DELETE ... USING between sessions, on a real server:
`vortaq -D <cluster> -p <port>` on a copy of the run's test cluster, driven
over the wire.

    python3 tests/cli/join_recheck_server.py BUILD_DIR

An UPDATE or DELETE over a join that meets a row another session changed
waits for it; after a commit it re-checks the newer version of the target
row against the other table's row it joined on its first run: it changes
the newer version when the join still holds and skips it when the change
broke the join.  An UPDATE ... FROM that reaches one target row through
two rows of the other table changes it once.

Nothing depends on timing: a session that must wait is only checked for not
having answered yet, and every answer is read with the protocol client's
scaled time-out.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "lib"))
import modify_server  # noqa: E402
import vqmaster_server  # noqa: E402

check = vqmaster_server.check
ok = modify_server.ok
run = modify_server.run
waiting_change = modify_server.waiting_change


def reset(conn):
    ok(conn, "DELETE FROM j1")
    ok(conn, "INSERT INTO j1 VALUES (1, 'one'), (2, 'two'), (3, 'three'), (NULL, 'null')", "INSERT 0 4")


def recheck_cases(srv):
    a = srv.connect()
    b = srv.connect()
    ok(a, "CREATE TABLE j1 (i int, t text)")
    ok(a, "CREATE TABLE j2 (i int, k int)")
    ok(a, "INSERT INTO j2 VALUES (1, -1), (2, 2), (2, 4), (5, -5), (NULL, 0)", "INSERT 0 5")

    # Statistics make the joins hash joins (a merge join would need sorted input).
    reset(a)
    ok(a, "ANALYZE j1")
    ok(a, "ANALYZE j2")

    # One target row reached through two j2 rows is changed once.
    ok(a, "UPDATE j1 SET t = t || '!' FROM j2 WHERE j1.i = j2.i", "UPDATE 2")
    rows = run(a, "SELECT t FROM j1 WHERE i = 2").rows
    check(rows == [["two!"]], "the row reached twice: %r" % rows)

    # The newer version still joins: updated from it, with the j2 row of the first run.
    reset(a)
    r = waiting_change(a, b, "UPDATE j1 SET t = 'uno' WHERE i = 1",
                       "UPDATE j1 SET t = t || j2.k::text FROM j2 WHERE j1.i = j2.i AND j1.i = 1")
    check(r.error is None and r.tag() == "UPDATE 1", "UPDATE ... FROM after the commit: %r" % r)
    rows = run(a, "SELECT t FROM j1 WHERE i = 1").rows
    check(rows == [["uno-1"]], "re-checked UPDATE ... FROM: %r" % rows)

    # The change broke the join: the newer version is skipped.
    reset(a)
    r = waiting_change(a, b, "UPDATE j1 SET i = 3 WHERE i = 1",
                       "UPDATE j1 SET t = 'x' FROM j2 WHERE j1.i = j2.i AND j2.k = -1")
    check(r.error is None and r.tag() == "UPDATE 0", "UPDATE ... FROM whose join the commit broke: %r" % r)
    rows = run(a, "SELECT t FROM j1 WHERE t = 'x'").rows
    check(rows == [], "a row changed though its join no longer held: %r" % rows)

    # DELETE ... USING deletes the newer version when the join still holds.
    reset(a)
    r = waiting_change(a, b, "UPDATE j1 SET t = 'dos' WHERE i = 2",
                       "DELETE FROM j1 USING j2 WHERE j1.i = j2.i AND j2.k = 4")
    check(r.error is None and r.tag() == "DELETE 1", "DELETE ... USING after the commit: %r" % r)
    rows = run(a, "SELECT t FROM j1 WHERE i = 2").rows
    check(rows == [], "re-checked DELETE ... USING left %r" % rows)

    # After a rollback the old version is updated as it was joined.
    reset(a)
    r = waiting_change(a, b, "UPDATE j1 SET t = 'uno' WHERE i = 1",
                       "UPDATE j1 SET t = t || j2.k::text FROM j2 WHERE j1.i = j2.i AND j1.i = 1", end="ROLLBACK")
    check(r.error is None and r.tag() == "UPDATE 1", "UPDATE ... FROM after the rollback: %r" % r)
    rows = run(a, "SELECT t FROM j1 WHERE i = 1").rows
    check(rows == [["one-1"]], "UPDATE ... FROM after the rollback: %r" % rows)
    a.close()
    b.close()


def main():
    return vqmaster_server.run_on_one_server("joins in UPDATE and DELETE between sessions", [recheck_cases])


if __name__ == "__main__":
    sys.exit(main())
