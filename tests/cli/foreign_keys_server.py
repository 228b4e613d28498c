"""Foreign keys on a real server: `vortaq -D <cluster> -p <port>` on a copy of
the run's test cluster, driven over the wire.

    python3 tests/cli/foreign_keys_server.py BUILD_DIR

- A DELETE of a referenced row waits for the session that inserted a
  referencing row (its key-share lock on the referenced row) and fails
  with 23503 once that session commits; after a rollback it succeeds.
- Under REPEATABLE READ the referenced-side check sees a referencing row
  committed after the transaction's snapshot: the DELETE fails with 23503
  instead of leaving an orphan.
- Crash: a committed ON DELETE CASCADE leaves neither the parent nor its
  children after a SIGKILL and the restart; a session killed before its
  COMMIT leaves both.

Nothing depends on timing: a session that must wait is only checked for
not having answered yet, after its wait was seen in the lock table.
"""

import os
import signal
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "lib"))
import vqmaster_server as vs  # noqa: E402
from modify_server import answer, has_answered, ok, run, send  # noqa: E402

check = vs.check


def count(conn, sql):
    return int(ok(conn, sql).rows[0][0])


def waits(watcher, conn):
    return count(watcher, "SELECT count(*) FROM vq_lock_status() WHERE NOT granted AND pid = %d" % conn.pid) > 0


def waiting_delete_case(srv):
    a = srv.connect()
    b = srv.connect()
    w = srv.connect()
    ok(a, "CREATE TABLE p (id int PRIMARY KEY)")
    ok(a, "CREATE TABLE c (pid int CONSTRAINT c_fk REFERENCES p)")
    ok(a, "INSERT INTO p VALUES (1), (2)")

    for outcome in ("ROLLBACK", "COMMIT"):
        ok(b, "BEGIN")
        ok(b, "INSERT INTO c VALUES (1)", "INSERT 0 1")
        send(a, "DELETE FROM p WHERE id = 1")
        check(vs.wait_for(lambda: waits(w, a)), "the DELETE did not wait for the inserting session (%s)" % outcome)
        check(not has_answered(a), "the DELETE answered while the referencing row was uncommitted")
        ok(b, outcome)
        r = answer(a)
        if outcome == "ROLLBACK":
            check(r.error is None and r.tag() == "DELETE 1", "DELETE after the rollback: %r" % r)
            ok(a, "INSERT INTO p VALUES (1)")
        else:
            check(r.sqlstate() == "23503" and "c_fk" in r.error.get("M", ""),
                  "DELETE after the commit of a referencing row: %r" % r)
    check(count(w, "SELECT count(*) FROM p WHERE id = 1") == 1, "the referenced row survived the failed DELETE")

    # The referenced-side check reads past the repeatable-read snapshot.
    ok(a, "BEGIN ISOLATION LEVEL REPEATABLE READ")
    check(count(a, "SELECT count(*) FROM c WHERE pid = 2") == 0, "the snapshot saw no row for key 2")
    ok(b, "INSERT INTO c VALUES (2)", "INSERT 0 1")
    r = run(a, "DELETE FROM p WHERE id = 2")
    check(r.sqlstate() == "23503", "DELETE under the old snapshot: %r" % r)
    ok(a, "ROLLBACK")
    check(count(w, "SELECT count(*) FROM c WHERE pid NOT IN (SELECT id FROM p)") == 0, "an orphan was left")
    for conn in (a, b, w):
        conn.close()


def crash(srv, victim, what):
    ready_before = srv.log_count("database system is ready to accept connections")
    os.kill(victim.pid, signal.SIGKILL)
    check(srv.wait_ready_again(ready_before), "%s: the server did not become ready again" % what)


def crash_case(srv):
    a = srv.connect()
    ok(a, "CREATE TABLE cp (id int PRIMARY KEY)")
    ok(a, "CREATE TABLE cc (pid int REFERENCES cp ON DELETE CASCADE)")
    ok(a, "INSERT INTO cp VALUES (1), (2)")
    ok(a, "INSERT INTO cc VALUES (1), (1), (2), (2)")
    ok(a, "DELETE FROM cp WHERE id = 1", "DELETE 1")

    victim = srv.connect()
    ok(victim, "BEGIN")
    ok(victim, "DELETE FROM cp WHERE id = 2", "DELETE 1")
    check(count(victim, "SELECT count(*) FROM cc") == 0, "the cascade ran inside the open transaction")
    a.close()
    crash(srv, victim, "kill before COMMIT")

    b = srv.connect()
    check([r[0] for r in ok(b, "SELECT id FROM cp ORDER BY id").rows] == ["2"],
          "parents after the crash: the committed delete is kept, the killed one is not")
    check([r[0] for r in ok(b, "SELECT pid FROM cc ORDER BY pid").rows] == ["2", "2"],
          "children after the crash: none of the committed cascade, both of the killed one")
    b.close()


def main():
    def body(work):
        srv = None
        try:
            srv = vs.Server(work, "main").start()
            if vs.failures == 0:
                waiting_delete_case(srv)
                crash_case(srv)
        finally:
            if srv is not None:
                srv.stop()

    return vs.run_in_work_dir("foreign keys on the server", body)


if __name__ == "__main__":
    sys.exit(main())
