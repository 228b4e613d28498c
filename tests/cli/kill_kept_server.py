"""What a server acknowledged must outlive SIGKILL of all its processes and a
promotion, on real servers over TCP, on copies of the run's test cluster:

- sequence values: a value handed out and acknowledged is never handed out
  again after the kill, whether the record that covered it belongs to a
  transaction still open, one rolled back, or the session's own cached
  block (CACHE 1 and CACHE 20), and whether or not anything but the
  session's own replies flushed the WAL (its transaction left open, or
  autocommits and setval at synchronous_commit off);
- the row locks of prepared transactions, of every strength, one that
  followed an update chain and two prepared lockers of one row: held after
  the kill and on a standby promoted after the primary's kill, until
  COMMIT PREPARED or ROLLBACK PREPARED;
- DROP DATABASE on an otherwise idle primary ends a standby session on that
  database at once; ALTER DATABASE ... SET TABLESPACE has written its last
  record out when it returns.

    python3 tests/cli/kill_kept_server.py BUILD_DIR

Run as root, the servers run as VQ_TEST_USER.  Every wait is bounded by the
tests' time scale.  Exits 1 when any check failed.
"""

import os
import socket
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "lib"))
sys.path.insert(0, here)
import hot_standby_server as hs  # noqa: E402
import replication_server as rs  # noqa: E402
import standby_server as ss  # noqa: E402
from twophase_server import error_of, kill_every_process, run  # noqa: E402
import vqmaster_server as vs  # noqa: E402
import wire  # noqa: E402

check = vs.check
USER = vs.USER
# Nothing else may flush the WAL within the checks: no autovacuum, a WAL
# writer that sleeps long, no timed checkpoint.
QUIET = ["autovacuum = off", "wal_writer_delay = 10000", "checkpoint_timeout = 3600"]
PREPARED = ["max_prepared_transactions = 8"]


def nextval(conn, seq, what):
    got = run(conn, "SELECT nextval('%s')" % seq, what)
    return int(got[0][0]) if got else None


def restart_after_kill(srv, what):
    ready = srv.log_count("database system is ready to accept connections")
    kill_every_process(srv)
    srv.start(wait_ready=False)
    check(srv.wait_ready_again(ready), "%s: no restart after the kill: %s" % (what, srv.log_tail()))


# ---- sequences ----

# (name, CACHE, what the first session X does after its nextval once the
# second session Y's values are acknowledged; Y takes none when "alone").
# Alone, nothing but X's replies can flush the WAL: an open transaction's
# three values, or autocommitted values at synchronous_commit off (the
# sequence checkpointed first, so that X's nextval writes the record).
SEQUENCE_CASES = [
    ("open1", 1, "stays open"),
    ("open20", 20, "stays open"),
    ("rolled1", 1, "rolls back"),
    ("rolled20", 20, "rolls back"),
    ("alone1", 1, "alone, rolls back"),
    ("alone20", 20, "alone, rolls back"),
    ("aloneopen1", 1, "alone, stays open"),
    ("aloneopen20", 20, "alone, stays open"),
    ("async20", 20, "alone, autocommits at synchronous_commit off"),
    ("asyncset", 1, "alone, sets the value at synchronous_commit off"),
]


def sequence_round(srv, name, cache, x_does):
    what = "sequence %s (CACHE %d, X %s)" % (name, cache, x_does)
    seq = "s_" + name
    c = srv.connect()
    run(c, "CREATE SEQUENCE %s CACHE %d" % (seq, cache), what)
    run(c, "CHECKPOINT", what)
    c.close()
    x = srv.connect()
    y = srv.connect()
    if "synchronous_commit off" in x_does:
        run(x, "SET synchronous_commit = off", what)
        handed = []
        if "sets the value" in x_does:
            handed.append(int(run(x, "SELECT setval('%s', 100)" % seq, what)[0][0]))
        handed.append(nextval(x, seq, what))
    else:
        run(x, "BEGIN", what)
        handed = [nextval(x, seq, what) for _ in range(3 if x_does.endswith("stays open") else 1)]
    if not x_does.startswith("alone"):
        handed += [nextval(y, seq, what) for _ in range(2)]
    if x_does.endswith("rolls back"):
        run(x, "ROLLBACK", what)
    check(len(set(handed)) == len(handed), "%s: values repeated before the kill: %r" % (what, handed))
    restart_after_kill(srv, what)
    z = srv.connect()
    after = [nextval(z, seq, what) for _ in range(3)]
    z.close()
    check(not set(after) & set(handed) and min(after) > max(handed),
          "%s: handed out %r before the kill, %r after" % (what, handed, after))


def sequence_cases(work):
    srv = vs.Server(work, "sequences", conf_lines=QUIET).start()
    try:
        for name, cache, x_does in SEQUENCE_CASES:
            sequence_round(srv, name, cache, x_does)
    finally:
        srv.stop()


# ---- row locks of prepared transactions ----

# (gid, key, lock taken, probes that must wait, probes that must not).  A
# probe is a locking clause or an UPDATE / DELETE of the row.
LOCK_CASES = [
    ("fu", 1, "FOR UPDATE", ["FOR KEY SHARE", "UPDATE"], []),
    ("nku", 2, "FOR NO KEY UPDATE", ["FOR SHARE", "UPDATE"], ["FOR KEY SHARE"]),
    ("sh", 3, "FOR SHARE", ["FOR NO KEY UPDATE", "UPDATE"], ["FOR SHARE"]),
    ("ksh", 4, "FOR KEY SHARE", ["FOR UPDATE", "DELETE"], ["FOR NO KEY UPDATE", "UPDATE"]),
]
CHAIN_KEY = 5   # key-share locked through an update chain by 'chain'
SHARED_KEY = 6  # share locked by both 'm1' and 'm2'
# How each prepared transaction ends, and what may wait on its row until then.
FINISH = [("fu", "COMMIT"), ("nku", "ROLLBACK"), ("sh", "COMMIT"), ("ksh", "ROLLBACK"),
          ("chain", "COMMIT"), ("m1", "COMMIT"), ("m2", "ROLLBACK")]


def probe(conn, key, clause):
    """The SQLSTATE the probe ends with (None when it went through), rolled back."""
    if clause == "UPDATE":
        sql = "UPDATE t SET v = v + 1 WHERE k = %d" % key
    elif clause == "DELETE":
        sql = "DELETE FROM t WHERE k = %d" % key
    else:
        sql = "SELECT k FROM t WHERE k = %d %s NOWAIT" % (key, clause)
    out = conn.query("BEGIN; SET LOCAL lock_timeout = 100; %s" % sql)
    e = error_of(out)
    conn.query("ROLLBACK")
    return None if e is None else e[0]


def prepare_locks(srv):
    """Prepares the transactions of LOCK_CASES, 'chain', 'm1' and 'm2' on srv."""
    what = "prepare locks"
    c = srv.connect()
    run(c, "CREATE TABLE t (k int PRIMARY KEY, v int)", what)
    run(c, "INSERT INTO t SELECT g, 0 FROM generate_series(1, 8) g", what)
    for gid, key, clause, _, _ in LOCK_CASES:
        run(c, "BEGIN", what)
        check(run(c, "SELECT k FROM t WHERE k = %d %s" % (key, clause), what) == [[str(key)]],
              "%s: %s did not lock its row" % (what, gid))
        run(c, "PREPARE TRANSACTION '%s'" % gid, what)
    # The key-share lock finds the row updated by a transaction still open
    # and locks the new version as well; the updater then commits.
    u = srv.connect()
    run(u, "BEGIN", what)
    run(u, "UPDATE t SET v = 1 WHERE k = %d" % CHAIN_KEY, what)
    run(c, "BEGIN", what)
    run(c, "SELECT k FROM t WHERE k = %d FOR KEY SHARE" % CHAIN_KEY, what)
    run(u, "COMMIT", what)
    run(c, "PREPARE TRANSACTION 'chain'", what)
    u.close()
    for gid in ("m1", "m2"):
        run(c, "BEGIN", what)
        run(c, "SELECT k FROM t WHERE k = %d FOR SHARE" % SHARED_KEY, what)
        run(c, "PREPARE TRANSACTION '%s'" % gid, what)
    c.close()


def check_locks(srv, what):
    """Every prepared lock holds with its strength."""
    c = srv.connect()
    gids = [r[0] for r in run(c, "SELECT gid FROM vq_prepared_xact() ORDER BY gid", what)]
    check(gids == sorted(g for g, _ in FINISH), "%s: prepared transactions %r" % (what, gids))
    for gid, key, clause, waits, passes in LOCK_CASES:
        for p in waits:
            got = probe(c, key, p)
            check(got == "55P03", "%s: %s on the row held %s by %s gave %r" % (what, p, clause, gid, got))
        for p in passes:
            got = probe(c, key, p)
            check(got is None, "%s: %s on the row held %s by %s gave %r" % (what, p, clause, gid, got))
    for p in ("DELETE", "FOR UPDATE"):
        got = probe(c, CHAIN_KEY, p)
        check(got == "55P03", "%s: %s on the row key-share locked through its update gave %r" % (what, p, got))
    check(run(c, "SELECT v FROM t WHERE k = %d" % CHAIN_KEY, what) == [["1"]], "%s: the chain's update" % what)
    for p in ("UPDATE", "FOR NO KEY UPDATE"):
        got = probe(c, SHARED_KEY, p)
        check(got == "55P03", "%s: %s on the row share locked twice gave %r" % (what, p, got))
    c.close()


def finish_locks(srv, what):
    """Ends the prepared transactions one by one; a row is free once its lockers end."""
    key_of = {gid: key for gid, key, _, _, _ in LOCK_CASES}
    key_of.update({"chain": CHAIN_KEY, "m1": SHARED_KEY, "m2": SHARED_KEY})
    c = srv.connect()
    for gid, how in FINISH:
        key = key_of[gid]
        still = [g for g, _ in FINISH[FINISH.index((gid, how)) + 1:] if key_of[g] == key]
        got = probe(c, key, "FOR UPDATE")
        check(got == "55P03", "%s: the row of %s was free before its %s PREPARED: %r" % (what, gid, how, got))
        run(c, "%s PREPARED '%s'" % (how, gid), what)
        got = probe(c, key, "FOR UPDATE")
        check(got == ("55P03" if still else None),
              "%s: FOR UPDATE of %s's row after its %s PREPARED gave %r" % (what, gid, how, got))
    check(run(c, "SELECT gid FROM vq_prepared_xact()", what) == [], "%s: prepared transactions left" % what)
    c.close()


def prepared_lock_cases(work):
    srv = vs.Server(work, "locks", conf_lines=QUIET + PREPARED).start()
    try:
        prepare_locks(srv)
        check_locks(srv, "before the kill")
        restart_after_kill(srv, "prepared locks")
        check_locks(srv, "after the kill")
        finish_locks(srv, "after the kill")
    finally:
        srv.stop()


# ---- database moves ----

def moved_database_case(work):
    """ALTER DATABASE ... SET TABLESPACE logs the old directory's drop after its
    commit: that record is written out (so a standby can have it) by the time
    the statement returns, with nothing else writing."""
    what = "database move"
    srv = vs.Server(work, "move", conf_lines=QUIET).start()
    try:
        loc = os.path.join(work, "move_ts")
        os.mkdir(loc, 0o700)
        account = vs.server_account()
        if account:
            os.chown(loc, account["user"], account["group"])
        c = srv.connect()
        run(c, "CREATE TABLESPACE move_ts LOCATION '%s'" % loc, what)
        run(c, "CREATE DATABASE moved", what)
        run(c, "ALTER DATABASE moved SET TABLESPACE move_ts", what)
        got = run(c, "SELECT vq_current_xlog_location(), vq_current_xlog_insert_location()", what)
        written, inserted = (rs.parse_pos(p) for p in got[0])
        check(written >= inserted, "%s: WAL written to %s of %s" % (what, got[0][0], got[0][1]))
        c.close()
    finally:
        srv.stop()


# ---- a primary and its hot standby ----

def drop_database_case(primary, standby):
    """The primary stays idle after DROP DATABASE: the drop must reach the standby by itself."""
    what = "drop database"
    p = wire.connect(primary.port, USER, vs.DB)
    run(p, "CREATE DATABASE doomed", what)
    dboid = run(p, "SELECT oid FROM vq_database WHERE datname = 'doomed'", what)[0][0]
    s = wire.connect(standby.port, USER, vs.DB)
    hs.Pair(primary, standby, False).replayed(p, s, what)
    s.close()
    d = wire.connect(standby.port, USER, "doomed")
    check(run(d, "SELECT current_database()", what) == [["doomed"]], "%s: no session on doomed" % what)
    run(p, "DROP DATABASE doomed", what)
    d.sock.settimeout(wire.scaled(1))
    got = []
    try:
        got = vs.read_all(d)
    except socket.timeout:
        pass
    d.close()
    e = hs.error_of(got)
    check(e is not None and e[:3] == ("FATAL", "57P04", "terminating connection due to conflict with recovery"),
          "%s: the standby session on the dropped database within 1 s: %r" % (what, e))
    check(vs.wait_for(lambda: not os.path.exists(os.path.join(standby.dir, "base", dboid)), 1),
          "%s: the standby keeps the dropped database's directory" % what)
    p.close()


def promoted_lock_cases(work):
    primary = rs.primary(work, "primary", hs.HS_CONF + QUIET + PREPARED)
    standby = None
    try:
        standby = ss.make_standby(work, primary, "hot")
        hs.start_hot(standby)
        drop_database_case(primary, standby)
        prepare_locks(primary)
        p = wire.connect(primary.port, USER, vs.DB)
        s = wire.connect(standby.port, USER, vs.DB)
        hs.Pair(primary, standby, False).replayed(p, s, "prepared locks on the standby")
        p.close()
        s.close()
        kill_every_process(primary)
        ss.promote(standby)
        check_locks(standby, "after promotion")
        finish_locks(standby, "after promotion")
    finally:
        if standby is not None:
            standby.stop()
        primary.stop()


def main():
    def body(work):
        sequence_cases(work)
        prepared_lock_cases(work)
        moved_database_case(work)
        promoted_lock_cases(work)

    return vs.run_in_work_dir("kill_kept", body)


if __name__ == "__main__":
    sys.exit(main())
