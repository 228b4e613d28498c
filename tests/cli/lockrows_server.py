"""SELECT ... FOR UPDATE and FOR SHARE between sessions, on a real server:
`vortaq -D <cluster> -p <port>` on a copy of the run's test cluster, driven
over the wire.

    python3 tests/cli/lockrows_server.py BUILD_DIR

On `acct (id int PRIMARY KEY, bal int)`: FOR UPDATE waits for an open
UPDATE and then returns the newer version (or nothing when the newer
version no longer qualifies or the row was deleted; the old one after a
rollback); it also waits for another session's FOR UPDATE, and a later
UPDATE waits for it.  FOR SHARE in two sessions does not wait; FOR UPDATE
NOWAIT fails with 55P03; under REPEATABLE READ a row changed since the
snapshot is 40001.  A locked row, once the lock is taken, is the version
the rows of the query are computed from (its expressions see the newer
values).

Nothing depends on timing: a session that must wait is only checked for
not having answered yet (a slow server answers later, never sooner), and
every answer is read with the protocol client's scaled time-out, so a
statement that waited where it must not fails the case.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "lib"))
import vqmaster_server  # noqa: E402
from modify_server import answer, bal, has_answered, ok, reset_acct, run, send, waiting_change  # noqa: E402

check = vqmaster_server.check


def rows(result):
    return [[int(v) for v in row] for row in result.rows]


def waiting_lock_cases(srv):
    a = srv.connect()
    b = srv.connect()
    ok(a, "CREATE TABLE acct (id int PRIMARY KEY, bal int)")

    cases = [
        # (what, a's change, b's locking query, how a ends, b's rows)
        ("the newer version is returned", "UPDATE acct SET bal = bal - 10 WHERE id = 1",
         "SELECT id, bal FROM acct WHERE id = 1 FOR UPDATE", "COMMIT", [[1, 90]]),
        ("its expressions see the newer version", "UPDATE acct SET bal = bal - 10 WHERE id = 1",
         "SELECT bal * 2 FROM acct WHERE id = 1 FOR UPDATE", "COMMIT", [[180]]),
        ("the newer version no longer qualifies", "UPDATE acct SET bal = bal - 10 WHERE id = 1",
         "SELECT id, bal FROM acct WHERE bal = 100 FOR UPDATE", "COMMIT", [[2, 100]]),
        ("deleted meanwhile", "DELETE FROM acct WHERE id = 1",
         "SELECT id, bal FROM acct FOR UPDATE", "COMMIT", [[2, 100]]),
        ("rolled back: the old version", "UPDATE acct SET bal = bal - 10 WHERE id = 1",
         "SELECT id, bal FROM acct WHERE id = 1 FOR UPDATE", "ROLLBACK", [[1, 100]]),
        ("another session's FOR UPDATE", "SELECT bal FROM acct WHERE id = 1 FOR UPDATE",
         "SELECT id, bal FROM acct WHERE id = 1 FOR UPDATE", "COMMIT", [[1, 100]]),
        ("FOR SHARE waits for an UPDATE", "UPDATE acct SET bal = 7 WHERE id = 2",
         "SELECT id, bal FROM acct WHERE id = 2 FOR SHARE", "COMMIT", [[2, 7]]),
    ]
    for what, change, query, end, expected in cases:
        reset_acct(a)
        r = waiting_change(a, b, change, query, end)
        check(r.error is None and rows(r) == expected, "%s: %r" % (what, r))

    # An UPDATE waits for a FOR UPDATE lock and then changes the row it locked.
    reset_acct(a)
    r = waiting_change(a, b, "SELECT bal FROM acct WHERE id = 1 FOR UPDATE", "UPDATE acct SET bal = bal + 1 WHERE id = 1")
    check(r.tag() == "UPDATE 1" and bal(a, 1) == 101, "UPDATE after a FOR UPDATE lock: %r" % r)
    a.close()
    b.close()


def non_waiting_cases(srv):
    a = srv.connect()
    b = srv.connect()
    c = srv.connect()
    reset_acct(a)

    # Two share locks on one row: neither waits (a wait would run into the read time-out).
    ok(a, "BEGIN")
    check(rows(ok(a, "SELECT id, bal FROM acct WHERE id = 1 FOR SHARE")) == [[1, 100]], "a's FOR SHARE")
    ok(b, "BEGIN")
    check(rows(ok(b, "SELECT id, bal FROM acct WHERE id = 1 FOR SHARE")) == [[1, 100]], "b's FOR SHARE")

    # NOWAIT against a share lock held by another: refused at once.
    r = run(c, "SELECT id FROM acct WHERE id = 1 FOR UPDATE NOWAIT")
    check(r.sqlstate() == "55P03" and r.error.get("M") == 'could not obtain lock on row in relation "acct"',
          "FOR UPDATE NOWAIT: %r" % r)
    # A row nobody locked is locked at once, NOWAIT or not.
    check(rows(ok(c, "SELECT id FROM acct WHERE id = 2 FOR UPDATE NOWAIT")) == [[2]], "NOWAIT on a free row")
    ok(a, "COMMIT")
    ok(b, "COMMIT")

    # Under REPEATABLE READ a row changed since the snapshot cannot be locked.
    ok(b, "BEGIN ISOLATION LEVEL REPEATABLE READ")
    check(bal(b, 1) == 100, "the snapshot of the repeatable-read transaction")
    ok(a, "UPDATE acct SET bal = 50 WHERE id = 1", "UPDATE 1")
    r = run(b, "SELECT bal FROM acct WHERE id = 1 FOR UPDATE")
    check(r.sqlstate() == "40001" and r.error.get("M") == "could not serialize access due to concurrent update",
          "repeatable read: %r" % r)
    ok(b, "ROLLBACK")

    # Rows this transaction changed itself are locked as they are.
    ok(b, "BEGIN")
    ok(b, "UPDATE acct SET bal = bal + 1 WHERE id = 2", "UPDATE 1")
    check(sorted(rows(ok(b, "SELECT id, bal FROM acct FOR UPDATE"))) == [[1, 50], [2, 101]],
          "FOR UPDATE after the transaction's own UPDATE")
    send(c, "UPDATE acct SET bal = 0 WHERE id = 1")
    ok(a, "SELECT 1")
    check(not has_answered(c), "an UPDATE did not wait for the FOR UPDATE lock of an open transaction")
    ok(b, "COMMIT")
    r = answer(c)
    check(r.tag() == "UPDATE 1", "the waiting UPDATE after the commit: %r" % r)
    a.close()
    b.close()
    c.close()


def main():
    return vqmaster_server.run_on_one_server("row locking on the server", [waiting_lock_cases, non_waiting_cases])


if __name__ == "__main__":
    sys.exit(main())
