"""End-to-end checks of a streaming standby: two servers on loopback ports,
the standby made from the primary's BASE_BACKUP (unpacked by GNU tar) with a
recovery.conf naming the primary.  The standby accepts no queries while it
replays, so its progress is checked through its WAL files, and its rows
after `vq_ctl promote`.  Crash cases: the primary killed with SIGKILL and
restarted (the standby reconnects by itself), the standby killed and
restarted (it resumes where it flushed); synchronous replication holds a
commit until the standby is back, and a cancel ends the wait with a
WARNING while the commit stands.

    python3 tests/cli/standby_server.py BUILD_DIR

Run as root, the servers run as VQ_TEST_USER.  Every wait is bounded by the
tests' time scale.  Exits 1 when any check failed.
"""

import os
import signal
import struct
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "lib"))
sys.path.insert(0, here)
import replication_server as rs  # noqa: E402
import vqmaster_server as vs  # noqa: E402
import wire  # noqa: E402

check = vs.check
USER = vs.USER
CTL = os.path.join(vs.BUILD, "bin", "vq_ctl")


def kill_every_process(srv):
    """SIGKILL to the supervisor and every process working in the data directory."""
    pids = set(vs.server_processes(srv.dir)) | {str(srv.proc.pid)}
    for pid in pids:
        try:
            os.kill(int(pid), signal.SIGKILL)
        except ProcessLookupError:
            pass
    srv.proc.wait()
    check(vs.wait_for(lambda: not vs.server_processes(srv.dir)), "server processes outlived SIGKILL")


def own_server(work, name, directory):
    """A Server on an existing data directory."""
    srv = vs.Server.__new__(vs.Server)
    srv.dir = directory
    srv.port = wire.free_port()
    srv.args = ["-D", directory, "-p", str(srv.port)]
    srv.log = os.path.join(work, name + ".log")
    srv.proc = None
    vs.run_shm_names.add(vs.shm_name(directory))
    return srv


def make_standby(work, primary, app_name):
    """A standby of `primary` made from its base backup; not started."""
    c, _ = rs.repl_connect(primary)
    results, streams, err = rs.read_backup(c, "BASE_BACKUP LABEL 'standby' FAST WAL", "standby backup")
    c.close()
    check(err is None and streams, "base backup for the standby: %r" % (err,))
    directory = os.path.join(work, "standby_" + app_name)
    os.mkdir(directory, 0o700)
    tarfile = os.path.join(work, app_name + ".tar")
    with open(tarfile, "wb") as f:
        f.write(streams[0] + b"\0" * 1024)
    p = subprocess.run(["tar", "-xf", tarfile, "-C", directory], capture_output=True, text=True)
    check(p.returncode == 0, "tar -x: %s" % p.stderr)
    with open(os.path.join(directory, "recovery.conf"), "w") as f:
        f.write("standby_mode = 'on'\n")
        f.write("primary_conninfo = 'host=127.0.0.1 port=%d user=%s application_name=%s sslmode=disable'\n"
                % (primary.port, USER, app_name))
    account = vs.server_account()
    if account:
        for root, dirs, files in os.walk(directory):
            for nm in dirs + files:
                os.lchown(os.path.join(root, nm), account["user"], account["group"])
        os.lchown(directory, account["user"], account["group"])
    return own_server(work, "standby_" + app_name, directory)


def streaming_log(srv):
    return srv.log_count("started streaming WAL from primary at")


def flush_position(conn):
    return rs.parse_pos(rs.sql(conn, "SELECT vq_current_xlog_location()", "primary")[0][0])


def standby_has_wal(primary, standby, upto):
    """Whether the standby's segment files hold the primary's WAL bytes up to `upto`."""
    seg_start = (upto - 1) // rs.SEG * rs.SEG
    try:
        theirs = rs.wal_bytes(standby, 1, seg_start, upto - seg_start)
        return theirs == rs.wal_bytes(primary, 1, seg_start, upto - seg_start)
    except OSError:
        return False


def wait_streamed(primary, standby, conn, what):
    upto = flush_position(conn)
    check(vs.wait_for(lambda: standby_has_wal(primary, standby, upto), 60),
          "%s: the standby's WAL does not reach %s: %s" % (what, rs.fmt_pos(upto), standby.log_tail()))


def insert_batch(conn, first, count, what):
    rs.sql(conn, "INSERT INTO replicated SELECT g FROM generate_series(%d, %d) g" % (first, first + count - 1),
           what)


def promote(standby):
    p = subprocess.run([CTL, "-D", standby.dir, "promote"], capture_output=True, text=True,
                       timeout=wire.scaled(60), **vs.server_account())
    check(p.returncode == 0, "vq_ctl promote: %s %s" % (p.stdout, p.stderr))
    check(standby.wait_log("database system is ready to accept connections", 1, 90),
          "the promoted standby is not ready: %s" % standby.log_tail())


def streaming_and_crash_cases(work):
    primary = rs.primary(work, "primary")
    try:
        n = wire.connect(primary.port, USER, vs.DB)
        rs.sql(n, "CREATE TABLE replicated (i int)", "primary")
        insert_batch(n, 1, 1000, "before the backup")
        standby = make_standby(work, primary, "a")
        standby.start(wait_ready=False)
        try:
            check(standby.wait_log("started streaming WAL from primary at"),
                  "the standby does not stream: %s" % standby.log_tail())
            insert_batch(n, 1001, 1000, "streamed")
            wait_streamed(primary, standby, n, "streamed rows")
            n.close()

            # The primary crashes and comes back: the standby reconnects by itself.
            before = streaming_log(standby)
            kill_every_process(primary)
            primary.start(wait_ready=False)
            check(primary.wait_log("database system is ready to accept connections", 2, vs.RECOVERY_SECONDS),
                  "the primary did not come back: %s" % primary.log_tail())
            check(standby.wait_log("started streaming WAL from primary at", before + 1, 60),
                  "the standby did not reconnect: %s" % standby.log_tail())
            n = wire.connect(primary.port, USER, vs.DB)
            insert_batch(n, 2001, 1000, "after the primary's crash")
            wait_streamed(primary, standby, n, "after the primary's crash")

            # The standby crashes and comes back: it resumes from what it flushed.
            kill_every_process(standby)
            insert_batch(n, 3001, 1000, "while the standby is down")
            standby.start(wait_ready=False)
            check(standby.wait_log("started streaming WAL from primary at", before + 2, 60),
                  "the restarted standby does not stream: %s" % standby.log_tail())
            insert_batch(n, 4001, 1000, "after the standby's crash")
            wait_streamed(primary, standby, n, "after the standby's crash")
            n.close()

            promote(standby)
            m = wire.connect(standby.port, USER, vs.DB)
            got = rs.sql(m, "SELECT count(*), count(DISTINCT i), max(i) FROM replicated", "promoted standby")
            check(got == [["5000", "5000", "5000"]], "rows on the promoted standby: %r" % (got,))
            m.close()
        finally:
            standby.stop()
    finally:
        primary.stop()


def commit_async(conn, text):
    conn.send_message("Q", text.encode() + b"\0")


def reply_within(conn, seconds):
    """The messages up to 'Z' when they come within `seconds`, else None (the reply stays pending)."""
    conn.sock.settimeout(wire.scaled(seconds))
    try:
        return conn.read_until("Z")
    except (TimeoutError, OSError):
        return None
    finally:
        conn.sock.settimeout(wire.scaled(60))


def synchronous_cases(work):
    primary = rs.primary(work, "sync_primary", conf=["synchronous_standby_names = 'a'"])
    try:
        n = wire.connect(primary.port, USER, vs.DB)
        # Without a standby every commit would wait: the set-up commits locally.
        rs.sql(n, "SET synchronous_commit = local", "sync primary")
        rs.sql(n, "CREATE TABLE replicated (i int)", "sync primary")
        standby = make_standby(work, primary, "a")
        standby.start(wait_ready=False)
        try:
            check(primary.wait_log('standby "a" is now the synchronous standby with priority 1'),
                  "no synchronous standby: %s" % primary.log_tail())
            rs.sql(n, "SET synchronous_commit = on", "sync primary")
            commit_async(n, "INSERT INTO replicated VALUES (1)")
            out = reply_within(n, 30)
            check(out is not None and rs.error_of(out) is None, "commit with the standby up: %r" % (out,))

            # The standby goes away: a commit waits until it is back.
            kill_every_process(standby)
            commit_async(n, "INSERT INTO replicated VALUES (2)")
            check(reply_within(n, 1) is None, "a commit returned without the synchronous standby")
            standby.start(wait_ready=False)
            out = reply_within(n, 60)
            check(out is not None and rs.error_of(out) is None and [b for t, b in out if t == "C"] ==
                  [b"INSERT 0 1\0"], "the held commit after the standby's return: %r" % (out,))

            # A cancel ends the wait; the row stays committed.
            kill_every_process(standby)
            commit_async(n, "INSERT INTO replicated VALUES (3)")
            check(reply_within(n, 1) is None, "a commit returned without the synchronous standby")
            c = wire.Connection(primary.port)
            c.send(wire.cancel_packet(n.pid, n.key))
            c.close()
            out = reply_within(n, 30)
            notices = [wire.error_fields(b) for t, b in (out or []) if t == "N"]
            check(any(f.get("S") == "WARNING" and f.get("M") ==
                      "canceling wait for synchronous replication due to user request" and f.get("D") ==
                      "The transaction has already committed locally, but might not have been replicated "
                      "to the standby." for f in notices), "cancel of the wait: %r" % (out,))
            check(out is not None and rs.error_of(out) is None, "the cancelled commit failed: %r" % (out,))
            rs.sql(n, "SET synchronous_commit = local", "sync primary")
            got = rs.sql(n, "SELECT count(*) FROM replicated", "sync primary")
            check(got == [["3"]], "rows after the cancelled wait: %r" % (got,))
            n.close()
        finally:
            standby.stop()
    finally:
        primary.stop()


def main():
    def body(work):
        streaming_and_crash_cases(work)
        synchronous_cases(work)

    return vs.run_in_work_dir("standby", body)


if __name__ == "__main__":
    sys.exit(main())
