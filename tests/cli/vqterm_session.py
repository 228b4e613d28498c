"""The terminal vqterm against a real server (`vortaq -D <cluster> -p <port>`
on a copy of the run's test cluster) and against the client library's fake
server: the command line, one SQL string, scripts under ON_ERROR_STOP, the
special variables' warnings, variable references quoted through the
connection, a console session under a pseudo-terminal (prompts, a statement
over two lines, a cancel, IGNOREEOF, \\q) and the password prompt.

    python3 tests/cli/vqterm_session.py BUILD_DIR

Outputs are compared byte for byte.  Waits are for texts the terminal
prints, bounded by the harness's scaled time only so that a hung terminal
fails instead of blocking the run.
"""

import os
import pty
import select
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "lib"))
import vqmaster_server  # noqa: E402
import wire  # noqa: E402

BUILD = os.path.abspath(sys.argv[1])
VQTERM = os.path.join(BUILD, "bin", "vqterm")
FAKE = os.path.join(HERE, "lib", "wq_fake_server.py")
failures = 0


def check(cond, msg):
    global failures
    if not cond:
        failures += 1
        print("FAIL: " + msg, file=sys.stderr)
    return cond


def vqterm(args, stdin_text="", cwd=None, env=None):
    p = subprocess.run([VQTERM] + list(args), input=stdin_text.encode(), capture_output=True, cwd=cwd,
                       env=env, timeout=wire.scaled(120))
    return p.returncode, p.stdout.decode(), p.stderr.decode()


def connect_args(srv):
    return ["-X", "-p", str(srv.port), "-U", vqmaster_server.USER, "-d", vqmaster_server.DB]


def command_line_cases():
    rc, out, err = vqterm(["--version"])
    check((rc, out, err) == (0, "vqterm (Vortaq) 9.3.12\n", ""), "--version: %r" % ((rc, out, err),))
    rc, out, err = vqterm(["-x", "-Z"])
    check(rc == 1 and out == "" and err.endswith('Try "vqterm --help" for more information.\n'),
          "bad option: %r" % ((rc, out, err),))
    rc, out, err = vqterm(["-X", "-h", "127.0.0.1", "-p", str(wire.free_port()), "-c", "select 1"])
    check(rc == 2 and out == "" and err.startswith("vqterm: ") and err.endswith("\n")
          and "could not connect" in err, "nothing listening: %r" % ((rc, out, err),))


def single_command_cases(srv):
    cases = [
        (["-c", "SELECT 1"], 0, " ?column? \n----------\n        1\n(1 row)\n\n", ""),
        (["-x", "-c", "SELECT 1"], 0, "-[ RECORD 1 ]\n?column? | 1\n\n", ""),
        (["-c", "select 1; select 2"], 0, " ?column? \n----------\n        2\n(1 row)\n\n", ""),
        (["-c", "select nosuch"], 1, "", 'ERROR:  column "nosuch" does not exist\n'),
        (["-c", "set search_path to public"], 0, "SET\n", ""),
        (["-c", "\\echo one two"], 0, "one two\n", ""),
        (["-c", "\\nosuch"], 1, "", "invalid command \\nosuch\n"),
    ]
    for args, want_rc, want_out, want_err in cases:
        got = vqterm(connect_args(srv) + args)
        check(got == (want_rc, want_out, want_err), "%r: got %r" % (args, got))
    # Without -h the terminal reaches the server over TCP on localhost.
    got = vqterm(connect_args(srv) + ["-c", "select 3 as n"])
    check(got == (0, " n \n---\n 3\n(1 row)\n\n", ""), "default host: got %r" % (got,))


LOST = ("server closed the connection unexpectedly\n"
        "\tThis probably means the server terminated abnormally\n"
        "\tbefore or while processing the request.\n")
TERMINATED = "FATAL:  terminating connection due to administrator command\n"


def session_end_cases(srv):
    """A session the server ends: its FATAL report, then the connection-lost text."""
    got = vqterm(connect_args(srv) + ["-c", "SELECT vq_terminate_backend(vq_backend_pid())"])
    check(got == (2, "", TERMINATED + LOST + "connection to server was lost\n"),
          "terminated during a statement: got %r" % (got,))

    # Terminated while the terminal waits for input: the report comes with the next statement.
    p = subprocess.Popen([VQTERM] + connect_args(srv) + ["-A", "-t"], stdin=subprocess.PIPE,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        p.stdin.write(b"SELECT vq_backend_pid();\n")
        p.stdin.flush()
        pid = int(p.stdout.readline())
        admin = srv.connect()
        admin.query("SELECT vq_terminate_backend(%d)" % pid)
        admin.close()
        check(vqmaster_server.wait_for(lambda: not os.path.exists("/proc/%d" % pid), wire.scaled(20)),
              "the terminated session's process %d stayed" % pid)
        out, err = p.communicate(b"SELECT 2;\n", timeout=wire.scaled(60))
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()
    check((p.returncode, out, err.decode()) == (2, b"", TERMINATED + LOST + "connection to server was lost\n"),
          "terminated while idle: got %r" % ((p.returncode, out, err),))


def quiet_pset_cases(srv):
    """\\pset confirms its change, except under -q; the change holds either way."""
    for command, message in [
            ("\\pset format unaligned", "Output format is unaligned.\n"),
            ("\\pset border 2", "Border style is 2.\n"),
            ("\\pset null (nil)", 'Null display is "(nil)".\n'),
            ("\\pset tuples_only on", "Showing only tuples.\n"),
            ("\\pset fieldsep ;", 'Field separator is ";".\n')]:
        for quiet, want in [(False, message), (True, "")]:
            got = vqterm(connect_args(srv) + (["-q"] if quiet else []), stdin_text=command + "\n")
            check(got == (0, want, ""), "%r%s: got %r" % (command, " under -q" if quiet else "", got))
    got = vqterm(connect_args(srv) + ["-q"], stdin_text="\\pset format unaligned\n\\pset null (nil)\n"
                 "select 1 as a, null as b;\n")
    check(got == (0, "a|b\n1|(nil)\n(1 row)\n", ""), "\\pset under -q still applies: got %r" % (got,))


def script_cases(srv, work):
    script = os.path.join(work, "s.sql")
    with open(script, "w") as f:
        f.write("select 1;\nselect nosuch;\nselect 2;\n")
    one = " ?column? \n----------\n        1\n(1 row)\n\n"
    two = " ?column? \n----------\n        2\n(1 row)\n\n"
    rc, out, err = vqterm(connect_args(srv) + ["-v", "ON_ERROR_STOP=1", "-f", "s.sql"], cwd=work)
    check(rc == 3 and out == one and err.startswith("vqterm:s.sql:2: ERROR:  "),
          "ON_ERROR_STOP: %r" % ((rc, out, err),))
    rc, out, err = vqterm(connect_args(srv) + ["-f", "s.sql"], cwd=work)
    check(rc == 0 and out == one + two and err.startswith("vqterm:s.sql:2: ERROR:  "),
          "without ON_ERROR_STOP: %r" % ((rc, out, err),))
    # A script's last statement without a semicolon still runs; an error in
    # the first of two statements on one line stops the second.
    cases = [
        ("select 4", 0, " ?column? \n----------\n        4\n(1 row)\n\n", ""),
        ("\\set ON_ERROR_STOP on\nselect nosuch; select 5;\n", 3, "",
         'ERROR:  column "nosuch" does not exist\n'),
        ("\\set ECHO loud\n\\set ON_ERROR_STOP o\n\\set x a b c\n\\echo :x\n", 0, "abc\n",
         'unrecognized value "loud" for "ECHO"; assuming "none"\n'
         'unrecognized value "o" for "ON_ERROR_STOP"; assuming "on"\n'),
        ("select 6 as v \\gset p_\n\\echo :p_v\n\\unset p_v\n\\echo :p_v\n", 0, "6\n:p_v\n", ""),
        # The server's standard_conforming_strings is on: a backslash in a
        # plain string escapes nothing, so the semicolon ends the statement.
        ("select 'a\\' as s; select 12;\n", 0,
         " s  \n----\n a\\\n(1 row)\n\n ?column? \n----------\n       12\n(1 row)\n\n", ""),
        # VERBOSITY reaches the open connection.
        ("\\set VERBOSITY verbose\nselect nosuch;\n", 0, "", None),
        ("select\n8 \\p\n\\r\n\\p\n", 0, "select\n8 \nQuery buffer reset (cleared).\nQuery buffer is empty.\n", ""),
        ("\\i nosuchfile\nselect 9 \\g\n", 0, " ?column? \n----------\n        9\n(1 row)\n\n",
         "nosuchfile: No such file or directory\n"),
        ("\\nosuch a b\nselect 10;\n\\p x\n", 0,
         " ?column? \n----------\n       10\n(1 row)\n\nselect 10;\n",
         "invalid command \\nosuch\n\\p: extra argument \"x\" ignored\n"),
    ]
    for text, want_rc, want_out, want_err in cases:
        rc, out, err = vqterm(connect_args(srv), stdin_text=text, cwd=work)
        if want_err is None:
            want_err = err if err.startswith('ERROR:  42703: column "nosuch" does not exist\n') else "(verbose)"
        check((rc, out, err) == (want_rc, want_out, want_err), "script %r: got %r" % (text, (rc, out, err)))
    # A quoted reference is quoted by the connection: a literal and an
    # identifier that both hold a quote character.
    text = "\\set x 'it''s'\nselect :'x' as l;\n\\set y 'a\"b'\nselect 1 as :\"y\";\n"
    rc, out, err = vqterm(connect_args(srv), stdin_text=text)
    check((rc, out, err) == (0, "  l   \n------\n it's\n(1 row)\n\n a\"b \n-----\n   1\n(1 row)\n\n", ""),
          "quoted references: got %r" % ((rc, out, err),))
    # \gset without a row fails with its message.
    rc, out, err = vqterm(connect_args(srv) + ["-v", "ON_ERROR_STOP=1"],
                          stdin_text="select 1 where false \\gset\nselect 11;\n")
    check((rc, out, err) == (3, "", "no rows returned for \\gset\n"), "empty \\gset: got %r" % ((rc, out, err),))


class Console:
    """vqterm on a pseudo-terminal of its own (its controlling terminal)."""

    def __init__(self, args, env=None):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            # The printer's pager would wait for keys; cat passes the output on.
            env = dict(os.environ if env is None else env, PAGER="cat")
            try:
                os.execve(VQTERM, [VQTERM] + list(args), env)
            finally:
                os._exit(127)
        self.seen = b""

    def poll(self, text, seconds):
        """Reads until text came or the time is over; returns what came (all of it when text did not)."""
        want = text.encode()
        limit = wire.scaled(seconds)
        while want not in self.seen:
            ready, _, _ = select.select([self.fd], [], [], limit)
            if not ready:
                break
            try:
                chunk = os.read(self.fd, 4096)
            except OSError:
                break
            if not chunk:
                break
            self.seen += chunk
        at = self.seen.find(want)
        end = len(self.seen) if at < 0 else at + len(want)
        got, self.seen = self.seen[:end], self.seen[end:]
        return got.decode(errors="replace")

    def expect(self, text, seconds=60):
        """Reads until text came; returns what came since the last call and fails the check without it."""
        got = self.poll(text, seconds)
        check(got.endswith(text), "console: no %r in %r" % (text, got))
        return got

    def send(self, data):
        os.write(self.fd, data.encode() if isinstance(data, str) else data)

    def wait(self, seconds=60):
        # Drain the output so that the terminal never blocks writing it.
        end = wire.scaled(seconds)
        while True:
            ready, _, _ = select.select([self.fd], [], [], end)
            if not ready:
                break
            try:
                if not os.read(self.fd, 4096):
                    break
            except OSError:
                break
        # The end of the output comes as the terminal exits, a moment before
        # it can be waited for: wait for the exit itself, within the limit.
        deadline = time.monotonic() + wire.scaled(seconds)
        pid, status = os.waitpid(self.pid, os.WNOHANG)
        while pid == 0 and time.monotonic() < deadline:
            time.sleep(0.01)
            pid, status = os.waitpid(self.pid, os.WNOHANG)
        if pid == 0:
            # Still running with its output closed or silent: a failure,
            # ended here so that the run goes on.
            check(False, "console: the terminal did not exit")
            if self.pid > 0:
                os.kill(self.pid, signal.SIGKILL)
            pid, status = os.waitpid(self.pid, 0)
        os.close(self.fd)
        return os.waitstatus_to_exitcode(status)


def server_processes(srv):
    """Each process of the server (the supervisor and its children): pid, state, wait channel, command line."""
    lines = []
    for name in sorted(os.listdir("/proc")):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            if int(name) != srv.proc.pid and int(fields[1]) != srv.proc.pid:
                continue
            with open("/proc/%s/wchan" % name) as f:
                wchan = f.read()
            with open("/proc/%s/cmdline" % name) as f:
                cmd = f.read().replace("\0", " ")
        except (OSError, IndexError, ValueError):
            continue
        lines.append("%s %s %s %s" % (name, fields[0], wchan, cmd))
    return "\n".join(lines)


def console_case(srv):
    con = Console(connect_args(srv))
    got = con.expect("template1=# ")
    check(got.endswith('Type "help" for help.\r\n\r\ntemplate1=# '), "greeting and first prompt: %r" % got)
    con.send("select 1;\r")
    got = con.expect("template1=# ")
    check(got == "select 1;\r\n ?column? \r\n----------\r\n        1\r\n(1 row)\r\n\r\ntemplate1=# ",
          "select 1: %r" % got)
    con.send("select\r")
    got = con.expect("template1-# ")
    check(got == "select\r\ntemplate1-# ", "continuation prompt: %r" % got)
    con.send("2;\r")
    got = con.expect("template1=# ")
    check(got == "2;\r\n ?column? \r\n----------\r\n        2\r\n(1 row)\r\n\r\ntemplate1=# ", "second line: %r" % got)
    # The interrupt key also throws away what the terminal has not read of
    # its input yet, so it is pressed only once the statement runs in the
    # server (the session's process title says so).  A cancel that reaches
    # the server before the statement runs is lost, so the key is pressed
    # again until the statement reports the cancel (it would end by itself,
    # without the error, after the sleep).
    sleep = "select vq_sleep(%d);" % int(wire.scaled(120))
    con.send(sleep + "\r")
    con.expect(sleep + "\r\n")
    check(vqmaster_server.wait_for(lambda: " SELECT" in server_processes(srv), seconds=60),
          "the sleeping statement never ran: %s" % server_processes(srv))
    got = ""
    deadline = time.monotonic() + wire.scaled(60)
    while time.monotonic() < deadline:
        con.send("\x03")
        part = con.poll("canceling statement due to user request\r\n", seconds=0.5)
        got += part
        if "canceling statement" in part:
            break
    got += con.expect("template1=# ")
    if not check("Cancel request sent\r\n" in got and "ERROR:  canceling statement due to user request\r\n" in got
                 and "(1 row)" not in got and got.endswith("template1=# "), "cancel: %r" % got):
        print("the server's processes:\n" + server_processes(srv), file=sys.stderr)
    con.send("\\set IGNOREEOF 2\r")
    con.expect("template1=# ")
    con.send("\x04")
    got = con.expect("template1=# ")
    check(got == 'Use "\\q" to leave vqterm.\r\ntemplate1=# ', "IGNOREEOF: %r" % got)
    con.send("\\q\r")
    rc = con.wait()
    check(rc == 0, "\\q: status %d" % rc)


def password_cases():
    """The fake server asks for a clear-text password and checks it."""
    typed_150 = ("p" * 75) + ("Q" * 75)
    typed_long = "x" * 1005
    cases = [
        # (options, password the server wants, what is typed, warning expected)
        (["-W"], typed_150, typed_150, False),
        ([], typed_150, typed_150, False),
        (["-W"], "x" * 1000, typed_long, True),
    ]
    for options, wanted, typed, warned in cases:
        fake = subprocess.Popen([sys.executable, FAKE, "--auth", "3", "--user", "u", "--password", wanted],
                                stdout=subprocess.PIPE, text=True)
        try:
            port = int(fake.stdout.readline().split()[1])
            con = Console(["-X", "-h", "127.0.0.1", "-p", str(port), "-U", "u", "-d", "db"] + options
                          + ["-c", "select1"])
            con.expect("Password for user u: ")
            con.send(typed + "\r")
            got = con.expect("(1 row)")
            rc = con.wait()
            check(rc == 0 and got.count("Password for user u: ") == 0 and ("?column?" in got),
                  "%r: status %d, %r" % (options, rc, got))
            check(("warning: password cut to 1000 bytes" in got) == warned,
                  "%r: warning shown %r" % (options, got))
        finally:
            fake.kill()
            fake.wait()


def main():
    work = tempfile.mkdtemp(prefix="vqterm_session.")
    os.chmod(work, 0o755)
    srv = None
    try:
        command_line_cases()
        password_cases()
        srv = vqmaster_server.Server(work, "main").start()
        if vqmaster_server.failures == 0:
            single_command_cases(srv)
            session_end_cases(srv)
            quiet_pset_cases(srv)
            script_cases(srv, work)
            console_case(srv)
        else:
            check(False, "the server did not start")
    finally:
        if srv is not None:
            srv.stop()
        wire.remove_work_dir(work, failures > 0)
    if failures:
        print("%d check(s) failed" % failures, file=sys.stderr)
        return 1
    print("vqterm against the server: all checks passed")
    return 0


if __name__ == "__main__":
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    sys.exit(main())
