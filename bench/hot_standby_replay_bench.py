"""Replay on a hot standby with read-only sessions against replay with none.

A primary and a streaming hot standby made from its base backup.  Twice the
standby is stopped, the primary writes MEGABYTES of WAL (row inserts), and
the standby is started again; from the moment it admits read-only sessions
the time until its replay reaches the primary's position is measured.  The
anchor run has no session on the standby; the measured run has SESSIONS
sessions each running short queries in a loop until replay has caught up.

    python3 bench/hot_standby_replay_bench.py BUILD_DIR [MEGABYTES [SESSIONS]]

Defaults: 1024 MB and 50 sessions.  Prints both times and their ratio.  Not
a test: it checks only that each step succeeded.
"""

import os
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "cli"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "cli", "lib"))
import replication_server as rs  # noqa: E402
import standby_server as ss  # noqa: E402
import vqmaster_server as vs  # noqa: E402
import wire  # noqa: E402

MEGABYTES = int(sys.argv[2]) if len(sys.argv) > 2 else 1024
SESSIONS = int(sys.argv[3]) if len(sys.argv) > 3 else 50
READY_RO = "database system is ready to accept read only connections"
CONF = ["wal_level = hot_standby", "hot_standby = on", "max_connections = %d" % (SESSIONS + 20),
        "checkpoint_segments = 64", "max_standby_streaming_delay = -1"]


def position(conn, text):
    return rs.parse_pos(rs.sql(conn, text, "position")[0][0])


def write_wal(p, megabytes):
    """Inserts rows until the primary has written `megabytes` of WAL; the position reached."""
    start = position(p, "SELECT vq_current_xlog_location()")
    while position(p, "SELECT vq_current_xlog_location()") - start < megabytes << 20:
        rs.sql(p, "INSERT INTO load SELECT g, repeat('x', 200) FROM generate_series(1, 20000) g", "load")
    return position(p, "SELECT vq_current_xlog_location()")


def reader(port, stop):
    c = wire.connect(port, vs.USER, vs.DB)
    while not stop.is_set():
        rs.sql(c, "SELECT count(*) FROM small", "reader")
    c.close()


def replay_seconds(primary, standby, sessions):
    """Seconds from the standby's opening to its replay of everything the primary wrote while it was down."""
    standby.stop()
    p = wire.connect(primary.port, vs.USER, vs.DB)
    target = write_wal(p, MEGABYTES)
    p.close()
    opened = standby.log_count(READY_RO)
    standby.start(wait_ready=False)
    vs.check(vs.wait_for(lambda: standby.log_count(READY_RO) > opened, 600, 0.01),
             "the standby does not open: %s" % standby.log_tail())
    t0 = time.monotonic()
    stop = threading.Event()
    threads = [threading.Thread(target=reader, args=(standby.port, stop)) for _ in range(sessions)]
    for t in threads:
        t.start()
    s = wire.connect(standby.port, vs.USER, vs.DB)
    vs.check(vs.wait_for(lambda: position(s, "SELECT vq_last_xlog_replay_location()") >= target, 3600, 0.01),
             "replay does not reach the primary")
    seconds = time.monotonic() - t0
    stop.set()
    for t in threads:
        t.join()
    s.close()
    return seconds


def main():
    with tempfile.TemporaryDirectory(prefix="vq_hs_bench_") as work:
        os.chmod(work, 0o755)
        primary = rs.primary(work, "primary", CONF)
        try:
            p = wire.connect(primary.port, vs.USER, vs.DB)
            rs.sql(p, "CREATE TABLE load (i int, t text)", "setup")
            rs.sql(p, "CREATE TABLE small AS SELECT g AS i FROM generate_series(1, 1000) g", "setup")
            p.close()
            standby = ss.make_standby(work, primary, "bench")
            standby.start(wait_ready=False)
            vs.check(standby.wait_log(READY_RO, 1, 120), "the standby does not open")
            try:
                anchor = replay_seconds(primary, standby, 0)
                measured = replay_seconds(primary, standby, SESSIONS)
            finally:
                standby.stop()
        finally:
            primary.stop()
    print("replay of %d MB: %.2f s with %d read-only sessions, %.2f s with none (anchor): ratio %.2f"
          % (MEGABYTES, measured, SESSIONS, anchor, measured / anchor))
    return 0 if vs.failures == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
