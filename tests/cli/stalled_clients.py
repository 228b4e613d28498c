"""Sessions whose client stalls: a backend sending a result to a client that
stopped reading, and one waiting in COPY FROM STDIN for data that never
comes, over TCP and over TLS.  vq_terminate_backend ends each within 2
seconds (scaled) and its locks are released; a cancel ends such a COPY and
the session goes on.

    python3 tests/cli/stalled_clients.py BUILD_DIR

The servers, certificates and TLS client come from vqmaster_server.py and
client_auth.py.  Exits 1 when any check failed.
"""

import os
import socket
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import client_auth as ca  # noqa: E402
import vqmaster_server as vs  # noqa: E402
import wire  # noqa: E402

USER = vs.USER
DB = vs.DB
# The bound of an operator's termination (before the time scale).
TERMINATE_SECONDS = 2
LOCK_AND_STALL = "BEGIN; LOCK TABLE stall_t IN ACCESS EXCLUSIVE MODE; "


def tcp_session(srv, certs):
    c = wire.Connection(srv.port)
    # A small receive window, so that the server's output backs up soon.
    c.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    return c


def tls_session(srv, certs):
    c, answer = ca.tls_connection(srv, certs)
    vs.check(c is not None, "the SSL request was answered %r" % answer)
    return c


def started(srv, certs, transport):
    c = transport(srv, certs)
    out = c.start(USER, DB)
    vs.check(out[-1] == ("Z", b"I"), "session start: %r" % (vs.fatal_of(out),))
    return c


def value(watcher, sql):
    out = watcher.query(sql)
    vs.check(vs.fatal_of(out) is None, "%s: %r" % (sql, vs.fatal_of(out)))
    rows = [wire.row_values(body) for t, body in out if t == "D"]
    return rows[0][0].decode() if rows and rows[0][0] is not None else None


def process_state(pid):
    """(state letter, wait channel) of a process, or None once it is gone or a zombie."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
        with open("/proc/%d/wchan" % pid) as f:
            wchan = f.read()
    except OSError:
        return None
    return None if state in ("Z", "X") else (state, wchan)


def blocked_in_poll(pid):
    """Whether the backend sleeps in poll now and still a moment later."""
    for _ in range(2):
        s = process_state(pid)
        if s is None or s[0] != "S" or "poll" not in s[1]:
            return False
        time.sleep(0.05)
    return True


def stop_reading(c):
    """A large result the client never reads: the backend's sends block."""
    c.send_message("Q", (LOCK_AND_STALL + "SELECT repeat('x', 1000) FROM generate_series(1, 20000000)")
                   .encode() + b"\0")


def copy_waiting(c):
    """A COPY FROM STDIN the client sends nothing to: the backend's read blocks."""
    c.send_message("Q", (LOCK_AND_STALL + "COPY stall_t FROM STDIN").encode() + b"\0")
    got = c.read_until("G")
    vs.check(got[-1][0] == "G", "no copy-in response: %r" % (vs.fatal_of(got),))


def lock_rows(watcher, pid):
    return int(value(watcher, "SELECT count(*) FROM vq_lock_status() WHERE pid = %d" % pid))


def terminate_cases(srv, certs, watcher, times):
    """Each stalled backend, told to terminate, ends in time and leaves no lock."""
    cases = [(tname, transport, sname, stall)
             for tname, transport in (("TCP", tcp_session), ("TLS", tls_session))
             for sname, stall in (("a client that stopped reading", stop_reading),
                                  ("COPY FROM STDIN sent nothing", copy_waiting))]
    for tname, transport, sname, stall in cases:
        what = "%s, %s" % (tname, sname)
        victim = started(srv, certs, transport)
        pid = victim.pid
        stall(victim)
        vs.check(vs.wait_for(lambda: blocked_in_poll(pid) and lock_rows(watcher, pid) > 0),
                 "%s: the backend does not wait with its lock: %r" % (what, process_state(pid)))
        start = time.monotonic()
        vs.check(value(watcher, "SELECT vq_terminate_backend(%d)" % pid) == "t", "%s: terminate refused" % what)
        ended = vs.wait_for(lambda: process_state(pid) is None and lock_rows(watcher, pid) == 0,
                            TERMINATE_SECONDS * 5, step=0.01)
        elapsed = time.monotonic() - start
        times.append((what, elapsed))
        vs.check(ended and elapsed <= wire.scaled(TERMINATE_SECONDS),
                 "%s: the backend ended %s after the terminate (state %r)"
                 % (what, "%.2f s" % elapsed if ended else "not", process_state(pid)))
        out = watcher.query("BEGIN; LOCK TABLE stall_t IN ACCESS EXCLUSIVE MODE NOWAIT")
        vs.check(vs.fatal_of(out) is None, "%s: the lock is still held: %r" % (what, vs.fatal_of(out)))
        watcher.query("ROLLBACK")
        victim.close()


def cancel_cases(srv, certs):
    """A cancel ends a COPY FROM STDIN that waits for data; the session goes on."""
    for tname, transport in (("TCP", tcp_session), ("TLS", tls_session)):
        victim = started(srv, certs, transport)
        copy_waiting(victim)
        vs.check(vs.wait_for(lambda: blocked_in_poll(victim.pid)), "%s: the COPY does not wait" % tname)
        r = wire.Connection(srv.port)
        r.send(wire.cancel_packet(victim.pid, victim.key))
        r.close()
        out = victim.read_until("Z")
        vs.check(vs.fatal_of(out) == ("ERROR", "57014", "canceling statement due to user request")
                 and out[-1] == ("Z", b"E"), "%s: cancel of the COPY: %r %r" % (tname, vs.fatal_of(out), out[-1:]))
        vs.check(victim.query("ROLLBACK")[-1] == ("Z", b"I") and victim.query("SELECT 1")[-1] == ("Z", b"I"),
                 "%s: the session does not go on after the cancelled COPY" % tname)
        victim.close()


def main():
    if not os.path.isfile(os.path.join(vs.BUILD, "test-cluster", "VQ_VERSION")):
        print("FAIL: no test cluster in %s/test-cluster" % vs.BUILD, file=sys.stderr)
        return 1
    work = tempfile.mkdtemp()
    os.chmod(work, 0o755)
    times = []
    try:
        certs = os.path.join(work, "certs")
        ca.make_certificates(certs)
        srv = ca.ssl_server(work, "stalled", "host all all 127.0.0.1/32 trust\n", certs, with_root=False).start()
        try:
            watcher = srv.connect()
            out = watcher.query("CREATE TABLE stall_t (a text)")
            vs.check(vs.fatal_of(out) is None, "create table: %r" % (vs.fatal_of(out),))
            terminate_cases(srv, certs, watcher, times)
            cancel_cases(srv, certs)
            watcher.close()
        finally:
            srv.stop()
    finally:
        wire.remove_work_dir(work, vs.failures > 0)
    for what, elapsed in times:
        print("terminate to exit, %s: %.3f s" % (what, elapsed))
    if vs.failures:
        print("%d check(s) failed" % vs.failures, file=sys.stderr)
        return 1
    print("stalled clients: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
