"""Statistics end to end: the statistics collector as the supervisor's child,
the statistics snapshot of a session and the backend status array, seen
through the SQL accessors from a second session, and the entries of dropped
tables leaving the statistics file at VACUUM.

    python3 tests/cli/vqstat_server.py BUILD_DIR

Run as root, the servers run as VQ_TEST_USER.  Every wait is a poll bounded
by the tests' time scale.  Exits 1 when any check failed.
"""

import os
import signal
import struct
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import wire  # noqa: E402
import vqmaster_server as vs  # noqa: E402

VQ_CLASS_OID = 1259


def values(conn, sql):
    """The rows of a simple query as lists of texts; fails the check on an error."""
    rows = []
    for mtype, body in conn.query(sql):
        if mtype == "D":
            rows.append([None if v is None else v.decode() for v in wire.row_values(body)])
        elif mtype == "E":
            vs.fail("%s: %r" % (sql, wire.error_fields(body)))
    return rows


def numscans(conn):
    rows = values(conn, "SELECT vq_stat_get_numscans(%d)" % VQ_CLASS_OID)
    return int(rows[0][0]) if rows else -1


def scan_and_flush(a, reader, before):
    """A scans vq_class, then keeps running statements (each may flush, at most
    twice a second) until the reader sees the count grow; the count seen."""
    values(a, "SELECT relname FROM vq_class")

    def grown():
        values(a, "SELECT 1")
        n = numscans(reader)
        return n if n > before else None

    return vs.wait_for(grown, seconds=2, step=0.05)


def counts_reach_another_session(srv):
    a = srv.connect()
    b = srv.connect()
    try:
        before = numscans(b)
        vs.check(before >= 0, "vq_stat_get_numscans gave no row")
        after = scan_and_flush(a, b, before)
        vs.check(after is not None, "B never saw A's scan of vq_class (still %d)" % numscans(b))

        # A snapshot holds for the whole transaction, whatever the collector writes meanwhile.
        values(b, "BEGIN")
        first = numscans(b)
        c = srv.connect()
        try:
            grown = scan_and_flush(a, c, first)
            vs.check(grown is not None, "C never saw A's second scan")
        finally:
            c.close()
        second = numscans(b)
        vs.check(first == second, "two reads in one transaction differ: %d, %d" % (first, second))
        values(b, "COMMIT")
        vs.check(numscans(b) > second, "the next transaction still reads the old snapshot")
    finally:
        a.close()
        b.close()
    return after


def file_tables(srv, dboid):
    """The table OIDs in the running statistics file of database `dboid`
    (None while there is none): a format id, then 'T' + 168 bytes per table,
    'F' + 32 bytes per function, 'E'."""
    try:
        with open(os.path.join(srv.dir, "vq_stat_tmp", "db_%d.stat" % dboid), "rb") as f:
            data = f.read()
    except OSError:
        return None
    tables, i = set(), 4
    while i < len(data) and data[i:i + 1] != b"E":
        if data[i:i + 1] == b"T":
            tables.add(struct.unpack_from("<I", data, i + 1)[0])
            i += 1 + 168
        else:
            i += 1 + 32
    return tables


def dropped_tables_leave_the_file(srv):
    """VACUUM tells the collector which tables still exist: the entry of a
    dropped table goes from the statistics file, a live one stays."""
    a = srv.connect()
    try:
        values(a, "CREATE TABLE stat_dropped (x int4)")
        values(a, "CREATE TABLE stat_kept (x int4)")
        values(a, "INSERT INTO stat_dropped VALUES (1)")
        values(a, "INSERT INTO stat_kept VALUES (1)")
        oids = dict(values(a, "SELECT relname, oid FROM vq_class WHERE relname IN ('stat_dropped', 'stat_kept')"))
        dropped, kept = int(oids["stat_dropped"]), int(oids["stat_kept"])
        db = int(values(a, "SELECT oid FROM vq_database WHERE datname = current_database()")[0][0])

        def tables():
            # Each statement may flush (twice a second at most); a read of the
            # statistics asks the collector for a fresh file when the last one is old.
            values(a, "SELECT vq_stat_get_numscans(%d)" % kept)
            return file_tables(srv, db) or set()

        listed = vs.wait_for(lambda: {dropped, kept} <= tables(), seconds=5)
        if not vs.check(listed, "the tables never reached the statistics file: %r" % tables()):
            return
        values(a, "DROP TABLE stat_dropped")
        values(a, "VACUUM stat_kept")
        gone = vs.wait_for(lambda: dropped not in tables(), seconds=5)
        vs.check(gone, "the dropped table's entry stayed in the statistics file after VACUUM")
        vs.check(kept in tables(), "VACUUM dropped the entry of a table that exists")
    finally:
        a.close()


def activity_of(conn, pid):
    """The statement the backend snapshot shows for `pid` (None: not listed); the
    numbers and the slots are read in one transaction, so in one snapshot."""
    values(conn, "BEGIN")
    found = None
    for (n,) in values(conn, "SELECT vq_stat_get_backend_idset()"):
        rows = values(conn, "SELECT vq_stat_get_backend_pid(%s), vq_stat_get_backend_activity(%s)"
                      % (n, n))
        if rows and rows[0][0] is not None and int(rows[0][0]) == pid:
            found = rows[0][1]
    values(conn, "COMMIT")
    return found


def running_statement_is_seen(srv):
    a = srv.connect()
    b = srv.connect()
    try:
        sleeping = "SELECT vq_sleep(%s)" % wire.scaled(3)
        a.send_message("Q", sleeping.encode() + b"\0")
        seen = vs.wait_for(lambda: activity_of(b, a.pid) == sleeping, seconds=3)
        vs.check(seen, "B did not see A's running statement: %r" % activity_of(b, a.pid))
        a.read_until("Z")
        me = activity_of(b, b.pid)
        vs.check(me is not None and me == "SELECT vq_stat_get_backend_idset()",
                 "B's own slot shows %r" % me)
        values(b, "SELECT vq_stat_clear_snapshot()")
    finally:
        a.close()
        b.close()
    gone = vs.wait_for(lambda: activity_of_fresh(srv, a.pid) is None, seconds=5)
    vs.check(gone, "a closed session's slot is still listed")


def activity_of_fresh(srv, pid):
    c = srv.connect()
    try:
        return activity_of(c, pid)
    finally:
        c.close()


def files_survive_a_clean_restart(srv, counted):
    srv.signal(signal.SIGINT)
    vs.check(srv.wait_exit() == 0, "fast shutdown failed: %s" % srv.log_tail())
    permanent = sorted(os.listdir(os.path.join(srv.dir, "vq_stat")))
    running = sorted(os.listdir(os.path.join(srv.dir, "vq_stat_tmp")))
    vs.check("global.stat" in permanent, "no permanent global file after shutdown: %r" % permanent)
    vs.check(any(n.startswith("db_") and n.endswith(".stat") for n in permanent),
             "no permanent database file after shutdown: %r" % permanent)
    vs.check("global.stat" not in running, "the running global file stayed: %r" % running)

    srv.start()
    b = srv.connect()
    try:
        n = numscans(b)
        vs.check(n >= counted, "counts lost over a clean restart: %d < %d" % (n, counted))
    finally:
        b.close()
    left = vs.wait_for(lambda: "global.stat" not in os.listdir(os.path.join(srv.dir, "vq_stat")))
    vs.check(left, "the permanent files were not removed after reading")


def server_children(pid):
    """(pid, command line) of each child of process `pid`."""
    out = []
    for d in os.listdir("/proc"):
        if not d.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % d) as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
            if ppid == pid:
                with open("/proc/%s/cmdline" % d, "rb") as f:
                    out.append((int(d), f.read()))
        except (OSError, ValueError, IndexError):
            pass
    return out


def collector_pid(srv):
    found = [p for p, cmd in server_children(srv.proc.pid) if b"stats collector process" in cmd]
    return found[0] if len(found) == 1 else None


def collector_restarts_after_a_crash(srv):
    """A crashed session makes the supervisor stop the collector with the rest and
    start a new one at once (not a minute later); counting goes on."""
    first = vs.wait_for(lambda: collector_pid(srv))
    if not vs.check(first, "no statistics collector among the server's children"):
        return
    victim = srv.connect()
    watcher = srv.connect()
    running = "SELECT vq_sleep(%s)" % wire.scaled(60)
    victim.send_message("Q", running.encode() + b"\0")
    vs.check(vs.wait_for(lambda: activity_of(watcher, victim.pid) == running, seconds=3),
             "the victim's statement was never published")
    watcher.close()
    ready_before = srv.log_count("database system is ready to accept connections")
    os.kill(victim.pid, signal.SIGKILL)
    victim.close()
    vs.check(srv.wait_ready_again(ready_before), "no restart after the crash: %s" % srv.log_tail())
    # The supervisor names what the crashed process was running, from its status slot.
    vs.check("DETAIL:  Failed process was running: " + running in srv.log_text(),
             "the crash report lacks the statement: %s" % srv.log_tail())
    second = vs.wait_for(lambda: (collector_pid(srv) or first) != first and collector_pid(srv), seconds=10)
    vs.check(second, "the collector was not started again after the crash")
    a = srv.connect()
    b = srv.connect()
    try:
        before = numscans(b)
        vs.check(scan_and_flush(a, b, before) is not None, "no counting after the collector's restart")
    finally:
        a.close()
        b.close()


def main():
    work = tempfile.mkdtemp(prefix="vqstat_server.")
    os.chmod(work, 0o755)
    srv = vs.Server(work, "stats")
    try:
        srv.start()
        if vs.failures == 0:
            counted = counts_reach_another_session(srv)
            running_statement_is_seen(srv)
            dropped_tables_leave_the_file(srv)
            if counted is not None:
                files_survive_a_clean_restart(srv, counted)
            collector_restarts_after_a_crash(srv)
    finally:
        # A fast shutdown leaves nothing behind (an immediate one would leave the segment).
        if srv.proc is not None and srv.proc.poll() is None:
            srv.signal(signal.SIGINT)
            srv.wait_exit()
        srv.stop()
        vs.check_sanitizer_reports(work)
        wire.remove_work_dir(work, vs.failures > 0)
    if vs.failures:
        print("%d check(s) failed" % vs.failures, file=sys.stderr)
        return 1
    print("statistics over TCP: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
