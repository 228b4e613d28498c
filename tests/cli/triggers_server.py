"""Triggers on a real server: `vortaq -D <cluster> -p <port>` on a copy of the
run's test cluster, driven over the wire, with the trigger function of the
test plug-in (tests/plugin/trigger_recorder.cpp).

    python3 tests/cli/triggers_server.py BUILD_DIR

- CREATE TRIGGER waits for another session's open transaction on the
  table, and that session's next INSERT fires the new trigger.
- Crash: rows that a committed AFTER trigger wrote into another table are
  there after a SIGKILL and the restart; a session killed while its
  deferred triggers fire at COMMIT leaves none of its rows.

Nothing depends on timing: a session that must wait is only checked for
not having answered yet, and the wait of the killed session is seen in the
lock table before the kill.
"""

import os
import signal
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "lib"))
import vqmaster_server as vs  # noqa: E402
import wire  # noqa: E402
from modify_server import answer, has_answered, ok, run, send  # noqa: E402

check = vs.check
PLUGIN_PATH = "%s:%s" % (os.path.join(vs.BUILD, "lib", "vortaq"), os.path.join(vs.BUILD, "tests", "lib"))


def notices(messages):
    """The texts of the NOTICEs among the messages."""
    return [wire.error_fields(body).get("M") for t, body in messages if t == "N"]


def count(conn, table):
    return int(ok(conn, "SELECT count(*) FROM %s" % table).rows[0][0])


def two_sessions_case(srv):
    a = srv.connect()
    b = srv.connect()
    c = srv.connect()
    ok(a, "CREATE FUNCTION tr() RETURNS trigger AS 'vq_test_plugin', 'trigger_recorder' LANGUAGE c")
    ok(a, "CREATE TABLE w (a int)")
    ok(b, "BEGIN")
    ok(b, "INSERT INTO w VALUES (1)", "INSERT 0 1")

    send(a, "CREATE TRIGGER wt AFTER INSERT ON w FOR EACH ROW EXECUTE PROCEDURE tr()")
    waited = vs.wait_for(lambda: int(ok(c, "SELECT count(*) FROM vq_lock_status() WHERE NOT granted").rows[0][0]) > 0)
    check(waited, "CREATE TRIGGER did not reach a lock wait")
    check(not has_answered(a), "CREATE TRIGGER did not wait for the open transaction on the table")
    ok(b, "COMMIT")
    r = answer(a)
    check(r.error is None and r.tag() == "CREATE TRIGGER", "CREATE TRIGGER after the commit: %r" % r)

    got = notices(b.query("INSERT INTO w VALUES (2)"))
    check(got == ["wt: AFTER ROW INSERT on w depth 1 new (2)"], "the other session's next INSERT: %r" % got)
    for conn in (a, b, c):
        conn.close()


def crash(srv, victim, what):
    ready_before = srv.log_count("database system is ready to accept connections")
    os.kill(victim.pid, signal.SIGKILL)
    check(srv.wait_ready_again(ready_before), "%s: the server did not become ready again" % what)


def crash_case(srv):
    a = srv.connect()
    ok(a, "CREATE TABLE src (a int)")
    ok(a, "CREATE TABLE dst (a int)")
    ok(a, "CREATE TABLE blocker (a int)")
    ok(a, "CREATE TRIGGER copy_row AFTER INSERT ON src FOR EACH ROW "
          "EXECUTE PROCEDURE tr('quiet', 'sql:INSERT INTO dst VALUES (1)')")
    ok(a, "INSERT INTO src VALUES (1)", "INSERT 0 1")

    # The deferred trigger writes, then waits for the lock that c holds.
    ok(a, "CREATE TABLE late (a int)")
    ok(a, "CREATE CONSTRAINT TRIGGER at_commit AFTER INSERT ON late DEFERRABLE INITIALLY DEFERRED FOR EACH ROW "
          "EXECUTE PROCEDURE tr('quiet', 'sql:INSERT INTO dst VALUES (2)', 'sql:LOCK TABLE blocker')")
    c = srv.connect()
    ok(c, "BEGIN")
    ok(c, "LOCK TABLE blocker")
    victim = srv.connect()
    ok(victim, "BEGIN")
    ok(victim, "INSERT INTO late VALUES (1)", "INSERT 0 1")
    check(count(victim, "dst") == 1, "the deferred trigger fired before COMMIT")
    send(victim, "COMMIT")
    waited = vs.wait_for(lambda: int(ok(c, "SELECT count(*) FROM vq_lock_status() WHERE NOT granted AND pid = %d"
                                        % victim.pid).rows[0][0]) > 0)
    check(waited, "the deferred trigger did not reach its lock wait at COMMIT")
    check(not has_answered(victim), "COMMIT answered while its trigger waited")
    a.close()
    crash(srv, victim, "kill during the deferred triggers")

    b = srv.connect()
    check([r[0] for r in ok(b, "SELECT a FROM dst ORDER BY a").rows] == ["1"],
          "dst after the crash: the committed trigger's row, none of the killed session's")
    check(count(b, "src") == 1, "the committed row of src after the crash")
    check(count(b, "late") == 0, "the killed session's row of late after the crash")
    b.close()


def main():
    def body(work):
        srv = None
        try:
            srv = vs.Server(work, "main", extra_args=["-c", "dynamic_library_path=" + PLUGIN_PATH]).start()
            if vs.failures == 0:
                two_sessions_case(srv)
                crash_case(srv)
        finally:
            if srv is not None:
                srv.stop()

    return vs.run_in_work_dir("triggers on the server", body)


if __name__ == "__main__":
    sys.exit(main())
