"""End-to-end checks of prepared transactions against servers on copies of
the run's test cluster, over TCP: a crash after PREPARE TRANSACTION with and
without a checkpoint, finished either way after the restart; the locks a
prepared transaction keeps and hands back; the refusals that leave it
prepared; a prepare or a finish held at a pause point; a fast stop.

    python3 tests/cli/twophase_server.py BUILD_DIR

Run as root, the servers run as VQ_TEST_USER.  Every wait is bounded by the
tests' time scale.  Exits 1 when any check failed.
"""

import os
import re
import signal
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "lib"))
sys.path.insert(0, here)
import vqmaster_server as vs  # noqa: E402
import wire  # noqa: E402

check = vs.check
CONF = ["max_prepared_transactions = 2"]
STATE_NAME = re.compile(r"^[0-9A-F]{8}$")


def error_of(out):
    """(SQLSTATE, message, hint) of the first 'E', or None."""
    for mtype, body in out:
        if mtype == "E":
            f = wire.error_fields(body)
            return f.get("C"), f.get("M"), f.get("H")
    return None


def rows(out):
    return [[None if v is None else v.decode() for v in wire.row_values(body)]
            for t, body in out if t == "D"]


def run(conn, sql, what):
    out = conn.query(sql)
    check(error_of(out) is None, "%s: %s failed: %r" % (what, sql, error_of(out)))
    return rows(out)


def value(conn, sql, what):
    got = run(conn, sql, what)
    check(len(got) == 1 and len(got[0]) == 1, "%s: %s gave %r" % (what, sql, got))
    return got[0][0] if len(got) == 1 and got[0] else None


def state_files(srv):
    return sorted(os.listdir(os.path.join(srv.dir, "vq_twophase")))


def database_dir(srv, conn, what):
    dboid = value(conn, "SELECT oid FROM vq_database WHERE datname = '%s'" % vs.DB, what)
    return os.path.join(srv.dir, "base", str(dboid))


def has_file(dbdir, node):
    return os.path.exists(os.path.join(dbdir, node))


def prepared_gids(conn, what):
    return [r[0] for r in run(conn, "SELECT gid FROM vq_prepared_xact() ORDER BY gid", what)]


def kill_every_process(srv):
    """SIGKILL to the supervisor and every process working in the data directory."""
    pids = set(vs.server_processes(srv.dir)) | {str(srv.proc.pid)}
    for pid in pids:
        try:
            os.kill(int(pid), signal.SIGKILL)
        except ProcessLookupError:
            pass
    srv.proc.wait()
    check(vs.wait_for(lambda: not vs.server_processes(srv.dir)), "crash: server processes outlived SIGKILL")


def prepare_g(srv, what):
    """Makes t, d; prepares 'g' updating row 1 of t, creating n, dropping d.
    Returns (xid, n's file number, d's file number, database directory)."""
    c = srv.connect()
    run(c, "CREATE TABLE t (id int PRIMARY KEY, v int)", what)
    run(c, "INSERT INTO t VALUES (1, 0), (2, 0)", what)
    run(c, "CREATE TABLE d (x int)", what)
    run(c, "INSERT INTO d VALUES (7)", what)
    d_node = value(c, "SELECT relfilenode FROM vq_class WHERE relname = 'd'", what)
    dbdir = database_dir(srv, c, what)
    run(c, "BEGIN", what)
    run(c, "UPDATE t SET v = 1 WHERE id = 1", what)
    run(c, "CREATE TABLE n (x int)", what)
    n_node = value(c, "SELECT relfilenode FROM vq_class WHERE relname = 'n'", what)
    run(c, "DROP TABLE d", what)
    xid = value(c, "SELECT transactionid FROM vq_lock_status() WHERE locktype = 'transactionid' "
                   "AND pid = vq_backend_pid() AND mode = 'ExclusiveLock'", what)
    run(c, "PREPARE TRANSACTION 'g'", what)
    c.close()
    return int(xid), n_node, d_node, dbdir


def crash_case(work, checkpoint, commit):
    what = "crash (%s, %s)" % ("checkpoint" if checkpoint else "no checkpoint",
                                "commit" if commit else "rollback")
    srv = vs.Server(work, "crash_%d%d" % (checkpoint, commit), conf_lines=CONF).start()
    try:
        xid, n_node, d_node, dbdir = prepare_g(srv, what)
        if checkpoint:
            c = srv.connect()
            run(c, "CHECKPOINT", what)
            c.close()
        kill_every_process(srv)
        srv.start()

        check(srv.log_count("recovering prepared transaction %u" % xid) == 1,
              "%s: no recovery line for %u: %s" % (what, xid, srv.log_tail()))
        c = srv.connect()
        check(prepared_gids(c, what) == ["g"], "%s: listed %r" % (what, prepared_gids(c, what)))
        check(state_files(srv) == ["%08X" % xid], "%s: state files %r" % (what, state_files(srv)))
        run(c, "SET lock_timeout = 200", what)
        got = error_of(c.query("UPDATE t SET v = 5 WHERE id = 1"))
        check(got is not None and got[0] == "55P03", "%s: UPDATE of a locked row gave %r" % (what, got))
        run(c, "RESET lock_timeout", what)

        run(c, "%s PREPARED 'g'" % ("COMMIT" if commit else "ROLLBACK"), what)
        run(c, "CHECKPOINT", what)
        v = value(c, "SELECT v FROM t WHERE id = 1", what)
        n_err = error_of(c.query("SELECT * FROM n"))
        d_err = error_of(c.query("SELECT * FROM d"))
        if commit:
            check(v == "1", "%s: row 1 has v = %r" % (what, v))
            check(n_err is None and has_file(dbdir, n_node), "%s: n missing (%r)" % (what, n_err))
            check(d_err is not None and d_err[0] == "42P01", "%s: d still readable: %r" % (what, d_err))
            check(not has_file(dbdir, d_node), "%s: d's file %s left" % (what, d_node))
        else:
            check(v == "0", "%s: row 1 has v = %r" % (what, v))
            check(n_err is not None and n_err[0] == "42P01", "%s: n readable: %r" % (what, n_err))
            check(not has_file(dbdir, n_node), "%s: n's file %s left" % (what, n_node))
            check(d_err is None and has_file(dbdir, d_node), "%s: d lost (%r)" % (what, d_err))
        check(state_files(srv) == [], "%s: state files left: %r" % (what, state_files(srv)))
        check(prepared_gids(c, what) == [], "%s: still listed" % what)
        c.close()
    finally:
        srv.stop()


def crash_cases(work):
    for checkpoint in (False, True):
        for commit in (True, False):
            crash_case(work, checkpoint, commit)


def session_cases(work):
    """The preparing session goes on at once; the locks stay with the placeholder
    until another session's COMMIT PREPARED, which wakes the waiter."""
    what = "sessions"
    srv = vs.Server(work, "sessions", conf_lines=CONF).start()
    try:
        a = srv.connect()
        run(a, "CREATE TABLE t (id int PRIMARY KEY, v int)", what)
        run(a, "INSERT INTO t VALUES (1, 0)", what)
        run(a, "BEGIN", what)
        run(a, "UPDATE t SET v = 1 WHERE id = 1", what)
        xid = value(a, "SELECT transactionid FROM vq_lock_status() WHERE locktype = 'transactionid' "
                       "AND pid = vq_backend_pid() AND mode = 'ExclusiveLock'", what)
        run(a, "PREPARE TRANSACTION 'g'", what)
        run(a, "BEGIN", what)
        check(value(a, "SELECT count(*) FROM t", what) == "1", "%s: the preparing session cannot go on" % what)
        run(a, "COMMIT", what)

        # The prepared transaction's locks are under its placeholder: no process, backend id -1.
        held = run(a, "SELECT locktype, mode, virtualtransaction, pid FROM vq_lock_status() "
                      "WHERE virtualtransaction = '-1/%s' ORDER BY locktype, mode" % xid, what)
        check(["relation", "RowExclusiveLock", "-1/%s" % xid, None] in held and
              ["transactionid", "ExclusiveLock", "-1/%s" % xid, None] in held,
              "%s: placeholder locks %r" % (what, held))

        b = srv.connect()
        b.send_message("Q", b"UPDATE t SET v = 2 WHERE id = 1\0")
        waiting = vs.wait_for(lambda: rows(a.query(
            "SELECT count(*) FROM vq_lock_status() WHERE NOT granted AND locktype = 'transactionid' "
            "AND transactionid = '%s'" % xid)) == [["1"]])
        check(waiting, "%s: the second session never waited for the prepared transaction" % what)
        run(a, "COMMIT PREPARED 'g'", what)
        got = b.read_until("Z")
        check(error_of(got) is None, "%s: the waiter got %r" % (what, error_of(got)))
        check(value(a, "SELECT v FROM t", what) == "2", "%s: the waiter's update is missing" % what)
        b.close()

        # A fast stop with a prepared transaction; after start it is still there.
        run(a, "BEGIN", what)
        run(a, "UPDATE t SET v = 3 WHERE id = 1", what)
        run(a, "PREPARE TRANSACTION 'h'", what)
        a.close()
        ctl = os.path.join(vs.BUILD, "bin", "vq_ctl")
        p = subprocess.run([ctl, "stop", "-D", srv.dir, "-m", "fast"], capture_output=True, text=True,
                           timeout=wire.scaled(120), **vs.server_account())
        check(p.returncode == 0, "%s: vq_ctl stop -m fast: %d %s" % (what, p.returncode, p.stderr))
        check(srv.wait_exit() is not None, "%s: the server did not stop" % what)
        srv.start()
        c = srv.connect()
        check(prepared_gids(c, what) == ["h"], "%s: after the restart %r" % (what, prepared_gids(c, what)))
        run(c, "ROLLBACK PREPARED 'h'", what)
        check(value(c, "SELECT v FROM t", what) == "2", "%s: the rollback changed the row" % what)
        c.close()
    finally:
        srv.stop()


def refusal_cases(work):
    """Finishing refused, the transaction staying prepared; the prepare's own refusals."""
    what = "refusals"
    srv = vs.Server(work, "refusals", conf_lines=CONF).start()
    try:
        a = srv.connect()
        run(a, "CREATE DATABASE other", what)
        run(a, "CREATE ROLE plain LOGIN", what)
        run(a, "CREATE TABLE t (v int)", what)
        run(a, "GRANT ALL ON t TO plain", what)
        run(a, "BEGIN", what)
        run(a, "INSERT INTO t VALUES (1)", what)
        run(a, "PREPARE TRANSACTION 'g'", what)

        other = srv.connect(db="other")
        plain = srv.connect(user="plain")
        cases = [
            ("another database", other, [], "COMMIT PREPARED 'g'",
             ("0A000", "prepared transaction belongs to another database",
              "Connect to the database where the transaction was prepared to finish it.")),
            ("not the owner", plain, [], "ROLLBACK PREPARED 'g'",
             ("42501", "permission denied to finish prepared transaction",
              "Must be superuser or the user that prepared the transaction.")),
            ("no such identifier", a, [], "COMMIT PREPARED 'nope'",
             ("42704", 'prepared transaction with identifier "nope" does not exist', None)),
            ("inside a block", a, ["BEGIN"], "COMMIT PREPARED 'g'",
             ("25001", "COMMIT PREPARED cannot run inside a transaction block", None)),
            ("same identifier", a, ["BEGIN", "INSERT INTO t VALUES (2)"], "PREPARE TRANSACTION 'g'",
             ("42710", 'transaction identifier "g" is already in use', None)),
            ("identifier of 200 bytes", a, ["BEGIN", "INSERT INTO t VALUES (2)"],
             "PREPARE TRANSACTION '%s'" % ("x" * 200),
             ("22023", 'transaction identifier "%s" is too long' % ("x" * 200), None)),
        ]
        for name, conn, setup, sql, want in cases:
            for stmt in setup:
                run(conn, stmt, what)
            got = error_of(conn.query(sql))
            run(conn, "ROLLBACK", what)
            check(got == want, "%s: %s gave %r, expected %r" % (what, name, got, want))
            check(prepared_gids(a, what) == ["g"], "%s: after %s listed %r" % (what, name, prepared_gids(a, what)))
        check(value(a, "SELECT count(*) FROM t", what) == "0", "%s: a refused statement changed t" % what)

        # 199 bytes are accepted; then no slot is left for a third.
        run(a, "BEGIN", what)
        run(a, "PREPARE TRANSACTION '%s'" % ("y" * 199), what)
        run(a, "BEGIN", what)
        run(a, "INSERT INTO t VALUES (3)", what)
        got = error_of(a.query("PREPARE TRANSACTION 'third'"))
        check(got == ("53200", "maximum number of prepared transactions reached",
                      "Increase max_prepared_transactions (currently 2)."), "%s: third gave %r" % (what, got))
        check(value(a, "SELECT count(*) FROM t WHERE v = 3", what) == "0", "%s: the refused prepare committed" % what)
        check(value(a, "SELECT count(*) FROM vq_prepared_xacts WHERE owner = 'vqsuper' AND database = '%s'"
                       % vs.DB, what) == "2", "%s: the view does not show both" % what)

        run(a, "ROLLBACK PREPARED '%s'" % ("y" * 199), what)
        run(a, "COMMIT PREPARED 'g'", what)
        check(value(a, "SELECT count(*) FROM t", what) == "1", "%s: the commit is missing" % what)
        for conn in (a, other, plain):
            conn.close()
    finally:
        srv.stop()

    # Without slots PREPARE TRANSACTION is refused and the transaction rolls back.
    srv = vs.Server(work, "no_slots").start()
    try:
        c = srv.connect()
        run(c, "CREATE TABLE t (v int)", what)
        run(c, "BEGIN", what)
        run(c, "INSERT INTO t VALUES (1)", what)
        got = error_of(c.query("PREPARE TRANSACTION 'g'"))
        check(got == ("55000", "prepared transactions are disabled", "Set max_prepared_transactions to a nonzero value."),
              "%s: without slots %r" % (what, got))
        check(value(c, "SELECT count(*) FROM t", what) == "0", "%s: the refused prepare committed" % what)
        c.close()
    finally:
        srv.stop()


def pause_cases(work):
    """A prepare held after its record is busy for others; a finish held after its
    record is no longer listed."""
    what = "pause points"
    os.environ["VQ_TEST_FAULT"] = "twophase-end-prepare,twophase-finish"
    try:
        srv = vs.Server(work, "pauses", conf_lines=CONF).start()
    finally:
        del os.environ["VQ_TEST_FAULT"]
    try:
        a = srv.connect()
        b = srv.connect()
        run(a, "CREATE TABLE t (v int)", what)
        for point, first, then in (
                ("twophase-end-prepare", "PREPARE TRANSACTION 'g'", "COMMIT PREPARED 'g'"),
                ("twophase-finish", "COMMIT PREPARED 'g'", None)):
            hold = os.path.join(srv.dir, point + ".hold")
            open(hold, "w").close()
            if point == "twophase-end-prepare":
                run(a, "BEGIN", what)
                run(a, "INSERT INTO t VALUES (1)", what)
            paused_before = srv.log_count('paused at "%s"' % point)
            a.send_message("Q", first.encode() + b"\0")
            check(srv.wait_log('paused at "%s"' % point, paused_before + 1), "%s: never paused at %s" % (what, point))
            if then is not None:
                got = error_of(b.query(then))
                check(got == ("55000", 'prepared transaction with identifier "g" is busy', None),
                      "%s: %s while held gave %r" % (what, then, got))
                check(prepared_gids(b, what) == ["g"], "%s: held prepare listed %r" % (what, prepared_gids(b, what)))
            else:
                check(prepared_gids(b, what) == [], "%s: held finish still listed" % what)
                got = error_of(b.query("ROLLBACK PREPARED 'g'"))
                check(got is not None and got[0] == "42704", "%s: second finish gave %r" % (what, got))
            os.unlink(hold)
            got = a.read_until("Z")
            check(error_of(got) is None, "%s: %s after the pause gave %r" % (what, first, error_of(got)))
        check(value(b, "SELECT count(*) FROM t", what) == "1", "%s: the commit is missing" % what)
        check(state_files(srv) == [], "%s: state files left %r" % (what, state_files(srv)))
        a.close()
        b.close()
    finally:
        srv.stop()


def main():
    def body(work):
        crash_cases(work)
        session_cases(work)
        refusal_cases(work)
        pause_cases(work)

    return vs.run_in_work_dir("prepared transactions", body)


if __name__ == "__main__":
    sys.exit(main())
