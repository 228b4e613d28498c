"""Hash indexes through crashes, on a hot standby and after its promotion.

A hash index writes no WAL, so after a crash every permanent one is reset to
an empty metapage flagged to be rebuilt.  Start-up must complete whatever
the index went through last (CREATE INDEX, inserts, REINDEX, DROP INDEX,
with and without a checkpoint before the SIGKILL of every server process)
and log the indexes to rebuild; until REINDEX the planner leaves a flagged
index out and inserts skip it, so the table takes writes and answers
queries; after REINDEX a query through the index finds every row.  A hot
standby, whose hash indexes are never whole, plans around them, a SIGKILL
of the standby leaves it able to start, and the promoted standby behaves as
a crashed primary.

    python3 tests/cli/hash_crash.py BUILD_DIR
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "lib"))
import hot_standby_server as hs  # noqa: E402
import modify_server  # noqa: E402
import replication_server as rs  # noqa: E402
import standby_server as ss  # noqa: E402
from twophase_server import kill_every_process  # noqa: E402
import vqmaster_server as vs  # noqa: E402
import wire  # noqa: E402

check = vs.check
run = modify_server.run
REBUILD_LINE = "must be rebuilt after the crash"

# What each table's hash index went through last before the kill.
STEPS = {
    "create": ["CREATE INDEX {t}_h ON {t} USING hash (a)"],
    "insert": ["INSERT INTO {t} SELECT g % 50 FROM generate_series(1, 400) g"],
    "reindex": ["INSERT INTO {t} SELECT g % 50 FROM generate_series(1, 50) g", "REINDEX INDEX {t}_h"],
    "drop": ["DROP INDEX {t}_h"],
}
SETUP = ["CREATE TABLE {t} (a int)", "INSERT INTO {t} SELECT g % 50 FROM generate_series(1, 100) g"]


def ok(conn, sql, what):
    r = run(conn, sql)
    check(r.error is None, "%s: %s: %r" % (what, sql, r))
    return r


def plan_of(conn, sql):
    modify_server.ok(conn, "SET enable_seqscan = off; SET enable_bitmapscan = off")
    r = run(conn, "EXPLAIN " + sql)
    modify_server.ok(conn, "RESET ALL")
    return " ".join(row[0] for row in r.rows)


def count_of(conn, table, what, through_index=False):
    """Rows with a = 7, by a forced hash index scan (after a check that the plan uses it) or as planned."""
    sql = "SELECT count(*) FROM %s WHERE a = 7" % table
    if through_index:
        check(table + "_h" in plan_of(conn, sql), "%s: no scan of the rebuilt index: %s"
              % (what, plan_of(conn, sql)))
        modify_server.ok(conn, "SET enable_seqscan = off; SET enable_bitmapscan = off")
    r = run(conn, sql)
    modify_server.ok(conn, "RESET ALL")
    check(r.error is None, "%s: %s: %r" % (what, sql, r))
    return r.rows[0][0] if r.rows else None


def seq_count(conn, table, what):
    modify_server.ok(conn, "SET enable_indexscan = off; SET enable_bitmapscan = off")
    r = ok(conn, "SELECT count(*) FROM %s WHERE a = 7" % table, what)
    modify_server.ok(conn, "RESET ALL")
    return r.rows[0][0]


def prepare_tables(conn):
    """Tables hx_<step>_<0|1>: the index is made first for the steps that need one."""
    tables = []
    for step in STEPS:
        for ckpt in (0, 1):
            t = "hx_%s_%d" % (step, ckpt)
            for sql in SETUP:
                ok(conn, sql.format(t=t), t)
            if step != "create":
                ok(conn, "CREATE INDEX {t}_h ON {t} USING hash (a)".format(t=t), t)
            tables.append((t, step, ckpt))
    return tables


def do_steps(conn, tables):
    """Each table's last step, those of ckpt 1 before a checkpoint and the rest after it."""
    ok(conn, "CHECKPOINT", "checkpoint")
    for ckpt in (1, 0):
        for t, step, c in tables:
            if c == ckpt:
                for sql in STEPS[step]:
                    ok(conn, sql.format(t=t), t)
        if ckpt == 1:
            ok(conn, "CHECKPOINT", "checkpoint")


def usable_after_crash(srv, conn, tables, what):
    """Each table takes an insert and answers; the flagged index is left out; REINDEX makes it usable."""
    for t, step, _ in tables:
        w = "%s, %s" % (what, t)
        expected = seq_count(conn, t, w)
        if step != "drop":
            check(t + "_h" not in plan_of(conn, "SELECT count(*) FROM %s WHERE a = 7" % t),
                  "%s: the flagged index is planned: %s" % (w, plan_of(conn, "SELECT * FROM %s WHERE a = 7" % t)))
        ok(conn, "INSERT INTO %s VALUES (7), (7)" % t, w)
        got = count_of(conn, t, w)
        check(got == str(int(expected) + 2), "%s: %s rows with a = 7, %s before the insert" % (w, got, expected))
        if step == "drop":
            continue
        ok(conn, "REINDEX INDEX %s_h" % t, w)
        ok(conn, "INSERT INTO %s VALUES (7)" % t, w)
        got = count_of(conn, t, w, through_index=True)
        check(got == str(int(expected) + 3), "%s: %s rows through the rebuilt index, %s expected"
              % (w, got, int(expected) + 3))


def primary_case(work, conf, name):
    srv = vs.Server(work, name, conf_lines=conf + ["autovacuum = off"]).start()
    try:
        conn = srv.connect()
        tables = prepare_tables(conn)
        do_steps(conn, tables)
        kill_every_process(srv)
        srv.start()
        check(srv.log_count(REBUILD_LINE) >= len([t for t in tables if t[1] != "drop"]),
              "%s: start-up logged %d hash indexes to rebuild: %s" % (name, srv.log_count(REBUILD_LINE),
                                                                      srv.log_tail()))
        conn = srv.connect()
        usable_after_crash(srv, conn, tables, name)
        # A second crash after the rebuilds starts as well.
        kill_every_process(srv)
        srv.start()
        conn = srv.connect()
        for t, step, _ in tables:
            ok(conn, "INSERT INTO %s VALUES (7)" % t, name + " second crash")
        conn.close()
    finally:
        srv.stop()


def standby_case(work):
    primary = rs.primary(work, "hprimary", hs.HS_CONF + ["autovacuum = off"])
    try:
        p = primary.connect()
        tables = prepare_tables(p)
        standby = ss.make_standby(work, primary, "hstandby")
        hs.start_hot(standby)
        pair = hs.Pair(primary, standby, False)
        try:
            do_steps(p, tables)
            s = wire.connect(standby.port, vs.USER, vs.DB)
            pair.replayed(p, s, "standby")
            for t, _, _ in tables:
                check(count_of(s, t, "standby " + t) == seq_count(p, t, "primary " + t),
                      "standby, %s: rows with a = 7 differ from the primary's" % t)
            s.close()
            kill_every_process(standby)
            hs.start_hot(standby, standby.log_count(hs.READY_RO) + 1)
            s = wire.connect(standby.port, vs.USER, vs.DB)
            ok(p, "INSERT INTO hx_insert_0 VALUES (7)", "primary")
            pair.replayed(p, s, "restarted standby")
            for t, _, _ in tables:
                check(count_of(s, t, "restarted standby " + t) == seq_count(p, t, "primary " + t),
                      "restarted standby, %s: rows with a = 7 differ from the primary's" % t)
            s.close()
            kill_every_process(primary)
            ss.promote(standby)
            m = wire.connect(standby.port, vs.USER, vs.DB)
            usable_after_crash(standby, m, tables, "promoted")
            m.close()
        finally:
            standby.stop()
    finally:
        primary.stop()


def main():
    def body(work):
        primary_case(work, [], "minimal")
        primary_case(work, ["wal_level = archive"], "archive")
        standby_case(work)

    return vs.run_in_work_dir("hash indexes through crashes", body)


if __name__ == "__main__":
    sys.exit(main())
