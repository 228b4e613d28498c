"""GiST indexes on a real server: `vortaq -D <cluster> -p <port>` on copies
of the run's test cluster, driven over the wire.

    python3 tests/cli/gist_server.py BUILD_DIR

- Eight sessions insert boxes while four scan through the index: every
  scan returns each row committed before it started exactly once, and the
  tree checker of the test plug-in passes afterwards.
- A session that inserts, updates and vacuums is killed with SIGKILL at
  points drawn from a fixed seed, twenty times: after each restart the
  index finds what the sequential scan finds, the tree checker passes and
  the log has no PANIC; an unlogged table's GiST index comes back empty
  and takes rows again.
- With the fault point "gist-split-downlinks" an insertion stops after a
  leaf split, before the downlinks; on a server without it the next
  insertion through that page completes the split with the LOG line
  "fixing incomplete split in index ...".
"""

import os
import random
import sys
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "lib"))
import index_crash  # noqa: E402
import modify_server  # noqa: E402
import vqmaster_server  # noqa: E402
import wire  # noqa: E402

check = vqmaster_server.check
ok = modify_server.ok
run = modify_server.run
send = modify_server.send

INDEX_ONLY = "SET enable_seqscan = off; SET enable_bitmapscan = off"
EVERYTHING = "box '(100000,100000),(-100000,-100000)'"


def plugin_function(conn):
    lib = os.path.join(vqmaster_server.BUILD, "tests", "lib", "vq_test_plugin")
    ok(conn, "CREATE OR REPLACE FUNCTION gist_check(regclass) RETURNS text AS '%s', 'vq_test_gist_check' "
       "LANGUAGE c STRICT" % lib)


def tree_ok(conn, index):
    r = run(conn, "SELECT gist_check('%s')" % index)
    check(r.error is None and r.rows == [["ok"]], "tree check of %s: %r" % (index, r))


def box_rows(ids):
    return ", ".join("(%d, box(point(%d, %d), point(%d, %d)))" % (
        i, i * 7919 % 1000, i * 104729 % 997, i * 7919 % 1000 + i % 11, i * 104729 % 997 + i % 13) for i in ids)


def count_both_ways(conn, where):
    return index_crash.count_both_ways(conn, where, INDEX_ONLY)


def concurrency_case(srv):
    a = srv.connect()
    plugin_function(a)
    ok(a, "CREATE TABLE cg (id int, b box)")
    ok(a, "CREATE INDEX cg_b ON cg USING gist (b)")
    committed = set()
    lock = threading.Lock()
    problems = []

    def inserter(n):
        c = srv.connect()
        for batch in range(12):
            ids = range(n * 100000 + batch * 40, n * 100000 + batch * 40 + 40)
            r = run(c, "INSERT INTO cg VALUES " + box_rows(ids))
            if r.error is not None:
                problems.append("insert: %r" % r)
                break
            with lock:
                committed.update(ids)
        c.close()

    def scanner():
        c = srv.connect()
        ok(c, INDEX_ONLY)
        for _ in range(8):
            with lock:
                before = set(committed)
            r = run(c, "SELECT id FROM cg WHERE b && %s" % EVERYTHING)
            if r.error is not None:
                problems.append("scan: %r" % r)
                break
            seen = [int(row[0]) for row in r.rows]
            if len(seen) != len(set(seen)):
                problems.append("a scan returned a row twice")
            missing = before - set(seen)
            if missing:
                problems.append("a scan missed %d committed rows, e.g. %r" % (len(missing), sorted(missing)[:3]))
        c.close()

    threads = [threading.Thread(target=inserter, args=(n,)) for n in range(8)]
    threads += [threading.Thread(target=scanner) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    check(not problems, "concurrent inserts and scans: %s" % problems[:3])
    check(count_both_ways(a, "cg WHERE b && %s" % EVERYTHING) == [[str(8 * 12 * 40)]], "rows after the inserts")
    tree_ok(a, "cg_b")
    a.close()


def crash_case(srv):
    a = srv.connect()
    plugin_function(a)
    ok(a, "CREATE TABLE kg (id int, b box)")
    ok(a, "CREATE INDEX kg_b ON kg USING gist (b)")
    ok(a, "CREATE UNLOGGED TABLE ug (id int, b box)")
    ok(a, "CREATE INDEX ug_b ON ug USING gist (b)")
    ok(a, "INSERT INTO ug VALUES " + box_rows(range(1, 2001)))
    ok(a, "CHECKPOINT")
    a.close()
    rng = random.Random(127)
    next_id = 1
    for round_no in range(20):
        w = srv.connect()
        # Committed work of this round, then work that the kill interrupts.
        ok(w, "INSERT INTO kg VALUES " + box_rows(range(next_id, next_id + 1500)))
        next_id += 1500
        ok(w, "UPDATE kg SET b = box(point(id %% 500, id %% 300), point(id %% 500 + 2, id %% 300 + 2)) "
           "WHERE id %% 7 = %d" % (round_no % 7))
        ok(w, "DELETE FROM kg WHERE id %% 11 = %d" % (round_no % 11))
        # The kill lands in a vacuum or in an insertion that splits pages.
        if round_no % 3 == 2:
            send(w, "VACUUM kg")
        else:
            send(w, "INSERT INTO kg VALUES " + box_rows(range(next_id, next_id + 3000)))
            next_id += 3000
        index_crash.kill_and_restart(srv, w, round_no, rng.uniform(0.0, 0.6))
        c = srv.connect()
        count_both_ways(c, "kg WHERE b && %s" % EVERYTHING)
        count_both_ways(c, "kg WHERE b && box '(300,300),(100,100)'")
        tree_ok(c, "kg_b")
        c.close()
    check("PANIC" not in srv.log_text(), "the log has a PANIC: %s" % srv.log_tail())

    c = srv.connect()
    check(count_both_ways(c, "ug WHERE b && %s" % EVERYTHING) == [["0"]], "the unlogged table after the crash")
    ok(c, "INSERT INTO ug VALUES " + box_rows(range(1, 3001)))
    check(count_both_ways(c, "ug WHERE b && %s" % EVERYTHING) == [["3000"]], "the unlogged index takes rows")
    tree_ok(c, "ug_b")
    c.close()


def incomplete_split_case(work):
    os.environ["VQ_TEST_FAULT"] = "gist-split-downlinks"
    try:
        srv = vqmaster_server.Server(work, "fault").start()
    finally:
        del os.environ["VQ_TEST_FAULT"]
    try:
        a = srv.connect()
        plugin_function(a)
        ok(a, "CREATE TABLE gidx_t (id int, b box)")
        ok(a, "CREATE INDEX gidx ON gidx_t USING gist (b)")
        stopped = None
        for n in range(1, 6000):
            r = run(a, "INSERT INTO gidx_t VALUES " + box_rows([n]))
            if r.error is not None:
                stopped = r
                break
        check(stopped is not None and stopped.error.get("M") == 'fault injected at "gist-split-downlinks"',
              "the insertion did not stop at the fault point: %r" % stopped)
        # The split's record and pages reach the disk although its transaction failed.
        ok(a, "CHECKPOINT")
        a.close()
    finally:
        srv.stop()

    srv.start()
    try:
        a = srv.connect()
        r = run(a, "SELECT gist_check('gidx')")
        check(r.rows and "follow-right" in r.rows[0][0], "the split is incomplete before the repair: %r" % r)
        ok(a, "INSERT INTO gidx_t SELECT n, box(point(n % 1000, n % 997), point(n % 1000 + 1, n % 997 + 1)) "
           "FROM generate_series(1, 4000) n")
        check(srv.wait_log('fixing incomplete split in index "gidx", block '), "no repair was logged: %s"
              % srv.log_tail())
        tree_ok(a, "gidx")
        count_both_ways(a, "gidx_t WHERE b && %s" % EVERYTHING)
        a.close()
    finally:
        srv.stop()


def main():
    def body(work):
        srv = vqmaster_server.Server(work, "main").start()
        try:
            if vqmaster_server.failures == 0:
                concurrency_case(srv)
            if vqmaster_server.failures == 0:
                crash_case(srv)
        finally:
            srv.stop()
        if vqmaster_server.failures == 0:
            incomplete_split_case(work)

    return vqmaster_server.run_in_work_dir("GiST on the server", body)


if __name__ == "__main__":
    sys.exit(main())
