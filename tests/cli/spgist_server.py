"""SP-GiST indexes on a real server: `vortaq -D <cluster> -p <port>` on
copies of the run's test cluster, driven over the wire.

    python3 tests/cli/spgist_server.py BUILD_DIR

- Eight sessions insert points and text while four scan through the
  indexes: every scan returns each row committed before it started exactly
  once, and the tree checker of the test plug-in passes afterwards.
- A session holds the lock of every page below the roots: an insertion
  that reaches one of them with its parent held is refused, starts again
  from the root until the locks are gone, and adds exactly one entry.
- Sessions insert, delete and vacuum tables with quad-tree, k-d tree, text
  and range indexes and are killed with SIGKILL at points drawn from a
  fixed seed, twenty times: after each restart every index finds what the
  sequential scan finds, the tree checker passes and the log has no PANIC.
- A metapage whose copy of the last-used pages names blocks past the end
  of the file (as older builds left it after an in-place TRUNCATE) is
  taken as naming none: after a restart inserts that need new pages go
  through and the tree checker passes.
"""

import os
import random
import signal
import struct
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "lib"))
import gist_server  # noqa: E402
import modify_server  # noqa: E402
import vqmaster_server  # noqa: E402
import wire  # noqa: E402

check = vqmaster_server.check
ok = modify_server.ok
run = modify_server.run
send = modify_server.send
answer = modify_server.answer
has_answered = modify_server.has_answered
count_both_ways = gist_server.count_both_ways

EVERYWHERE = "box '(100000,100000),(-100000,-100000)'"


def plugin_functions(conn):
    lib = os.path.join(vqmaster_server.BUILD, "tests", "lib", "vq_test_plugin")
    ok(conn, "CREATE OR REPLACE FUNCTION spgist_check(regclass) RETURNS text AS '%s', 'vq_test_spgist_check' "
       "LANGUAGE c STRICT" % lib)
    ok(conn, "CREATE OR REPLACE FUNCTION spgist_hold(regclass, float8) RETURNS int AS '%s', "
       "'vq_test_spgist_hold' LANGUAGE c STRICT" % lib)


def tree_ok(conn, index):
    r = run(conn, "SELECT spgist_check('%s')" % index)
    check(r.error is None and r.rows and r.rows[0][0].startswith("ok "), "tree check of %s: %r" % (index, r))


def point_rows(ids):
    return ", ".join("(%d, point(%d, %d))" % (i, i * 7919 % 1000, i * 104729 % 997) for i in ids)


def text_rows(ids):
    return ", ".join("(%d, '%s')" % (i, ("ab" if i % 3 else "q") + str(i * 7919 % 100000)) for i in ids)


def range_rows(ids):
    return ", ".join("(%d, %s)" % (i, "'empty'::int4range" if i % 20 == 0 else "int4range(%d, %d)" % (
        i * 7919 % 10000, i * 7919 % 10000 + i % 97 + 1)) for i in ids)


def concurrency_case(srv):
    a = srv.connect()
    plugin_functions(a)
    ok(a, "CREATE TABLE cp (id int, p point)")
    ok(a, "CREATE INDEX cp_p ON cp USING spgist (p)")
    ok(a, "CREATE TABLE ct (id int, t text)")
    ok(a, "CREATE INDEX ct_t ON ct USING spgist (t)")
    committed = {"cp": set(), "ct": set()}
    lock = threading.Lock()
    problems = []

    def inserter(n):
        c = srv.connect()
        for batch in range(10):
            ids = range(n * 100000 + batch * 40, n * 100000 + batch * 40 + 40)
            for table, rows in (("cp", point_rows(ids)), ("ct", text_rows(ids))):
                r = run(c, "INSERT INTO %s VALUES %s" % (table, rows))
                if r.error is not None:
                    problems.append("insert: %r" % r)
                    return
                with lock:
                    committed[table].update(ids)
        c.close()

    def scanner():
        c = srv.connect()
        ok(c, "SET enable_seqscan = off; SET enable_bitmapscan = off")
        for _ in range(8):
            for table, where in (("cp", "p <@ " + EVERYWHERE), ("ct", "t ~>=~ ''")):
                with lock:
                    before = set(committed[table])
                r = run(c, "SELECT id FROM %s WHERE %s" % (table, where))
                if r.error is not None:
                    problems.append("scan: %r" % r)
                    return
                seen = [int(row[0]) for row in r.rows]
                if len(seen) != len(set(seen)):
                    problems.append("a scan of %s returned a row twice" % table)
                missing = before - set(seen)
                if missing:
                    problems.append("a scan of %s missed %d committed rows, e.g. %r"
                                    % (table, len(missing), sorted(missing)[:3]))
        c.close()

    threads = [threading.Thread(target=inserter, args=(n,)) for n in range(8)]
    threads += [threading.Thread(target=scanner) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    check(not problems, "concurrent inserts and scans: %s" % problems[:3])
    total = str(8 * 10 * 40)
    check(count_both_ways(a, "cp WHERE p <@ %s" % EVERYWHERE) == [[total]], "point rows after the inserts")
    check(count_both_ways(a, "ct WHERE t ~>=~ ''") == [[total]], "text rows after the inserts")
    tree_ok(a, "cp_p")
    tree_ok(a, "ct_t")
    a.close()


def restart_case(srv):
    a = srv.connect()
    plugin_functions(a)
    ok(a, "CREATE TABLE rs (id int, p point)")
    ok(a, "INSERT INTO rs VALUES " + point_rows(range(1, 1201)))
    ok(a, "CREATE INDEX rs_p ON rs USING spgist (p)")
    holder = srv.connect()
    ok(holder, "SET log_min_messages = log")
    logged_before = srv.log_count("spgist_hold: holding")
    send(holder, "SELECT spgist_hold('rs_p', %f)" % wire.scaled(3.0))
    check(srv.wait_log("spgist_hold: holding", logged_before + 1), "the holder did not take the page locks")
    send(a, "INSERT INTO rs VALUES " + point_rows([5000]))
    time.sleep(0.3)
    check(not has_answered(a), "the insertion finished while every child page was locked")
    held = answer(holder)
    check(held.error is None and held.rows and int(held.rows[0][0]) > 0, "the holder: %r" % held)
    inserted = answer(a)
    check(inserted.error is None and inserted.tag() == "INSERT 0 1", "the insertion: %r" % inserted)
    check(count_both_ways(a, "rs WHERE p <@ %s" % EVERYWHERE) == [["1201"]], "one entry more after the restart")
    check(count_both_ways(a, "rs WHERE p ~= point(%d, %d)" % (5000 * 7919 % 1000, 5000 * 104729 % 997))
          == [["1"]], "the restarted insertion is found")
    tree_ok(a, "rs_p")
    holder.close()
    a.close()


CRASH_INDEXES = (("kq", "p", "", "p <@ " + EVERYWHERE, "p <@ box '(300,300),(100,100)'"),
                 ("kk", "p", " kd_point_ops", "p <@ " + EVERYWHERE, "p >> point '(700,0)'"),
                 ("kt", "t", "", "t ~>=~ ''", "t ~<~ 'ab5'"),
                 ("kr", "r", "", "r && int4range(NULL, NULL)", "r && int4range(100, 900)"))


def crash_rows(table, ids):
    if table == "kt":
        return text_rows(ids)
    if table == "kr":
        return range_rows(ids)
    return point_rows(ids)


def crash_case(srv):
    a = srv.connect()
    plugin_functions(a)
    for table, col, opclass, _, _ in CRASH_INDEXES:
        kind = {"p": "point", "t": "text", "r": "int4range"}[col]
        ok(a, "CREATE TABLE %s (id int, %s %s)" % (table, col, kind))
        ok(a, "CREATE INDEX %s_i ON %s USING spgist (%s%s)" % (table, table, col, opclass))
    ok(a, "CHECKPOINT")
    a.close()
    rng = random.Random(129)
    next_id = 1
    for round_no in range(20):
        w = srv.connect()
        for table, _, _, _, _ in CRASH_INDEXES:
            ok(w, "INSERT INTO %s VALUES %s" % (table, crash_rows(table, range(next_id, next_id + 400))))
            ok(w, "DELETE FROM %s WHERE id %% 7 = %d" % (table, round_no % 7))
        next_id += 400
        # The kill lands in a vacuum or in insertions that split chains.
        table = CRASH_INDEXES[round_no % len(CRASH_INDEXES)][0]
        if round_no % 3 == 2:
            send(w, "VACUUM %s" % table)
        else:
            send(w, "INSERT INTO %s VALUES %s" % (table, crash_rows(table, range(next_id, next_id + 2000))))
            next_id += 2000
        time.sleep(rng.uniform(0.0, 0.5))
        ready_before = srv.log_count("database system is ready to accept connections")
        os.kill(w.pid, signal.SIGKILL)
        check(srv.wait_log("all server processes terminated; reinitializing", round_no + 1,
                           vqmaster_server.RECOVERY_SECONDS), "round %d: no restart after the kill" % round_no)
        check(srv.wait_ready_again(ready_before), "round %d: not ready again" % round_no)
        c = srv.connect()
        for table, _, _, everything, some in CRASH_INDEXES:
            count_both_ways(c, "%s WHERE %s" % (table, everything))
            count_both_ways(c, "%s WHERE %s" % (table, some))
            tree_ok(c, table + "_i")
        c.close()
        if vqmaster_server.failures:
            break
    check("PANIC" not in srv.log_text(), "the log has a PANIC: %s" % srv.log_tail())


# Where the metapage keeps its eight (block, free space) entries: after the
# 24-byte page header and the 4-byte magic number.
LAST_USED_OFFSET = 24 + 4


def stale_metapage_case(srv):
    a = srv.connect()
    plugin_functions(a)
    ok(a, "CREATE TABLE sm (id int, p point)")
    ok(a, "CREATE INDEX sm_p ON sm USING spgist (p)")
    ok(a, "INSERT INTO sm VALUES " + point_rows(range(1, 3001)))
    dboid = run(a, "SELECT oid FROM vq_database WHERE datname = current_database()").rows[0][0]
    node = run(a, "SELECT relfilenode FROM vq_class WHERE relname = 'sm_p'").rows[0][0]
    ok(a, "CHECKPOINT")
    a.close()
    srv.stop()
    path = os.path.join(srv.dir, "base", dboid, node)
    blocks = os.path.getsize(path) // 8192
    with open(path, "r+b") as f:
        f.seek(LAST_USED_OFFSET)
        f.write(b"".join(struct.pack("<Ii", blocks + 10 + k, 8000) for k in range(8)))
    srv.start()
    a = srv.connect()
    inserted = run(a, "INSERT INTO sm VALUES " + point_rows(range(3001, 9001)))
    check(inserted.error is None, "inserts over a metapage naming blocks past the end: %r" % (inserted.error,))
    check(count_both_ways(a, "sm WHERE p <@ %s" % EVERYWHERE) == [["9000"]], "every row after the stale metapage")
    tree_ok(a, "sm_p")
    a.close()


def main():
    def body(work):
        srv = vqmaster_server.Server(work, "main").start()
        try:
            for case in (concurrency_case, restart_case, crash_case, stale_metapage_case):
                if vqmaster_server.failures == 0:
                    case(srv)
        finally:
            srv.stop()

    return vqmaster_server.run_in_work_dir("SP-GiST on the server", body)


if __name__ == "__main__":
    sys.exit(main())
