"""End-to-end checks of a hot standby: a primary and a standby made by this
build on two loopback ports, the standby fed first from the primary's
archive (restore_command, the primary ending each segment with
vq_switch_xlog()) and then by streaming, sessions on both.

Cases: rows of an open primary transaction stay invisible on the standby
until its commit is replayed, the standby is in recovery and read only
(over the wire and through vqterm); a
standby made while a primary transaction holds 70 subtransaction ids
refuses sessions until that transaction ends and a checkpoint follows; a
cursor's pin on a page replay must clean is cancelled at once with a zero
delay; with the delay -1 a repeatable-read transaction holds replay back
and nobody is cancelled; DROP DATABASE ends the standby's sessions on it; a
prepared transaction stays in progress on the standby across checkpoints
and can be committed after promotion.  Crashes: the standby killed during
replay comes back and shows every committed row; the primary killed with
an open transaction and restarted, the standby follows and never shows
that transaction's rows.

    python3 tests/cli/hot_standby_server.py BUILD_DIR

Run as root, the servers run as VQ_TEST_USER.  Every wait is bounded by the
tests' time scale.  Exits 1 when any check failed.
"""

import os
import sys
import threading

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "lib"))
sys.path.insert(0, here)
import replication_server as rs  # noqa: E402
import standby_server as ss  # noqa: E402
from twophase_server import kill_every_process  # noqa: E402
import vqmaster_server as vs  # noqa: E402
import vqterm_session  # noqa: E402
import wire  # noqa: E402

check = vs.check
USER = vs.USER
READY_RO = "database system is ready to accept read only connections"
HS_CONF = ["wal_level = hot_standby", "hot_standby = on", "max_prepared_transactions = 4"]


def chown_to_server(path):
    account = vs.server_account()
    if account:
        os.lchown(path, account["user"], account["group"])


def error_of(out):
    """(severity, SQLSTATE, message, detail) of the first error, or None."""
    for mtype, body in out:
        if mtype == "E":
            f = wire.error_fields(body)
            return f.get("S"), f.get("C"), f.get("M"), f.get("D")
    return None


def q(conn, text, what):
    return rs.sql(conn, text, what)


def scalar(conn, text, what):
    got = q(conn, text, what)
    return got[0][0] if got else None


def set_conf(srv, lines):
    with open(os.path.join(srv.dir, "vortaq.conf"), "a") as f:
        f.write("\n".join(lines) + "\n")


def archive_standby(work, primary, archive, name):
    """A standby of `primary` from its base backup, reading WAL only from the archive."""
    standby = ss.make_standby(work, primary, name)
    with open(os.path.join(standby.dir, "recovery.conf"), "w") as f:
        f.write("standby_mode = 'on'\n")
        f.write("restore_command = 'cp %s/%%f %%p'\n" % archive)
    chown_to_server(os.path.join(standby.dir, "recovery.conf"))
    return standby


def start_hot(standby, count=1):
    standby.start(wait_ready=False)
    check(standby.wait_log(READY_RO, count, 90),
          "the standby does not admit read-only sessions: %s" % standby.log_tail())


class Pair:
    """A primary and its standby; `ship` makes the primary's latest WAL reach the standby."""

    def __init__(self, primary, standby, archived):
        self.primary = primary
        self.standby = standby
        self.archived = archived

    def ship(self, conn):
        if self.archived:
            q(conn, "SELECT vq_switch_xlog()", "switch")

    def replayed(self, pconn, sconn, what):
        """Waits until the standby has replayed everything the primary wrote so far.
        With max_standby_streaming_delay = 0 replay cancels a statement whose
        snapshot is in its way at once (40001): such a poll is asked again."""
        target = rs.parse_pos(scalar(pconn, "SELECT vq_current_xlog_location()", what))
        self.ship(pconn)

        def done():
            out = sconn.query("SELECT vq_last_xlog_replay_location()")
            e = error_of(out)
            if e is not None:
                check(e[1] == "40001", "%s: the replay position: %r" % (what, e))
                return False
            at = rs.rows(out)[0][0]
            return at is not None and rs.parse_pos(at) >= target

        check(vs.wait_for(done, 60), "%s: replay does not reach %s: %s"
              % (what, rs.fmt_pos(target), self.standby.log_tail()))


def visibility_cases(pair, what):
    p = wire.connect(pair.primary.port, USER, vs.DB)
    p2 = wire.connect(pair.primary.port, USER, vs.DB)
    s = wire.connect(pair.standby.port, USER, vs.DB)
    table = "seen_" + what
    q(p, "CREATE TABLE %s (i int)" % table, what)
    q(p, "INSERT INTO %s VALUES (1)" % table, what)
    q(p2, "BEGIN", what)
    q(p2, "INSERT INTO %s VALUES (2)" % table, what)
    pair.replayed(p, s, what)
    got = q(s, "SELECT array_agg(i ORDER BY i) FROM %s" % table, what)
    check(got == [["{1}"]], "%s: the open transaction's row shows on the standby: %r" % (what, got))
    q(p2, "COMMIT", what)
    pair.replayed(p, s, what)
    got = q(s, "SELECT array_agg(i ORDER BY i) FROM %s" % table, what)
    check(got == [["{1,2}"]], "%s: the committed row is not on the standby: %r" % (what, got))
    check(scalar(s, "SELECT vq_is_in_recovery()", what) == "t", "%s: the standby is not in recovery" % what)
    # The terminal (through the client library) on the standby: reads work, writes are refused.
    args = ["-X", "-q", "-t", "-A", "-h", "127.0.0.1", "-p", str(pair.standby.port), "-U", USER, "-d", vs.DB]
    rc, out, err = vqterm_session.vqterm(args + ["-c", "SELECT vq_is_in_recovery(), count(*) FROM %s" % table])
    check((rc, out.strip()) == (0, "t|2"), "%s: vqterm on the standby: %r" % (what, (rc, out, err)))
    rc, out, err = vqterm_session.vqterm(args + ["-c", "DELETE FROM %s" % table])
    check(rc != 0 and "cannot execute DELETE in a read-only transaction" in err,
          "%s: vqterm DELETE on the standby: %r" % (what, (rc, out, err)))
    e = error_of(s.query("INSERT INTO %s VALUES (3)" % table))
    check(e is not None and e[1:3] == ("25006", "cannot execute INSERT in a read-only transaction"),
          "%s: INSERT on the standby: %r" % (what, e))
    for c in (p, p2, s):
        c.close()


def archive_cases(work):
    archive = os.path.join(work, "archive")
    os.mkdir(archive, 0o700)
    chown_to_server(archive)
    primary = rs.primary(work, "archived_primary",
                         HS_CONF + ["archive_mode = on", "archive_command = 'cp %%p %s/%%f'" % archive])
    try:
        standby = archive_standby(work, primary, archive, "archived")
        set_conf(standby, ["max_standby_archive_delay = -1"])
        start_hot(standby)
        try:
            pair = Pair(primary, standby, True)
            visibility_cases(pair, "archive")
            # Wait forever: a snapshot holds replay back, and no session is cancelled.
            repeatable_read_case(pair)
        finally:
            standby.stop()
    finally:
        primary.stop()


def on_both(pair, statements, what):
    """Sessions on the primary and the standby once the statements run on the primary are replayed."""
    p = wire.connect(pair.primary.port, USER, vs.DB)
    for text in statements.split(";"):
        q(p, text, what)
    s = wire.connect(pair.standby.port, USER, vs.DB)
    pair.replayed(p, s, what)
    return p, s


def hundred_rows(pair, table, then, what):
    """on_both for `table` of 100 rows, then the statements `then`."""
    return on_both(pair, ";".join(["CREATE TABLE %s (i int)" % table,
                                   "INSERT INTO %s SELECT g FROM generate_series(1, 100) g" % table] + then), what)


def drop_database_case(pair):
    p, s = on_both(pair, "CREATE DATABASE doomed", "drop database")
    d = wire.connect(pair.standby.port, USER, "doomed")
    check(scalar(d, "SELECT 1", "session on doomed") == "1", "no session on the standby's copy of doomed")
    q(p, "DROP DATABASE doomed", "drop database")
    pair.replayed(p, s, "drop database")
    e = error_of(vs.read_all(d))
    check(e == ("FATAL", "57P04", "terminating connection due to conflict with recovery",
                "User was connected to a database that must be dropped."),
          "the standby session on a dropped database: %r" % (e,))
    for c in (p, s):
        c.close()


def buffer_pin_case(pair):
    """A zero delay: a cursor pinning the page a replayed clean record needs is cancelled at once."""
    p, s = hundred_rows(pair, "pinned", ["DELETE FROM pinned WHERE i > 50"], "pin")
    # The snapshot is taken after the delete: only the pin stands in the way.
    q(s, "BEGIN", "pin")
    q(s, "DECLARE c CURSOR FOR SELECT i FROM pinned", "pin")
    check(q(s, "FETCH 1 FROM c", "pin") == [["1"]], "the cursor's first row")
    q(p, "VACUUM pinned", "pin")
    pair.ship(p)
    e = error_of(vs.read_all(s))
    check(e is not None and e[1] == "40001" and e[3] == "User was holding shared buffer pin for too long.",
          "the pinning session: %r" % (e,))
    s.close()
    s = wire.connect(pair.standby.port, USER, vs.DB)
    pair.replayed(p, s, "pin")
    check(scalar(s, "SELECT count(*) FROM pinned", "pin") == "50", "rows after the clean-up")
    for c in (p, s):
        c.close()


def prepared_case(pair):
    p = wire.connect(pair.primary.port, USER, vs.DB)
    q(p, "CREATE TABLE prep (i int)", "prepared")
    q(p, "BEGIN", "prepared")
    q(p, "INSERT INTO prep VALUES (7)", "prepared")
    q(p, "PREPARE TRANSACTION 'across'", "prepared")
    q(p, "CHECKPOINT", "prepared")
    q(p, "INSERT INTO prep VALUES (8)", "prepared")
    q(p, "CHECKPOINT", "prepared")
    s = wire.connect(pair.standby.port, USER, vs.DB)
    pair.replayed(p, s, "prepared")
    got = q(s, "SELECT array_agg(i) FROM prep", "prepared")
    check(got == [["{8}"]], "the prepared row shows on the standby: %r" % (got,))
    p.close()
    s.close()


def promote_and_commit_prepared(standby):
    ss.promote(standby)
    m = wire.connect(standby.port, USER, vs.DB)
    got = q(m, "SELECT gid FROM vq_prepared_xact()", "promoted")
    check(got == [["across"]], "prepared transactions after promotion: %r" % (got,))
    q(m, "COMMIT PREPARED 'across'", "promoted")
    got = q(m, "SELECT array_agg(i ORDER BY i) FROM prep", "promoted")
    check(got == [["{7,8}"]], "rows after COMMIT PREPARED: %r" % (got,))
    m.close()


def repeatable_read_case(pair):
    """Delay -1: replay waits for the conflicting snapshot until its transaction ends."""
    p, s = hundred_rows(pair, "held", [], "held")
    q(s, "BEGIN ISOLATION LEVEL REPEATABLE READ", "held")
    check(scalar(s, "SELECT count(*) FROM held", "held") == "100", "rows before the delete")
    q(p, "DELETE FROM held", "held")
    q(p, "VACUUM held", "held")
    target = rs.parse_pos(scalar(p, "SELECT vq_current_xlog_location()", "held"))
    pair.ship(p)
    o = wire.connect(pair.standby.port, USER, vs.DB)

    def caught_up():
        return rs.parse_pos(scalar(o, "SELECT vq_last_xlog_replay_location()", "held")) >= target

    check(not vs.wait_for(caught_up, 2), "replay went past the vacuum while the snapshot still sees its rows")
    check(scalar(s, "SELECT count(*) FROM held", "held") == "100", "the held snapshot lost rows")
    q(s, "COMMIT", "held")
    check(vs.wait_for(caught_up, 60), "replay does not resume: %s" % pair.standby.log_tail())
    check(scalar(o, "SELECT count(*) FROM held", "held") == "0", "rows after the vacuum")
    for c in (p, s, o):
        c.close()


def subtransactions_case(work, primary):
    """A standby made while 70 subtransaction ids run waits for a summary it can use."""
    p = wire.connect(primary.port, USER, vs.DB)
    q(p, "CREATE TABLE deep (i int)", "deep")
    q(p, "BEGIN", "deep")
    for i in range(70):
        q(p, "SAVEPOINT s%d" % i, "deep")
        q(p, "INSERT INTO deep VALUES (%d)" % i, "deep")
    standby = ss.make_standby(work, primary, "deep")
    standby.start(wait_ready=False)
    try:
        check(standby.wait_log("started streaming WAL from primary at", 1, 60),
              "the deep standby does not stream: %s" % standby.log_tail())
        c = wire.Connection(standby.port)
        out = c.start(USER, vs.DB)
        e = error_of(out)
        check(e is not None and e[1] == "57P03", "a session before the snapshot is usable: %r" % (e,))
        c.close()
        check(standby.log_count(READY_RO) == 0, "the standby opened while subtransactions overflowed")
        q(p, "COMMIT", "deep")
        q(p, "CHECKPOINT", "deep")
        check(standby.wait_log(READY_RO, 1, 60), "the standby does not open: %s" % standby.log_tail())
        s = wire.connect(standby.port, USER, vs.DB)
        pair = Pair(primary, standby, False)
        pair.replayed(p, s, "deep")
        check(scalar(s, "SELECT count(*) FROM deep", "deep") == "70", "the deep transaction's rows")
        s.close()
    finally:
        standby.stop()
        p.close()


def standby_session(standby, what):
    """A session on the hot standby.  With max_standby_streaming_delay = 0 a
    conflict may end a session that is still starting (40001, "In a moment
    you should be able to reconnect"): it is opened again."""
    def attempt():
        c = wire.Connection(standby.port)
        e = error_of(c.start(USER, vs.DB))
        if e is None:
            return c
        c.close()
        check(e[1] == "40001", "%s: a session on the standby: %r" % (what, e))
        return None

    c = vs.wait_for(attempt, 60)
    check(c is not None, "%s: no session on the standby: %s" % (what, standby.log_tail()))
    return c


def crash_cases(pair):
    p, s = on_both(pair, "CREATE TABLE survived (i int)", "crash")
    s.close()

    # The standby dies while rows stream in; it comes back and has every committed one.
    done = threading.Event()

    def load():
        c = wire.connect(pair.primary.port, USER, vs.DB)
        for k in range(20):
            q(c, "INSERT INTO survived SELECT g FROM generate_series(%d, %d) g" % (k * 500 + 1, k * 500 + 500),
              "load")
        c.close()
        done.set()

    t = threading.Thread(target=load)
    t.start()
    vs.wait_for(lambda: scalar(p, "SELECT count(*) FROM survived", "crash") != "0", 30)
    kill_every_process(pair.standby)
    t.join()
    start_hot(pair.standby, pair.standby.log_count(READY_RO) + 1)
    s = standby_session(pair.standby, "standby crash")
    pair.replayed(p, s, "standby crash")
    check(scalar(s, "SELECT count(*) FROM survived", "crash") == "10000",
          "rows on the restarted standby: %s" % pair.standby.log_tail())
    s.close()

    # The primary dies with a transaction open; the standby follows the restarted primary.
    q(p, "BEGIN", "crash")
    q(p, "INSERT INTO survived VALUES (-1)", "crash")
    q(p, "SELECT vq_switch_xlog()", "crash")
    before = ss.streaming_log(pair.standby)
    kill_every_process(pair.primary)
    p.close()
    pair.primary.start(wait_ready=False)
    check(pair.primary.wait_log("database system is ready to accept connections", 2, vs.RECOVERY_SECONDS),
          "the primary did not come back: %s" % pair.primary.log_tail())
    check(pair.standby.wait_log("started streaming WAL from primary at", before + 1, 60),
          "the standby did not reconnect: %s" % pair.standby.log_tail())
    p = wire.connect(pair.primary.port, USER, vs.DB)
    q(p, "INSERT INTO survived VALUES (10001)", "after restart")
    s = standby_session(pair.standby, "after the primary's crash")
    pair.replayed(p, s, "after the primary's crash")
    got = q(s, "SELECT count(*), min(i), max(i) FROM survived", "after restart")
    check(got == [["10001", "1", "10001"]], "rows after the primary's crash: %r" % (got,))
    p.close()
    s.close()


def streaming_cases(work):
    primary = rs.primary(work, "primary", HS_CONF)
    try:
        standby = ss.make_standby(work, primary, "hot")
        set_conf(standby, ["max_standby_streaming_delay = 0"])
        start_hot(standby)
        try:
            pair = Pair(primary, standby, False)
            visibility_cases(pair, "stream")
            drop_database_case(pair)
            buffer_pin_case(pair)
            prepared_case(pair)
            crash_cases(pair)
            subtransactions_case(work, primary)
            promote_and_commit_prepared(standby)
        finally:
            standby.stop()
    finally:
        primary.stop()


def main():
    def body(work):
        archive_cases(work)
        streaming_cases(work)

    return vs.run_in_work_dir("hot_standby", body)


if __name__ == "__main__":
    sys.exit(main())
