"""End-to-end checks of a streaming standby: two servers on loopback ports,
the standby made from the primary's BASE_BACKUP (unpacked by GNU tar) with a
recovery.conf naming the primary.  The standby accepts no queries while it
replays, so its progress is checked through its WAL files, and its rows
after `vq_ctl promote`.  Crash cases: the primary killed with SIGKILL and
restarted (the standby reconnects by itself), the standby killed and
restarted (it resumes where it flushed); the promoted standby serves its
timeline history and ends timeline 1 at the switch; synchronous
replication holds a commit until the standby is back, and a cancel ends
the wait with a WARNING while the commit stands; the WAL receiver against
a primary played by this script takes and refuses messages as it should;
the primary lists its WAL senders with their positions and synchronous
state (only the process id for a plain user).

    python3 tests/cli/standby_server.py BUILD_DIR

Run as root, the servers run as VQ_TEST_USER.  Every wait is bounded by the
tests' time scale.  Exits 1 when any check failed.
"""

import os
import signal
import socket
import struct
import subprocess
import sys
import threading
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "lib"))
sys.path.insert(0, here)
import replication_server as rs  # noqa: E402
from twophase_server import kill_every_process  # noqa: E402
import vqmaster_server as vs  # noqa: E402
import wire  # noqa: E402

check = vs.check
USER = vs.USER
CTL = os.path.join(vs.BUILD, "bin", "vq_ctl")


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
    name = "standby_%s_of_%s" % (app_name, os.path.basename(primary.dir))
    directory = os.path.join(work, name)
    os.mkdir(directory, 0o700)
    tarfile = os.path.join(work, name + ".tar")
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
    return own_server(work, name, directory)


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


WAL_SENDERS = "SELECT * FROM vq_stat_get_wal_senders()"


def sender_rows(conn, settled):
    """The primary's WAL sender rows once `settled(rows)` holds (the last rows read otherwise)."""
    got = []

    def read():
        got[:] = rs.sql(conn, WAL_SENDERS, "wal senders")
        return settled(got)

    vs.wait_for(read, 60)
    return got


def streaming_row(rows):
    return len(rows) == 1 and rows[0][1] == "streaming" and None not in rows[0]


def wal_sender_cases(primary, conn, sync_state, priority):
    """One streaming sender: its positions, its synchronous state, and what a plain user sees."""
    upto = flush_position(conn)
    got = sender_rows(conn, lambda r: streaming_row(r) and rs.parse_pos(r[0][4]) >= upto)
    check(streaming_row(got), "wal sender rows: %r" % (got,))
    if not streaming_row(got):
        return
    pid, _, sent, write, flush, replay, prio, state = got[0]
    check(int(pid) > 0 and all(rs.POS.match(p) for p in (sent, write, flush, replay)),
          "wal sender pid and positions: %r" % (got,))
    check(rs.parse_pos(flush) <= rs.parse_pos(write) <= rs.parse_pos(sent) and rs.parse_pos(flush) >= upto,
          "wal sender positions out of order: %r (flushed %s)" % (got, rs.fmt_pos(upto)))
    check([prio, state] == [priority, sync_state], "wal sender priority and state: %r" % (got,))
    rs.sql(conn, "DROP ROLE IF EXISTS onlooker", "wal senders")
    rs.sql(conn, "CREATE ROLE onlooker LOGIN", "wal senders")
    o = wire.connect(primary.port, "onlooker", vs.DB)
    seen = rs.sql(o, WAL_SENDERS, "wal senders as a plain user")
    o.close()
    check(seen == [[pid] + [None] * 7], "a plain user sees only the pid: %r" % (seen,))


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
            wal_sender_cases(primary, n, "async", "0")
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
            timeline_cases(standby)
        finally:
            standby.stop()
    finally:
        primary.stop()


def timeline_cases(promoted):
    """A promoted standby (timeline 2) serves its history, ends timeline 1 at the switch and backs up both."""
    c, out = rs.repl_connect(promoted)
    check(rs.error_of(out) is None, "replication connection to the promoted standby: %r" % (rs.error_of(out),))
    row, _ = rs.identify(c)
    check(row is not None and row[1] == "2", "timeline after promotion: %r" % (row,))
    out = c.query("TIMELINE_HISTORY 2")
    desc = [wire.row_description(b) for t, b in out if t == "T"]
    got = [wire.row_values(b) for t, b in out if t == "D"]
    with open(os.path.join(promoted.dir, "vq_xlog", "00000002.history"), "rb") as f:
        history = f.read()
    check(desc and [(d[0], d[3]) for d in desc[0]] == [("filename", 25), ("content", 17)] and
          got == [[b"00000002.history", history]], "TIMELINE_HISTORY 2: %r %r" % (desc, got))
    switch = rs.parse_pos(history.split(b"\t")[1].decode())

    # At the switch point timeline 1 has nothing more: its end and the next timeline at once.
    out = c.query("START_REPLICATION %s TIMELINE 1" % rs.fmt_pos(switch))
    check([m[0] for m in out] == ["T", "D", "C", "C", "Z"] and
          [b for t, b in out if t == "C"] == [b"START_STREAMING\0", b"SELECT\0"] and
          [[v.decode() for v in wire.row_values(b)] for t, b in out if t == "D"] ==
          [["2", rs.fmt_pos(switch)]], "START_REPLICATION at the end of timeline 1: %r" % (out,))
    # From before the switch: the rest of timeline 1, then CopyDone, then the next timeline.
    start = switch - switch % rs.PAGE
    if start == switch:
        start -= rs.PAGE
    rs.start_streaming(c, start, tli=1)
    data = b""
    while True:
        mtype, body = c.read_message()
        if mtype == "c":
            break
        if mtype == "d" and body[:1] == b"w":
            data += rs.wal_message(body)[3]
    check(len(data) == switch - start, "timeline 1 streamed %d bytes, not %d" % (len(data), switch - start))
    c.send_message("c")
    out = c.read_until("Z")
    check([m[0] for m in out] == ["T", "D", "C", "C", "Z"], "after the end of timeline 1: %r" % (out,))

    # A backup on the new timeline: its segments in order, then the history file, each marked done.
    results, streams, err = rs.read_backup(c, "BASE_BACKUP WAL", "backup on timeline 2")
    check(err is None, "backup on timeline 2: %r" % (err,))
    if err is None:
        names = [m[0] for m in rs.tar_members(streams[0], "timeline 2 backup")
                 if m[0].startswith("vq_xlog/") and m[0][8:9].isdigit() or
                 m[0].startswith("vq_xlog/archive_status/")]
        files = names[0::2]
        check(all(names[i + 1] == "vq_xlog/archive_status/%s.done" % names[i][8:]
                  for i in range(0, len(names) - 1, 2)) and len(names) % 2 == 0, "done markers: %r" % names)
        segs = [f[8:] for f in files if len(f) == 8 + 24]
        check(segs and segs == sorted(segs, key=lambda x: x[8:]) and files[-1] == "vq_xlog/00000002.history"
              and segs[-1].startswith("00000002"), "WAL members of the timeline 2 backup: %r" % files)
    c.close()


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
            wal_sender_cases(primary, n, "sync", "1")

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


# ---- the WAL receiver against a primary played by this script ----

def fake_msg(kind, body=b""):
    return kind + struct.pack("!I", len(body) + 4) + body


def fake_row(*values):
    body = struct.pack("!h", len(values))
    for v in values:
        body += struct.pack("!i", len(v)) + v
    return fake_msg(b"D", body)


def fake_columns(*cols):
    body = struct.pack("!h", len(cols))
    for name, typ in cols:
        body += name.encode() + b"\0" + struct.pack("!IhIhih", 0, 0, typ, -1, 0, 0)
    return fake_msg(b"T", body)


class FakePrimary(threading.Thread):
    """Serves the WAL receiver's connections one after the other from a list of
    scripts; each script gets the socket after the start-up exchange."""

    def __init__(self, scripts):
        super().__init__(daemon=True)
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(4)
        self.port = self.listener.getsockname()[1]
        self.scripts = list(scripts)
        self.failures = []
        self.startup_options = []

    def run(self):
        while self.scripts:
            try:
                sock, _ = self.listener.accept()
            except OSError:
                return
            sock.settimeout(wire.scaled(30))
            script = self.scripts.pop(0)
            try:
                f = FakeConn(sock)
                self.startup_options.append(f.startup())
                script(f)
            except Exception as e:  # noqa: BLE001 - reported by the test
                self.failures.append("%s: %r" % (script.__name__, e))
            finally:
                sock.close()

    def stop(self):
        self.scripts = []
        self.listener.close()


class FakeConn:
    def __init__(self, sock):
        self.sock = sock
        self.buf = b""

    def read_exactly(self, n):
        while len(self.buf) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise EOFError("the receiver closed the connection")
            self.buf += chunk
        out, self.buf = self.buf[:n], self.buf[n:]
        return out

    def startup(self):
        (length,) = struct.unpack("!I", self.read_exactly(4))
        body = self.read_exactly(length - 4)
        fields = body[4:].split(b"\0")
        self.sock.sendall(fake_msg(b"R", struct.pack("!I", 0)) +
                          fake_msg(b"S", b"server_version\x009.3.12\0") +
                          fake_msg(b"K", struct.pack("!ii", 4242, 77)) + fake_msg(b"Z", b"I"))
        return dict(zip(fields[0::2], fields[1::2]))

    def read_message(self):
        kind = self.read_exactly(1)
        (length,) = struct.unpack("!I", self.read_exactly(4))
        return kind, self.read_exactly(length - 4)

    def query(self):
        kind, body = self.read_message()
        return body.rstrip(b"\0").decode() if kind == b"Q" else None

    def answer_identify(self, sysid, tli):
        q = self.query()
        if q != "IDENTIFY_SYSTEM":
            raise AssertionError("expected IDENTIFY_SYSTEM, got %r" % q)
        self.sock.sendall(fake_columns(("systemid", 25), ("timeline", 23), ("xlogpos", 25)) +
                          fake_row(sysid.encode(), str(tli).encode(), b"0/0") +
                          fake_msg(b"C", b"SELECT\0") + fake_msg(b"Z", b"I"))

    def copy_data(self, payload):
        self.sock.sendall(fake_msg(b"d", payload))

    def next_reply(self):
        """The next status reply ('r') of the receiver: (write, flush, apply)."""
        while True:
            kind, body = self.read_message()
            if kind == b"d" and body[:1] == b"r":
                return struct.unpack("!QQQ", body[1:25])


def keepalive(end, reply, extra=b""):
    return b"k" + struct.pack("!QQB", end, 0, reply) + extra


def receiver_cases(work):
    """Messages a WAL receiver takes and refuses, and a write across a segment boundary."""
    real = rs.primary(work, "for_receiver")
    try:
        c, _ = rs.repl_connect(real)
        row, _ = rs.identify(c)
        c.close()
        sysid = row[0]
        standby = make_standby(work, real, "r")
    finally:
        real.stop()

    seen = {}

    def behind(f):
        f.answer_identify(sysid, 0)

    def start_stream(f):
        f.answer_identify(sysid, 1)
        q = f.query()
        seen.setdefault("start", q)
        f.sock.sendall(fake_msg(b"W", b"\0\0\0"))
        return rs.parse_pos(q.split()[1])

    def drain(f):
        try:
            while True:
                f.read_message()
        except (EOFError, OSError):
            pass

    def empty_and_short_keepalive(f):
        start = start_stream(f)
        # A 'w' of its header alone carries no WAL and is taken.
        f.copy_data(b"w" + struct.pack("!QQQ", start, start, 0))
        f.copy_data(keepalive(start, 1))
        seen["after_empty"] = f.next_reply()
        # A keepalive of 16 bytes after its kind byte is refused.
        f.copy_data(b"k" + struct.pack("!QQ", start, 0))
        drain(f)

    def across_segments(f):
        start = start_stream(f)
        # 200 bytes across the end of the segment go to two files.
        at = start + rs.SEG - 100
        seen["at"] = at
        f.copy_data(b"w" + struct.pack("!QQQ", at, at + 200, 0) + bytes(range(200)))
        f.copy_data(keepalive(at + 200, 1))
        # (A reply asked for at once may come before the sync; the next one follows it.)
        while True:
            reply = f.next_reply()
            if reply[1] >= at + 200:
                break
        seen["after_write"] = reply
        drain(f)

    fake = FakePrimary([behind, empty_and_short_keepalive, across_segments])
    fake.start()
    with open(os.path.join(standby.dir, "recovery.conf"), "w") as f:
        f.write("standby_mode = 'on'\n")
        f.write("primary_conninfo = 'host=127.0.0.1 port=%d user=%s sslmode=disable'\n" % (fake.port, USER))
    try:
        standby.start(wait_ready=False)
        check(standby.wait_log("highest timeline 0 of the primary is behind recovery timeline 1"),
              "a primary behind: %s" % standby.log_tail())
        check(standby.wait_log("invalid keepalive message received from primary", 1, 60),
              "a keepalive of 16 bytes: %s" % standby.log_tail())
        check(vs.wait_for(lambda: "after_write" in seen or not fake.is_alive(), 60),
              "the receiver did not come back for the last script")
        check(not fake.failures, "fake primary: %r" % fake.failures)
        opts = fake.startup_options[0] if fake.startup_options else {}
        check(opts.get(b"replication") == b"true" and opts.get(b"database") == b"replication",
              "the receiver's start-up packet: %r" % opts)
        check(seen.get("start", "").startswith("START_REPLICATION ") and seen["start"].endswith(" TIMELINE 1")
              and rs.parse_pos(seen["start"].split()[1]) % rs.SEG == 0,
              "START_REPLICATION from a segment start: %r" % seen.get("start"))
        if "after_write" in seen:
            at = seen["at"]
            write, flush, _ = seen["after_write"]
            check(write == at + 200 and flush == at + 200, "positions after the write: %r" % (seen["after_write"],))
            seg = at // rs.SEG
            names = ["%08X%08X%08X" % (1, s // 256, s % 256) for s in (seg, seg + 1)]
            xlog = os.path.join(standby.dir, "vq_xlog")
            with open(os.path.join(xlog, names[0]), "rb") as f:
                f.seek(rs.SEG - 100)
                first = f.read(100)
            with open(os.path.join(xlog, names[1]), "rb") as f:
                second = f.read(100)
            check(first + second == bytes(range(200)), "the bytes across the segment boundary")
            check(os.path.exists(os.path.join(xlog, "archive_status", names[0] + ".done")),
                  "the first segment is not marked done")
        else:
            check(False, "the receiver never confirmed the write: %r" % (seen,))
    finally:
        fake.stop()
        standby.stop()


def main():
    def body(work):
        streaming_and_crash_cases(work)
        synchronous_cases(work)
        receiver_cases(work)

    return vs.run_in_work_dir("standby", body)


if __name__ == "__main__":
    sys.exit(main())
