"""What a crash may leave behind, each case made deterministic: SIGKILL of
every server process, restart, and then no file or database directory may
remain that no catalog row names, while every committed change and every
prepared transaction's files stay.

- Prepared: a prepared transaction (a table made at its top level, one in a
  savepoint) survives the crash beside a transaction left open that made a
  table; the open one's file goes, the prepared one's stay until COMMIT or
  ROLLBACK PREPARED decides; with and without a checkpoint first, and on a
  standby promoted after its primary's crash.
- Committed drops: with a synchronous standby named but absent, a DROP
  TABLE, TRUNCATE, VACUUM FULL, DROP DATABASE, COMMIT PREPARED of a drop or
  ROLLBACK PREPARED of a creation waits after its commit record and before
  it removes the files; a CHECKPOINT then moves the redo position past the
  record, and the kill comes.  The old files must go at the restart.
- A standby restarted after its primary's crash: the primary's start-up
  removed the open transaction's file; the standby, restarted cleanly after
  a checkpoint, then promoted, must not keep it.
- CREATE DATABASE killed while it copies a large template, and after the
  copy before its commit: no copy stays.
- CREATE TABLESPACE killed after it made its link and directories, before
  its commit (test point tablespace-created): neither stays, and the
  location takes the tablespace again.
- ALTER DATABASE ... SET TABLESPACE killed while it copies, after the copy
  before its commit (test point movedb-copied), and after its commit before
  it removes the old directory (test point movedb-committed), with and
  without a checkpoint in between: neither the copy nor the old directory
  stays, and the database answers with all its rows wherever it is.

    python3 tests/cli/crash_leftovers.py BUILD_DIR
"""

import contextlib
import os
import signal
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "lib"))
import hot_standby_server as hs  # noqa: E402
from leaked_files import check_no_leaks, leaked_files, prepared_files  # noqa: E402
import modify_server  # noqa: E402
from recovery_cleanup_crash import guarded, ok  # noqa: E402
import replication_server as rs  # noqa: E402
import standby_server as ss  # noqa: E402
from twophase_server import kill_every_process  # noqa: E402
import vqmaster_server as vs  # noqa: E402
import wire  # noqa: E402

check = vs.check
run = modify_server.run
CONF = ["max_prepared_transactions = 10", "autovacuum = off"]


def value(conn, sql, what):
    r = ok(conn, sql, what)
    return r.rows[0][0] if r.rows else None


def file_exists(srv, dboid, filenode):
    return os.path.exists(os.path.join(srv.dir, "base", dboid, filenode))


def crash_and_start(srv, what):
    ready = srv.log_count("database system is ready to accept connections")
    kill_every_process(srv)
    srv.start(wait_ready=False)
    check(srv.wait_ready_again(ready), "%s: no restart after the kill: %s" % (what, srv.log_tail()))


# ---- prepared transactions across the crash ----

@contextlib.contextmanager
def primary_and_standby(work, name, conf):
    """A primary and a hot standby made from its base backup, both running."""
    primary = rs.primary(work, name + "_primary", hs.HS_CONF + conf)
    try:
        standby = ss.make_standby(work, primary, name)
        hs.start_hot(standby)
        try:
            yield primary, standby
        finally:
            standby.stop()
    finally:
        primary.stop()


def prepare_beside_open(srv, what):
    """A prepared transaction with a table at its top level and one made in a
    savepoint, and an open transaction that made a table; (its prepared
    files, the open one's file number, the open session)."""
    other = srv.connect()
    p = srv.connect()
    ok(p, "BEGIN", what)
    ok(p, "CREATE TABLE p1 (x int)", what)
    ok(p, "INSERT INTO p1 SELECT g FROM generate_series(1, 1000) g", what)
    ok(p, "SAVEPOINT s", what)
    ok(p, "CREATE TABLE p2 (x text)", what)
    ok(p, "INSERT INTO p2 SELECT repeat(md5(g::text), 100) FROM generate_series(1, 200) g", what)
    ok(p, "RELEASE s", what)
    files = prepared_files(p, other, what)
    check(len(files) >= 4, "%s: the prepared tables' files: %r" % (what, files))
    ok(p, "PREPARE TRANSACTION 'g1'", what)
    p.close()
    o = srv.connect()
    ok(o, "BEGIN", what)
    ok(o, "CREATE TABLE orph (x int)", what)
    ok(o, "INSERT INTO orph SELECT g FROM generate_series(1, 1000) g", what)
    orph = value(o, "SELECT vq_relation_filenode('orph'::regclass)::text", what)
    other.close()
    return files, orph, o


def check_prepared_outcome(srv, files, orph, finish, what):
    """After the restart: the open transaction's file is gone, the prepared
    one's are there; then the prepared transaction ends by `finish`."""
    check(not file_exists(srv, "1", orph), "%s: the open transaction's file %s stays: %s"
          % (what, orph, srv.log_tail()))
    missing = sorted(f for f in files if not file_exists(srv, "1", f))
    check(not missing, "%s: the prepared transaction's files %r are gone" % (what, missing))
    check_no_leaks(srv, what, {"1": files})
    conn = srv.connect()
    ok(conn, "%s PREPARED 'g1'" % finish, what)
    if finish == "COMMIT":
        check(value(conn, "SELECT count(*) FROM p1", what) == "1000", "%s: p1 lost rows" % what)
        check(value(conn, "SELECT count(*) FROM p2", what) == "200", "%s: p2 lost rows" % what)
    else:
        check(run(conn, "SELECT 1 FROM p1").sqlstate() == "42P01", "%s: p1 after the rollback" % what)
    conn.close()
    check_no_leaks(srv, what + ", ended")


def prepared_case(work, checkpoint_first, finish):
    what = "prepared, %s%s" % (finish, ", checkpoint first" if checkpoint_first else "")
    srv = vs.Server(work, "prep_%d_%s" % (checkpoint_first, finish), conf_lines=CONF).start()
    try:
        files, orph, open_session = prepare_beside_open(srv, what)
        if checkpoint_first:
            c = srv.connect()
            ok(c, "CHECKPOINT", what)
            c.close()
        crash_and_start(srv, what)
        check_prepared_outcome(srv, files, orph, finish, what)
        # Another crash removes nothing that is named.
        crash_and_start(srv, what + ", second crash")
        check_no_leaks(srv, what + ", second crash")
    finally:
        srv.stop()


def prepared_promotion_case(work):
    what = "prepared, promoted standby"
    with primary_and_standby(work, "prepsb", ["max_prepared_transactions = 10"]) as (primary, standby):
        files, orph, open_session = prepare_beside_open(primary, what)
        c = primary.connect()
        ok(c, "CHECKPOINT", what)
        s = standby.connect()
        hs.Pair(primary, standby, False).replayed(c, s, what)
        s.close()
        kill_every_process(primary)
        ss.promote(standby)
        check_prepared_outcome(standby, files, orph, "COMMIT", what)


# ---- committed drops whose removal a crash cut off ----

SYNC_CONF = CONF + ["wal_level = hot_standby", "max_wal_senders = 3", "synchronous_standby_names = 'sb'"]
T1_FILES = ("SELECT vq_relation_filenode(oid)::text FROM vq_class WHERE relname IN ('t1', 't1i') OR oid IN "
            "(SELECT reltoastrelid FROM vq_class WHERE relname = 't1') OR oid IN (SELECT indexrelid FROM "
            "vq_index WHERE indrelid IN (SELECT reltoastrelid FROM vq_class WHERE relname = 't1'))")


def make_t1(conn, what):
    ok(conn, "CREATE TABLE t1 (x int, y text)", what)
    ok(conn, "INSERT INTO t1 SELECT g, md5(g::text) FROM generate_series(1, 20000) g", what)
    ok(conn, "CREATE INDEX t1i ON t1 (x)", what)
    ok(conn, "INSERT INTO t1 VALUES (0, repeat(md5('x'), 400))", what)


# Name, set-up (committed locally), the statement that waits for the absent
# standby after its commit record, and the check after the restart.
DROP_CASES = [
    ("drop", [], "DROP TABLE t1", "SELECT count(*) FROM vq_class WHERE relname = 't1'", "0"),
    ("truncate", [], "TRUNCATE t1", "SELECT count(*) FROM t1", "0"),
    ("vacuum full", [], "VACUUM FULL t1", "SELECT count(*) FROM t1", "20001"),
    ("commit prepared", ["BEGIN", "DROP TABLE t1", "PREPARE TRANSACTION 'd1'"], "COMMIT PREPARED 'd1'",
     "SELECT count(*) FROM vq_class WHERE relname = 't1'", "0"),
    ("rollback prepared", ["DROP TABLE t1", "BEGIN", "CREATE TABLE t1 (x int, y text)",
                           "INSERT INTO t1 SELECT g, repeat(md5(g::text), 100) FROM generate_series(1, 3000) g",
                           "CREATE INDEX t1i ON t1 (x)", "PREPARE TRANSACTION 'd1'"],
     "ROLLBACK PREPARED 'd1'", "SELECT count(*) FROM vq_class WHERE relname = 't1'", "0"),
    ("drop database", ["CREATE DATABASE dd"], "DROP DATABASE dd",
     "SELECT count(*) FROM vq_database WHERE datname = 'dd'", "0"),
]


def committed_drop_case(work, name, setup, statement, probe, expected):
    what = "committed %s, checkpoint before the removal" % name
    srv = vs.Server(work, "drop_" + name.replace(" ", "_"), conf_lines=SYNC_CONF).start()
    try:
        conn = srv.connect(db="vortaq")
        # Without the standby every commit would wait: the set-up commits locally.
        ok(conn, "SET synchronous_commit = local", what)
        # A copy of template1 needs it without sessions.
        for sql in setup:
            if "DATABASE" in sql:
                ok(conn, sql, what)
        t = srv.connect()
        ok(t, "SET synchronous_commit = local", what)
        make_t1(t, what)
        # The file numbers in base/1, or the directory base/OID, that the statement must remove.
        old = [r[0] for r in ok(t, T1_FILES, what).rows]
        for sql in setup:
            if name == "rollback prepared" and sql.startswith("PREPARE"):
                old = [r[0] for r in ok(t, T1_FILES, what).rows]
            if "DATABASE" not in sql:
                ok(t, sql, what)
        if name == "drop database":
            old = ["../" + value(conn, "SELECT oid::text FROM vq_database WHERE datname = 'dd'", what)]
        ok(t, "CHECKPOINT", what)
        check(old and all(file_exists(srv, "1", f) for f in old), "%s: the files to remove: %r" % (what, old))
        waiter = srv.connect(db="vortaq" if "DATABASE" in statement else vs.DB)
        modify_server.send(waiter, statement)
        # The commit record is written and flushed, then the wait for the standby begins.
        time.sleep(wire.scaled(2))
        check(all(file_exists(srv, "1", f) for f in old), "%s: removed before the commit returned" % what)
        ok(t, "CHECKPOINT", what)
        t.close()
        conn.close()
        # After the restart nothing waits for the standby.
        with open(os.path.join(srv.dir, "vortaq.conf"), "a") as f:
            f.write("synchronous_standby_names = ''\n")
        crash_and_start(srv, what)
        c = srv.connect()
        ok(c, "CHECKPOINT", what)
        ok(c, "CHECKPOINT", what)
        got = value(c, probe, what)
        check(got == expected, "%s: %s gives %s, not %s" % (what, probe, got, expected))
        c.close()
        stay = [f for f in old if file_exists(srv, "1", f)]
        check(not stay, "%s: the old files %r stay: %s" % (what, stay, srv.log_tail()))
        check_no_leaks(srv, what)
    finally:
        srv.stop()


# ---- a standby restarted after its primary's crash ----

def standby_restart_case(work):
    what = "standby restarted after the primary's crash"
    with primary_and_standby(work, "rssb", ["autovacuum = off"]) as (primary, standby):
        c = primary.connect()
        o = primary.connect()
        ok(o, "BEGIN", what)
        ok(o, "CREATE TABLE orph (x int)", what)
        ok(o, "INSERT INTO orph SELECT g FROM generate_series(1, 1000) g", what)
        orph = value(o, "SELECT vq_relation_filenode('orph'::regclass)::text", what)
        ok(c, "CREATE TABLE kept (x int)", what)
        s = standby.connect()
        hs.Pair(primary, standby, False).replayed(c, s, what)
        s.close()
        check(file_exists(standby, "1", orph), "%s: the standby did not replay the creation" % what)
        crash_and_start(primary, what)
        check(primary.log_count("which did not commit") >= 1, "%s: the primary's start-up removed nothing: %s"
              % (what, primary.log_tail()))
        c = primary.connect()
        ok(c, "CHECKPOINT", what)
        s = standby.connect()
        hs.Pair(primary, standby, False).replayed(c, s, what)
        s.close()
        # A clean restart of the standby: it starts from a restart point after the creation.
        standby.signal(signal.SIGINT)
        check(standby.wait_exit(60) is not None, "%s: the standby does not stop" % what)
        hs.start_hot(standby, standby.log_count(hs.READY_RO) + 1)
        ok(c, "INSERT INTO kept VALUES (1)", what)
        s = standby.connect()
        hs.Pair(primary, standby, False).replayed(c, s, what)
        s.close()
        check(not file_exists(standby, "1", orph), "%s: the standby keeps %s after replaying the primary's "
              "start-up" % (what, orph))
        kill_every_process(primary)
        ss.promote(standby)
        p = standby.connect()
        check(value(p, "SELECT count(*) FROM kept", what) == "1", "%s: the promoted standby lost a row" % what)
        p.close()
        check_no_leaks(standby, what)


# ---- CREATE DATABASE killed ----

def new_database_dirs(srv, before):
    base = os.path.join(srv.dir, "base")
    return sorted(set(os.listdir(base)) - before)


def createdb_case(work):
    what = "CREATE DATABASE killed"
    srv = vs.Server(work, "createdb", conf_lines=CONF + ["log_checkpoints = on"]).start()
    try:
        t = srv.connect()
        ok(t, "CREATE TABLE big (x int, y text)", what)
        ok(t, "INSERT INTO big SELECT g, repeat('x', 200) FROM generate_series(1, 100000) g", what)
        t.close()
        for when in ("during the copy", "after the copy", "after the commit"):
            w = "%s %s" % (what, when)
            base = set(os.listdir(os.path.join(srv.dir, "base")))
            starts = srv.log_count("checkpoint starting:")
            conn = srv.connect(db="vortaq")
            modify_server.send(conn, "CREATE DATABASE dc1")
            if when == "during the copy":
                check(vs.wait_for(lambda: new_database_dirs(srv, base), 60), "%s: no copy begins" % w)
            elif when == "after the copy":
                # The checkpoint after the copy and before the commit.
                check(srv.wait_log("checkpoint starting:", starts + 2, 60), "%s: no second checkpoint" % w)
            else:
                r = modify_server.answer(conn)
                check(r.error is None, "%s: %r" % (w, r))
            crash_and_start(srv, w)
            c = srv.connect(db="vortaq")
            has = value(c, "SELECT count(*) FROM vq_database WHERE datname = 'dc1'", w)
            c.close()
            if when == "after the commit":
                check(has == "1", "%s: the database is lost" % w)
                d = srv.connect(db="dc1")
                check(value(d, "SELECT count(*) FROM big", w) == "100000", "%s: the copy lost rows" % w)
                d.close()
                c = srv.connect(db="vortaq")
                ok(c, "DROP DATABASE dc1", w)
                c.close()
            else:
                check(has == "0", "%s: the database committed" % w)
            check_no_leaks(srv, w)
            leftover = new_database_dirs(srv, base)
            check(not leftover, "%s: directories %r stay in base/" % (w, leftover))
    finally:
        srv.stop()


# ---- CREATE TABLESPACE killed ----

TABLESPACE_POINT = "tablespace-created"


def tablespace_location(work, name):
    """An empty directory for a tablespace, the server's account its owner."""
    loc = os.path.join(work, name)
    os.mkdir(loc, 0o700)
    account = vs.server_account()
    if account:
        os.chown(loc, account["user"], account["group"])
    return loc


def tablespace_case(work):
    what = "CREATE TABLESPACE killed before its commit"
    loc = tablespace_location(work, "ts_location")
    os.environ["VQ_TEST_FAULT"] = TABLESPACE_POINT
    try:
        srv = vs.Server(work, "tablespace", conf_lines=CONF)
        hold = os.path.join(srv.dir, TABLESPACE_POINT + ".hold")
        open(hold, "w").close()
        srv.start()
    finally:
        del os.environ["VQ_TEST_FAULT"]
    try:
        conn = srv.connect()
        modify_server.send(conn, "CREATE TABLESPACE tsk LOCATION '%s'" % loc)
        check(srv.wait_log('paused at "%s"' % TABLESPACE_POINT, 1, 60), "%s: no pause: %s" % (what, srv.log_tail()))
        check(os.listdir(os.path.join(srv.dir, "vq_tblspc")), "%s: no link was made" % what)
        kill_every_process(srv)
        os.unlink(hold)
        srv.start()
        check(not os.listdir(os.path.join(srv.dir, "vq_tblspc")), "%s: links stay: %r"
              % (what, os.listdir(os.path.join(srv.dir, "vq_tblspc"))))
        check(not os.listdir(loc), "%s: the location keeps %r" % (what, os.listdir(loc)))
        check_no_leaks(srv, what)
        # The location is free again.
        c = srv.connect()
        ok(c, "CREATE TABLESPACE tsk LOCATION '%s'" % loc, what)
        ok(c, "CREATE TABLE in_tsk (x int) TABLESPACE tsk", what)
        ok(c, "INSERT INTO in_tsk VALUES (1)", what)
        c.close()
        check_no_leaks(srv, what + ", made again")
    finally:
        srv.stop()


# ---- ALTER DATABASE ... SET TABLESPACE killed ----

MOVE_POINTS = ("movedb-copied", "movedb-committed")
MOVE_ROWS = "100000"
# When the kill comes, the hold file that pauses the move there, whether the
# move committed, and whether a CHECKPOINT runs while it is paused.
MOVE_CASES = [
    ("during the copy", None, False, False),
    ("after the copy", "movedb-copied", False, False),
    ("after the commit", "movedb-committed", True, False),
    ("after the commit and a checkpoint", "movedb-committed", True, True),
]


def database_dir(srv, spcoid, default_spc, dboid):
    if spcoid == default_spc:
        return os.path.join(srv.dir, "base", dboid)
    top = os.path.join(srv.dir, "vq_tblspc", spcoid)
    return os.path.join(top, os.listdir(top)[0], dboid)


def movedb_case(work):
    what = "ALTER DATABASE SET TABLESPACE killed"
    loc = tablespace_location(work, "mv_location")
    # Every start of the server knows the test points.
    os.environ["VQ_TEST_FAULT"] = ",".join(MOVE_POINTS)
    try:
        srv = vs.Server(work, "movedb", conf_lines=CONF).start()
    except BaseException:
        del os.environ["VQ_TEST_FAULT"]
        raise
    try:
        c = srv.connect(db="vortaq")
        ok(c, "CREATE TABLESPACE tsm LOCATION '%s'" % loc, what)
        ok(c, "CREATE DATABASE mv", what)
        spc = {name: value(c, "SELECT oid::text FROM vq_tablespace WHERE spcname = '%s'" % name, what)
               for name in ("vq_default", "tsm")}
        dboid = value(c, "SELECT oid::text FROM vq_database WHERE datname = 'mv'", what)
        c.close()
        d = srv.connect(db="mv")
        ok(d, "CREATE TABLE big (x int, y text)", what)
        ok(d, "INSERT INTO big SELECT g, repeat('x', 200) FROM generate_series(1, %s) g" % MOVE_ROWS, what)
        ok(d, "CREATE INDEX bigx ON big (x)", what)
        d.close()
        at = "vq_default"
        for when, point, commits, checkpoint in MOVE_CASES:
            w = "%s %s" % (what, when)
            to = "tsm" if at == "vq_default" else "vq_default"
            new_dir = lambda: database_dir(srv, spc[to], spc["vq_default"], dboid)  # noqa: E731
            hold = os.path.join(srv.dir, point + ".hold") if point else None
            if hold:
                open(hold, "w").close()
            paused = srv.log_count('paused at "%s"' % point) if point else 0
            conn = srv.connect(db="vortaq")
            modify_server.send(conn, "ALTER DATABASE mv SET TABLESPACE %s" % to)
            if point is None:
                check(vs.wait_for(lambda: os.path.isdir(new_dir()), 60, 0.005), "%s: no copy begins" % w)
            else:
                check(srv.wait_log('paused at "%s"' % point, paused + 1, 60), "%s: no pause: %s"
                      % (w, srv.log_tail()))
            if checkpoint:
                k = srv.connect(db="vortaq")
                ok(k, "CHECKPOINT", w)
                k.close()
            old_dir = database_dir(srv, spc[at], spc["vq_default"], dboid)
            check(os.path.isdir(old_dir) and os.path.isdir(new_dir()), "%s: not both directories" % w)
            ready = srv.log_count("database system is ready to accept connections")
            kill_every_process(srv)
            if hold:
                os.unlink(hold)
            srv.start(wait_ready=False)
            check(srv.wait_ready_again(ready), "%s: no restart after the kill: %s" % (w, srv.log_tail()))
            if commits:
                at = to
            c = srv.connect(db="vortaq")
            got = value(c, "SELECT t.spcname FROM vq_database d JOIN vq_tablespace t ON t.oid = d.dattablespace "
                           "WHERE d.datname = 'mv'", w)
            c.close()
            check(got == at, "%s: the database is in %s, not %s" % (w, got, at))
            d = srv.connect(db="mv")
            check(value(d, "SELECT count(*) FROM big", w) == MOVE_ROWS, "%s: rows lost" % w)
            check(value(d, "SELECT count(*) FROM big WHERE x = 4321", w) == "1", "%s: the index lost rows" % w)
            d.close()
            check_no_leaks(srv, w)
            other = "tsm" if at == "vq_default" else "vq_default"
            gone = database_dir(srv, spc[other], spc["vq_default"], dboid)
            check(not os.path.exists(gone), "%s: %s stays: %s" % (w, gone, srv.log_tail()))
    finally:
        del os.environ["VQ_TEST_FAULT"]
        srv.stop()


def main():
    def body(work):
        for checkpoint_first, finish in ((False, "COMMIT"), (True, "COMMIT"), (True, "ROLLBACK")):
            guarded(prepared_case, work, checkpoint_first, finish)
        guarded(prepared_promotion_case, work)
        for case in DROP_CASES:
            guarded(committed_drop_case, work, *case)
        guarded(standby_restart_case, work)
        guarded(createdb_case, work)
        guarded(tablespace_case, work)
        guarded(movedb_case, work)

    return vs.run_in_work_dir("what a crash leaves behind", body)


if __name__ == "__main__":
    sys.exit(main())
