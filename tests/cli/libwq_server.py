"""The client library against the real server: `vortaq -D <cluster> -p <port>`
on copies of the run's test cluster, driven through wqcat.

    python3 tests/cli/libwq_server.py BUILD_DIR

SELECT 1 over 127.0.0.1 and localhost with the server version, the
transaction status through a block that fails, a cancel sent from a second
thread while a statement runs, a session killed in the middle of a query,
the answers of WQping, and a refused connection reported once in every
sslmode.  The servers run as VQ_TEST_USER when we are root
(the server class of vqmaster_server.py).  No check depends on timing: the
cancelled statement would run for minutes, and the kill waits for wqcat's
mark that the query was sent.
"""

import os
import signal
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "lib"))
import vqmaster_server  # noqa: E402
import wire  # noqa: E402

BUILD = os.path.abspath(sys.argv[1])
WQCAT = os.path.join(BUILD, "bin", "wqcat")
# A statement that runs for minutes and checks for cancels as it goes.
LONG_QUERY = "SELECT 1 FROM vq_attribute WHERE length(repeat('x', 100000000)) = 0"
failures = 0


def check(cond, msg):
    global failures
    if not cond:
        failures += 1
        print("FAIL: " + msg, file=sys.stderr)
    return cond


def conninfo(srv, host="127.0.0.1"):
    return "host=%s port=%d user=%s dbname=%s" % (host, srv.port, vqmaster_server.USER, vqmaster_server.DB)


def wqcat(*args, timeout=60):
    p = subprocess.run([WQCAT] + list(args), stdin=subprocess.DEVNULL, capture_output=True, text=True,
                       timeout=wire.scaled(timeout))
    return p.returncode, p.stdout


def select_cases(srv):
    for host in ("127.0.0.1", "localhost"):
        rc, out = wqcat("-V", "-x", conninfo(srv, host), "SELECT 1")
        lines = out.splitlines()
        check(rc == 0, "%s: status %d: %s" % (host, rc, out))
        check(lines[:1] == ["VERSION 90312"], "%s: version line %r" % (host, lines[:1]))
        check(lines[2:] == ["HOST " + host, "STATUS 2 WQ_ROWS", "COLUMNS\t?column?", "ROW\t1",
                            "COMMAND SELECT 1", "XACT 0"], "%s: got %r" % (host, lines))


def transaction_cases(srv):
    rc, out = wqcat("-x", conninfo(srv), "BEGIN", "SELECT 1/0", "SELECT 1", "ROLLBACK")
    xacts = [line for line in out.splitlines() if line.startswith("XACT")]
    check(xacts == ["XACT 2", "XACT 3", "XACT 3", "XACT 0"], "transaction states %r: %s" % (xacts, out))
    check("ERROR:  division by zero\n" in out, "no division error in %r" % out)
    check("ERROR:  current transaction is aborted" in out, "no aborted-block error in %r" % out)
    check(rc == 1, "status %d after failed statements" % rc)


def cancel_case(srv):
    rc, out = wqcat("-k", "-x", "-e", "verbose", conninfo(srv), LONG_QUERY, timeout=120)
    # The session goes on after the cancel: idle again, not in a failed block.
    check(out.startswith("STATUS 7 WQ_FATAL_ERROR\nERROR:  57014: canceling statement due to user request\n")
          and out.endswith("XACT 0\n"), "cancel: got %r" % out)
    check(rc == 1, "cancel: status %d, expected 1" % rc)


def killed_session_case(srv):
    p = subprocess.Popen([WQCAT, "-V", "-s", conninfo(srv), LONG_QUERY], stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, text=True)
    pid = None
    for line in p.stdout:
        if line.startswith("PID "):
            pid = int(line.split()[1])
        if line == "SENT\n":
            break
    if not check(pid, "no session process id"):
        p.kill()
        p.wait()
        return
    os.kill(pid, signal.SIGKILL)
    rest = p.stdout.read()
    rc = p.wait(timeout=wire.scaled(60))
    check(rest.startswith("STATUS 7 WQ_FATAL_ERROR\nserver closed the connection unexpectedly\n"),
          "killed session: got %r" % rest)
    check(rc == 2, "killed session: status %d, expected 2 (connection bad)" % rc)


def refused_start_case(srv):
    info = "host=127.0.0.1 port=%d user=%s dbname=nosuchdb" % (srv.port, vqmaster_server.USER)
    rc, out = wqcat(info)
    check(rc == 2 and out == 'FATAL:  database "nosuchdb" does not exist\n',
          "refused start: status %d, %r" % (rc, out))


def rows_case(srv):
    """A text, a null and a setting the server reports as changed."""
    rc, out = wqcat(conninfo(srv), "SELECT 'a'::text AS x, NULL AS y", "SET client_encoding TO 'LATIN1'",
                    "SHOW client_encoding")
    check(rc == 0 and out == "STATUS 2 WQ_ROWS\nCOLUMNS\tx\ty\nROW\ta\t\\N\nCOMMAND SELECT 1\n"
          "STATUS 1 WQ_COMMAND_DONE\nCOMMAND SET\n"
          "STATUS 2 WQ_ROWS\nCOLUMNS\tclient_encoding\nROW\tLATIN1\nCOMMAND SHOW\n",
          "rows: status %d, %r" % (rc, out))


def ping_cases(srv):
    cases = [
        (conninfo(srv), 0),
        ("host=127.0.0.1 port=%d" % wire.free_port(), 2),
        ("host=127.0.0.1 port", 3),
    ]
    for info, want in cases:
        rc, out = wqcat("--ping", info)
        check(rc == want and out == "PING %d\n" % want, "ping %r: status %d, %r" % (info, rc, out))


def refused_cases():
    """A refused connection is tried and reported once in every sslmode
    (allow and prefer try the other TLS choice only after an answer)."""
    port = wire.free_port()
    for mode in ("disable", "allow", "prefer", "require"):
        rc, out = wqcat("host=127.0.0.1 port=%d sslmode=%s" % (port, mode), "SELECT 1")
        check(rc != 0 and out.count("could not connect to server: Connection refused") == 1
              and out.count("Is the server running") == 1, "refused, sslmode %s: status %d, %r" % (mode, rc, out))
    # An address that does not answer (a documentation network: it times out
    # or is unreachable) is waited for and reported once too.
    for mode in ("allow", "prefer"):
        rc, out = wqcat("host=192.0.2.1 port=5 connect_timeout=2 sslmode=%s" % mode, "SELECT 1")
        check(rc != 0 and out.count("could not connect to server") == 1,
              "no answer, sslmode %s: status %d, %r" % (mode, rc, out))


def main():
    work = tempfile.mkdtemp(prefix="libwq_server.")
    os.chmod(work, 0o755)
    srv = None
    try:
        srv = vqmaster_server.Server(work, "main").start()
        if vqmaster_server.failures == 0:
            select_cases(srv)
            transaction_cases(srv)
            cancel_case(srv)
            refused_start_case(srv)
            rows_case(srv)
            ping_cases(srv)
            refused_cases()
            killed_session_case(srv)
        else:
            check(False, "the server did not start")
    finally:
        if srv is not None:
            srv.stop()
        wire.remove_work_dir(work, failures + vqmaster_server.failures > 0)
    if failures:
        print("%d check(s) failed" % failures, file=sys.stderr)
        return 1
    print("libwq against the server: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
