"""Index scans between sessions and across a crash, on a real server:
`vortaq -D <cluster> -p <port>` on a copy of the run's test cluster, driven
over the wire.

    python3 tests/cli/index_scan_server.py BUILD_DIR

The sessions switch the sequential scan off, so that every lookup by key
goes through the index.  Two sessions on one row: the second's UPDATE
waits for the first's; when the first moved the row to another key, the
re-check of the newer version against the index condition skips it, and
the new key finds it; when the newer version still has the key, it is
updated.  A session killed with SIGKILL makes the server start over: keys
committed before the kill are found through the index, keys of the open
transaction are not, and every lookup returns the rows that the
sequential scan returns.

Nothing depends on timing: a session that must wait is only checked for not
having answered yet, and every answer is read with the protocol client's
scaled time-out.
"""

import os
import signal
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "lib"))
import modify_server  # noqa: E402
import vqmaster_server  # noqa: E402

check = vqmaster_server.check
ok = modify_server.ok
run = modify_server.run
waiting_change = modify_server.waiting_change

INDEX_ONLY = "SET enable_seqscan = off"
SEQ_ONLY = "SET enable_indexscan = off; SET enable_indexonlyscan = off; SET enable_bitmapscan = off; " \
           "SET enable_seqscan = on"


def values(keys, v):
    return ", ".join("(%d, %d)" % (k, v(k)) for k in keys)


def rows(conn, sql):
    return sorted(tuple(r) for r in run(conn, sql).rows)


def same_through_both_scans(conn, sql):
    """The rows of sql through the index, checked against the sequential scan's."""
    ok(conn, INDEX_ONLY)
    by_index = rows(conn, sql)
    ok(conn, SEQ_ONLY)
    by_seq = rows(conn, sql)
    ok(conn, "RESET ALL")
    ok(conn, INDEX_ONLY)
    check(by_index == by_seq, "%s: index %r, sequential %r" % (sql, by_index[:5], by_seq[:5]))
    return by_index


def recheck_cases(srv):
    a = srv.connect()
    b = srv.connect()
    ok(a, "CREATE TABLE ix (k int, v int)")
    ok(a, "CREATE INDEX ix_k ON ix (k)")
    ok(a, "INSERT INTO ix VALUES " + values(range(1, 1001), lambda g: g), "INSERT 0 1000")
    for conn in (a, b):
        ok(conn, INDEX_ONLY)
    ok(a, "UPDATE ix SET v = v + 1 WHERE k = 500", "UPDATE 1")
    ok(a, "DELETE FROM ix WHERE k = 501", "DELETE 1")
    ok(a, "UPDATE ix SET v = v + 1 WHERE k = 501", "UPDATE 0")

    # The first session moved the row to k = 70: the second's WHERE k = 7 finds nothing to update.
    r = waiting_change(a, b, "UPDATE ix SET k = 70 WHERE k = 7", "UPDATE ix SET v = v + 1000 WHERE k = 7")
    check(r.tag() == "UPDATE 0", "moved to another key meanwhile: %r" % r)
    check(rows(a, "SELECT k, v FROM ix WHERE k = 7") == [], "the old key still finds a row")
    check(rows(a, "SELECT k, v FROM ix WHERE k = 70") == [("70", "7"), ("70", "70")],
          "the new key: %r" % rows(a, "SELECT k, v FROM ix WHERE k = 70"))

    # The newer version keeps its key: the re-check passes and the second session updates it.
    r = waiting_change(a, b, "UPDATE ix SET v = v + 1 WHERE k = 8", "UPDATE ix SET v = v * 2 WHERE k = 8")
    check(r.tag() == "UPDATE 1" and rows(a, "SELECT v FROM ix WHERE k = 8") == [("18",)],
          "re-checked update: %r, %r" % (r, rows(a, "SELECT v FROM ix WHERE k = 8")))

    # Deleted meanwhile: nothing to update; the index entry stays but finds no row.
    r = waiting_change(a, b, "DELETE FROM ix WHERE k = 9", "UPDATE ix SET v = 0 WHERE k = 9")
    check(r.tag() == "UPDATE 0" and rows(b, "SELECT k FROM ix WHERE k = 9") == [], "deleted meanwhile: %r" % r)

    for sql in ("SELECT k, v FROM ix WHERE k BETWEEN 1 AND 20", "SELECT k, v FROM ix WHERE k = 70",
                "SELECT k FROM ix WHERE k > 990"):
        same_through_both_scans(a, sql)
    a.close()
    b.close()


def crash_case(srv):
    a = srv.connect()
    ok(a, "CREATE TABLE cx (k int, v int)")
    ok(a, "CREATE INDEX cx_k ON cx (k)")
    ok(a, "INSERT INTO cx VALUES " + values(range(1, 2001), lambda g: 0), "INSERT 0 2000")
    ok(a, "UPDATE cx SET k = 5000 WHERE k = 5", "UPDATE 1")
    ok(a, "DELETE FROM cx WHERE k = 6", "DELETE 1")

    b = srv.connect()
    ok(b, "BEGIN")
    ok(b, "INSERT INTO cx VALUES " + values(range(3001, 3011), lambda g: 7), "INSERT 0 10")
    ok(b, "UPDATE cx SET k = 6000 WHERE k = 8", "UPDATE 1")
    a.close()

    ready_before = srv.log_count("database system is ready to accept connections")
    os.kill(b.pid, signal.SIGKILL)
    check(srv.wait_log("all server processes terminated; reinitializing", 1, vqmaster_server.RECOVERY_SECONDS),
          "the server did not start over after the kill")
    check(srv.wait_ready_again(ready_before), "the server did not become ready again")

    c = srv.connect()
    ok(c, INDEX_ONLY)
    check(rows(c, "SELECT k FROM cx WHERE k = 5000") == [("5000",)], "a committed new key after the crash")
    check(rows(c, "SELECT k FROM cx WHERE k IN (5, 6)") == [], "committed old keys after the crash")
    check(rows(c, "SELECT k FROM cx WHERE k = 8") == [("8",)], "the open transaction's update moved a key")
    check(rows(c, "SELECT k FROM cx WHERE k BETWEEN 3001 AND 3010") == [], "the open transaction's keys")
    check(rows(c, "SELECT k FROM cx WHERE k = 6000") == [], "the open transaction's new key")
    for sql in ("SELECT k, v FROM cx WHERE k BETWEEN 1 AND 50", "SELECT k, v FROM cx WHERE k BETWEEN 2990 AND 6001",
                "SELECT k FROM cx WHERE k = 1999"):
        same_through_both_scans(c, sql)
    c.close()


def main():
    return vqmaster_server.run_on_one_server("index scans on the server", [recheck_cases, crash_case])


if __name__ == "__main__":
    sys.exit(main())
