"""End-to-end checks of temporary tables whose values are stored out of
line, against a server on a copy of the run's test cluster: what another
session sees of them, that they and their TOAST tables go when the session
ends, and what is left of them after a session or the whole server was
killed (the next session with the same backend number clears it).

    python3 tests/cli/temp_tables_server.py BUILD_DIR

Run as root, the server runs as VQ_TEST_USER.  Every wait is bounded by the
tests' time scale.  Exits 1 when any check failed.
"""

import os
import signal
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "lib"))
sys.path.insert(0, here)
import relation_files as rf  # noqa: E402
import vqmaster_server as vs  # noqa: E402

check = vs.check
error_of, run, value = rf.error_of, rf.run, rf.value

# An incompressible value of 64000 characters.
RANDOM_VALUE = "(SELECT string_agg(md5(random()::text), '') FROM generate_series(1, 2000))"


class TempTable:
    """A temporary table with out-of-line values made in conn: the session's
    backend number, the table's relations (OID, name, schema, file path)."""

    def __init__(self, conn, what):
        run(conn, "CREATE TEMP TABLE big (a int PRIMARY KEY, b text, h text)", what)
        run(conn, "INSERT INTO big VALUES (1, repeat('x', 100000), md5(repeat('x', 100000)))", what)
        run(conn, "INSERT INTO big SELECT 2, v, md5(v) FROM %s AS s(v)" % RANDOM_VALUE, what)
        schema = value(conn, "SELECT nspname FROM vq_namespace WHERE oid = vq_my_temp_schema()", what)
        self.number = schema[len("vq_temp_"):] if schema else None
        self.relations = run(conn, (
            "SELECT c.oid, c.relname, n.nspname, vq_relation_filepath(c.oid) FROM vq_class c "
            "JOIN vq_namespace n ON n.oid = c.relnamespace WHERE n.nspname IN ('vq_temp_%s', 'vq_toast_temp_%s') "
            "ORDER BY c.relname") % (self.number, self.number), what)
        self.toast = [r for r in self.relations if r[2].startswith("vq_toast_temp_")]
        check(len(self.relations) == 4 and len(self.toast) == 2,
              "%s: table, index, TOAST table and index expected, got %r" % (what, self.relations))
        check(all(r[3].startswith("base/") and os.path.basename(r[3]).startswith("t%s_" % self.number)
                  for r in self.relations), "%s: file paths %r" % (what, self.relations))

    def oids(self):
        return ", ".join(r[0] for r in self.relations) or "0"

    def rows_left(self, conn, what):
        return run(conn, "SELECT relname FROM vq_class WHERE oid IN (%s)" % self.oids(), what)

    def files_left(self, srv):
        return [r[3] for r in self.relations if os.path.exists(os.path.join(srv.dir, r[3]))]


def check_contents(conn, what):
    got = run(conn, "SELECT a, length(b), md5(b) = h FROM big ORDER BY a", what)
    check(got == [["1", "100000", "t"], ["2", "64000", "t"]], "%s: read back %r" % (what, got))


def two_sessions_and_session_end_case(srv):
    """Another session cannot read the TOAST table and its VACUUM passes it by;
    at the end of the session the table goes with its TOAST table and files."""
    a = srv.connect()
    mine = TempTable(a, "session end")
    check_contents(a, "session end")

    if not mine.toast:
        return
    b = srv.connect()
    toast_schema, toast_name = mine.toast[0][2], mine.toast[0][1]
    got = error_of(b.query("SELECT count(*) FROM %s.%s" % (toast_schema, toast_name)))
    check(got == ("0A000", "cannot access temporary tables of other sessions"),
          "other session: reading the TOAST table gave %r" % (got,))
    check(value(b, "SELECT vq_is_other_temp_schema(oid) FROM vq_namespace WHERE nspname = '%s'" % toast_schema,
                "other session") == "t", "other session: the TOAST schema is not another session's")
    run(b, "VACUUM", "other session")
    check_contents(a, "after another session's VACUUM")

    a.send_message("X")
    a.close()
    check(vs.wait_for(lambda: mine.rows_left(b, "session end") == []),
          "session end: rows left: %r" % mine.rows_left(b, "session end"))
    check(mine.files_left(srv) == [], "session end: files left: %r" % mine.files_left(srv))
    b.close()


def session_with_number(srv, number, what):
    """A new session with that backend number (the sessions opened on the way
    stay open until then), after it made a temporary table; with the others."""
    others = []
    for _ in range(8):
        c = srv.connect()
        t = TempTable(c, what)
        if t.number == number:
            return c, t, others
        others.append(c)
    check(False, "%s: no session got backend number %s" % (what, number))
    return None, None, others


def check_leftovers_cleared(srv, dead, what):
    """What the dead session left is there until a session with its number
    makes a temporary table; then it is gone, and the new table works."""
    c, mine, others = session_with_number(srv, dead.number, what)
    if c is not None:
        check(dead.rows_left(c, what) == [], "%s: rows left: %r" % (what, dead.rows_left(c, what)))
        check(dead.files_left(srv) == [], "%s: files left: %r" % (what, dead.files_left(srv)))
        check_contents(c, what)
        run(c, "UPDATE big SET b = b || b, h = md5(b || b) WHERE a = 2", what)
        run(c, "DELETE FROM big WHERE a = 1", what)
        got = run(c, "SELECT a, length(b), md5(b) = h FROM big", what)
        check(got == [["2", "128000", "t"]], "%s: after the update %r" % (what, got))
        c.close()
    for o in others:
        o.close()


def backend_crash_case(srv):
    """A session killed by SIGKILL leaves its temporary tables behind."""
    a = srv.connect()
    dead = TempTable(a, "backend crash")
    ready_before = srv.log_count("database system is ready to accept connections")
    os.kill(a.pid, signal.SIGKILL)
    check(srv.wait_ready_again(ready_before), "backend crash: the server did not become ready again")
    a.close()
    c = srv.connect()
    check(len(dead.rows_left(c, "backend crash")) == 4, "backend crash: the dead session's rows are already gone")
    c.close()
    check_leftovers_cleared(srv, dead, "backend crash")


def server_kill_case(srv):
    """After a SIGKILL of the server a new start removes the files of the
    temporary tables; their rows stay until a session with the number."""
    a = srv.connect()
    dead = TempTable(a, "server kill")
    # Every process at once, as a power loss would: the session cannot clean up.
    srv.proc.kill()
    for pid in vs.server_processes(srv.dir):
        try:
            os.kill(int(pid), signal.SIGKILL)
        except ProcessLookupError:
            pass
    srv.proc.wait()
    check(vs.wait_for(lambda: not vs.server_processes(srv.dir), vs.RECOVERY_SECONDS),
          "server kill: still running: %r" % vs.server_processes(srv.dir))
    a.close()
    srv.start()
    check(dead.files_left(srv) == [], "server kill: files left after the start: %r" % dead.files_left(srv))
    c = srv.connect()
    check(len(dead.rows_left(c, "server kill")) == 4, "server kill: the dead session's rows are already gone")
    c.close()
    check_leftovers_cleared(srv, dead, "server kill")


def main():
    # Without autovacuum no process but the sessions takes a backend number:
    # the launcher, started again after a crash, could take the dead one's.
    return vs.run_on_one_server("temporary tables", [two_sessions_and_session_end_case, backend_crash_case,
                                                     server_kill_case], conf_lines=("autovacuum = off",))


if __name__ == "__main__":
    sys.exit(main())
