"""End-to-end checks of serializable isolation against servers on copies of
the run's test cluster, over TCP, one real session per transaction: the
schedules that must fail with a serialization failure (who fails, when, and
with which reason) and those that must not; read-only deferrable
transactions; a prepared serializable transaction before and after a
SIGKILL restart; the predicate locks in the lock status; locks released
when a session dies mid-transaction; the record pool running out; 32
sessions of short transactions, summarised over and over, never refused.

    python3 tests/cli/serializable_server.py BUILD_DIR

Run as root, the servers run as VQ_TEST_USER.  Every wait is bounded by the
tests' time scale.  Exits 1 when any check failed.
"""

import os
import random
import re
import select
import signal
import sys
import threading
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "lib"))
sys.path.insert(0, here)
import vqmaster_server as vs  # noqa: E402
import wire  # noqa: E402

check = vs.check
CONF = ["max_prepared_transactions = 2"]
FAILURE = "could not serialize access due to read/write dependencies among transactions"
HINT = "The transaction might succeed if retried."


def error_of(out):
    """(SQLSTATE, message, detail, hint) of the first 'E', or None."""
    for mtype, body in out:
        if mtype == "E":
            f = wire.error_fields(body)
            return f.get("C"), f.get("M"), f.get("D"), f.get("H")
    return None


def rows(out):
    return [[None if v is None else v.decode() for v in wire.row_values(body)]
            for t, body in out if t == "D"]


def run(conn, sql, what):
    out = conn.query(sql)
    check(error_of(out) is None, "%s: %s failed: %r" % (what, sql, error_of(out)))
    return rows(out)


def serialization_failure(reason):
    return ("40001", FAILURE, "Reason code: " + reason, HINT)


def setup(srv, what):
    c = srv.connect()
    run(c, "DROP TABLE IF EXISTS acct", what)
    run(c, "CREATE TABLE acct (id int PRIMARY KEY, v int)", what)
    run(c, "INSERT INTO acct VALUES (1, 0), (2, 0)", what)
    c.close()


def session(srv, what, level="SERIALIZABLE"):
    """A session inside BEGIN at level, reading by key."""
    c = srv.connect()
    run(c, "SET enable_seqscan = off", what)
    run(c, "BEGIN ISOLATION LEVEL " + level, what)
    return c


def read_both(c, what):
    run(c, "SELECT v FROM acct WHERE id = 1", what)
    run(c, "SELECT v FROM acct WHERE id = 2", what)


def update(c, key):
    return error_of(c.query("UPDATE acct SET v = v + 1 WHERE id = %d" % key))


def commit(c):
    return error_of(c.query("COMMIT"))


def si_read_rows(c, what):
    return run(c, "SELECT locktype, relation, page, tuple, pid FROM vq_lock_status() "
                  "WHERE mode = 'SIReadLock'", what)


def schedule_cases(work):
    """The scenario table: each case names its schedule, then checks the victim and reason."""
    srv = vs.Server(work, "schedules", conf_lines=CONF).start()
    try:
        # Write skew, both committing: the second committer is the pivot's victim.
        what = "write skew at commit"
        setup(srv, what)
        t1, t2 = session(srv, what), session(srv, what)
        read_both(t1, what)
        read_both(t2, what)
        check(update(t1, 1) is None, "%s: T1's update failed" % what)
        check(update(t2, 2) is None, "%s: T2's update failed" % what)
        locks = si_read_rows(t1, what)
        check(len(locks) > 0 and all(r[0] in ("relation", "page", "tuple") for r in locks),
              "%s: no SIReadLock rows: %r" % (what, locks))
        check(commit(t1) is None, "%s: T1's commit failed" % what)
        got = commit(t2)
        check(got == serialization_failure("Canceled on identification as a pivot, during commit attempt."),
              "%s: T2 got %r" % (what, got))
        t1.close()
        t2.close()

        # T1 commits before T2 writes: T2 fails at its update.
        what = "write skew at write"
        setup(srv, what)
        t1, t2 = session(srv, what), session(srv, what)
        read_both(t1, what)
        read_both(t2, what)
        check(update(t1, 1) is None, "%s: T1's update failed" % what)
        check(commit(t1) is None, "%s: T1's commit failed" % what)
        got = update(t2, 2)
        check(got == serialization_failure("Canceled on identification as a pivot, during write."),
              "%s: T2 got %r" % (what, got))
        t2.query("ROLLBACK")
        t1.close()
        t2.close()

        # Read-only anomaly: T3 sees T1's commit, and T2 then writes what T3 read.
        for t3_before_commit in (False, True):
            what = "read-only anomaly (T3 reads %s T1's commit)" % ("before" if t3_before_commit else "after")
            setup(srv, what)
            t2 = session(srv, what)
            read_both(t2, what)
            t1 = session(srv, what)
            check(update(t1, 2) is None, "%s: T1's update failed" % what)
            t3 = None
            if t3_before_commit:
                t3 = session(srv, what, "SERIALIZABLE READ ONLY")
                read_both(t3, what)
            check(commit(t1) is None, "%s: T1's commit failed" % what)
            if not t3_before_commit:
                t3 = session(srv, what, "SERIALIZABLE READ ONLY")
                read_both(t3, what)
            check(commit(t3) is None, "%s: T3's commit failed" % what)
            got = update(t2, 1)
            if t3_before_commit:
                check(got is None, "%s: T2's update got %r" % (what, got))
                check(commit(t2) is None, "%s: T2's commit failed" % what)
            else:
                check(got == serialization_failure("Canceled on identification as a pivot, during write."),
                      "%s: T2 got %r" % (what, got))
                t2.query("ROLLBACK")
            for c in (t1, t2, t3):
                c.close()

        # A prepared transaction is never the victim: the running one is.
        what = "prepared pivot partner"
        setup(srv, what)
        t1, t2 = session(srv, what), session(srv, what)
        read_both(t1, what)
        read_both(t2, what)
        check(update(t1, 1) is None, "%s: T1's update failed" % what)
        run(t1, "PREPARE TRANSACTION 'p'", what)
        got = update(t2, 2)
        check(got == serialization_failure("Canceled on identification as a pivot, during write."),
              "%s: T2 got %r" % (what, got))
        t2.query("ROLLBACK")
        # Finished from a serializable session, whose own record must survive it (see the clean-up below).
        run(t1, "SET default_transaction_isolation = 'serializable'", what)
        run(t1, "COMMIT PREPARED 'p'", what)
        check(run(t1, "SELECT v FROM acct WHERE id = 1", what) == [["1"]], "%s: the prepared update is lost" % what)
        t1.close()
        t2.close()

        # Under REPEATABLE READ the same write skew commits, and no predicate lock is taken.
        what = "write skew under repeatable read"
        setup(srv, what)
        t1, t2 = session(srv, what, "REPEATABLE READ"), session(srv, what, "REPEATABLE READ")
        read_both(t1, what)
        read_both(t2, what)
        check(update(t1, 1) is None and update(t2, 2) is None, "%s: an update failed" % what)
        check(si_read_rows(t1, what) == [], "%s: predicate locks taken" % what)
        check(commit(t1) is None and commit(t2) is None, "%s: a commit failed" % what)
        t1.close()
        t2.close()

        # A serializable transaction's own writes raise no conflict with itself.
        what = "own writes"
        setup(srv, what)
        t1 = session(srv, what)
        acct = run(t1, "SELECT oid FROM vq_class WHERE relname = 'acct'", what)[0][0]
        pid = run(t1, "SELECT vq_backend_pid()", what)[0][0]

        def row_locks():
            return [r for r in si_read_rows(t1, what) if r[0] == "tuple" and r[1] == acct and r[4] == pid]

        run(t1, "INSERT INTO acct VALUES (3, 0)", what)
        run(t1, "SELECT v FROM acct WHERE id = 3", what)
        check(row_locks() == [], "%s: the row it inserted was locked: %r" % (what, row_locks()))
        run(t1, "SELECT v FROM acct WHERE id = 1", what)
        check(len(row_locks()) == 1, "%s: a row of another transaction was not locked: %r" % (what, row_locks()))
        check(update(t1, 3) is None and commit(t1) is None, "%s: failed" % what)
        t1.close()

        # After commit and the end of every overlapping transaction, no lock is left.
        c = srv.connect()
        check(vs.wait_for(lambda: si_read_rows(c, "clean-up") == []),
              "clean-up: SIReadLock rows left: %r" % si_read_rows(c, "clean-up"))
        c.close()
    finally:
        srv.stop()


def answered(conn, seconds):
    """Whether a reply is waiting on the connection within seconds."""
    r, _, _ = select.select([conn.sock], [], [], seconds)
    return bool(r)


def deferrable_case(work):
    """A READ ONLY DEFERRABLE transaction waits for the read-write one to end, then runs untracked."""
    what = "deferrable"
    srv = vs.Server(work, "deferrable", conf_lines=CONF).start()
    try:
        setup(srv, what)
        t1 = session(srv, what)
        read_both(t1, what)
        check(update(t1, 1) is None, "%s: T1's update failed" % what)
        t3 = srv.connect()
        run(t3, "SET enable_seqscan = off", what)
        run(t3, "BEGIN ISOLATION LEVEL SERIALIZABLE READ ONLY DEFERRABLE", what)
        t3.send_message("Q", b"SELECT v FROM acct WHERE id = 1\0")
        check(not answered(t3, 0.3), "%s: T3 ran while a read-write transaction was active" % what)
        check(commit(t1) is None, "%s: T1's commit failed" % what)
        # Its snapshot is the one taken before the wait, now known to be safe.
        out = t3.read_until("Z")
        check(error_of(out) is None and rows(out) == [["0"]], "%s: T3 got %r %r" % (what, error_of(out), rows(out)))
        # It runs without tracking: no predicate lock of its own, and later writers raise nothing.
        t4 = session(srv, what)
        read_both(t4, what)
        check(update(t4, 2) is None and commit(t4) is None, "%s: a later writer failed" % what)
        read_both(t3, what)
        check(commit(t3) is None, "%s: T3's commit failed" % what)
        t3.close()
        t4.close()
        t1.close()
    finally:
        srv.stop()


def kill_every_process(srv):
    pids = set(vs.server_processes(srv.dir)) | {str(srv.proc.pid)}
    for pid in pids:
        try:
            os.kill(int(pid), signal.SIGKILL)
        except ProcessLookupError:
            pass
    srv.proc.wait()
    check(vs.wait_for(lambda: not vs.server_processes(srv.dir)), "crash: server processes outlived SIGKILL")


def prepared_restart_case(work):
    """A prepared serializable writer: readable before the crash; after the restart
    its conflicts are unknown, so reading what it wrote is refused."""
    what = "prepared across a restart"
    srv = vs.Server(work, "prepared", conf_lines=CONF).start()
    try:
        setup(srv, what)
        t1 = session(srv, what)
        check(update(t1, 1) is None, "%s: T1's update failed" % what)
        run(t1, "PREPARE TRANSACTION 'p'", what)
        t1.close()

        t2 = session(srv, what)
        check(run(t2, "SELECT v FROM acct WHERE id = 1", what) == [["0"]], "%s: read before the crash" % what)
        run(t2, "ROLLBACK", what)
        t2.close()

        kill_every_process(srv)
        srv.start()
        t2 = session(srv, what)
        got = error_of(t2.query("SELECT v FROM acct WHERE id = 1"))
        check(got == serialization_failure("Canceled on conflict out to old pivot."),
              "%s: T2 after the restart got %r" % (what, got))
        t2.query("ROLLBACK")
        locks = si_read_rows(t2, what)
        check(any(r[4] is None for r in locks), "%s: the prepared transaction's locks are gone: %r" % (what, locks))
        run(t2, "COMMIT PREPARED 'p'", what)
        check(run(t2, "SELECT v FROM acct WHERE id = 1", what) == [["1"]], "%s: the prepared update is lost" % what)
        t2.close()
    finally:
        srv.stop()


def dying_session_cases(work):
    """A session ended by SIGTERM or by its client's disconnect mid-transaction
    gives back its predicate locks: a third session's transactions then commit."""
    srv = vs.Server(work, "dying", conf_lines=CONF).start()
    try:
        for how in ("SIGTERM", "disconnect"):
            what = "session ended by " + how
            setup(srv, what)
            a = session(srv, what)
            read_both(a, what)
            check(update(a, 1) is None, "%s: the update failed" % what)
            pid = run(a, "SELECT vq_backend_pid()", what)[0][0]
            watcher = srv.connect()
            check(any(r[4] == pid for r in si_read_rows(watcher, what)), "%s: no locks before" % what)
            if how == "SIGTERM":
                run(watcher, "SELECT vq_terminate_backend(%s)" % pid, what)
            else:
                a.close()
            check(vs.wait_for(lambda: not any(r[4] == pid for r in si_read_rows(watcher, what))),
                  "%s: its locks stayed: %r" % (what, si_read_rows(watcher, what)))
            t1, t2 = session(srv, what), session(srv, what)
            read_both(t1, what)
            check(update(t1, 2) is None and commit(t1) is None, "%s: T1 failed" % what)
            read_both(t2, what)
            check(update(t2, 1) is None and commit(t2) is None, "%s: T2 failed" % what)
            for c in (t1, t2, watcher):
                c.close()
            if how == "SIGTERM":
                a.close()
    finally:
        srv.stop()


def small_pool_server(work, name, what):
    """A server with few records (10 a backend slot: 5 + 3 autovacuum workers + 1,
    2 prepared), acct and a one-row table bulk; and a session on it."""
    srv = vs.Server(work, name, conf_lines=CONF + ["max_connections = 5", "autovacuum = off"]).start()
    setup(srv, what)
    c = srv.connect()
    run(c, "CREATE TABLE bulk (v int)", what)
    run(c, "INSERT INTO bulk VALUES (0)", what)
    return srv, c


def pool_exhaustion_case(work):
    """One old serializable transaction keeps every later committed one; when the
    records run out the oldest is summarised, and its conflicts are still caught."""
    what = "record pool"
    srv, c = small_pool_server(work, "pool", what)
    try:
        run(c, "INSERT INTO acct VALUES (3, 0)", what)
        c.close()
        check(not os.path.exists(os.path.join(srv.dir, "vq_serial", "0000")), "%s: vq_serial/0000 before" % what)
        old = session(srv, what)
        run(old, "SELECT v FROM acct WHERE id = 1", what)
        w = srv.connect()
        # 10 records per backend slot (5 + 3 autovacuum workers + 1, 2 prepared): more commits than records.
        for i in range(200):
            run(w, "BEGIN ISOLATION LEVEL SERIALIZABLE", what)
            run(w, "UPDATE bulk SET v = v + 1", what)
            run(w, "COMMIT", what)
        run(w, "CHECKPOINT", what)
        check(os.path.exists(os.path.join(srv.dir, "vq_serial", "0000")), "%s: no vq_serial/0000" % what)

        # The old transaction becomes a pivot: a reader of what it writes, and a
        # conflict out to the summarised first writer of bulk's row.
        r = session(srv, what)
        run(r, "SELECT v FROM acct WHERE id = 3", what)
        check(update(old, 3) is None, "%s: the old transaction's update failed" % what)
        got = error_of(old.query("SELECT v FROM bulk"))
        check(got is not None and got[0] == "40001" and got[1] == FAILURE and got[3] == HINT and
              re.fullmatch(r"Reason code: Canceled on identification as a pivot, with conflict out "
                           r"to old committed transaction \d+\.", got[2] or ""),
              "%s: the old transaction's read got %r" % (what, got))
        old.query("ROLLBACK")
        check(commit(r) is None, "%s: the reader's commit failed" % what)
        for conn in (old, w, r):
            conn.close()
    finally:
        srv.stop()


EXHAUSTED = "memory for serializable conflict tracking is exhausted"
POOL_FULL = "not enough elements in RWConflictPool to record a read/write conflict"
PAGE_IDS = 1024  # transaction ids per page of the summary file


def xid_of(conn, what):
    return int(run(conn, "SELECT txid_current()", what)[0][0]) & 0xFFFFFFFF


def summary_before_tail_case(work):
    """A committed writer W stays on the finished list, since an id below its
    finished-before was still running when the snapshot that now holds the global
    serializable xmin was taken; W's own id lies before that xmin, on the summary
    file's page before the tail's.  When the records run out W is summarised, and
    no start is refused for want of room."""
    what = "summary before the tail"
    srv, c = small_pool_server(work, "before_tail", what)
    try:
        old = session(srv, what)
        run(old, "SELECT v FROM acct WHERE id = 1", what)
        # W's id is the last of a page: the running id after it is on the next page.
        while xid_of(c, what) % PAGE_IDS != PAGE_IDS - 2:
            pass
        w = session(srv, what)
        run(w, "UPDATE bulk SET v = v + 1", what)
        w_xid = xid_of(w, what)
        h = srv.connect()
        run(h, "BEGIN", what)
        h_xid = xid_of(h, what)
        check(w_xid // PAGE_IDS + 1 == h_xid // PAGE_IDS, "%s: ids %d and %d" % (what, w_xid, h_xid))
        check(commit(w) is None, "%s: W's commit" % what)
        later = session(srv, what)
        run(later, "SELECT v FROM acct WHERE id = 2", what)
        # The old snapshot ends: the global xmin (and the file's tail) moves to the later one's, h.
        check(commit(old) is None, "%s: the old transaction's commit" % what)
        run(h, "COMMIT", what)
        # 10 records a backend slot (5 + 3 autovacuum workers + 1, 2 prepared): more commits than records.
        refused = None
        for _ in range(200):
            out = c.query("BEGIN ISOLATION LEVEL SERIALIZABLE; UPDATE bulk SET v = v + 1; COMMIT")
            refused = error_of(out)
            if refused is not None:
                c.query("ROLLBACK")
                break
        check(refused is None, "%s: a start was refused: %r" % (what, refused))
        run(c, "CHECKPOINT", what)
        check(os.listdir(os.path.join(srv.dir, "vq_serial")) != [], "%s: nothing was summarised" % what)
        check(commit(later) is None, "%s: the later transaction's commit" % what)
        for conn in (c, w, h, later, old):
            conn.close()
    finally:
        srv.stop()


def many_sessions_case(work):
    """32 sessions of short serializable transactions for a while: the record pool
    runs out over and over and old transactions are summarised, yet no start is
    refused, and every committed increment is there."""
    what = "many sessions"
    srv = vs.Server(work, "many", conf_lines=CONF + ["max_connections = 40", "autovacuum = off"]).start()
    sessions, keys, seconds = 32, 100, 20
    try:
        c = srv.connect()
        run(c, "CREATE TABLE acct (id int PRIMARY KEY, v int)", what)
        run(c, "INSERT INTO acct SELECT g, 0 FROM generate_series(1, %d) g" % keys, what)
        conns = [srv.connect() for _ in range(sessions)]
        stop = time.monotonic() + seconds
        commits = [0] * sessions
        errors = [{} for _ in range(sessions)]

        def work_loop(i):
            rnd = random.Random(i)
            conn = conns[i]
            while time.monotonic() < stop:
                a, b = rnd.randint(1, keys), rnd.randint(1, keys)
                out = conn.query("BEGIN ISOLATION LEVEL SERIALIZABLE; SELECT v FROM acct WHERE id = %d" % a)
                e = error_of(out)
                if e is None:
                    # Now and then a transaction stays open a while: the others'
                    # finished records pile up and the oldest are summarised.
                    if rnd.random() < 0.05:
                        time.sleep(wire.scaled(0.5))
                    out = conn.query("UPDATE acct SET v = v + 1 WHERE id = %d; COMMIT" % b)
                    e = error_of(out)
                if e is None:
                    commits[i] += 1
                    continue
                key = (e[0], e[1])
                errors[i][key] = errors[i].get(key, 0) + 1
                conn.query("ROLLBACK")

        threads = [threading.Thread(target=work_loop, args=(i,)) for i in range(sessions)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        total = {}
        for e in errors:
            for k, n in e.items():
                total[k] = total.get(k, 0) + n
        exhausted = sum(n for (code, msg), n in total.items() if msg == EXHAUSTED)
        check(exhausted == 0, "%s: %d starts refused (%d commits): %r" % (what, exhausted, sum(commits), total))
        # Serialization failures are the load's; a full conflict pool (sized by
        # max_connections) is a limit of its own, not the refusal looked for here.
        others = [k for k in total if k[0] != "40001" and k != ("53200", POOL_FULL)]
        check(others == [], "%s: unexpected errors: %r" % (what, total))
        check(sum(commits) > sessions, "%s: only %d commits" % (what, sum(commits)))
        check(run(c, "SELECT sum(v) FROM acct", what) == [[str(sum(commits))]],
              "%s: the increments do not add up to the %d commits" % (what, sum(commits)))
        run(c, "CHECKPOINT", what)
        check(os.listdir(os.path.join(srv.dir, "vq_serial")) != [],
              "%s: nothing was summarised: the load did not run the records out" % what)
        check(srv.log_count("nearly exhausted") == 0, "%s: warned of exhaustion: %s" % (what, srv.log_tail()))
        print("%s: %d commits, errors %r" % (what, sum(commits), total))
        for conn in conns + [c]:
            conn.close()
    finally:
        srv.stop()


def main():
    def body(work):
        schedule_cases(work)
        deferrable_case(work)
        prepared_restart_case(work)
        dying_session_cases(work)
        pool_exhaustion_case(work)
        summary_before_tail_case(work)
        many_sessions_case(work)

    return vs.run_in_work_dir("serializable isolation", body)


if __name__ == "__main__":
    sys.exit(main())
