"""The end of recovery after SIGKILL of every server process, with
relations whose creating transactions never committed.

Leaked files: a transaction that creates a table (fills it, rewrites a
table, builds an index, truncates a table with indexes, creates in a
savepoint, makes a TOAST table or an unlogged table) is left open while
other sessions run checkpoints, so that replay starts after its create
records; after the kill and restart no file may remain that no catalog row
names, also after a second crash, and the tables that were committed keep
their rows and take an insert.  The same holds on a standby made from a
base backup taken while the transaction was open, once it is promoted.

A GIN split in a removed file: a session that created a GIN index in its
open transaction is paused (test seam gin-split-parent) after a page split
is written and before the parent gets the new page's downlink; another
session's commit makes the split durable; the kill leaves a log whose
incomplete split names a relation start-up removes.  Start-up must forget
the split and complete, at each wal_level, with and without a checkpoint
between the index's creation and the split.

    python3 tests/cli/recovery_cleanup_crash.py BUILD_DIR
"""

import os
import sys
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "lib"))
import hot_standby_server as hs  # noqa: E402
from leaked_files import check_no_leaks  # noqa: E402
import modify_server  # noqa: E402
import replication_server as rs  # noqa: E402
import standby_server as ss  # noqa: E402
from twophase_server import kill_every_process  # noqa: E402
import vqmaster_server as vs  # noqa: E402

check = vs.check
run = modify_server.run

# Name, statements committed first, statements of the transaction left open.
LEAK_CASES = [
    ("create", [], ["CREATE TABLE {t} (x int)", "INSERT INTO {t} SELECT g FROM generate_series(1, 1000) g"]),
    ("index", ["CREATE TABLE {t} (x int)", "INSERT INTO {t} SELECT g FROM generate_series(1, 1000) g"],
     ["CREATE INDEX {t}_i ON {t} (x)"]),
    ("rewrite", ["CREATE TABLE {t} (x int)", "INSERT INTO {t} SELECT g FROM generate_series(1, 1000) g"],
     ["ALTER TABLE {t} ALTER x TYPE bigint"]),
    ("truncate", ["CREATE TABLE {t} (x int PRIMARY KEY, a text[], p point)",
                  "CREATE INDEX {t}_g ON {t} USING gin (a)", "CREATE INDEX {t}_s ON {t} USING spgist (p)",
                  "CREATE INDEX {t}_h ON {t} USING hash (x)",
                  "INSERT INTO {t} SELECT g, array[g::text], point(g, g) FROM generate_series(1, 500) g"],
     ["TRUNCATE {t}", "INSERT INTO {t} SELECT g, array[g::text], point(g, g) FROM generate_series(1, 50) g"]),
    ("savepoint", [], ["SAVEPOINT s", "CREATE TABLE {t} (x int)", "RELEASE s",
                       "INSERT INTO {t} SELECT g FROM generate_series(1, 100) g"]),
    ("toast", [], ["CREATE TABLE {t} (x text)", "INSERT INTO {t} VALUES (repeat('x', 100))"]),
    ("unlogged", [], ["CREATE UNLOGGED TABLE {t} (x int PRIMARY KEY)",
                      "INSERT INTO {t} SELECT g FROM generate_series(1, 100) g"]),
]


def ok(conn, sql, what):
    r = run(conn, sql)
    check(r.error is None, "%s: %s: %r" % (what, sql, r))
    return r


def count(conn, table, what):
    return int(ok(conn, "SELECT count(*) FROM %s" % table, what).rows[0][0])


def open_leak_cases(srv, prefix):
    """Commits each case's set-up, then leaves its transaction open in a session of its own."""
    setup = srv.connect()
    sessions = []
    for name, committed, open_steps in LEAK_CASES:
        t = "%s_%s" % (prefix, name)
        for sql in committed:
            ok(setup, sql.format(t=t), t)
        conn = srv.connect()
        ok(conn, "BEGIN", t)
        for sql in open_steps:
            ok(conn, sql.format(t=t), t)
        sessions.append((t, conn, bool(committed)))
    return setup, sessions


def committed_tables_whole(srv, prefix, what):
    conn = srv.connect()
    for name, committed, _ in LEAK_CASES:
        t = "%s_%s" % (prefix, name)
        if committed:
            check(count(conn, t, what) == (500 if name == "truncate" else 1000),
                  "%s: %s lost rows: %d" % (what, t, count(conn, t, what)))
            ok(conn, "INSERT INTO %s (x) VALUES (-7)" % t, what)
        else:
            r = run(conn, "SELECT 1 FROM %s" % t)
            check(r.sqlstate() == "42P01", "%s: the uncommitted table %s: %r" % (what, t, r))
    conn.close()


def leak_case(work, level):
    what = "leaks, wal_level %s" % level
    srv = vs.Server(work, "leak_" + level, conf_lines=["wal_level = %s" % level, "autovacuum = off"]).start()
    try:
        setup, sessions = open_leak_cases(srv, "lk")
        # Two checkpoints: the open transactions' create records are before both redo positions.
        ok(setup, "CHECKPOINT", what)
        ok(setup, "CREATE TABLE between_checkpoints (x int)", what)
        ok(setup, "CHECKPOINT", what)
        kill_every_process(srv)
        srv.start()
        committed_tables_whole(srv, "lk", what)
        check_no_leaks(srv, what)
        # A second crash, with transactions open again across a checkpoint after the first one.
        setup, sessions = open_leak_cases(srv, "lk2")
        ok(setup, "CHECKPOINT", what)
        kill_every_process(srv)
        srv.start()
        committed_tables_whole(srv, "lk2", what + ", second crash")
        check_no_leaks(srv, what + ", second crash")
    finally:
        srv.stop()


def standby_leak_case(work):
    what = "leaks, promoted standby"
    primary = rs.primary(work, "leak_primary", hs.HS_CONF + ["autovacuum = off"])
    try:
        setup, sessions = open_leak_cases(primary, "sb")
        ok(setup, "CHECKPOINT", what)
        # The base backup's checkpoint is after every create record of the open transactions.
        standby = ss.make_standby(work, primary, "leakstandby")
        hs.start_hot(standby)
        try:
            s = standby.connect()
            hs.Pair(primary, standby, False).replayed(setup, s, what)
            s.close()
            kill_every_process(primary)
            ss.promote(standby)
            committed_tables_whole(standby, "sb", what)
            check_no_leaks(standby, what)
        finally:
            standby.stop()
    finally:
        primary.stop()


GIN_POINT = "gin-split-parent"
GIN_LOAD = ("INSERT INTO gk SELECT array[repeat(md5(g::text), 20)] FROM generate_series(1, 2000) g")


def gin_split_case(work, level, checkpoint_first):
    what = "GIN split in a removed file, wal_level %s%s" % (level, ", checkpoint" if checkpoint_first else "")
    name = "gin_%s_%d" % (level, checkpoint_first)
    os.environ["VQ_TEST_FAULT"] = GIN_POINT
    try:
        srv = vs.Server(work, name, conf_lines=["wal_level = %s" % level, "autovacuum = off"])
        hold = os.path.join(srv.dir, GIN_POINT + ".hold")
        open(hold, "w").close()
        srv.start()
    finally:
        del os.environ["VQ_TEST_FAULT"]
    try:
        other = srv.connect()
        ok(other, "CREATE TABLE keep (x int)", what)
        s = srv.connect()
        ok(s, "BEGIN", what)
        ok(s, "CREATE TABLE gk (a text[])", what)
        ok(s, "CREATE INDEX gk_i ON gk USING gin (a) WITH (fastupdate = off)", what)
        if checkpoint_first:
            ok(other, "CHECKPOINT", what)
        modify_server.send(s, GIN_LOAD)
        check(srv.wait_log('paused at "%s"' % GIN_POINT, 1, 60), "%s: no split paused: %s"
              % (what, srv.log_tail()))
        # A commit flushes the log up to its record: the split is durable, its downlink never written.
        ok(other, "INSERT INTO keep VALUES (1)", what)
        kill_every_process(srv)
        os.unlink(hold)
        srv.start()
        conn = srv.connect()
        check(count(conn, "keep", what) == 1, "%s: the committed row is lost" % what)
        check(run(conn, "SELECT 1 FROM gk").sqlstate() == "42P01", "%s: the uncommitted table survived" % what)
        # The same work, committed this time, splits and answers.
        ok(conn, "CREATE TABLE gk (a text[])", what)
        ok(conn, "CREATE INDEX gk_i ON gk USING gin (a) WITH (fastupdate = off)", what)
        ok(conn, GIN_LOAD, what)
        ok(conn, "SET enable_seqscan = off", what)
        got = ok(conn, "SELECT count(*) FROM gk WHERE a @> array[repeat(md5('77'), 20)]", what).rows
        check(got == [["1"]], "%s: the new index finds %r" % (what, got))
        conn.close()
        check_no_leaks(srv, what)
    finally:
        srv.stop()


def guarded(case, *args):
    """Runs one case; a server that cannot start fails it and the others still run."""
    try:
        case(*args)
    except Exception as e:  # noqa: BLE001 - reported as a failure of this case
        vs.fail("%s%r: %s: %s\n%s" % (case.__name__, args[1:], type(e).__name__, e,
                                       "".join(traceback.format_tb(e.__traceback__)[-4:])))


def main():
    def body(work):
        for level in ("minimal", "archive", "hot_standby"):
            for checkpoint_first in (False, True):
                guarded(gin_split_case, work, level, checkpoint_first)
            guarded(leak_case, work, level)
        guarded(standby_leak_case, work)

    return vs.run_in_work_dir("the end of recovery with relations that never committed", body)


if __name__ == "__main__":
    sys.exit(main())
