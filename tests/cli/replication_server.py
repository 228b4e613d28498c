"""End-to-end checks of replication connections against servers on copies of
the run's test cluster, over TCP: the replication commands and their errors,
who may open such a connection, WAL streamed as the files on disk hold it,
the end of a stream by either side, hot-standby feedback holding back
VACUUM, a silent standby timed out, the last pass of a sender at shutdown,
BASE_BACKUP as tar streams that GNU tar unpacks into a cluster that starts
with every committed row, and the choice of the synchronous standby among
standbys played by this script.

    python3 tests/cli/replication_server.py BUILD_DIR

Run as root, the servers run as VQ_TEST_USER.  Every wait is bounded by the
tests' time scale.  Exits 1 when any check failed.
"""

import io
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "lib"))
sys.path.insert(0, here)
import vqmaster_server as vs  # noqa: E402
import wire  # noqa: E402

check = vs.check
USER = vs.USER
SEG = 16 * 1024 * 1024
PAGE = 8192
HBA = "host replication all 127.0.0.1/32 trust\nhost all all 127.0.0.1/32 trust\n"
CONF = ["wal_level = archive", "max_wal_senders = 4", "autovacuum = off"]
POS = re.compile(r"^[0-9A-F]+/[0-9A-F]+$")


def parse_pos(text):
    hi, lo = text.split("/")
    return (int(hi, 16) << 32) | int(lo, 16)


def fmt_pos(p):
    return "%X/%X" % (p >> 32, p & 0xFFFFFFFF)


def primary(work, name, conf=(), hba=HBA):
    srv = vs.Server(work, name, conf_lines=list(CONF) + list(conf))
    with open(os.path.join(srv.dir, "vq_hba.conf"), "w") as f:
        f.write(hba)
    return srv.start()


def repl_connect(srv, user=USER):
    c = wire.Connection(srv.port)
    out = c.start(user, None, [("replication", "true")])
    return c, out


def error_of(out):
    for mtype, body in out:
        if mtype == "E":
            f = wire.error_fields(body)
            return f.get("S"), f.get("C"), f.get("M")
    return None


def rows(out):
    return [[None if v is None else v.decode(errors="replace") for v in wire.row_values(body)]
            for t, body in out if t == "D"]


def sql(conn, text, what):
    out = conn.query(text)
    check(error_of(out) is None, "%s: %s failed: %r" % (what, text, error_of(out)))
    return rows(out)


def identify(c):
    out = c.query("IDENTIFY_SYSTEM")
    got = rows(out)
    return got[0] if got else None, out


def wal_bytes(srv, tli, start, n):
    """n bytes of WAL from start, as the segment files of the data directory hold them."""
    out = b""
    while n > 0:
        seg, off = divmod(start, SEG)
        name = "%08X%08X%08X" % (tli, seg // 256, seg % 256)
        with open(os.path.join(srv.dir, "vq_xlog", name), "rb") as f:
            f.seek(off)
            piece = f.read(min(n, SEG - off))
        out += piece
        start += len(piece)
        n -= len(piece)
    return out


def copy_data(c):
    """The next message; a CopyData payload split into (kind, payload)."""
    mtype, body = c.read_message()
    return mtype, body


def wal_message(body):
    """(start, send limit, send time, data) of a 'w' payload."""
    start, limit, when = struct.unpack("!QQQ", body[1:25])
    return start, limit, when, body[25:]


def status_reply(write, flush, apply, reply=0):
    return b"r" + struct.pack("!QQQQB", write, flush, apply, 0, reply)


# ---- commands and their errors ----

def command_cases(srv):
    c, out = repl_connect(srv)
    check(error_of(out) is None and out[-1][0] == "Z", "replication connection: %r" % (out,))
    row, out = identify(c)
    desc = [wire.row_description(b) for t, b in out if t == "T"]
    check(desc and [(d[0], d[3], d[4]) for d in desc[0]] ==
          [("systemid", 25, -1), ("timeline", 23, 4), ("xlogpos", 25, -1)],
          "IDENTIFY_SYSTEM columns: %r" % (desc,))
    check(row is not None and row[0].isdigit() and row[1] == "1" and POS.match(row[2] or ""),
          "IDENTIFY_SYSTEM row: %r" % (row,))
    check([m[0] for m in out] == ["T", "D", "C", "Z"] and out[2][1] == b"SELECT\0",
          "IDENTIFY_SYSTEM messages: %r" % (out,))

    syntax = ("ERROR", "42601")
    cases = [
        ("IDENTIFY_SYSTEM;", None),
        ("IDENTIFY_SYSTEM;;", syntax + ("syntax error",)),
        ("IDENTIFY_SYSTEM; IDENTIFY_SYSTEM", syntax + ("syntax error",)),
        ("identify_system", syntax + ('syntax error: unexpected character "i"',)),
        ("IDENTIFY_SYSTEM\r", syntax + ('syntax error: unexpected character "\r"',)),
        ("BASE_BACKUP LABEL 'open", syntax + ("unterminated quoted string",)),
        ("IDENTIFY_SYSTEM", None),
        ("BASE_BACKUP FAST FAST", syntax + ('duplicate option "fast"',)),
        ("START_REPLICATION 0/0 TIMELINE 0", syntax + ("invalid timeline 0",)),
        ("START_REPLICATION G/0", syntax + ("invalid streaming start location",)),
        ("TIMELINE_HISTORY 1", ("ERROR", "58P01", 'could not open file "vq_xlog/00000001.history": '
                                "No such file or directory")),
        ("START_REPLICATION 1A/B0 TIMELINE 2", ("ERROR", "XX000",
                                                "requested timeline 2 is not in this server's history")),
    ]
    for text, want in cases:
        out = c.query(text)
        got = error_of(out)
        check(got == want, "%r gave %r, not %r" % (text, got, want))
        check(out[-1][0] == "Z", "%r does not end in ReadyForQuery: %r" % (text, out[-1:]))

    # Beyond the flush position: CopyBothResponse first, then the error; the connection goes on.
    c.send_message("Q", b"START_REPLICATION 1A/B0\0")
    mtype, body = c.read_message()
    check(mtype == "W" and body == b"\0\0\0", "CopyBothResponse: %r %r" % (mtype, body))
    out = c.read_until("Z")
    got = error_of(out)
    check(got is not None and re.fullmatch(r"requested starting point 1A/B0 is ahead of the WAL flush "
                                           r"position of this server [0-9A-F]+/[0-9A-F]+", got[2] or ""),
          "start ahead of the flush position: %r" % (got,))
    row, _ = identify(c)
    check(row is not None, "the connection does not go on after the error")
    c.close()

    # A normal session's SQL is not a replication command, and the reverse.
    n = wire.connect(srv.port, USER, vs.DB)
    got = error_of(n.query("IDENTIFY_SYSTEM"))
    check(got is not None and got[1] == "42601", "IDENTIFY_SYSTEM in an SQL session: %r" % (got,))
    n.close()


def access_cases(work):
    """Who gets a replication connection, by role attribute and access line."""
    srv = primary(work, "access", hba="host all all 127.0.0.1/32 trust\n")
    try:
        n = wire.connect(srv.port, USER, vs.DB)
        sql(n, "CREATE ROLE rep REPLICATION LOGIN PASSWORD 'secret'", "access")
        sql(n, "CREATE ROLE norep LOGIN PASSWORD 'secret'", "access")
        n.close()
        # A "host all" line alone does not admit a replication connection.
        c, out = repl_connect(srv)
        want = ("FATAL", "28000", 'no vq_hba.conf entry for replication connection from host "127.0.0.1", '
                'user "%s", SSL off' % USER)
        check(error_of(out) == want, "replication under 'host all': %r" % (error_of(out),))
        c.close()

        with open(os.path.join(srv.dir, "vq_hba.conf"), "w") as f:
            f.write("host replication all 127.0.0.1/32 md5\nhost all all 127.0.0.1/32 trust\n")
        check(srv.reload(), "the reload was not taken: %s" % srv.log_tail())
        import hashlib

        def md5_login(user, password):
            c = wire.Connection(srv.port)
            c.send(wire.startup_packet([("user", user), ("replication", "true")]))
            mtype, body = c.read_message()
            if mtype != "R" or struct.unpack("!i", body[:4])[0] != 5:
                return c, [(mtype, body)]
            inner = hashlib.md5(password.encode() + user.encode()).hexdigest()
            c.send_message("p", b"md5" + hashlib.md5(inner.encode() + body[4:8]).hexdigest().encode() + b"\0")
            out = []
            try:
                while not out or out[-1][0] not in ("Z", "E"):
                    out.append(c.read_message())
            except (EOFError, ConnectionResetError):
                pass
            return c, out

        c, out = md5_login("rep", "secret")
        check(error_of(out) is None and out and out[-1][0] == "Z", "replication role with its password: %r"
              % (error_of(out),))
        row, _ = identify(c) if error_of(out) is None else (None, None)
        check(row is not None, "the admitted replication role cannot run IDENTIFY_SYSTEM")
        c.close()
        c, out = md5_login("rep", "wrong")
        check(error_of(out) == ("FATAL", "28P01", 'password authentication failed for user "rep"'),
              "a wrong password: %r" % (error_of(out),))
        c.close()
        c, out = md5_login("norep", "secret")
        check(error_of(out) == ("FATAL", "42501", "must be superuser or replication role to start walsender"),
              "a role without REPLICATION: %r" % (error_of(out),))
        c.close()
    finally:
        srv.stop()

    srv = vs.Server(work, "nosenders", conf_lines=["wal_level = archive", "max_wal_senders = 0"])
    with open(os.path.join(srv.dir, "vq_hba.conf"), "w") as f:
        f.write(HBA)
    srv.start()
    try:
        c, out = repl_connect(srv)
        check(error_of(out) == ("FATAL", "53300", "number of requested standby connections exceeds "
                                "max_wal_senders (currently 0)"), "no WAL senders: %r" % (error_of(out),))
        c.close()
    finally:
        srv.stop()


# ---- streaming ----

def start_streaming(c, start, tli=None):
    text = "START_REPLICATION %s" % fmt_pos(start) + ("" if tli is None else " TIMELINE %d" % tli)
    c.send_message("Q", text.encode() + b"\0")
    mtype, body = c.read_message()
    check(mtype == "W" and body == b"\0\0\0", "%s: CopyBothResponse %r %r" % (text, mtype, body))


def read_wal_until(c, end, what):
    """'w' messages until the data reaches end: [(start, limit, data)]; keepalives are skipped."""
    got = []
    reached = 0
    while reached < end:
        mtype, body = c.read_message()
        if mtype != "d":
            check(False, "%s: %r %r instead of CopyData" % (what, mtype, body[:80]))
            return got
        if body[:1] == b"k":
            continue
        start, limit, _, data = wal_message(body)
        got.append((start, limit, data))
        reached = start + len(data)
    return got


def end_stream(c, what):
    """CopyDone from the client: exactly one CopyDone back, then the command's end."""
    c.send_message("c")
    out = c.read_until("Z")
    kinds = [m[0] for m in out if m[0] != "d"]
    check(kinds == ["c", "C", "C", "Z"], "%s: after CopyDone %r" % (what, kinds))
    tags = [b for t, b in out if t == "C"]
    check(tags == [b"START_STREAMING\0", b"SELECT\0"], "%s: command tags %r" % (what, tags))


def streaming_cases(srv):
    c, _ = repl_connect(srv)
    row, _ = identify(c)
    flush = parse_pos(row[2])
    tli = int(row[1])

    # 131072 pending bytes go in one message ending at the send limit, one more in two.
    for pending, pieces in ((131072, 1), (131073, 2)):
        what = "%d pending bytes" % pending
        start_streaming(c, flush - pending)
        got = read_wal_until(c, flush, what)
        check(len(got) == pieces, "%s: %d messages" % (what, len(got)))
        check(all(limit == flush for _, limit, _ in got), "%s: send limits %r (the server was not idle?)"
              % (what, [g[1] for g in got]))
        check(got and got[0][0] == flush - pending, "%s: first start %r" % (what, got[:1]))
        if pieces == 2 and len(got) == 2:
            first_end = got[0][0] + len(got[0][2])
            check(first_end % PAGE == 0 and len(got[0][2]) <= 131072 and got[1][0] == first_end,
                  "%s: the first message ends at %X" % (what, first_end))
        data = b"".join(g[2] for g in got)
        check(data == wal_bytes(srv, tli, flush - pending, pending), "%s: the bytes differ from the files" % what)
        end_stream(c, what)

    # New WAL reaches a streaming standby as it is flushed.
    start_streaming(c, flush)
    n = wire.connect(srv.port, USER, vs.DB)
    sql(n, "CREATE TABLE streamed (i int)", "streaming")
    sql(n, "INSERT INTO streamed SELECT g FROM generate_series(1, 2000) g", "streaming")
    target = parse_pos(sql(n, "SELECT vq_current_xlog_location()", "streaming")[0][0])
    got = read_wal_until(c, target, "live streaming")
    data = b"".join(g[2] for g in got)
    check(got and got[0][0] == flush and data == wal_bytes(srv, tli, flush, len(data)),
          "live streaming: the bytes differ from the files")
    # A status reply asking for an answer gets a keepalive with the sent position.
    c.send_message("d", status_reply(target, target, 0, reply=1))
    while True:
        mtype, body = c.read_message()
        if mtype == "d" and body[:1] == b"k":
            break
    sent, _, asked = struct.unpack("!QQB", body[1:18])
    check(sent >= target and asked == 0, "keepalive answer: sent %X asked %d" % (sent, asked))
    end_stream(c, "live streaming")
    n.close()

    # An unknown CopyData kind ends the sender without a word to the client.
    start_streaming(c, target)
    c.send_message("d", b"x")
    check(c.at_eof() or srv.wait_log('unexpected message type "x"'), "unknown kind: the connection stays")
    check(srv.wait_log('unexpected message type "x"'), "unknown kind not logged: %s" % srv.log_tail())
    c.close()


def timeout_cases(work):
    """A standby that never answers is pinged after half the timeout and dropped after all of it."""
    timeout_ms = int(wire.scaled(2) * 1000)
    srv = primary(work, "timeout", conf=["wal_sender_timeout = %d" % timeout_ms])
    try:
        c, _ = repl_connect(srv)
        row, _ = identify(c)
        began = time.monotonic()
        start_streaming(c, parse_pos(row[2]))
        pinged_at = None
        try:
            while True:
                mtype, body = c.read_message()
                if mtype == "d" and body[:1] == b"k" and body[17] == 1 and pinged_at is None:
                    pinged_at = time.monotonic() - began
        except (EOFError, ConnectionResetError):
            pass
        ended_at = time.monotonic() - began
        check(pinged_at is not None and pinged_at >= timeout_ms / 2000.0 * 0.9,
              "keepalive asking for a reply: at %r s" % (pinged_at,))
        check(ended_at >= timeout_ms / 1000.0 * 0.9, "dropped after %.2f s" % ended_at)
        check(srv.wait_log("terminating walsender process due to replication timeout"),
              "the timeout is not logged: %s" % srv.log_tail())
        c.close()
    finally:
        srv.stop()


def shutdown_cases(work):
    """At a fast shutdown a streaming sender sends the rest, waits for its confirmation, says COPY 0."""
    srv = primary(work, "shutdown")
    c, _ = repl_connect(srv)
    row, _ = identify(c)
    start_streaming(c, parse_pos(row[2]))
    srv.signal(signal.SIGINT)
    tags = []
    confirmed = 0
    try:
        while True:
            mtype, body = c.read_message()
            if mtype == "d" and body[:1] == b"w":
                start, _, _, data = wal_message(body)
                confirmed = start + len(data)
                c.send_message("d", status_reply(confirmed, confirmed, confirmed))
            elif mtype == "C":
                tags.append(body)
    except (EOFError, ConnectionResetError):
        pass
    check(tags == [b"COPY 0\0"], "last pass at shutdown: %r" % (tags,))
    check(srv.wait_exit() == 0, "the server did not stop: %s" % srv.log_tail())
    # Everything the shutdown checkpoint wrote was sent and confirmed.
    check(confirmed > parse_pos(row[2]), "the shutdown checkpoint was not streamed")
    c.close()


# ---- base backup ----

def header_checksum(h):
    return sum(h[:148]) + 8 * 32 + sum(h[156:])


def tar_members(data, what):
    """[(name, type, size, offset of data)] of a tar stream, checking every header."""
    members = []
    pos = 0
    while pos < len(data):
        h = data[pos:pos + 512]
        name = h[0:100].split(b"\0")[0].decode()
        prefix = h[345:500].split(b"\0")[0].decode()
        if prefix:
            name = prefix + "/" + name
        if h[124] & 0x80:
            size = int.from_bytes(h[125:136], "big")
        else:
            size = int(h[124:135], 8)
        check(int(h[148:155], 8) == header_checksum(h) and h[155:156] == b" ",
              "%s: checksum of %s" % (what, name))
        check(h[257:263] == b"ustar\0" and h[263:265] == b"00" and h[265:271] == b"vortaq",
              "%s: magic and owner of %s" % (what, name))
        members.append((name, chr(h[156]), size, pos + 512))
        pos += 512 + (size + 511) // 512 * 512
    check(pos == len(data), "%s: the stream does not end at a member boundary" % what)
    return members


def read_backup(c, command, what):
    """Sends BASE_BACKUP; (result rows by set, [tar stream bytes], messages)."""
    c.send_message("Q", command.encode() + b"\0")
    results, streams, cur, tags = [], [], None, []
    while True:
        mtype, body = c.read_message()
        if mtype == "T":
            results.append({"columns": [(d[0], d[3], d[4]) for d in wire.row_description(body)], "rows": []})
        elif mtype == "D":
            results[-1]["rows"].append(wire.row_values(body))
        elif mtype == "H":
            cur = io.BytesIO()
        elif mtype == "d":
            cur.write(body)
        elif mtype == "c":
            streams.append(cur.getvalue())
            cur = None
        elif mtype == "C":
            tags.append(body)
        elif mtype == "E":
            return None, None, error_of([(mtype, body)])
        elif mtype == "Z":
            break
    check(tags == [b"SELECT\0"] * 4, "%s: command tags %r" % (what, tags))
    return results, streams, None


def backup_cases(work):
    srv = primary(work, "backup")
    try:
        n = wire.connect(srv.port, USER, vs.DB)
        sql(n, "CREATE TABLE kept (i int, t text)", "backup")
        sql(n, "INSERT INTO kept SELECT g, repeat('x', 200) FROM generate_series(1, 5000) g", "backup")
        account = vs.server_account()
        for name, size in (("zero_file", 0), ("block_file", 512)):
            path = os.path.join(srv.dir, name)
            with open(path, "wb") as f:
                f.write(b"b" * size)
            if account:
                os.chown(path, account["user"], account["group"])

        c, _ = repl_connect(srv)
        results, streams, err = read_backup(c, "BASE_BACKUP LABEL 'it''s' FAST WAL PROGRESS", "backup")
        check(err is None, "BASE_BACKUP failed: %r" % (err,))
        if err is not None:
            return
        check([r["columns"] for r in results] ==
              [[("recptr", 25, -1), ("tli", 20, -1)],
               [("spcoid", 26, 4), ("spclocation", 25, -1), ("size", 20, 8)],
               [("recptr", 25, -1), ("tli", 20, -1)]], "result sets: %r" % ([r["columns"] for r in results],))
        start = parse_pos(results[0]["rows"][0][0].decode())
        end = parse_pos(results[2]["rows"][0][0].decode())
        spc = results[1]["rows"]
        check(len(spc) == 1 and spc[0][0] is None and spc[0][1] is None and spc[0][2] is not None
              and int(spc[0][2]) > 0, "tablespaces row: %r" % (spc,))
        check(len(streams) == 1, "%d tar streams" % len(streams))
        data = streams[0]
        members = tar_members(data, "backup")
        names = [m[0] for m in members]
        check(names[0] == "backup_label", "first member %r" % names[:1])
        label = data[members[0][3]:members[0][3] + members[0][2]].decode()
        check("LABEL: it's\n" in label, "backup label: %r" % label)
        wal_at = next((i for i, nm in enumerate(names) if nm.startswith("vq_xlog/0")), len(names))
        check(names[wal_at - 1] == "global/vq_control", "the control file is not the last file: %r"
              % names[wal_at - 3:wal_at])
        check("vq_xlog/" in names and "./vq_xlog/archive_status/" in names and "base/" in names,
              "directory members: %r" % [nm for nm in names if nm.endswith("/")][:8])
        check(not any(nm.startswith("vq_xlog/") and nm[8:9].isalnum() and not nm.startswith("vq_xlog/0")
                      and "archive_status" not in nm for nm in names), "vq_xlog is not empty in the stream")
        check("vqmaster.pid" not in names and "vqmaster.opts" not in names, "lock files were sent")
        for name, size in (("zero_file", 0), ("block_file", 512)):
            i = names.index(name) if name in names else None
            check(i is not None and members[i][2] == size and
                  (i + 1 == len(members) or members[i + 1][3] - 512 == members[i][3] + size),
                  "%s: %r" % (name, members[i] if i is not None else None))
        # Each needed segment follows in order, each with its .done marker.
        wal = [m for m in members[wal_at:]]
        segs = [m[0][8:] for m in wal if not m[0].startswith("vq_xlog/archive_status/")]
        first, last = start // SEG, (end - 1) // SEG
        check(segs == ["%08X%08X%08X" % (1, s // 256, s % 256) for s in range(first, last + 1)],
              "WAL segments %r for %s..%s" % (segs, fmt_pos(start), fmt_pos(end)))
        for i in range(0, len(wal) - 1, 2):
            check(wal[i + 1][0] == "vq_xlog/archive_status/%s.done" % wal[i][0][8:] and wal[i + 1][2] == 0
                  and wal[i][2] == SEG, "WAL member %r then %r" % (wal[i][:3], wal[i + 1][:3]))
        c.close()
        n.close()

        # GNU tar unpacks it into a cluster that starts and has every row.
        restored = os.path.join(work, "restored")
        os.mkdir(restored, 0o700)
        tarfile = os.path.join(work, "base.tar")
        with open(tarfile, "wb") as f:
            f.write(data + b"\0" * 1024)
        p = subprocess.run(["tar", "-xf", tarfile, "-C", restored], capture_output=True, text=True)
        check(p.returncode == 0, "tar -x: %s" % p.stderr)
        check(not os.path.exists(os.path.join(restored, "vqmaster.pid")), "the lock file came back")
        if account:
            for root, dirs, files in os.walk(restored):
                for nm in dirs + files:
                    os.lchown(os.path.join(root, nm), account["user"], account["group"])
            os.lchown(restored, account["user"], account["group"])
        copy = vs.Server.__new__(vs.Server)
        copy.dir = restored
        copy.port = wire.free_port()
        copy.args = ["-D", restored, "-p", str(copy.port)]
        copy.log = os.path.join(work, "restored.log")
        copy.proc = None
        vs.run_shm_names.add(vs.shm_name(restored))
        copy.start()
        try:
            m = wire.connect(copy.port, USER, vs.DB)
            got = sql(m, "SELECT count(*), sum(i) FROM kept", "restored copy")
            check(got == [["5000", str(5000 * 5001 // 2)]], "rows in the restored copy: %r" % (got,))
            m.close()
        finally:
            copy.stop()
    finally:
        srv.stop()


def tablespace_backup_cases(work):
    """A tablespace inside the data directory is its own stream and an empty directory in the data directory's."""
    srv = primary(work, "spc")
    try:
        # CREATE TABLESPACE refuses a place inside the data directory: it is moved there while stopped.
        outer = os.path.join(work, "outer_ts")
        inner = os.path.join(srv.dir, "inner_ts")
        os.mkdir(outer, 0o700)
        account = vs.server_account()
        if account:
            os.chown(outer, account["user"], account["group"])
        n = wire.connect(srv.port, USER, vs.DB)
        sql(n, "CREATE TABLESPACE inner_ts LOCATION '%s'" % outer, "tablespace")
        sql(n, "CREATE TABLE in_ts (i int) TABLESPACE inner_ts", "tablespace")
        sql(n, "INSERT INTO in_ts SELECT g FROM generate_series(1, 1000) g", "tablespace")
        spcoid = sql(n, "SELECT oid FROM vq_tablespace WHERE spcname = 'inner_ts'", "tablespace")[0][0]
        n.close()
        srv.signal(signal.SIGINT)
        check(srv.wait_exit() == 0, "fast stop before the move: %s" % srv.log_tail())
        shutil.move(outer, inner)
        link = os.path.join(srv.dir, "vq_tblspc", spcoid)
        os.unlink(link)
        os.symlink(inner, link)
        if account:
            os.lchown(link, account["user"], account["group"])
        srv.start()
        c, _ = repl_connect(srv)
        results, streams, err = read_backup(c, "BASE_BACKUP PROGRESS", "tablespace backup")
        c.close()
        check(err is None, "tablespace backup: %r" % (err,))
        if err is not None:
            return
        spc = [[None if v is None else v.decode() for v in r] for r in results[1]["rows"]]
        check(len(spc) == 2 and spc[0][:2] == [spcoid, inner] and int(spc[0][2]) > 0 and spc[1][:2] == [None, None],
              "tablespaces rows: %r" % (spc,))
        check(len(streams) == 2, "%d streams" % len(streams))
        ts_names = [m[0] for m in tar_members(streams[0], "tablespace stream")]
        check(ts_names[0] == "VQ_9.3_201306122/" and any(nm.startswith("VQ_9.3_201306122/1/") and
                                                          not nm.endswith("/") for nm in ts_names),
              "tablespace stream members: %r" % ts_names[:5])
        dd = tar_members(streams[1], "data directory stream")
        dd_names = [m[0] for m in dd]
        check("inner_ts/" in dd_names and not any(nm.startswith("inner_ts/") and nm != "inner_ts/"
                                                  for nm in dd_names),
              "the inner tablespace in the data directory's stream: %r"
              % [nm for nm in dd_names if nm.startswith("inner_ts")])
        link = [m for m in dd if m[0] == "vq_tblspc/%s/" % spcoid]
        check(len(link) == 1 and link[0][1] == "2", "the tablespace link: %r" % (link,))
    finally:
        srv.stop()


# ---- synchronous replication, with standbys played by this script ----

class FakeStandby:
    """A replication connection that streams and confirms only when told to."""

    def __init__(self, srv, name):
        self.name = name
        self.conn = wire.Connection(srv.port)
        out = self.conn.start(USER, None, [("replication", "true"), ("application_name", name)])
        check(error_of(out) is None, "standby %s: %r" % (name, error_of(out)))
        row, _ = identify(self.conn)
        self.received = parse_pos(row[2])
        start_streaming(self.conn, self.received)
        self.confirm()

    def confirm(self):
        self.conn.send_message("d", status_reply(self.received, self.received, self.received))

    def pump(self, confirm, seconds=0.3):
        """Reads what arrives within `seconds`; confirms it when asked."""
        self.conn.sock.settimeout(wire.scaled(seconds))
        try:
            while True:
                mtype, body = self.conn.read_message()
                if mtype == "d" and body[:1] == b"w":
                    start, _, _, data = wal_message(body)
                    self.received = max(self.received, start + len(data))
        except (TimeoutError, OSError):
            pass
        finally:
            self.conn.sock.settimeout(wire.scaled(10))
        if confirm:
            self.confirm()

    def close(self):
        self.conn.close()


def commit_returned(conn, seconds):
    conn.sock.settimeout(wire.scaled(seconds))
    try:
        out = conn.read_until("Z")
        return error_of(out) is None
    except (TimeoutError, OSError):
        return False
    finally:
        conn.sock.settimeout(wire.scaled(10))


def held_commit(n, standbys, confirming):
    """A commit waits while only `confirming` confirm; True when it is still held."""
    n.send_message("Q", b"INSERT INTO synced VALUES (1)\0")
    for _ in range(4):
        for s in standbys:
            s.pump(s in confirming)
    return not commit_returned(n, 0.2)


def released_by(n, standby, rounds=20):
    """Whether the held commit returns once `standby` confirms."""
    for _ in range(rounds):
        standby.pump(True)
        if commit_returned(n, 0.2):
            return True
    return False


def sync_primary(work, name, names):
    """A primary listing `names`, a table made by a local commit, and a session that waits."""
    srv = primary(work, name, conf=["synchronous_standby_names = '%s'" % names])
    n = wire.connect(srv.port, USER, vs.DB)
    sql(n, "SET synchronous_commit = local", name)
    sql(n, "CREATE TABLE synced (i int)", name)
    sql(n, "SET synchronous_commit = on", name)
    return srv, n


def sync_priority_cases(work):
    # (names, standbys in connection order, the synchronous one, its priority, the one after it leaves)
    cases = [("a, b", ("b", "a"), "a", 1, ("b", 2)),
             ("*", ("x", "y"), "x", 1, ("y", 1))]
    for names, order, sync, priority, successor in cases:
        what = "synchronous_standby_names = '%s'" % names
        srv, n = sync_primary(work, "sync_" + order[0], names)
        try:
            standbys = {name: FakeStandby(srv, name) for name in order}
            for s in standbys.values():
                s.pump(True)
            others = tuple(s for name, s in standbys.items() if name != sync)
            check(held_commit(n, tuple(standbys.values()), others),
                  "%s: a commit returned on a potential standby's word" % what)
            check(released_by(n, standbys[sync]), "%s: %s does not release the commit" % (what, sync))
            check(srv.wait_log('standby "%s" is now the synchronous standby with priority %d' % (sync, priority)),
                  "%s: the takeover of %s is not logged: %s" % (what, sync, srv.log_tail()))
            # The synchronous standby leaves: the next one takes over, says so, and releases.
            check(held_commit(n, tuple(standbys.values()), ()), "%s: a commit returned unconfirmed" % what)
            standbys.pop(sync).close()
            check(released_by(n, standbys[successor[0]]), "%s: %s does not take over" % (what, successor[0]))
            check(srv.wait_log('standby "%s" is now the synchronous standby with priority %d' % successor),
                  "%s: the takeover of %s is not logged: %s" % (what, successor[0], srv.log_tail()))
            # Local commits do not wait.
            sql(n, "SET synchronous_commit = local", what)
            n.send_message("Q", b"INSERT INTO synced VALUES (2)\0")
            check(commit_returned(n, 10), "%s: a local commit waited" % what)
            for s in standbys.values():
                s.close()
            n.close()
        finally:
            srv.stop()


# ---- hot-standby feedback ----

def feedback(xmin, epoch=0):
    return b"h" + struct.pack("!QII", 0, xmin, epoch)


def dead_kept(n):
    """Dead row versions of table fb that VACUUM could not remove."""
    out = n.query("VACUUM VERBOSE fb")
    for t, body in out:
        if t == "N":
            m = re.match(r"(\d+) dead row versions cannot be removed yet", wire.error_fields(body).get("D", ""))
            if m:
                return int(m.group(1))
    return None


def feedback_cases(srv):
    """A standby's feedback xmin holds back the removal of rows; 0, 1 or 2 clears it, a wrong epoch is ignored."""
    n = wire.connect(srv.port, USER, vs.DB)
    sql(n, "CREATE TABLE fb (i int)", "feedback")
    s = FakeStandby(srv, "fb")
    cases = [(0, 0), (1, 0), (2, 0)]
    for clear, _ in cases:
        what = "feedback xmin %d" % clear
        xmin = int(sql(n, "SELECT txid_current()", what)[0][0])
        s.conn.send_message("d", feedback(xmin))

        def churn():
            """Rows deleted now, and how many of them VACUUM keeps: until the walsender has read the feedback, none."""
            sql(n, "INSERT INTO fb SELECT g FROM generate_series(1, 50) g", what)
            sql(n, "DELETE FROM fb", what)
            return dead_kept(n)
        check(vs.wait_for(lambda: churn() == 50, 10), "%s: the held rows were removed: %r" % (what, dead_kept(n)))
        s.conn.send_message("d", feedback(clear))
        check(vs.wait_for(lambda: dead_kept(n) == 0, 10), "%s: the rows are still held: %r" % (what, dead_kept(n)))
    # Feedback two epochs ahead is ignored: nothing is held.
    xmin = int(sql(n, "SELECT txid_current()", "epoch")[0][0])
    s.conn.send_message("d", feedback(xmin, 2))
    sql(n, "INSERT INTO fb SELECT g FROM generate_series(1, 50) g", "epoch")
    sql(n, "DELETE FROM fb", "epoch")
    time.sleep(wire.scaled(0.5))
    check(dead_kept(n) == 0, "feedback with a wrong epoch held rows: %r" % (dead_kept(n),))
    s.close()
    n.close()


def main():
    def body(work):
        srv = primary(work, "commands")
        try:
            command_cases(srv)
            streaming_cases(srv)
            feedback_cases(srv)
        finally:
            srv.stop()
        access_cases(work)
        timeout_cases(work)
        shutdown_cases(work)
        backup_cases(work)
        tablespace_backup_cases(work)
        sync_priority_cases(work)

    return vs.run_in_work_dir("replication", body)


if __name__ == "__main__":
    sys.exit(main())
