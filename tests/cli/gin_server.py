"""GIN indexes on a real server: `vortaq -D <cluster> -p <port>` on copies
of the run's test cluster, driven over the wire.

    python3 tests/cli/gin_server.py BUILD_DIR

- Two sessions insert array rows into an index with fast update while a
  third vacuums it over and over: afterwards the index finds what the
  sequential scan finds.
- Sessions insert, delete and vacuum tables whose GIN indexes take rows
  through the pending list and directly, and are killed with SIGKILL at
  points drawn from a fixed seed, twenty times: after each restart both
  indexes find what the sequential scan finds and the log has no PANIC.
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

check = vqmaster_server.check
ok = modify_server.ok
run = modify_server.run
send = modify_server.send

BITMAP_ONLY = "SET enable_seqscan = off; SET enable_indexscan = off"
QUERIES = ["a && '{0}'", "a @> '{3,5}'", "a <@ '{1,2,3,4,5,6,7,8,9,10,11,12}'", "a = '{}'", "a @> '{}'"]


def array_rows(ids):
    """Rows (id, int[]): every third holds 0, a few are empty or null."""
    def value(i):
        if i % 97 == 0:
            return "NULL"
        if i % 89 == 0:
            return "'{}'"
        elems = [(i * 7919 + k * 104729) % 50 for k in range(1, i % 6 + 2)]
        if i % 3 == 0:
            elems.append(0)
        return "'{%s}'" % ",".join(str(e) for e in elems)
    return ", ".join("(%d, %s)" % (i, value(i)) for i in ids)


def all_queries_agree(conn, table):
    for q in QUERIES:
        index_crash.count_both_ways(conn, "%s WHERE %s" % (table, q), BITMAP_ONLY)


def concurrency_case(srv):
    a = srv.connect()
    ok(a, "CREATE TABLE cg (id int, a int[])")
    ok(a, "CREATE INDEX cg_a ON cg USING gin (a) WITH (fastupdate = on)")
    problems = []
    done = threading.Event()

    def inserter(n):
        c = srv.connect()
        ok(c, "SET work_mem = '64kB'")
        for batch in range(15):
            base = n * 100000 + batch * 200
            r = run(c, "INSERT INTO cg VALUES " + array_rows(range(base, base + 200)))
            if r.error is not None:
                problems.append("insert: %r" % r)
                break
        c.close()

    def vacuumer():
        c = srv.connect()
        while not done.is_set():
            r = run(c, "VACUUM cg")
            if r.error is not None:
                problems.append("vacuum: %r" % r)
                break
        c.close()

    inserters = [threading.Thread(target=inserter, args=(n,)) for n in range(2)]
    vac = threading.Thread(target=vacuumer)
    vac.start()
    for t in inserters:
        t.start()
    for t in inserters:
        t.join()
    done.set()
    vac.join()
    check(not problems, "concurrent inserts and vacuum: %s" % problems[:3])
    all_queries_agree(a, "cg")
    check(index_crash.count_both_ways(a, "cg WHERE a && '{0}'", BITMAP_ONLY) ==
          run(a, "SELECT count(*) FROM cg WHERE 0 = ANY (a)").rows, "rows holding 0")
    a.close()


def crash_case(srv):
    a = srv.connect()
    for table, fast in (("kf", "on"), ("kd", "off")):
        ok(a, "CREATE TABLE %s (id int, a int[])" % table)
        ok(a, "CREATE INDEX %s_a ON %s USING gin (a) WITH (fastupdate = %s)" % (table, table, fast))
    ok(a, "CHECKPOINT")
    a.close()
    rng = random.Random(128)
    next_id = 1
    for round_no in range(20):
        table = "kf" if round_no % 2 == 0 else "kd"
        w = srv.connect()
        ok(w, "SET work_mem = '%s'" % ("64kB" if round_no % 4 == 0 else "1MB"))
        ok(w, "INSERT INTO %s VALUES %s" % (table, array_rows(range(next_id, next_id + 1200))))
        next_id += 1200
        ok(w, "DELETE FROM %s WHERE id %% 13 = %d" % (table, round_no % 13))
        # The kill lands in a vacuum or in inserts that split pages or clean up the pending list.
        if round_no % 3 == 2:
            send(w, "VACUUM %s" % table)
        else:
            send(w, "INSERT INTO %s VALUES %s" % (table, array_rows(range(next_id, next_id + 4000))))
            next_id += 4000
        index_crash.kill_and_restart(srv, w, round_no, rng.uniform(0.0, 0.6))
        c = srv.connect()
        all_queries_agree(c, "kf")
        all_queries_agree(c, "kd")
        c.close()
    check("PANIC" not in srv.log_text(), "the log has a PANIC: %s" % srv.log_tail())

    c = srv.connect()
    ok(c, "VACUUM kf")
    ok(c, "VACUUM kd")
    all_queries_agree(c, "kf")
    all_queries_agree(c, "kd")
    c.close()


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

    return vqmaster_server.run_in_work_dir("GIN on the server", body)


if __name__ == "__main__":
    sys.exit(main())
