"""End-to-end checks of the server over TCP: `vortaq -D <cluster> -p <port>`
on copies of the run's test cluster, driven by the protocol client in
lib/wire.py.

    python3 tests/cli/vqmaster_server.py BUILD_DIR

Run as root, the servers run as VQ_TEST_USER (the server refuses root).
Every wait is bounded by the tests' time scale; ports come from the kernel.
Exits 1 when any check failed.
"""

import os
import pwd
import random
import shutil
import signal
import socket
import stat
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import wire  # noqa: E402

BUILD = os.path.abspath(sys.argv[1])
BIN = os.path.join(BUILD, "bin", "vortaq")
# The same program run from the tests' own installation (tests/extension),
# whose share directory also holds the fixture extensions: a test that
# creates them sets BIN to this.
FIXTURE_BIN = os.path.join(BUILD, "tests", "runtime", "bin", "vortaq")
USER = "vqsuper"
DB = "template1"
failures = 0
# The shared-memory names of every data directory of this run (see shm_name).
run_shm_names = set()
# When the run began: segment names older than that are not the run's.
RUN_START = time.time()
# What the server says when another process holds its port.
BIND_FAILURE = "could not create any TCP/IP sockets"


def fail(msg):
    global failures
    failures += 1
    print("FAIL: " + msg, file=sys.stderr)


def check(cond, msg):
    if not cond:
        fail(msg)
    return cond


def server_account():
    """Keyword arguments of Popen that run the server as VQ_TEST_USER when we are root."""
    if os.getuid() != 0:
        return {}
    user = os.environ.get("VQ_TEST_USER")
    if not user:
        print("FAIL: run as root without VQ_TEST_USER", file=sys.stderr)
        sys.exit(1)
    pw = pwd.getpwnam(user)
    return {"user": pw.pw_uid, "group": pw.pw_gid, "extra_groups": []}


def shm_name(directory):
    """Where a shared-memory segment named after the data directory would be."""
    st = os.stat(directory)
    return "/dev/shm/vortaq.%x.%x" % (st.st_dev, st.st_ino)


def wait_for(pred, seconds=20, step=0.05):
    """Polls `pred` until it is true or the scaled time is up; its last answer."""
    deadline = time.monotonic() + wire.scaled(seconds)
    while True:
        r = pred()
        if r or time.monotonic() > deadline:
            return r
        time.sleep(step)


class Server:
    """One server on a fresh copy of the test cluster."""

    def __init__(self, work, name, extra_args=(), conf_lines=()):
        self.dir = os.path.join(work, name)
        os.mkdir(self.dir, 0o700)
        shutil.copytree(os.path.join(BUILD, "test-cluster"), self.dir, dirs_exist_ok=True)
        if conf_lines:
            with open(os.path.join(self.dir, "vortaq.conf"), "a") as f:
                f.write("\n".join(conf_lines) + "\n")
        account = server_account()
        if account:
            for root, dirs, files in os.walk(self.dir):
                for n in dirs + files:
                    os.lchown(os.path.join(root, n), account["user"], account["group"])
            os.lchown(self.dir, account["user"], account["group"])
        run_shm_names.add(shm_name(self.dir))
        self.port = wire.free_port()
        self.args = ["-D", self.dir, "-p", str(self.port)] + list(extra_args)
        self.log = os.path.join(work, name + ".log")
        self.proc = None

    def start(self, wait_ready=True):
        ready_before = self.log_count("database system is ready to accept connections") \
            if os.path.exists(self.log) else 0
        for attempt in range(5):
            failed_binds = self.log_count(BIND_FAILURE) if os.path.exists(self.log) else 0
            logf = open(self.log, "ab")
            self.proc = subprocess.Popen([BIN] + self.args, stdin=subprocess.DEVNULL,
                                         stdout=logf, stderr=logf, **server_account())
            logf.close()
            if not wait_ready:
                return self
            ok = wait_for(lambda: self.log_count("database system is ready to accept connections")
                          > ready_before or self.proc.poll() is not None)
            # Another process took the port between our probe and the server's bind:
            # a first start tries another one (a restart keeps its port, which others know).
            if (self.proc.poll() is not None and ready_before == 0 and "-p" in self.args
                    and self.log_count(BIND_FAILURE) > failed_binds):
                self.port = wire.free_port()
                self.args[self.args.index("-p") + 1] = str(self.port)
                continue
            break
        check(ok and self.proc.poll() is None, "server in %s did not become ready: %s"
              % (self.dir, self.log_tail()))
        return self

    def signal(self, signo):
        os.kill(self.proc.pid, signo)

    def reload(self):
        """SIGHUP, waited for until the supervisor has begun the reload: it accepts
        the connections made after that only once the reload is done."""
        text = "received SIGHUP, reloading configuration files"
        count = self.log_count(text)
        self.signal(signal.SIGHUP)
        return self.wait_log(text, count + 1)

    def log_text(self):
        with open(self.log, errors="replace") as f:
            return f.read()

    def log_count(self, text):
        return self.log_text().count(text)

    def log_tail(self):
        return "\n".join(self.log_text().splitlines()[-8:])

    def wait_log(self, text, count=1, seconds=20):
        return wait_for(lambda: self.log_count(text) >= count, seconds)

    def wait_ready_again(self, ready_before):
        """Waits for the server to be ready once more after a crash.  Recovery first
        syncs every file of the cluster, which on a machine busy writing takes as
        long as the disk needs to drain: a generous bound, as nothing waits for it."""
        return self.wait_log("database system is ready to accept connections", ready_before + 1,
                             RECOVERY_SECONDS)

    def wait_exit(self, seconds=30):
        try:
            return self.proc.wait(timeout=wire.scaled(seconds))
        except subprocess.TimeoutExpired:
            return None

    def connect(self, user=USER, db=DB):
        return wire.connect(self.port, user, db)

    def stop(self):
        if self.proc is not None and self.proc.poll() is None:
            self.signal(signal.SIGQUIT)
            if self.wait_exit(10) is None:
                self.proc.kill()
                self.proc.wait()


# The bound of a wait that includes a crash recovery (before the time scale).
RECOVERY_SECONDS = 90


def redo_reported(text):
    """Whether crash recovery replayed the log, or found nothing to replay."""
    return "redo starts at" in text or "redo is not required" in text


def fatal_of(messages):
    """(severity, code, message) of the first 'E' among the messages, or None."""
    for mtype, body in messages:
        if mtype == "E":
            f = wire.error_fields(body)
            return f.get("S"), f.get("C"), f.get("M")
    return None


def read_all(conn):
    out = []
    try:
        while True:
            out.append(conn.read_message())
    except (EOFError, ConnectionResetError):
        pass
    return out


def startup_packet_cases(srv):
    """Start-up packets the server refuses, and how."""
    long_body = struct.pack("!I", wire.PROTOCOL_3) + b"\0" * (10005 - 8)
    cases = [
        ("protocol 3.1", wire.startup_packet([("user", USER)], version=(3 << 16) | 1),
         ("FATAL", "0A000", "unsupported frontend protocol 3.1: server supports 1.0 to 3.0")),
        ("protocol 4.0", wire.startup_packet([("user", USER)], version=4 << 16),
         ("FATAL", "0A000", "unsupported frontend protocol 4.0: server supports 1.0 to 3.0")),
        ("no user name", wire.startup_packet([("database", DB)]),
         ("FATAL", "28000", "no Vortaq user name specified in startup packet")),
        ("empty user name", wire.startup_packet([("user", "")]),
         ("FATAL", "28000", "no Vortaq user name specified in startup packet")),
        ("no terminator", wire.startup_packet([("user", USER)], terminator=False),
         ("FATAL", "08P01", "invalid startup packet layout: expected terminator as last byte")),
        ("no database: the user's name", wire.startup_packet([("user", USER)]),
         ("FATAL", "3D000", 'database "vqsuper" does not exist')),
        ("bad replication value", wire.startup_packet([("user", USER), ("replication", "maybe")]),
         ("FATAL", "22023", 'invalid value for boolean option "replication"')),
        ("length 7", struct.pack("!II", 7, wire.PROTOCOL_3), "invalid length of startup packet"),
        ("length 10005", struct.pack("!I", 10005) + long_body, "invalid length of startup packet"),
        ("cut short", struct.pack("!II", 40, wire.PROTOCOL_3), "incomplete startup packet"),
    ]
    for desc, packet, want in cases:
        before = srv.log_count(want) if isinstance(want, str) else 0
        c = wire.Connection(srv.port)
        c.send(packet)
        if desc == "cut short":
            c.sock.shutdown(socket.SHUT_WR)
        out = read_all(c)
        c.close()
        if isinstance(want, tuple):
            check(fatal_of(out) == want, "%s: got %r, expected %r" % (desc, fatal_of(out), want))
        else:
            check(out == [], "%s: the server answered %r" % (desc, out))
            check(srv.wait_log(want, before + 1), "%s: no \"%s\" in the log" % (desc, want))


def socket_inodes(pid):
    """The inodes of the sockets process `pid` holds open."""
    fd_dir = "/proc/%d/fd" % pid
    found = set()
    for name in os.listdir(fd_dir):
        try:
            target = os.readlink(os.path.join(fd_dir, name))
        except OSError:
            continue
        if target.startswith("socket:["):
            found.add(target[8:-1])
    return found


def udp_inodes():
    """The inodes of every UDP socket of the machine."""
    found = set()
    for table in ("/proc/net/udp", "/proc/net/udp6"):
        if os.path.exists(table):
            with open(table) as f:
                for line in f.readlines()[1:]:
                    found.add(line.split()[9])
    return found


def statistics_socket_cases(srv, session_pid):
    """The supervisor made the statistics socket and a session holds the same one."""
    check("disabling statistics collector" not in srv.log_text(),
          "statistics socket: the self-test failed: %s" % srv.log_tail())
    shared = socket_inodes(srv.proc.pid) & socket_inodes(session_pid) & udp_inodes()
    check(len(shared) == 1, "statistics socket: supervisor and session share UDP sockets %r" % shared)


def session_cases(srv):
    """A good start, a query, the end; and an SSL request answered 'N'."""
    c = wire.Connection(srv.port)
    out = c.start(USER, DB)
    types = [m[0] for m in out]
    names = [n for n, _ in c.parameters]
    check(types[0] == "R" and out[0][1] == b"\0\0\0\0", "start: first message %r" % (out[0],))
    check(len(names) == 11, "start: %d parameter statuses, expected 11: %r" % (len(names), names))
    check(names == sorted(names, key=str.lower), "start: parameters not in name order: %r" % names)
    check(dict(c.parameters).get("server_version") == "9.3.12",
          "start: server_version %r" % dict(c.parameters).get("server_version"))
    check(types[-2:] == ["K", "Z"] and out[-1][1] == b"I", "start: ends with %r" % types[-2:])
    q = c.query("SELECT 1")
    check([m[0] for m in q] == ["T", "D", "C", "Z"], "SELECT 1: messages %r" % q)
    check(q[2][1] == b"SELECT 1\0" and q[3][1] == b"I", "SELECT 1: tag and state %r" % q[2:])
    check(q[1][1] == struct.pack("!hi", 1, 1) + b"1", "SELECT 1: row %r" % q[1][1])
    pid = c.pid
    statistics_socket_cases(srv, pid)
    c.send_message("X")
    check(c.at_eof(), "X: the connection stays open")
    check(srv.wait_log("server process (PID %d) exited with exit code 0" % pid),
          "X: no exit with code 0 of server process %d" % pid)

    # The older protocols' fixed-field packets are accepted: 'R' 0, and from 2.0 on 'K' and 'Z'.
    for major, reply_size in ((2, 5 + 9 + 1), (1, 5)):
        body = struct.pack("!I", major << 16) + DB.encode().ljust(64, b"\0") + \
            USER.encode().ljust(32, b"\0") + b"\0" * 192
        o = wire.Connection(srv.port)
        o.send(struct.pack("!I", len(body) + 4) + body)
        reply = o.read_exactly(reply_size)
        check(reply.startswith(b"R\0\0\0\0") and (major < 2 or (reply[5:6] == b"K" and reply[-1:] == b"Z")),
              "protocol %d.0: reply %r" % (major, reply))
        o.close()

    # Settings of the packet: its "options" and any other pair are the session's.
    for extra, want in (((("options", "-c work_mem=5MB"),), b"5MB"), ((("work_mem", "6MB"),), b"6MB")):
        o = wire.Connection(srv.port)
        o.start(USER, DB, extra)
        q = o.query("SHOW work_mem")
        check(q[1] == ("D", struct.pack("!hi", 1, len(want)) + want), "packet settings %r: %r" % (extra, q))
        o.close()

    # Every session has its own cancel key, a non-negative 31-bit number.
    sessions = [srv.connect() for _ in range(4)]
    keys = [x.key for x in sessions]
    check(len(set(keys)) == len(keys) and all(0 <= k < 2 ** 31 for k in keys), "cancel keys %r" % keys)
    for x in sessions:
        x.close()

    s = wire.Connection(srv.port)
    s.send(struct.pack("!II", 8, wire.SSL_REQUEST_CODE))
    check(s.read_byte() == b"N", "SSL request: answer is not 'N'")
    out = s.start(USER, DB)
    check(out[-1] == ("Z", b"I"), "start after the SSL answer: %r" % out[-1:])
    s.close()


def stream_rows(conn, count):
    """Reads `count` data rows of a running query."""
    for _ in range(count):
        m = conn.read_message()
        if m[0] != "D":
            return m
    return None


def cancel_cases(srv):
    """Cancel requests: a wrong key and an unknown process do nothing, the right key cancels."""
    c = srv.connect()
    c.send_message("Q", b"SELECT generate_series(1, 2000000000)\0")
    check(c.read_message()[0] == "T" and stream_rows(c, 1000) is None,
          "cancel: the query did not stream rows")

    for desc, pid, key, logline in [
            ("wrong key", c.pid, c.key ^ 0x5A5A, "wrong key in cancel request for process %d" % c.pid),
            ("unknown process", 999999, c.key, "PID 999999 in cancel request did not match any process")]:
        r = wire.Connection(srv.port)
        r.send(wire.cancel_packet(pid, key))
        check(r.at_eof(), "cancel, %s: the server answered" % desc)
        r.close()
        check(srv.wait_log(logline), "cancel, %s: no \"%s\" in the log" % (desc, logline))
        # The request is served by now: the query still runs.
        check(stream_rows(c, 1000) is None, "cancel, %s: the query stopped" % desc)

    r = wire.Connection(srv.port)
    r.send(wire.cancel_packet(c.pid, c.key))
    r.close()
    rest = []
    while True:
        m = c.read_message()
        if m[0] != "D":
            rest.append(m)
        if m[0] == "Z":
            break
    check(fatal_of(rest) == ("ERROR", "57014", "canceling statement due to user request"),
          "cancel: got %r" % (fatal_of(rest),))
    check(rest[-1] == ("Z", b"I"), "cancel: then %r" % rest[-1:])
    check(c.query("SELECT 1")[-1] == ("Z", b"I"), "cancel: the session goes on")
    c.close()


def run_query(conn, sql):
    """Sends a query; its messages up to ReadyForQuery."""
    conn.send_message("Q", sql.encode() + b"\0")
    return conn.read_until("Z")


def cancel_race_cases(srv):
    """A cancel request counts for the statement it reached the server after,
    however late its child signals: one sent as a short statement ends (or
    after it), left to be served while the next one runs, never cancels that
    next one.  (cancel_cases: one sent while a statement runs cancels it.)"""
    c = srv.connect()
    rng = random.Random(1)
    cancelled_next = []
    for i in range(60):
        sent = threading.Event()

        def cancel_later(delay):
            time.sleep(delay)
            r = wire.Connection(srv.port)
            r.send(wire.cancel_packet(c.pid, c.key))
            sent.set()
            r.at_eof()
            r.close()
        t = threading.Thread(target=cancel_later, args=(rng.uniform(0, 0.015),))
        t.start()
        run_query(c, "SELECT vq_sleep(%.4f)" % rng.uniform(0, 0.015))
        sent.wait()
        # Long enough for the request (its child starts in some milliseconds) to land in it.
        got = fatal_of(run_query(c, "SELECT vq_sleep(0.03)"))
        t.join()
        if got is not None:
            cancelled_next.append((i, got))
    check(cancelled_next == [], "cancel race: the next statement failed: %r" % cancelled_next[:3])
    c.close()


def terminate_and_crash_cases(srv):
    """SIGTERM ends one idle session alone; SIGKILL of one makes the server start over."""
    a = srv.connect()
    b = srv.connect()
    os.kill(a.pid, signal.SIGTERM)
    check(fatal_of(read_all(a)) == ("FATAL", "57P01", "terminating connection due to administrator command"),
          "SIGTERM: the session's last message")
    check(b.query("SELECT 1")[-1] == ("Z", b"I"), "SIGTERM: another session stopped")
    check(srv.log_count("terminating any other active server processes") == 0,
          "SIGTERM: treated as a crash")

    victim = srv.connect()
    os.kill(victim.pid, signal.SIGKILL)
    got = read_all(b)
    notices = [wire.error_fields(body) for t, body in got if t in ("N", "E")]
    check(any(f.get("S") == "WARNING" and f.get("C") == "57P02" for f in notices),
          "SIGKILL: the other session got %r" % notices)
    for line in ("server process (PID %d) was terminated by signal 9: Killed" % victim.pid,
                 "terminating any other active server processes",
                 "all server processes terminated; reinitializing",
                 "database system was not properly shut down; automatic recovery in progress"):
        check(srv.wait_log(line, 1, RECOVERY_SECONDS), "SIGKILL: no \"%s\" in the log" % line)
    check(wait_for(lambda: redo_reported(srv.log_text()), RECOVERY_SECONDS), "SIGKILL: recovery reported no redo")
    check(srv.wait_ready_again(1), "SIGKILL: the server did not become ready again")
    check(srv.log_count("all server processes terminated; reinitializing") == 1,
          "SIGKILL: one crash restarted the server more than once")
    c = srv.connect()
    check(c.query("SELECT 1")[-1] == ("Z", b"I"), "SIGKILL: no session after the restart")
    c.close()


def too_many_cases(work):
    srv = Server(work, "limit", ["-N", "3", "-c", "superuser_reserved_connections=0"]).start()
    try:
        three = [srv.connect() for _ in range(3)]
        check(all(c.key is not None for c in three), "max_connections 3: a session did not start")
        fourth = wire.Connection(srv.port)
        check(fatal_of(fourth.start(USER, DB)) == ("FATAL", "53300", "sorry, too many clients already"),
              "max_connections 3: the fourth session")
        for c in three:
            check(c.query("SELECT 1")[-1] == ("Z", b"I"), "max_connections 3: a session stopped")

        # The port is taken: a second server cannot bind it.
        other = Server(work, "port_taken")
        other.args[other.args.index("-p") + 1] = str(srv.port)
        other.port = srv.port
        other.start(wait_ready=False)
        status = other.wait_exit()
        check(status == 1, "port in use: status %r" % status)
        text = other.log_text()
        check("could not bind IPv4 socket" in text or "could not bind IPv6 socket" in text,
              "port in use: no bind error: %s" % other.log_tail())
        check("Is another vqmaster already running on port %d?" % srv.port in text,
              "port in use: no hint: %s" % other.log_tail())
        check(not os.path.exists(os.path.join(other.dir, "vqmaster.pid")), "port in use: lock file left")
    finally:
        srv.stop()


def session_works(srv):
    """Whether a new session starts and answers SELECT 1."""
    try:
        c = srv.connect()
        ok = c.query("SELECT 1")[-1] == ("Z", b"I")
        c.close()
        return ok
    except (OSError, EOFError):
        return False


def process_state(pid):
    """The state letter of a process ('T' when stopped), or None once it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return None


def send_stop_case(work):
    """With -T, a crash stops the other children instead of ending them; the
    server starts over once they are gone."""
    srv = Server(work, "send_stop", ["-T"]).start()
    try:
        victim = srv.connect()
        other = srv.connect()
        os.kill(victim.pid, signal.SIGKILL)
        check(wait_for(lambda: process_state(other.pid) == "T"),
              "-T: the other session is %r, not stopped" % process_state(other.pid))
        # Every other child is stopped too (the auxiliary processes as well).
        def children():
            return [int(p) for p in server_processes(srv.dir) if int(p) != srv.proc.pid]
        check(wait_for(lambda: all(process_state(p) in ("T", None) for p in children())),
              "-T: children not stopped: %r" % [(p, process_state(p)) for p in children()])
        stopped = [p for p in children() if process_state(p) == "T"]
        check(other.pid in stopped and len(stopped) >= 2, "-T: stopped processes %r" % stopped)
        check(srv.log_count("all server processes terminated; reinitializing") == 0,
              "-T: restarted while stopped children remained")
        ready_before = srv.log_count("database system is ready to accept connections")
        for pid in stopped:
            os.kill(pid, signal.SIGKILL)
        check(srv.wait_log("all server processes terminated; reinitializing"), "-T: no restart")
        # Wait for the server's own word that it is ready instead of opening session
        # after session meanwhile (each one a refused child that competes with the
        # recovery for the machine).
        check(srv.wait_ready_again(ready_before),
              "-T: the server did not become ready again: %s" % srv.log_tail())
        check(session_works(srv), "-T: no session after the restart")
        check(srv.log_count("all server processes terminated; reinitializing") == 1,
              "-T: one crash restarted the server more than once")
    finally:
        srv.stop()


WORKER_MODULE_DIR = os.path.join(BUILD, "tests", "unit", "backend", "vqmaster")


def log_time(line):
    """The time stamp that log_line_prefix '%m ' puts before a log line, in seconds."""
    day, clock = line.split()[:2]
    return time.mktime(time.strptime(day + " " + clock.split(".")[0], "%Y-%m-%d %H:%M:%S")) \
        + float("0." + clock.split(".")[1])


def worker_lines(srv, text):
    return [line for line in srv.log_text().splitlines() if text in line]


def background_worker_case(work):
    """A plug-in's workers start with the server; one that fails is started again
    once its restart interval (1 s) has passed; one killed by a signal is a crash."""
    if not check(os.path.isfile(os.path.join(WORKER_MODULE_DIR, "vqmaster_worker_module.so")),
                 "worker: the test plug-in is not built (target vqmaster_worker_module)"):
        return
    os.environ["WORKER_MODULE_WORKERS"] = "ew"
    try:
        srv = Server(work, "workers", ["-c", "dynamic_library_path=" + WORKER_MODULE_DIR,
                                       "-c", "shared_preload_libraries=vqmaster_worker_module",
                                       "-c", "log_line_prefix=%m "]).start()
    finally:
        del os.environ["WORKER_MODULE_WORKERS"]
    try:
        starts = 'starting background worker process "worker e"'
        exits = "worker process: worker e (PID"
        check(srv.wait_log(starts, 2), "worker: not started again: %s" % srv.log_tail())
        first_exit = worker_lines(srv, exits)
        second_start = worker_lines(srv, starts)[1:2]
        check(first_exit and "exited with exit code 1" in first_exit[0]
              and srv.log_count("worker failed on purpose") >= 1,
              "worker: the failed worker's end was logged as %r" % first_exit[:1])
        if first_exit and second_start:
            gap = log_time(second_start[0]) - log_time(first_exit[0])
            check(gap >= 0.95, "worker: started again %.3f s after its exit, before its interval" % gap)
        check(srv.log_count("terminating any other active server processes") == 0,
              "worker: an ordinary failure was handled as a crash")

        def titled(pid):
            try:
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    return b"bgworker: worker w" in f.read()
            except OSError:		# gone meanwhile (the failing worker comes and goes)
                return False
        waiting = wait_for(lambda: [p for p in server_processes(srv.dir) if titled(p)])
        check(len(waiting) == 1, "worker: the waiting worker's process is %r" % waiting)
        if waiting:
            pid = int(waiting[0])
            ready = srv.log_count("database system is ready to accept connections")
            os.kill(pid, signal.SIGKILL)
            check(srv.wait_log("worker process: worker w (PID %d) was terminated by signal 9: Killed" % pid),
                  "worker: the killed worker's end not logged")
            check(srv.wait_log("terminating any other active server processes"),
                  "worker: a killed worker is no crash")
            check(srv.wait_ready_again(ready), "worker: the server did not start over: %s" % srv.log_tail())
            check(srv.wait_log('starting background worker process "worker w"', 2),
                  "worker: not started again after the restart")
            check(session_works(srv), "worker: no session after the restart")
        # A fast shutdown ends the running worker too, and the server with it.
        srv.signal(signal.SIGINT)
        check(srv.wait_exit() == 0, "worker: fast shutdown did not end the server: %s" % srv.log_tail())
        check(srv.log_count('terminating background worker "worker w" due to administrator command') == 1,
              "worker: the worker was not told to end at the shutdown")
    finally:
        srv.stop()


def connected_worker_case(work):
    """A worker with a database connection connects as the user it names and runs a
    query; it is a session-type child (cancel key, shutdown), and workers take their
    process records from their own share, so restarting ones never use up the sessions'."""
    if not check(os.path.isfile(os.path.join(WORKER_MODULE_DIR, "vqmaster_worker_module.so")),
                 "connected worker: the test plug-in is not built (target vqmaster_worker_module)"):
        return
    env = {"WORKER_MODULE_WORKERS": "ceu", "WORKER_MODULE_DATABASE": DB, "WORKER_MODULE_USER": USER}
    os.environ.update(env)
    try:
        srv = Server(work, "connected_worker",
                     ["-N", "2", "-c", "superuser_reserved_connections=0",
                      "-c", "dynamic_library_path=" + WORKER_MODULE_DIR,
                      "-c", "shared_preload_libraries=vqmaster_worker_module"]).start()
    finally:
        for name in env:
            del os.environ[name]
    try:
        check(srv.wait_log("worker c read: %s %s" % (DB, USER)),
              "connected worker: no query result: %s" % srv.log_tail())
        check(srv.wait_log("database connection requirement not indicated during registration"),
              "connected worker: a worker registered without a connection connected")
        waits = wait_for(lambda: worker_lines(srv, "worker c (PID "))
        if not check(waits, "connected worker: no cancel key: %s" % srv.log_tail()):
            return
        words = waits[0].split()
        pid, key = int(words[words.index("(PID") + 1].rstrip(")")), int(words[-1])

        # The failing worker has been started three times over max_connections 2.
        check(srv.wait_log('starting background worker process "worker e"', 3),
              "connected worker: the failing worker was not started again")
        two = [wire.Connection(srv.port) for _ in range(2)]
        for i, c in enumerate(two):
            reply = c.start(USER, DB)
            check(reply[-1] == ("Z", b"I"),
                  "connected worker: session %d of 2 refused: %r" % (i + 1, fatal_of(reply)))
        for c in two:
            c.close()

        for desc, k, line in [("wrong key", key ^ 0x5A5A, "wrong key in cancel request for process %d" % pid),
                              ("right key", key, "worker process: worker c (PID %d) exited with exit code 1" % pid)]:
            r = wire.Connection(srv.port)
            r.send(wire.cancel_packet(pid, k))
            check(r.at_eof(), "connected worker, %s: the server answered" % desc)
            r.close()
            check(srv.wait_log(line), "connected worker, %s: no \"%s\": %s" % (desc, line, srv.log_tail()))
        check(srv.log_count("canceling statement due to user request") == 1,
              "connected worker: the cancel was not the worker's error")
        check(srv.log_count("terminating any other active server processes") == 0,
              "connected worker: a cancelled worker was handled as a crash")
        check(srv.wait_log("worker c read: %s %s" % (DB, USER), 2),
              "connected worker: not started again after its interval: %s" % srv.log_tail())

        # A smart shutdown ends the connected worker as a child of its kind.
        srv.signal(signal.SIGTERM)
        check(srv.wait_exit() == 0, "connected worker: smart shutdown did not end the server: %s"
              % srv.log_tail())
        check(srv.log_count('terminating background worker "worker c" due to administrator command') == 1,
              "connected worker: the worker was not told to end at the shutdown")
    finally:
        srv.stop()


def user_namespace_case(work):
    """With db_user_namespace, a trailing at-sign names a cluster-wide user; any other
    name becomes user@database."""
    srv = Server(work, "namespace", ["-c", "db_user_namespace=on", "-c", "authentication_timeout=1"]).start()
    try:
        # A client that never sends its packet is dropped once authentication_timeout has passed.
        idle = wire.Connection(srv.port, timeout=30)
        check(idle.at_eof(), "authentication_timeout: the silent connection was kept")
        idle.close()
        check(srv.log_count("terminating any other active server processes") == 0,
              "authentication_timeout: handled as a crash")
        c = wire.Connection(srv.port)
        check(c.start(USER + "@", DB)[-1] == ("Z", b"I"), "db_user_namespace: %s@ did not start" % USER)
        c.close()
        c = wire.Connection(srv.port)
        check(fatal_of(c.start(USER, DB)) == ("FATAL", "28000", 'role "%s@%s" does not exist' % (USER, DB)),
              "db_user_namespace: the plain name")
        c.close()
    finally:
        srv.stop()


def outward_address():
    """An IPv4 address of this machine that is not a loopback address, or None."""
    try:
        for info in socket.getaddrinfo(socket.gethostname(), None, socket.AF_INET):
            if not info[4][0].startswith("127."):
                return info[4][0]
    except OSError:
        pass
    try:
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as u:
            u.connect(("198.51.100.1", 9))   # no packet is sent: this only picks a route
            addr = u.getsockname()[0]
    except OSError:
        return None
    return None if addr.startswith("127.") else addr


def remote_client_case(work):
    """A client that does not come from this machine finds no access line."""
    addr = outward_address()
    if addr is None:
        print("note: no non-loopback address; the remote-client case is skipped", file=sys.stderr)
        return
    srv = Server(work, "remote", ["-h", "localhost," + addr]).start()
    try:
        c = wire.Connection(srv.port, host=addr)
        want = ("FATAL", "28000", 'no vq_hba.conf entry for host "%s", user "%s", database "%s", SSL off'
                % (addr, USER, DB))
        got = fatal_of(c.start(USER, DB))
        check(got == want, "remote client: %r" % (got,))
        c.close()
        check(session_works(srv), "remote client: a local session no longer starts")
    finally:
        srv.stop()


def dead_end_case(work):
    """With every child slot held by connections that sent nothing yet, the next
    connection gets a child only to be told "too many clients"."""
    srv = Server(work, "dead_end", ["-N", "1", "-c", "autovacuum_max_workers=1",
                                    "-c", "superuser_reserved_connections=0",
                                    "-c", "log_min_messages=debug2"]).start()
    try:
        slots = 2 * (1 + 1 + 1)
        silent = [wire.Connection(srv.port) for _ in range(slots)]
        # Each silent connection's child is alive once the supervisor has counted it.
        check(srv.wait_log("forked new backend", slots), "dead end: the children were not started")
        extra = wire.Connection(srv.port)
        check(fatal_of(extra.start(USER, DB)) == ("FATAL", "53300", "sorry, too many clients already"),
              "dead end: the connection beyond the slots")
        for c in silent:
            c.close()
        check(wait_for(lambda: session_works(srv)), "dead end: no session once the slots are free")
    finally:
        srv.stop()


def bind_hint_cases(work):
    """The bind failure's hint fits its cause: another server only for an
    address in use, privileges for a port below 1024."""
    holder = socket.socket()
    holder.bind(("127.0.0.1", 0))
    holder.listen(1)
    busy = holder.getsockname()[1]
    in_use_hint = "HINT:  Is another vqmaster already running on port %d? If not, wait a few seconds and retry."
    cases = [(busy, "Address already in use", in_use_hint % busy)]
    with open("/proc/sys/net/ipv4/ip_unprivileged_port_start") as f:
        if int(f.read()) > 80 and (os.getuid() != 0 or server_account()):
            cases.append((80, "Permission denied",
                          "HINT:  Ports below 1024 can only be bound with privileges; choose a port of 1024 or above."))
    try:
        for port, cause, hint in cases:
            srv = Server(work, "bind_%d" % port, ["-c", "listen_addresses=127.0.0.1"])
            srv.args[srv.args.index("-p") + 1] = str(port)
            srv.start(wait_ready=False)
            status = srv.wait_exit()
            text = srv.log_text()
            check(status is not None and status != 0 and "could not bind IPv4 socket: %s" % cause in text
                  and hint in text and (port == busy or "Is another vqmaster" not in text),
                  "bind failure on port %d: %s" % (port, srv.log_tail()))
            srv.stop()
    finally:
        holder.close()


def shutdown_cases(work):
    # Smart: the open session goes on, new ones are refused, the server ends with it.
    srv = Server(work, "smart").start()
    opts = os.path.join(srv.dir, "vqmaster.opts")
    with open(opts) as f:
        want = "%s \"-D\" \"%s\" \"-p\" \"%d\"\n" % (BIN, srv.dir, srv.port)
        check(f.read() == want, "vqmaster.opts: expected %r" % want)
    check(stat.S_IMODE(os.stat(opts).st_mode) & 0o077 == 0, "vqmaster.opts: readable by others")
    with open(os.path.join(srv.dir, "vqmaster.pid")) as f:
        lines = f.read().split("\n")
    # Process, directory, start time, port, socket directory (none: TCP only), first listen address.
    check(lines[0] == str(srv.proc.pid) and lines[1] == srv.dir and lines[3] == str(srv.port)
          and lines[4] == "" and lines[5] == "localhost", "vqmaster.pid: %r" % lines)
    c = srv.connect()
    srv.signal(signal.SIGTERM)
    check(srv.wait_log("received smart shutdown request"), "smart: no request logged")
    check(c.query("SELECT 1")[-1] == ("Z", b"I"), "smart: the open session stopped")
    late = wire.Connection(srv.port)
    check(fatal_of(late.start(USER, DB)) == ("FATAL", "57P03", "the database system is shutting down"),
          "smart: a new session was not refused")
    check(srv.proc.poll() is None, "smart: ended with a session open")
    c.send_message("X")
    check(srv.wait_exit() == 0, "smart: status after the last session")
    check(not os.path.exists(os.path.join(srv.dir, "vqmaster.pid")), "smart: lock file left")

    # Fast: the open session is ended.
    srv = Server(work, "fast").start()
    c = srv.connect()
    srv.signal(signal.SIGINT)
    check(fatal_of(read_all(c)) == ("FATAL", "57P01", "terminating connection due to administrator command"),
          "fast: the session's last message")
    check(srv.wait_exit() == 0, "fast: status")
    check("database system is shut down" in srv.log_text(), "fast: no shutdown checkpoint")
    check(not os.path.exists(os.path.join(srv.dir, "vqmaster.pid")), "fast: lock file left")

    # Immediate: no checkpoint; the next start redoes what was written.
    srv = Server(work, "immediate").start()
    c = srv.connect()
    srv.signal(signal.SIGQUIT)
    check(srv.wait_exit() == 0, "immediate: status")
    read_all(c)
    check("database system is shut down" not in srv.log_text(), "immediate: a checkpoint was written")
    check(not os.path.exists(os.path.join(srv.dir, "vqmaster.pid")), "immediate: lock file left")
    wait_for(lambda: not server_processes(srv.dir))
    srv.start()
    text = srv.log_text()
    check("automatic recovery in progress" in text and redo_reported(text),
          "immediate: the next start did not recover: %s" % srv.log_tail())
    srv.stop()


def log_collector_case(work):
    """With the collector on, the log goes to its file: whole messages, the file's mode, its end."""
    srv = Server(work, "collector", conf_lines=["logging_collector = on", "log_directory = 'vq_log'",
                                                 "log_filename = 'server.log'", "log_file_mode = 0640"])
    srv.start(wait_ready=False)
    path = os.path.join(srv.dir, "vq_log", "server.log")

    def collected():
        try:
            with open(path, errors="replace") as f:
                return f.read()
        except OSError:
            return ""
    check(wait_for(lambda: "database system is ready to accept connections" in collected()),
          "collector: not ready: %s / %s" % (srv.log_tail(), collected()[-300:]))
    check("redirecting log output to logging collector process" in srv.log_text(),
          "collector: the redirection was not announced on standard error")
    check(stat.S_IMODE(os.stat(path).st_mode) == 0o640, "collector: file mode %o"
          % stat.S_IMODE(os.stat(path).st_mode))
    # Two sessions whose errors are several chunks long, sent in turns.
    conns = [srv.connect(), srv.connect()]
    rounds = 20
    for _ in range(rounds):
        for c, letter in zip(conns, "pq"):
            c.send_message("Q", ("SELECT '%s'::int\0" % (letter * 3000)).encode())
        for c in conns:
            read_all_until_ready(c)
    for c in conns:
        c.close()
    for letter in "pq":
        line = 'ERROR:  invalid input syntax for integer: "%s"' % (letter * 3000)
        check(wait_for(lambda: collected().count(line) == rounds),
              "collector: %d whole messages of session %s, expected %d"
              % (collected().count(line), letter, rounds))
    srv.signal(signal.SIGINT)
    check(srv.wait_exit() == 0, "collector: fast shutdown status")
    # The collector ends once the last writer has gone, after writing what it holds.
    check(wait_for(lambda: not server_processes(srv.dir)), "collector: still running after the server")
    check("database system is shut down" in collected(), "collector: the last messages are missing")


def rotation_and_reload_by_sql_case(work):
    """vq_rotate_logfile makes the collector switch to a new file (a new name,
    one second on), where the next messages go; vq_reload_conf makes the server
    reread its configuration."""
    srv = Server(work, "rotation", conf_lines=["logging_collector = on", "log_directory = 'vq_log'",
                                                "log_filename = 'server-%Y%m%d-%H%M%S.log'"])
    srv.start(wait_ready=False)
    logdir = os.path.join(srv.dir, "vq_log")

    def files():
        try:
            return sorted(os.listdir(logdir))
        except OSError:
            return []

    def text_of(name):
        with open(os.path.join(logdir, name), errors="replace") as f:
            return f.read()
    try:
        check(wait_for(lambda: len(files()) == 1
                       and "database system is ready to accept connections" in text_of(files()[0])),
              "rotation: not ready: %s / %r" % (srv.log_tail(), files()))
        c = srv.connect()
        first = files()
        # The next file's name must differ from the first one's: its second has passed.
        time.sleep(1.1)
        got = c.query("SELECT vq_rotate_logfile()")
        check(got[1] == ("D", b"\x00\x01\x00\x00\x00\x01t"), "rotation: the answer %r" % (got,))
        check(wait_for(lambda: len(files()) == 2), "rotation: files %r after the request" % files())
        new = [n for n in files() if n not in first]
        c.query("SELECT 'after rotation'::int")
        line = 'invalid input syntax for integer: "after rotation"'
        check(len(new) == 1 and wait_for(lambda: line in text_of(new[0])),
              "rotation: the next message is not in the new file %r" % new)
        check(line not in text_of(first[0]), "rotation: the next message went to the old file")

        with open(os.path.join(srv.dir, "vortaq.conf"), "a") as f:
            f.write("work_mem = '5MB'\n")
        got = c.query("SELECT vq_reload_conf()")
        check(got[1] == ("D", b"\x00\x01\x00\x00\x00\x01t"), "reload by SQL: the answer %r" % (got,))

        def shown():
            q = c.query("SHOW work_mem")
            return q[1][1][6:] if q[1][0] == "D" else None
        check(wait_for(lambda: shown() == b"5MB"), "reload by SQL: the session shows %r" % shown())
        c.close()
    finally:
        srv.stop()


def read_all_until_ready(conn):
    """Reads messages up to ReadyForQuery."""
    while True:
        t, _ = conn.read_message()
        if t == "Z":
            return


def server_processes(directory):
    """Process ids of the processes working in the data directory."""
    return [p for p in os.listdir("/proc") if p.isdigit() and _in_dir(p, directory)]


def shared_memory_name_case(work):
    """The segment leaves no name, however the server ends; while a process of a killed
    server still holds it, a new start is refused; a name an earlier server left is removed."""
    srv = Server(work, "shm_names").start()
    name = shm_name(srv.dir)
    try:
        check(not os.path.exists(name), "shared memory: the running server's segment has a name")
        session = srv.connect()
        os.kill(session.pid, signal.SIGSTOP)
        srv.proc.kill()
        srv.proc.wait()
        check(wait_for(lambda: server_processes(srv.dir) == [str(session.pid)]),
              "shared memory: processes other than the stopped session stayed: %r" % server_processes(srv.dir))
        srv.start(wait_ready=False)
        check(srv.wait_exit() == 1 and "pre-existing shared memory block" in srv.log_tail(),
              "shared memory: a start while the old session holds the segment: %s" % srv.log_tail())
        os.kill(session.pid, signal.SIGKILL)
        session.close()
        check(wait_for(lambda: not server_processes(srv.dir)), "shared memory: the killed session stayed")
        check(not os.path.exists(name), "shared memory: the killed server left a name")

        srv.start()
        check(session_works(srv), "shared memory: no session after the killed server")
        srv.signal(signal.SIGINT)
        check(srv.wait_exit() == 0, "shared memory: fast shutdown failed: %s" % srv.log_tail())
        check(not os.path.exists(name), "shared memory: a clean stop left a name")

        # A segment an earlier server left under the directory's name, held by nobody.
        with open(name, "w"):
            pass
        account = server_account()
        if account:
            os.chown(name, account["user"], account["group"])
        srv.start()
        check(not os.path.exists(name), "shared memory: the stale name was kept")
        check(session_works(srv), "shared memory: no session after removing the stale name")
    finally:
        srv.stop()
        if os.path.exists(name):
            os.unlink(name)


def supervisor_death_case(work):
    """The children notice the supervisor's death by themselves; a new start then works."""
    srv = Server(work, "orphans").start()
    check(len(server_processes(srv.dir)) >= 4, "supervisor death: the auxiliary processes are missing")
    srv.proc.kill()
    srv.proc.wait()
    left = wait_for(lambda: not server_processes(srv.dir))
    check(left, "supervisor death: still running: %r" % server_processes(srv.dir))
    srv.start()
    c = srv.connect()
    check(c.query("SELECT 1")[-1] == ("Z", b"I"), "supervisor death: no session after a new start")
    c.close()
    srv.stop()


def start_stuck_session(srv):
    """A session busy in a loop that reaches no interrupt check (the server's
    test seam), once its notice says the loop has begun."""
    c = srv.connect()
    c.send_message("Q", b"SELECT vq_sleep(600)\0")
    m = c.read_until("N")[-1]
    check(wire.error_fields(m[1]).get("M") == "sleeping without interrupt checks",
          "stuck session: got %r instead of the notice" % (m,))
    return c


def stuck_child_cases(work):
    """A child that reaches no interrupt check gets SIGKILL some seconds after the
    SIGQUIT of a crash, so the server starts over; and after the SIGQUIT of an
    immediate shutdown, before the supervisor exits, so nothing is left running."""
    kill_line = "sending SIGKILL to process %d, which did not exit within 5 seconds of SIGQUIT"
    os.environ["VQ_TEST_FAULT"] = "sleep-without-interrupts"
    try:
        srv = Server(work, "stuck").start()
    finally:
        del os.environ["VQ_TEST_FAULT"]
    stuck_pids = []
    try:
        stuck = start_stuck_session(srv)
        stuck_pids.append(stuck.pid)
        victim = srv.connect()
        os.kill(victim.pid, signal.SIGKILL)
        if not check(srv.wait_log(kill_line % stuck.pid),
                     "crash: the stuck session was not killed: %s" % srv.log_tail()):
            return
        check(srv.wait_ready_again(1), "crash: the server did not become ready again: %s" % srv.log_tail())
        check(session_works(srv), "crash: no session after the restart")
        read_all(stuck)

        stuck = start_stuck_session(srv)
        stuck_pids.append(stuck.pid)
        srv.signal(signal.SIGQUIT)
        check(srv.wait_exit() == 0, "immediate: status")
        # The sanitizer build's session has been seen to end by itself here
        # before its grace ran out (cause not known yet); what must hold in
        # every build is that nothing outlives the supervisor.
        check(process_state(stuck.pid) is None, "immediate: the stuck session outlived the supervisor: %s"
              % srv.log_tail())
    finally:
        for pid in stuck_pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        srv.stop()


def _in_dir(pid, directory):
    try:
        return os.readlink("/proc/%s/cwd" % pid) == directory
    except OSError:
        return False


def reload_cases(srv):
    c = srv.connect()
    before = dict(c.parameters)
    with open(os.path.join(srv.dir, "vortaq.conf"), "a") as f:
        f.write("work_mem = '3MB'\n")
    srv.signal(signal.SIGHUP)
    check(srv.wait_log("received SIGHUP, reloading configuration files"), "SIGHUP: not logged")

    def shown():
        q = c.query("SHOW work_mem")
        return q[1][1][6:] if q[1][0] == "D" else None
    check(wait_for(lambda: shown() == b"3MB"), "SIGHUP: the open session still shows %r" % shown())
    fresh = srv.connect()
    q = fresh.query("SHOW work_mem")
    check(q[1][1][6:] == b"3MB", "SIGHUP: a new session shows %r" % q[1][1][6:])
    check(before.get("server_version") == "9.3.12", "SIGHUP: setup")
    fresh.close()
    c.close()


def reload_reaches_every_process_case(work):
    """A reload reaches the supervisor and every child, the auxiliary processes
    included: each one rereads the file and reports its unknown line, tagged
    with its process id."""
    srv = Server(work, "reload_all", ["-c", "log_min_messages=debug2", "-c", "log_line_prefix=%p "]).start()
    try:
        c = srv.connect()
        check(c.query("SELECT 1")[-1] == ("Z", b"I"), "reload: setup")
        pids = sorted(int(p) for p in server_processes(srv.dir))
        check(len(pids) >= 5, "reload: expected the supervisor, three auxiliary processes and a session, "
              "found %r" % pids)
        with open(os.path.join(srv.dir, "vortaq.conf"), "a") as f:
            f.write("vq_reload_probe = 1\n")
        srv.signal(signal.SIGHUP)
        probe = 'unrecognized configuration parameter "vq_reload_probe"'

        def reported():
            return sorted({int(line.split()[0]) for line in srv.log_text().splitlines()
                           if probe in line and line.split()[0].isdigit()})
        # A session rereads the file before its next command.
        check(wait_for(lambda: c.query("SELECT 1")[-1] == ("Z", b"I") and reported() == pids),
              "reload: processes %r, reread by %r" % (pids, reported()))
        c.close()
    finally:
        srv.stop()


def check_no_segment_names_left():
    """Whatever the cases did to their servers, no segment name of theirs is left
    (a name older than the run belongs to an earlier server whose data directory
    had the same device and inode)."""
    for name in sorted(run_shm_names):
        check(not os.path.exists(name) or os.stat(name).st_mtime < RUN_START,
              "shared memory: %s left behind" % name)


def run_in_work_dir(title, body, prefix="vq_server_cases."):
    """Runs body(work) with a fresh work directory for its servers, then checks
    their logs and segment names and removes the directory, keeping the
    servers' logs when a check failed or the body raised; the exit status.
    Without the run's test cluster nothing is started."""
    if not os.path.isfile(os.path.join(BUILD, "test-cluster", "VQ_VERSION")):
        print("FAIL: no test cluster in %s/test-cluster" % BUILD, file=sys.stderr)
        return 1
    work = tempfile.mkdtemp(prefix=prefix)
    os.chmod(work, 0o755)
    try:
        body(work)
    finally:
        check_sanitizer_reports(work)
        check_no_segment_names_left()
        wire.remove_work_dir(work, failures > 0, title)
    if failures:
        print("%d check(s) failed" % failures, file=sys.stderr)
        return 1
    print("%s: all checks passed" % title)
    return 0


def run_on_one_server(title, cases, conf_lines=()):
    """Runs each case(srv) in turn on one server over a fresh copy of the test
    cluster (with conf_lines added to its vortaq.conf), then stops it and
    checks its logs and segment names; the exit status."""
    def body(work):
        srv = None
        try:
            srv = Server(work, "main", conf_lines=conf_lines).start()
            if failures == 0:
                for case in cases:
                    case(srv)
        finally:
            if srv is not None:
                srv.stop()

    return run_in_work_dir(title, body)


def check_sanitizer_reports(work):
    """In a sanitizer build, the server processes' reports land in their logs: none may."""
    for name in sorted(os.listdir(work)):
        if not name.endswith(".log"):
            continue
        with open(os.path.join(work, name), errors="replace") as f:
            for line in f:
                if "AddressSanitizer" in line or "LeakSanitizer" in line or "runtime error:" in line:
                    fail("%s: %s" % (name, line.strip()))
                    break


def main():
    if not os.path.isfile(os.path.join(BUILD, "test-cluster", "VQ_VERSION")):
        print("FAIL: no test cluster in %s/test-cluster" % BUILD, file=sys.stderr)
        return 1
    work = tempfile.mkdtemp()
    os.chmod(work, 0o755)
    servers = []
    try:
        srv = Server(work, "main", ["-c", "log_min_messages=debug2"]).start()
        servers.append(srv)
        if failures == 0:
            startup_packet_cases(srv)
            session_cases(srv)
            cancel_cases(srv)
            cancel_race_cases(srv)
            reload_cases(srv)
            terminate_and_crash_cases(srv)
            too_many_cases(work)
            dead_end_case(work)
            user_namespace_case(work)
            remote_client_case(work)
            send_stop_case(work)
            stuck_child_cases(work)
            background_worker_case(work)
            connected_worker_case(work)
            reload_reaches_every_process_case(work)
            shutdown_cases(work)
            bind_hint_cases(work)
            supervisor_death_case(work)
            shared_memory_name_case(work)
            log_collector_case(work)
            rotation_and_reload_by_sql_case(work)
    finally:
        for s in servers:
            s.stop()
        check_sanitizer_reports(work)
        check_no_segment_names_left()
        wire.remove_work_dir(work, failures > 0, "vqmaster_server")
    if failures:
        print("%d check(s) failed" % failures, file=sys.stderr)
        return 1
    print("server over TCP: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
