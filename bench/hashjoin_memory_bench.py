"""The memory a hash join really holds, against its budget (work_mem) and
against what its table counts, on a server over a copy of the run's test
cluster (build/test-cluster).

    python3 bench/hashjoin_memory_bench.py BUILD_DIR [ROWS]

A table of ROWS (default 2000000) rows (id int4, x float8) is joined to
itself on id, the build side under a count so that the plan is a hash
join:
- one batch: work_mem large enough for all ROWS rows;
- many batches: work_mem 4MB for the same build side.
While the join runs, the backend's private memory (RssAnon of
/proc/PID/status) is polled; its peak above what the backend held before
the query is the memory the join held.  Printed for each case, with its
ratio and target: that peak against work_mem (target: at most 1.25 x
work_mem plus an allowance of 2 MB for the rest of the query and the
batch files' buffers), and against the Memory Usage that EXPLAIN ANALYZE
shows for the same query (target: within 10 %), beside the batches.  The
count leaves out the bucket array (8 bytes a bucket) and the buffers of
the batch files (8 kB each, two files a batch); the peak less those is
printed against Memory Usage too.  The anchor is work_mem and the table's
own count.  Not a test: it checks nothing.
"""

import os
import re
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from gist_bench import query, with_server  # noqa: E402

ALLOWANCE_KB = 2 * 1024
JOIN = ("SELECT count(*), sum(a.x) FROM hm a JOIN (SELECT id, x FROM hm WHERE id <= %d OFFSET 0) b "
        "ON a.id = b.id")


def rss_anon_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("RssAnon:"):
                return int(line.split()[1])
    raise RuntimeError("no RssAnon for process %d" % pid)


def peak_while(pid, run):
    """The largest RssAnon of pid (kB) seen while run() runs, polled every millisecond."""
    peak = [rss_anon_kb(pid)]
    done = threading.Event()

    def poll():
        while not done.is_set():
            peak[0] = max(peak[0], rss_anon_kb(pid))
            time.sleep(0.001)

    poller = threading.Thread(target=poll)
    poller.start()
    try:
        run()
    finally:
        done.set()
        poller.join()
    peak[0] = max(peak[0], rss_anon_kb(pid))
    return peak[0]


def one_case(connect, name, work_mem_kb, build_rows):
    """The case in a session of its own, so that what an earlier query left free in the backend does not hide
    what this one needs."""
    conn = connect()
    sql = JOIN % build_rows
    for setting in ("enable_mergejoin = off", "enable_nestloop = off", "work_mem = '%dkB'" % work_mem_kb):
        query(conn, "SET " + setting)
    pid = int(query(conn, "SELECT vq_backend_pid()").rows[0][0])
    # The catalogs and plan code the query needs, loaded by the same join over ten rows.
    query(conn, JOIN % 10)
    before = rss_anon_kb(pid)
    held = peak_while(pid, lambda: query(conn, sql)) - before
    plan = "\n".join(r[0] for r in query(conn, "EXPLAIN ANALYZE " + sql).rows)
    conn.close()
    m = re.search(r"Buckets: (\d+)\s+Batches: (\d+).*Memory Usage: (\d+)kB", plan)
    if "Hash Join" not in plan or m is None:
        raise RuntimeError("not a hash join:\n" + plan)
    buckets, batches, counted_kb = int(m.group(1)), int(m.group(2)), int(m.group(3))
    uncounted_kb = buckets * 8 // 1024 + (2 * batches * 8 if batches > 1 else 0)
    target = 1.25 * work_mem_kb + ALLOWANCE_KB
    print("%s: %d batches, work_mem %d kB; peak private memory held %d kB, ratio to work_mem %.2f "
          "(target %.2f: 1.25 x work_mem + %d kB); Memory Usage %d kB, held / Memory Usage %.2f (target 0.90-1.10); "
          "less the bucket array and file buffers (%d kB) %.2f"
          % (name, batches, work_mem_kb, held, held / work_mem_kb, target / work_mem_kb, ALLOWANCE_KB,
             counted_kb, held / counted_kb, uncounted_kb, (held - uncounted_kb) / counted_kb))


def cases(conn, connect):
    rows = int(sys.argv[2]) if len(sys.argv) > 2 else 2000000
    query(conn, "CREATE TABLE hm AS SELECT g AS id, random() AS x FROM generate_series(1, %d) g" % rows)
    query(conn, "ANALYZE hm")
    # One batch: 64 bytes a row is more than an entry counts.
    one_case(connect, "one batch", max(rows * 64 // 1024, 4096), rows)
    one_case(connect, "many batches", 4096, rows)


def main():
    return with_server("vq_hashjoin_memory_bench.", cases, ["shared_buffers = 256MB", "checkpoint_segments = 64"],
                       more_sessions=True)


if __name__ == "__main__":
    sys.exit(main())
