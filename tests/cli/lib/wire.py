"""A small protocol-3 client for the end-to-end tests of the server.

It speaks the wire protocol directly, so a test can send what no real
client would: packets of any length, unknown protocol versions, a start-up
packet without its terminator, cancel requests with any key.  Messages come
back as (type, body) pairs; `error_fields` decodes an 'E' or 'N' body.

Waits are bounded by the time scale of the tests (VQ_TEST_TIME_SCALE), so a
slow machine stretches them instead of failing.
"""

import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time

PROTOCOL_3 = 3 << 16
CANCEL_REQUEST_CODE = (1234 << 16) | 5678
SSL_REQUEST_CODE = (1234 << 16) | 5679


def time_scale():
    try:
        s = float(os.environ.get("VQ_TEST_TIME_SCALE", "1"))
    except ValueError:
        return 1.0
    return s if s >= 1 else 1.0


def scaled(seconds):
    return seconds * time_scale()


def run_program(args, input_bytes=None, timeout=300, env=None):
    """Status, standard output and standard error of a program, bounded by the scaled timeout."""
    p = subprocess.run(args, input=input_bytes, capture_output=True, env=env, timeout=scaled(timeout))
    return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")


def sanitized_build(build):
    """Whether the build tree is the sanitizer build (ASan + UBSan)."""
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        return any(line.startswith("VQ_SANITIZE:BOOL=ON") for line in f)


def server_logs(work):
    """The log files under a test's work directory: every file named *.log and
    every file in a directory named log or vq_log (a log collector's)."""
    found = []
    for root, dirs, files in os.walk(work):
        dirs.sort()
        in_log_dir = os.path.basename(root) in ("log", "vq_log")
        for name in sorted(files):
            path = os.path.join(root, name)
            if (name.endswith(".log") or in_log_dir) and os.path.isfile(path) and not os.path.islink(path):
                found.append(path)
    return found


def keep_logs(work, title=None, lines=40, copy=True):
    """Keeps the logs of a failed test's servers: copies them (with their paths
    under the work directory) into a directory of their own that outlives the
    work directory (in VQ_TEST_LOG_DIR when set, else the temporary
    directory; without copy, where they are), and prints where, with the
    last lines of each, to standard error, so that the failure's output
    names its cause.  The directory, or None when there was no log."""
    logs = server_logs(work)
    if not logs:
        return None
    kept = work
    if copy:
        parent = os.environ.get("VQ_TEST_LOG_DIR") or tempfile.gettempdir()
        os.makedirs(parent, exist_ok=True)
        name = "".join(c if c.isalnum() or c in "._-" else "_" for c in title or os.path.basename(work))
        kept = tempfile.mkdtemp(prefix="vq_failed.%s." % name, dir=parent)
    print("--- the failed test's server logs are kept in %s" % kept, file=sys.stderr)
    for path in logs:
        rel = os.path.relpath(path, work)
        try:
            if copy:
                os.makedirs(os.path.dirname(os.path.join(kept, rel)), exist_ok=True)
                shutil.copyfile(path, os.path.join(kept, rel))
            with open(path, errors="replace") as f:
                tail = f.readlines()[-lines:]
        except OSError as e:
            print("--- %s: %s" % (rel, e), file=sys.stderr)
            continue
        print("--- %s (last %d lines):\n%s" % (rel, len(tail), "".join(tail).rstrip("\n")), file=sys.stderr)
    return kept


def remove_work_dir(work, failed=False, title=None):
    """Removes a test's work directory.  When the test failed (failed is true,
    or an exception is on its way out of the caller's try block) its
    servers' logs are kept first (keep_logs)."""
    if failed or sys.exc_info()[0] not in (None, SystemExit):
        keep_logs(work, title)
    shutil.rmtree(work, ignore_errors=True)


def free_port():
    """A TCP port on the loopback address that the kernel just had free."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def startup_packet(params, version=PROTOCOL_3, terminator=True):
    body = struct.pack("!I", version)
    for name, value in params:
        body += name.encode() + b"\0" + value.encode() + b"\0"
    if terminator:
        body += b"\0"
    return struct.pack("!I", len(body) + 4) + body


def cancel_packet(pid, key):
    return struct.pack("!IIii", 16, CANCEL_REQUEST_CODE, pid, key)


def error_fields(body):
    """The fields of an 'E' or 'N' message, keyed by their one-letter codes."""
    fields = {}
    for part in body.split(b"\0"):
        if part:
            fields[chr(part[0])] = part[1:].decode(errors="replace")
    return fields


class Connection:
    def __init__(self, port, host="127.0.0.1", timeout=10):
        self.sock = socket.create_connection((host, port), timeout=scaled(timeout))
        self.buf = b""
        self.pid = None
        self.key = None
        self.parameters = []

    def close(self):
        self.sock.close()

    def send(self, data):
        self.sock.sendall(data)

    def send_message(self, mtype, body=b""):
        self.send(mtype.encode() + struct.pack("!I", len(body) + 4) + body)

    def _fill(self, n):
        while len(self.buf) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise EOFError("connection closed")
            self.buf += chunk

    def read_message(self):
        self._fill(5)
        mtype = chr(self.buf[0])
        (length,) = struct.unpack("!I", self.buf[1:5])
        self._fill(1 + length)
        body = self.buf[5:1 + length]
        self.buf = self.buf[1 + length:]
        return mtype, body

    def read_exactly(self, n):
        """The next n bytes, whatever messages they belong to."""
        self._fill(n)
        b = self.buf[:n]
        self.buf = self.buf[n:]
        return b

    def read_byte(self):
        return self.read_exactly(1)

    def at_eof(self):
        """True when the server closed the connection without sending more."""
        try:
            self._fill(len(self.buf) + 1)
        except EOFError:
            return True
        return False

    def read_until(self, mtype):
        """Messages up to and including the first of type `mtype`."""
        out = []
        while True:
            m = self.read_message()
            out.append(m)
            if m[0] == mtype:
                return out

    def start(self, user, database=None, extra=()):
        """Sends a start-up packet; the messages up to 'Z' (or the first 'E')."""
        params = [("user", user)]
        if database is not None:
            params.append(("database", database))
        params.extend(extra)
        self.send(startup_packet(params))
        out = []
        while True:
            m = self.read_message()
            out.append(m)
            if m[0] == "K":
                self.pid, self.key = struct.unpack("!ii", m[1])
            elif m[0] == "S":
                name, value = m[1][:-1].split(b"\0", 1)
                self.parameters.append((name.decode(), value.decode()))
            if m[0] in ("Z", "E"):
                return out

    def query(self, sql):
        """Sends a simple query; the messages up to 'Z'."""
        self.send_message("Q", sql.encode() + b"\0")
        return self.read_until("Z")


def connect(port, user, database=None, attempts=50):
    """A started session, retrying while the server is not listening yet."""
    deadline = time.monotonic() + scaled(attempts * 0.1)
    while True:
        try:
            c = Connection(port)
            break
        except OSError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.1)
    c.start(user, database)
    return c


# Bodies of the extended query protocol's messages.

def _cstr(s):
    return (s.encode() if isinstance(s, str) else s) + b"\0"


def parse_body(name, sql, types=()):
    return _cstr(name) + _cstr(sql) + struct.pack("!h", len(types)) + \
        b"".join(struct.pack("!I", t) for t in types)


def bind_body(portal, stmt, values=(), param_formats=(), result_formats=()):
    """`values` are bytes, or None for a null; counts are written unsigned."""
    body = _cstr(portal) + _cstr(stmt)
    body += struct.pack("!H", len(param_formats)) + b"".join(struct.pack("!h", f) for f in param_formats)
    body += struct.pack("!H", len(values))
    for v in values:
        body += struct.pack("!i", -1) if v is None else struct.pack("!i", len(v)) + v
    body += struct.pack("!H", len(result_formats)) + b"".join(struct.pack("!h", f) for f in result_formats)
    return body


def execute_body(portal, max_rows=0):
    return _cstr(portal) + struct.pack("!i", max_rows)


def describe_body(kind, name):
    return kind.encode() + _cstr(name)


def row_values(body):
    """The column values of a 'D' body (None for a null)."""
    (n,) = struct.unpack("!h", body[:2])
    pos, out = 2, []
    for _ in range(n):
        (length,) = struct.unpack("!i", body[pos:pos + 4])
        pos += 4
        if length < 0:
            out.append(None)
        else:
            out.append(body[pos:pos + length])
            pos += length
    return out


def row_description(body):
    """(name, table oid, column, type oid, size, modifier, format) per column of a 'T' body."""
    (n,) = struct.unpack("!h", body[:2])
    pos, out = 2, []
    for _ in range(n):
        end = body.index(b"\0", pos)
        name = body[pos:end].decode()
        pos = end + 1
        fields = struct.unpack("!IhIhih", body[pos:pos + 18])
        pos += 18
        out.append((name,) + fields)
    return out
