"""INSERT, UPDATE and DELETE between sessions and across a crash, on a real
server: `vortaq -D <cluster> -p <port>` on a copy of the run's test cluster,
driven over the wire.

    python3 tests/cli/modify_server.py BUILD_DIR

Command tags (with the new row's OID for one row into a table WITH OIDS).
Two sessions on one row: the second waits for the first; after a commit it
re-checks the newer version (updating it when it still qualifies, skipping
it when not or when it was deleted), after a rollback it updates the old
one, and under REPEATABLE READ it fails with 40001.  Four sessions reaching
a row a fifth one holds queue in the order they came, seen in
vq_lock_status: the first waits for the holder's transaction, the others
for the row's tuple lock, and each commit moves the queue on by one; the
updates are applied in that order, each once.  Two INSERTs of one key:
the second waits, then fails after a commit (23505, or 23P01 for an
exclusion constraint) and succeeds after a rollback.  Opposite orders
deadlock (40P01 for one, the other goes on); a waiting UPDATE cancelled by
statement_timeout keeps no lock.  ANALYZE samples rows whose deleter is
still running, in another transaction, as a multixact's updating member or
its own.  A session killed with SIGKILL makes the
server start over: the committed state is back, nothing of the open
transaction.

Nothing depends on timing: a session that must wait is only checked for not
having answered yet (a slow server answers later, never sooner), and every
answer is read with the protocol client's scaled time-out.
"""

import os
import select
import signal
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "lib"))
import vqmaster_server  # noqa: E402
import wire  # noqa: E402

check = vqmaster_server.check


class Result:
    """What one simple query answered: the command tags, the rows, the first error."""

    def __init__(self, messages):
        self.tags = [body[:-1].decode() for t, body in messages if t == "C"]
        self.rows = [[None if v is None else v.decode() for v in wire.row_values(body)]
                     for t, body in messages if t == "D"]
        errors = [wire.error_fields(body) for t, body in messages if t == "E"]
        self.error = errors[0] if errors else None

    def tag(self):
        return self.tags[-1] if self.tags else None

    def sqlstate(self):
        return self.error.get("C") if self.error else None

    def __repr__(self):
        return "tags=%r rows=%r error=%r" % (self.tags, self.rows, self.error)


def run(conn, sql):
    return Result(conn.query(sql))


def send(conn, sql):
    """Sends a query without reading its answer (collect it with answer())."""
    conn.send_message("Q", sql.encode() + b"\0")


def answer(conn):
    return Result(conn.read_until("Z"))


def has_answered(conn):
    """Whether anything of the answer has arrived; never waits."""
    if conn.buf:
        return True
    readable, _, _ = select.select([conn.sock], [], [], 0)
    return bool(readable)


def ok(conn, sql, tag=None):
    r = run(conn, sql)
    check(r.error is None and (tag is None or r.tag() == tag), "%s: %r" % (sql, r))
    return r


def bal(conn, key):
    r = run(conn, "SELECT bal FROM acct WHERE id = %d" % key)
    return int(r.rows[0][0]) if r.rows else None


def tags_case(srv):
    a = srv.connect()
    ok(a, "CREATE TABLE t (id int PRIMARY KEY, a text NOT NULL DEFAULT 'd')")
    ok(a, "INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, DEFAULT)", "INSERT 0 3")
    ok(a, "INSERT INTO t SELECT g, 'x' FROM generate_series(4, 1003) g", "INSERT 0 1000")
    values = ", ".join("(%d, 'v')" % i for i in range(2004, 2504))
    ok(a, "INSERT INTO t VALUES " + values, "INSERT 0 500")
    ok(a, "UPDATE t SET a = 'y' WHERE id > 1000 AND id < 2000", "UPDATE 3")
    ok(a, "UPDATE t SET a = 'z' WHERE id = 0", "UPDATE 0")
    ok(a, "DELETE FROM t WHERE id = 3", "DELETE 1")
    r = run(a, "UPDATE t SET id = 1 WHERE id = 2")
    check(r.sqlstate() == "23505" and r.error.get("M") == 'duplicate key value violates unique constraint "t_pkey"'
          and r.error.get("D") == "Key (id)=(1) already exists.", "duplicate key on UPDATE: %r" % r)
    ok(a, "CREATE TABLE wo (n int) WITH OIDS")
    r = ok(a, "INSERT INTO wo VALUES (1)")
    oid = run(a, "SELECT oid FROM wo").rows[0][0]
    check(int(oid) > 0 and r.tag() == "INSERT %s 1" % oid, "one row WITH OIDS: %r, oid %s" % (r, oid))
    ok(a, "INSERT INTO wo VALUES (2), (3)", "INSERT 0 2")
    ok(a, "INSERT INTO t VALUES (5000, 'r') RETURNING id", "INSERT 0 1")
    ok(a, "CREATE SEQUENCE s")
    r = run(a, "INSERT INTO s VALUES (1)")
    check(r.sqlstate() == "42809" and r.error.get("M") == 'cannot change sequence "s"', "INSERT into a sequence: %r" % r)
    a.close()


def reset_acct(conn):
    ok(conn, "DELETE FROM acct")
    ok(conn, "INSERT INTO acct VALUES (1, 100), (2, 100)", "INSERT 0 2")


def waiting_change(a, b, first, second, end="COMMIT"):
    """a runs `first` in an open transaction, b sends `second`, which must wait; a ends; b's answer."""
    ok(a, "BEGIN")
    ok(a, first)
    send(b, second)
    # b may be slow to get there, but it must not get past a's row lock.
    ok(a, "SELECT 1")
    check(not has_answered(b), "%s did not wait for the open change %s" % (second, first))
    ok(a, end)
    return answer(b)


def recheck_cases(srv):
    a = srv.connect()
    b = srv.connect()
    ok(a, "CREATE TABLE acct (id int PRIMARY KEY, bal int)")
    reset_acct(a)

    # The newer version still qualifies: b updates it.
    r = waiting_change(a, b, "UPDATE acct SET bal = bal - 10 WHERE id = 1", "UPDATE acct SET bal = bal * 2 WHERE id = 1")
    check(r.tag() == "UPDATE 1" and bal(a, 1) == 180, "re-checked update: %r, bal %s" % (r, bal(a, 1)))

    # The newer version no longer qualifies: skipped.
    reset_acct(a)
    r = waiting_change(a, b, "UPDATE acct SET bal = bal - 10 WHERE id = 1",
                       "UPDATE acct SET bal = bal * 2 WHERE id = 1 AND bal = 100")
    check(r.tag() == "UPDATE 0" and bal(a, 1) == 90, "no longer qualifying: %r, bal %s" % (r, bal(a, 1)))

    # Deleted meanwhile: nothing to update.
    reset_acct(a)
    r = waiting_change(a, b, "DELETE FROM acct WHERE id = 1", "UPDATE acct SET bal = bal * 2 WHERE id = 1")
    check(r.tag() == "UPDATE 0" and bal(a, 1) is None, "deleted meanwhile: %r" % r)

    # Rolled back: the old version is updated.
    reset_acct(a)
    r = waiting_change(a, b, "UPDATE acct SET bal = bal - 10 WHERE id = 1",
                       "UPDATE acct SET bal = bal * 2 WHERE id = 1", end="ROLLBACK")
    check(r.tag() == "UPDATE 1" and bal(a, 1) == 200, "after a rollback: %r, bal %s" % (r, bal(a, 1)))

    # DELETE re-checks too, and RETURNING shows the version it deleted.
    reset_acct(a)
    r = waiting_change(a, b, "UPDATE acct SET bal = bal + 1 WHERE id = 2",
                       "DELETE FROM acct WHERE id = 2 AND bal = 100")
    check(r.tag() == "DELETE 0" and bal(a, 2) == 101, "DELETE of a no longer qualifying row: %r" % r)
    r = waiting_change(a, b, "UPDATE acct SET bal = bal + 1 WHERE id = 2", "DELETE FROM acct WHERE id = 2 RETURNING bal")
    check(r.tag() == "DELETE 1" and r.rows == [["102"]] and bal(a, 2) is None, "re-checked DELETE: %r" % r)

    # Under REPEATABLE READ the snapshot cannot see the newer version: 40001.
    reset_acct(a)
    ok(b, "BEGIN ISOLATION LEVEL REPEATABLE READ")
    check(bal(b, 1) == 100, "the snapshot of the repeatable-read transaction")
    r = waiting_change(a, b, "UPDATE acct SET bal = bal - 10 WHERE id = 1", "UPDATE acct SET bal = bal * 2 WHERE id = 1")
    check(r.sqlstate() == "40001" and r.error.get("M") == "could not serialize access due to concurrent update",
          "repeatable read: %r" % r)
    ok(b, "ROLLBACK")
    check(bal(a, 1) == 90, "the repeatable-read transaction changed nothing")
    a.close()
    b.close()


def duplicate_key_cases(srv):
    a = srv.connect()
    b = srv.connect()
    ok(a, "CREATE TABLE ex (c int4, EXCLUDE (c WITH =))")
    r = waiting_change(a, b, "INSERT INTO acct VALUES (10, 1)", "INSERT INTO acct VALUES (10, 2)")
    check(r.sqlstate() == "23505" and r.error.get("D") == "Key (id)=(10) already exists.",
          "second INSERT of a committed key: %r" % r)
    r = waiting_change(a, b, "INSERT INTO acct VALUES (11, 1)", "INSERT INTO acct VALUES (11, 2)", end="ROLLBACK")
    check(r.tag() == "INSERT 0 1" and bal(a, 11) == 2, "second INSERT after a rollback: %r" % r)
    r = waiting_change(a, b, "INSERT INTO ex VALUES (1)", "INSERT INTO ex VALUES (1)")
    check(r.sqlstate() == "23P01", "exclusion conflict after a commit: %r" % r)
    r = waiting_change(a, b, "INSERT INTO ex VALUES (2)", "INSERT INTO ex VALUES (2)", end="ROLLBACK")
    check(r.tag() == "INSERT 0 1", "exclusion after a rollback: %r" % r)
    a.close()
    b.close()


def deadlock_and_timeout_cases(srv):
    a = srv.connect()
    b = srv.connect()
    c = srv.connect()
    reset_acct(a)
    ok(a, "BEGIN")
    ok(a, "UPDATE acct SET bal = bal + 1 WHERE id = 1", "UPDATE 1")
    ok(b, "SET deadlock_timeout = '100ms'")
    ok(b, "BEGIN")
    ok(b, "UPDATE acct SET bal = bal + 1 WHERE id = 2", "UPDATE 1")
    send(a, "UPDATE acct SET bal = bal + 1 WHERE id = 2")
    ok(c, "SELECT 1")
    check(not has_answered(a), "the first UPDATE of the opposite order did not wait")
    send(b, "UPDATE acct SET bal = bal + 1 WHERE id = 1")
    ra, rb = answer(a), answer(b)
    # b's deadlock check comes first as a rule (its deadlock_timeout is the shorter), but either may be chosen.
    victim, survivor = (b, a) if rb.sqlstate() == "40P01" else (a, b)
    rv, rs = (rb, ra) if victim is b else (ra, rb)
    check(rv.sqlstate() == "40P01" and rv.error.get("M") == "deadlock detected" and rs.tag() == "UPDATE 1",
          "deadlock: a %r, b %r" % (ra, rb))
    ok(victim, "ROLLBACK")
    ok(survivor, "COMMIT")
    # Whichever survived changed both rows once.
    check([bal(c, 1), bal(c, 2)] == [101, 101], "the survivor's changes: %s %s" % (bal(c, 1), bal(c, 2)))

    # A waiting UPDATE cancelled by statement_timeout: the row lock is not kept.
    ok(a, "BEGIN")
    ok(a, "UPDATE acct SET bal = 0 WHERE id = 1", "UPDATE 1")
    ok(b, "SET statement_timeout = '100ms'")
    r = run(b, "UPDATE acct SET bal = bal * 2 WHERE id = 1")
    check(r.sqlstate() == "57014", "statement_timeout of a waiting UPDATE: %r" % r)
    ok(b, "RESET statement_timeout")
    ok(a, "COMMIT")
    ok(c, "BEGIN")
    ok(c, "UPDATE acct SET bal = bal + 5 WHERE id = 1", "UPDATE 1")
    ok(c, "COMMIT")
    check(bal(b, 1) == 5, "after the time-out b changed nothing and held nothing")
    a.close()
    b.close()
    c.close()


def queue_picture(watcher, sessions):
    """What each session waits for ("tuple", "x<i>" for the transaction of sessions[i], "-" for nothing),
    "+T" added when it holds a tuple lock."""
    r = ok(watcher, "SELECT locktype, pid, granted, transactionid FROM vq_lock_status() "
                    "WHERE locktype IN ('tuple', 'transactionid')")
    index = {conn.pid: i for i, conn in enumerate(sessions)}
    owner = {xid: index.get(int(pid)) for kind, pid, granted, xid in r.rows
             if kind == "transactionid" and granted == "t"}
    waits = ["-"] * len(sessions)
    holds = [""] * len(sessions)
    for kind, pid, granted, xid in r.rows:
        i = index.get(int(pid))
        if i is None:
            continue
        if kind == "tuple" and granted == "t":
            holds[i] = "+T"
        elif granted == "f":
            waits[i] = "tuple" if kind == "tuple" else "x%s" % owner.get(xid)
    return [w + h for w, h in zip(waits, holds)]


def row_queue_case(srv):
    """Sessions that reach a row another one holds wait in the order they came: the first for the holder's
    transaction, the others for the row's tuple lock behind it; each commit passes the row to the next one
    alone, and the one after it then waits for that one's transaction.  Every update is applied once, in
    that order."""
    watcher = srv.connect()
    members = [srv.connect() for _ in range(5)]
    ok(watcher, "CREATE TABLE queue_row (id int PRIMARY KEY, v int)")
    ok(watcher, "INSERT INTO queue_row VALUES (1, 0)")
    for conn in members:
        ok(conn, "BEGIN")

    def update(i):
        return "UPDATE queue_row SET v = v * 10 + %d WHERE id = 1" % (i + 1)

    ok(members[0], update(0), "UPDATE 1")
    for i in range(1, len(members)):
        send(members[i], update(i))
        want = "x0+T" if i == 1 else "tuple"
        queued = vqmaster_server.wait_for(lambda: queue_picture(watcher, members)[i] == want)
        check(queued, "session %d queues (%s): %s" % (i, want, queue_picture(watcher, members)))

    for holder in range(len(members)):
        ok(members[holder], "COMMIT")
        nxt = holder + 1
        if nxt < len(members):
            r = answer(members[nxt])
            check(r.tag() == "UPDATE 1", "session %d after the commit of %d: %r" % (nxt, holder, r))
        # Settled once every later session waits again.
        vqmaster_server.wait_for(lambda: not any(p.startswith("-")
                                                 for p in queue_picture(watcher, members)[nxt + 1:]))
        expected = ["-"] * len(members)
        if nxt + 1 < len(members):
            expected[nxt + 1] = "x%d+T" % nxt
        for i in range(nxt + 2, len(members)):
            expected[i] = "tuple"
        picture = queue_picture(watcher, members)
        check(picture == expected, "after the commit of %d: %s, expected %s" % (holder, picture, expected))
    r = ok(watcher, "SELECT v FROM queue_row")
    check(r.rows == [["12345"]], "the updates in their order, each once: %r" % r.rows)
    for conn in members + [watcher]:
        conn.close()


def analyze_during_changes_case(srv):
    """ANALYZE samples rows whose deleter is still running: a plain updating or
    deleting transaction, one that is a multixact's updating member, and the
    analysing transaction itself; none of them may take the session down."""
    a = srv.connect()
    b = srv.connect()
    c = srv.connect()
    ok(a, "CREATE TABLE an (id int PRIMARY KEY, v int)")
    ok(a, "INSERT INTO an SELECT g, 0 FROM generate_series(1, 200) g", "INSERT 0 200")
    terminated_before = srv.log_count("terminated by signal")
    cases = [
        # (what, statements of the open transactions (session, sql), who analyses)
        ("an UPDATE in progress", [(b, "UPDATE an SET v = 1 WHERE id = 1")], a),
        ("a DELETE in progress", [(b, "DELETE FROM an WHERE id = 2")], a),
        ("the updating member of a multixact",
         [(c, "SELECT id FROM an WHERE id = 3 FOR KEY SHARE"), (b, "UPDATE an SET v = 3 WHERE id = 3")], a),
        ("the analysing transaction's own UPDATE", [(a, "UPDATE an SET v = 4 WHERE id < 50")], a),
    ]
    for what, changes, analyser in cases:
        sessions = []
        for session, sql in changes:
            if session not in sessions:
                ok(session, "BEGIN")
                sessions.append(session)
            ok(session, sql)
        r = run(analyser, "ANALYZE an")
        check(r.error is None and r.tag() == "ANALYZE", "ANALYZE during %s: %r" % (what, r))
        for session in sessions:
            ok(session, "ROLLBACK")
        r = run(a, "SELECT reltuples FROM vq_class WHERE relname = 'an'")
        check(r.rows == [["200"]], "rows counted by ANALYZE during %s: %r" % (what, r))
    check(srv.log_count("terminated by signal") == terminated_before,
          "a process ended by a signal during ANALYZE")
    for conn in (a, b, c):
        conn.close()


def crash_case(srv):
    a = srv.connect()
    ok(a, "CREATE TABLE cr (id int PRIMARY KEY, v int)")
    ok(a, "INSERT INTO cr VALUES " + ", ".join("(%d, 0)" % i for i in range(1, 1001)), "INSERT 0 1000")
    ok(a, "UPDATE cr SET v = 1 WHERE id = 5", "UPDATE 1")
    ok(a, "DELETE FROM cr WHERE id = 6", "DELETE 1")

    b = srv.connect()
    ok(b, "BEGIN")
    for i in range(2001, 2011):
        ok(b, "INSERT INTO cr VALUES (%d, 7)" % i, "INSERT 0 1")
    ok(b, "UPDATE cr SET v = 99 WHERE id = 7", "UPDATE 1")
    a.close()

    ready_before = srv.log_count("database system is ready to accept connections")
    os.kill(b.pid, signal.SIGKILL)
    check(srv.wait_log("all server processes terminated; reinitializing", 1, vqmaster_server.RECOVERY_SECONDS),
          "the server did not start over after the kill")
    check(srv.wait_ready_again(ready_before), "the server did not become ready again")

    c = srv.connect()
    rows = {int(k): int(v) for k, v in run(c, "SELECT id, v FROM cr").rows}
    expected = {i: 0 for i in range(1, 1001) if i != 6}
    expected[5] = 1
    check(rows == expected, "after the crash: %d rows, differing at %s"
          % (len(rows), sorted(set(rows.items()) ^ set(expected.items()))[:5]))
    ok(c, "INSERT INTO cr VALUES " + ", ".join("(%d, 7)" % i for i in range(2001, 2011)), "INSERT 0 10")
    r = run(c, "INSERT INTO cr VALUES (1, 0)")
    check(r.sqlstate() == "23505", "a committed key after the crash: %r" % r)
    c.close()


def main():
    return vqmaster_server.run_on_one_server("table modification on the server",
                                             [tags_case, recheck_cases, row_queue_case, duplicate_key_cases,
                                              deadlock_and_timeout_cases, analyze_during_changes_case,
                                              crash_case])


if __name__ == "__main__":
    sys.exit(main())
