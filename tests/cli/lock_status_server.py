"""Advisory locks, the lock status listing and the activity accessors between
sessions, on a real server: `vortaq -D <cluster> -p <port>` on a copy of the
run's test cluster, driven over the wire.

    python3 tests/cli/lock_status_server.py BUILD_DIR

A session waiting for an advisory lock shows an ungranted row (and its status
slot says it waits); a session that holds one mode and waits for another
shows a granted row and then an ungranted one; a try on another session's
lock is false, a shared try on a shared lock true; a transaction-level lock
outlives vq_advisory_unlock_all until its transaction ends; a session's
locks go when it ends; locks of two databases never conflict.  A role that
is no superuser sees another user's session without its query, state,
times and client columns.

Nothing depends on timing: a session that must wait is only checked for not
having answered yet, the listing is polled (bounded by the tests' time
scale) until the waiter has reached its wait, and every answer is read with
the protocol client's scaled time-out.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "lib"))
import vqmaster_server as vs  # noqa: E402
from modify_server import answer, has_answered, ok, run, send  # noqa: E402

check = vs.check


def lock_rows(conn, key):
    """(pid, mode, granted) of the advisory rows of bigint key `key`, in listing order."""
    r = ok(conn, "SELECT pid, mode, granted FROM vq_lock_status() WHERE locktype = 'advisory' "
                 "AND objsubid = 1 AND objid = %d" % key)
    return [(int(pid), mode, granted == "t") for pid, mode, granted in r.rows]


def value(conn, sql):
    r = ok(conn, sql)
    return r.rows[0][0] if r.rows else None


def wait_until_waiting(watcher, waiter, key):
    """Polls the listing until `waiter` shows an ungranted row on `key`; the rows."""
    def ungranted():
        rows = lock_rows(watcher, key)
        return rows if any(pid == waiter.pid and not granted for pid, _, granted in rows) else None
    return vs.wait_for(ungranted, seconds=10)


def waiter_cases(srv):
    a = srv.connect()
    b = srv.connect()
    ok(a, "SELECT vq_advisory_lock(100)")
    send(b, "SELECT vq_advisory_lock(100)")
    rows = wait_until_waiting(a, b, 100)
    check(sorted(rows or []) == sorted([(a.pid, "ExclusiveLock", True), (b.pid, "ExclusiveLock", False)]),
          "holder and waiter of key 100: %r" % (rows,))
    check(not has_answered(b), "the second exclusive lock did not wait")
    waiting = value(a, "SELECT waiting FROM vq_stat_get_activity(%d)" % b.pid)
    check(waiting == "t", "the waiter's status slot does not say it waits: %r" % waiting)
    check(value(a, "SELECT vq_advisory_unlock(100)") == "t", "the holder's unlock of key 100")
    r = answer(b)
    check(r.error is None, "the waiter's lock after the unlock: %r" % r)
    check(lock_rows(a, 100) == [(b.pid, "ExclusiveLock", True)], "key 100 passed to the waiter: %r" % lock_rows(a, 100))
    check(value(b, "SELECT vq_advisory_unlock(100)") == "t", "the waiter's unlock of key 100")

    # One lock held in one mode and awaited in another: granted row first, then the wait.
    ok(a, "SELECT vq_advisory_lock_shared(101)")
    ok(b, "SELECT vq_advisory_lock_shared(101)")
    send(b, "SELECT vq_advisory_lock(101)")
    rows = wait_until_waiting(a, b, 101)
    mine = [(mode, granted) for pid, mode, granted in (rows or []) if pid == b.pid]
    check(mine == [("ShareLock", True), ("ExclusiveLock", False)],
          "held in share mode, waiting for exclusive: %r" % (rows,))
    ok(a, "SELECT vq_advisory_unlock_shared(101)")
    r = answer(b)
    check(r.error is None, "the upgrade after the other share lock went: %r" % r)
    check(lock_rows(a, 101) == [(b.pid, "ShareLock", True), (b.pid, "ExclusiveLock", True)],
          "both modes held, lowest first: %r" % lock_rows(a, 101))
    ok(b, "SELECT vq_advisory_unlock_all()")
    check(lock_rows(a, 101) == [], "unlock_all left %r" % lock_rows(a, 101))
    a.close()
    b.close()


def try_cases(srv):
    a = srv.connect()
    b = srv.connect()
    ok(a, "SELECT vq_advisory_lock(102)")
    ok(a, "SELECT vq_advisory_lock_shared(103)")
    ok(a, "SELECT vq_advisory_lock(7, 8)")
    cases = [
        # (what, b's call, its answer)
        ("an exclusive try on an exclusive lock", "vq_try_advisory_lock(102)", "f"),
        ("a shared try on an exclusive lock", "vq_try_advisory_lock_shared(102)", "f"),
        ("a transaction-level try on an exclusive lock", "vq_try_advisory_xact_lock(102)", "f"),
        ("a shared try on a shared lock", "vq_try_advisory_lock_shared(103)", "t"),
        ("an exclusive try on a shared lock", "vq_try_advisory_lock(103)", "f"),
        ("a try on another session's pair of keys", "vq_try_advisory_lock(7, 8)", "f"),
        ("a try on the bigint of the same bits", "vq_try_advisory_lock(7 * 4294967296 + 8)", "t"),
    ]
    for what, call, expected in cases:
        got = value(b, "SELECT " + call)
        check(got == expected, "%s: %r, not %r" % (what, got, expected))
    r = run(b, "SELECT vq_advisory_unlock(102)")
    check(r.rows == [["f"]], "an unlock of another session's lock: %r" % r)
    check(lock_rows(a, 102) == [(a.pid, "ExclusiveLock", True)], "key 102 after the other's unlock: %r" % lock_rows(a, 102))
    ok(a, "SELECT vq_advisory_unlock_all()")
    ok(b, "SELECT vq_advisory_unlock_all()")

    # A transaction-level lock stays through unlock_all until its transaction ends.
    ok(a, "BEGIN")
    ok(a, "SELECT vq_advisory_xact_lock(104)")
    ok(a, "SELECT vq_advisory_lock(105)")
    ok(a, "SELECT vq_advisory_unlock_all()")
    check(value(b, "SELECT vq_try_advisory_lock(104)") == "f", "unlock_all let the transaction lock go")
    check(value(b, "SELECT vq_try_advisory_lock(105)") == "t", "unlock_all kept the session lock")
    ok(b, "SELECT vq_advisory_unlock(105)")
    ok(a, "COMMIT")
    check(value(b, "SELECT vq_try_advisory_lock(104)") == "t", "the transaction lock outlived its transaction")
    ok(b, "SELECT vq_advisory_unlock(104)")

    # A session's locks end with it.
    ok(a, "SELECT vq_advisory_lock(106)")
    a.close()
    gone = vs.wait_for(lambda: value(b, "SELECT vq_try_advisory_lock(106)") == "t", seconds=10)
    check(gone, "a closed session's lock on key 106 stayed")
    b.close()


def database_cases(srv):
    """The current database is part of every advisory lock."""
    a = srv.connect()
    r = run(a, "CREATE DATABASE other_db")
    if not check(r.error is None, "CREATE DATABASE other_db: %r" % r):
        a.close()
        return
    o = srv.connect(db="other_db")
    ok(a, "SELECT vq_advisory_lock(110)")
    check(value(o, "SELECT vq_try_advisory_lock(110)") == "t", "a lock of template1 blocked another database")
    dbs = ok(a, "SELECT d.datname FROM vq_lock_status() l, vq_database d WHERE l.database = d.oid "
                "AND l.locktype = 'advisory' AND l.objid = 110 ORDER BY d.datname").rows
    check(dbs == [["other_db"], ["template1"]], "the databases of key 110: %r" % dbs)
    o.close()
    a.close()


def privilege_cases(srv):
    a = srv.connect()
    ok(a, "CREATE ROLE onlooker LOGIN")
    superuser = value(a, "SELECT oid FROM vq_authid WHERE rolname = 'vqsuper'")
    w = srv.connect(user="onlooker")
    ok(a, "BEGIN")
    ok(a, "SELECT 1")
    looked = ("SELECT pid, datid IS NOT NULL, usesysid, state, query, waiting, act_start, query_start, "
              "backend_start, state_change, client_addr, client_hostname, client_port "
              "FROM vq_stat_get_activity(%d)" % a.pid)
    r = ok(w, looked)
    check(r.rows == [[str(a.pid), "t", superuser, None, "<insufficient privilege>"] + [None] * 8],
          "a superuser's session as another role sees it: %r" % r.rows)
    r = ok(a, "SELECT state, query, client_addr, client_port > 0 FROM vq_stat_get_activity(%d)" % w.pid)
    check(r.rows == [["idle", looked, "127.0.0.1", "t"]],
          "a superuser sees everything of the other role's session: %r" % r.rows)
    r = ok(w, "SELECT state, query FROM vq_stat_get_activity(%d)" % w.pid)
    check(r.rows == [["active", "SELECT state, query FROM vq_stat_get_activity(%d)" % w.pid]],
          "the role sees its own session: %r" % r.rows)
    state = value(w, "SELECT vq_stat_get_backend_activity(n) FROM vq_stat_get_backend_idset() n "
                     "WHERE vq_stat_get_backend_pid(n) = %d" % a.pid)
    check(state == "<insufficient privilege>", "the backend-number form as the other role: %r" % state)
    state = value(a, "SELECT state FROM vq_stat_get_activity(%d)" % a.pid)
    check(state == "active", "own state: %r" % state)
    ok(a, "COMMIT")
    seen = value(w, "SELECT state FROM vq_stat_get_activity(%d)" % a.pid)
    check(seen is None, "the other role sees a state: %r" % seen)
    for reset in ("vq_stat_reset()", "vq_stat_reset_shared('bgwriter')",
                  "vq_stat_reset_single_table_counters(1259)", "vq_stat_reset_single_function_counters(2026)"):
        r = run(w, "SELECT " + reset)
        check(r.sqlstate() == "42501" and r.error.get("M") == "must be superuser to reset statistics counters",
              "%s as a role that is no superuser: %r" % (reset, r))
    w.close()
    a.close()


if __name__ == "__main__":
    sys.exit(vs.run_on_one_server("lock status and advisory locks over TCP",
                                  [waiter_cases, try_cases, database_cases, privilege_cases]))
