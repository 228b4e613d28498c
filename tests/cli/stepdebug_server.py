"""The debugger plug-in stepdebug and PL/vqSQL over real connections to one
server on loopback TCP: a session stops its own call of a function and
announces itself, a second session attaches, steps over and into, lists the
stack, the variables and the breakpoints, deposits a value and lets the
call run on; a listener with a global breakpoint waits for any backend;
the refusals; attaching to another role's target; a paused target whose
debugger went quiet is cancelled and gives back its locks; a target killed
while paused, and the crash restart that clears the breakpoints.

    python3 tests/cli/stepdebug_server.py BUILD_DIR

Run as root, the servers run as VQ_TEST_USER.  Every wait is bounded by the
tests' time scale.  Exits 1 when any check failed.
"""

import os
import select
import signal
import socket
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "lib"))
sys.path.insert(0, here)
import vqmaster_server as vs  # noqa: E402
import wire  # noqa: E402

check = vs.check
INSTALL = os.path.join(here, "fixtures", "stepdebug", "install.sql")


def error_of(out):
    for mtype, body in out:
        if mtype == "E":
            f = wire.error_fields(body)
            return f.get("C"), f.get("M")
    return None


def rows(out):
    return [[None if v is None else v.decode() for v in wire.row_values(body)]
            for t, body in out if t == "D"]


def run(conn, sql, what):
    out = conn.query(sql)
    check(error_of(out) is None, "%s: %s failed: %r" % (what, sql, error_of(out)))
    return rows(out)


def value(conn, sql, what):
    got = run(conn, sql, what)
    return got[0][0] if len(got) == 1 and got[0] else None


class Target:
    """A session that runs a query in the background of the test: the query is
    sent, and its messages are read as the test asks for them."""

    def __init__(self, conn):
        self.conn = conn
        self.messages = []

    def send(self, sql):
        self.conn.send_message("Q", sql.encode() + b"\0")
        self.messages = []

    def notice_number(self, prefix="STEPDBGBREAK:"):
        """Reads up to the notice that announces the stopped target; its number."""
        while True:
            mtype, body = self.conn.read_message()
            self.messages.append((mtype, body))
            if mtype == "N" and wire.error_fields(body).get("M", "").startswith(prefix):
                return int(wire.error_fields(body)["M"][len(prefix):])
            if mtype in ("E", "Z"):
                return None

    def finish(self):
        self.messages += self.conn.read_until("Z")
        return self.messages


def setup(srv):
    c = srv.connect()
    with open(INSTALL) as f:
        for statement in split_statements(f.read()):
            run(c, statement, "install")
    return c


def split_statements(text):
    """The script's statements: separated by ';' at a line's end outside dollar quotes."""
    out, current, quoted = [], [], False
    for line in text.splitlines():
        if line.startswith("--") and not current:
            continue
        current.append(line)
        quoted ^= line.count("$$") % 2 == 1
        if not quoted and line.rstrip().endswith(";"):
            out.append("\n".join(current))
            current = []
    return out


def debugging_run_cases(srv):
    """The scripted run: stop on entry, step, look around, deposit, continue."""
    a = srv.connect()
    b = srv.connect()
    f = value(a, "SELECT 'f'::regproc::oid", "f's oid")
    g = value(a, "SELECT 'g'::regproc::oid", "g's oid")
    check(value(a, "SELECT stepdbg_oid_debug(%s)" % f, "oid_debug") == "0", "stepdbg_oid_debug answers 0")
    target = Target(a)
    target.send("SELECT f()")
    port = target.notice_number()
    if not check(port is not None, "the target announced itself: %r" % target.messages):
        return
    h = value(b, "SELECT stepdbg_attach_to_port(%d)" % port, "attach")
    # the first stop once, then null
    first = run(b, "SELECT * FROM stepdbg_wait_for_breakpoint(%s)" % h, "first stop")
    check(first == [[f, "9", "f()"]], "the first stop is f's first statement (line 8, shown plus one): %r" % first)
    again = run(b, "SELECT stepdbg_wait_for_breakpoint(%s) IS NULL" % h, "second wait")
    check(again == [["t"]], "the first stop is given once: %r" % again)
    # handle 0 is the session just made; an unknown handle is refused
    check(run(b, "SELECT * FROM stepdbg_step_over(0)", "step over") == [[f, "10", "f()"]], "step over to line 9")
    out = b.query("SELECT stepdbg_step_over(77)")
    check(error_of(out) == ("55000", "invalid session handle"), "unknown handle: %r" % (error_of(out),))
    # variables: the hidden names are not listed; result shown once per block with unique f
    variables = run(b, "SELECT name, varclass, linenumber, isunique, value FROM stepdbg_get_variables(%s)" % h,
                    "variables")
    names = [v[0] for v in variables]
    check(names == ["result", "txt1a", "result"], "listed variables: %r" % variables)
    check(variables[0] == ["result", "L", "3", "f", "2"], "result's row: %r" % variables[0])
    # breakpoints: the entry one, then two more and one dropped
    check(value(b, "SELECT stepdbg_set_breakpoint(%s, %s, 14)" % (h, f), "set") == "t", "set a breakpoint")
    check(value(b, "SELECT stepdbg_set_breakpoint(%s, %s, 16)" % (h, f), "set") == "t", "set another")
    check(value(b, "SELECT stepdbg_set_breakpoint(%s, %s, 16)" % (h, f), "set") == "f", "the same place twice")
    check(value(b, "SELECT stepdbg_drop_breakpoint(%s, %s, 16)" % (h, f), "drop") == "t", "drop it")
    check(value(b, "SELECT stepdbg_drop_breakpoint(%s, %s, 16)" % (h, f), "drop") == "f", "drop it again")
    listed = run(b, "SELECT func, linenumber FROM stepdbg_get_breakpoints(%s) ORDER BY 2" % h, "breakpoints")
    check(listed == [[f, "-1"], [f, "14"]], "breakpoints of f: %r" % listed)
    # into g: two frames, numbered from the innermost; an unnamed argument is $1
    check(run(b, "SELECT * FROM stepdbg_step_over(%s)" % h, "step") == [[f, "11", "f()"]], "to line 10")
    into = run(b, "SELECT * FROM stepdbg_step_into(%s)" % h, "step into")
    check(into == [[g, "4", "g(integer,text)"]], "stepped into g: %r" % into)
    stack = run(b, "SELECT level, targetname, func, args FROM stepdbg_get_stack(%s)" % h, "stack")
    check(stack == [["0", "g(integer,text)", g, "$1=2, label=x"], ["1", "f()", f, ""]], "the stack: %r" % stack)
    check(run(b, "SELECT * FROM stepdbg_select_frame(%s, 99)" % h, "frame 99") == [[g, "4", "g(integer,text)"]],
          "frame 99 keeps the frame")
    check(run(b, "SELECT * FROM stepdbg_select_frame(%s, 1)" % h, "frame 1") == [[f, "11", "f()"]],
          "frame 1 is f")
    source = value(b, "SELECT stepdbg_get_source(%s, %s)" % (h, g), "source")
    check(source is not None and "RETURN $1 + 1;" in source, "g's source: %r" % source)
    # back in g's frame, the continue runs to the breakpoint at line 14, where result is deposited
    run(b, "SELECT stepdbg_select_frame(%s, 0)" % h, "frame 0")
    stop = run(b, "SELECT * FROM stepdbg_continue(%s)" % h, "continue")
    check(stop == [[f, "15", "f()"]], "continued to the breakpoint at line 14: %r" % stop)
    check(value(b, "SELECT stepdbg_deposit_value(%s, 'result', 3, '41 + 1')" % h, "deposit") == "t",
          "deposit an expression into the outer result")
    check(value(b, "SELECT stepdbg_deposit_value(%s, 'result', 3, 'not a number')" % h, "deposit") == "f",
          "a value valid neither as expression nor as text answers f")
    check(value(b, "SELECT stepdbg_deposit_value(%s, 'nosuch', -1, '1')" % h, "deposit") == "f",
          "an unknown variable answers f")
    # a text that is no expression is taken as a string literal; its colons come back whole
    check(value(b, "SELECT stepdbg_deposit_value(%s, 'txt1a', -1, 'a:b::c')" % h, "deposit") == "t",
          "deposit a text")
    shown = run(b, "SELECT value FROM stepdbg_get_variables(%s) WHERE name = 'txt1a'" % h, "txt1a")
    check(shown == [["a:b::c"]], "a value with colons: %r" % shown)
    b.send_message("Q", ("SELECT stepdbg_continue(%s)" % h).encode() + b"\0")
    result = rows(target.finish())
    check(result == [["42"]], "f returns the deposited value: %r" % result)
    b.close()
    a.close()


def abort_cases(srv):
    """Abort: the reply comes first, then the target's statement fails."""
    a = srv.connect()
    b = srv.connect()
    f = value(a, "SELECT 'f'::regproc::oid", "f's oid")
    run(a, "SELECT stepdbg_oid_debug(%s)" % f, "oid_debug")
    target = Target(a)
    target.send("SELECT f()")
    port = target.notice_number()
    h = value(b, "SELECT stepdbg_attach_to_port(%d)" % port, "attach")
    check(value(b, "SELECT stepdbg_abort_target(%s)" % h, "abort") == "t", "abort answers t")
    check(error_of(target.finish()) == ("57014", "canceling statement due to user request"),
          "the target's statement is cancelled: %r" % (target.messages,))
    # the target's local entry breakpoint stays: its next call stops again
    b.close()
    a.close()


def refusal_cases(srv):
    c = srv.connect()
    checks = [
        ("SELECT stepdbg_attach_to_port(4242)", "55000", "target backend is not listening for a connection"),
        ("SELECT stepdbg_oid_debug(0)", "42883", "no target specified"),
        ("SELECT stepdbg_wait_for_breakpoint(0)", "55000", "invalid session handle"),
    ]
    for sql, state, message in checks:
        out = c.query(sql)
        check(error_of(out) == (state, message), "%s: %r" % (sql, error_of(out)))
    info = run(c, "SELECT serverversionnum, proxyapiver, serverprocessid > 0 FROM stepdbg_get_proxy_info()", "info")
    check(info == [["90312", "3", "t"]], "proxy info: %r" % info)
    run(c, "CREATE ROLE plain LOGIN", "role")
    run(c, "CREATE ROLE other LOGIN", "role")
    run(c, "CREATE FUNCTION plain_f() RETURNS int AS $$ BEGIN RETURN 7; END $$ LANGUAGE plvqsql", "plain_f")
    run(c, "ALTER FUNCTION plain_f() OWNER TO plain", "owner")
    p = wire.connect(srv.port, "plain", vs.DB)
    out = p.query("SELECT stepdbg_oid_debug('f'::regproc)")
    check(error_of(out) == ("42501", "must be owner or superuser to create a breakpoint"),
          "a non-owner's breakpoint: %r" % (error_of(out),))
    out = p.query("SELECT stepdbg_create_listener()")
    listener = rows(out)[0][0] if error_of(out) is None else None
    out = p.query("SELECT stepdbg_set_global_breakpoint(%s, 'f'::regproc, NULL, NULL)" % listener)
    check(error_of(out) == ("42501", "must be a superuser to create a breakpoint"), "global: %r" % (error_of(out),))
    # an ordinary role cannot attach to another role's paused target; the target keeps waiting
    run(p, "SELECT stepdbg_oid_debug('plain_f'::regproc)", "plain's own breakpoint")
    target = Target(p)
    target.send("SELECT plain_f()")
    port = target.notice_number()
    o = wire.connect(srv.port, "other", vs.DB)
    out = o.query("SELECT stepdbg_attach_to_port(%d)" % port)
    check(error_of(out) is not None and error_of(out)[0] == "42501", "another role attaches: %r" % (error_of(out),))
    h = value(c, "SELECT stepdbg_attach_to_port(%d)" % port, "the superuser attaches")
    c.send_message("Q", ("SELECT stepdbg_continue(%s)" % h).encode() + b"\0")
    check(rows(target.finish()) == [["7"]], "the target ran on after the refused attach")
    o.close()
    p.close()
    c.close()


ROLE_FIXTURE = [
    # (owner, name, SECURITY DEFINER, the statement that sets v)
    ("super", "su_sd", True, "SELECT s INTO v FROM secret;"),
    ("super", "su_inv", False, "v := 'invoker';"),
    ("alice", "a_sd", True, "v := 'own definer';"),
    ("alice", "a_inv", False, "v := 'own invoker';"),
]


def callee_source(name, body, definer):
    return ("CREATE FUNCTION %s() RETURNS text AS $$\nDECLARE\n  v text;\nBEGIN\n  %s\n  RETURN v;\nEND\n"
            "$$ LANGUAGE plvqsql%s" % (name, body, " SECURITY DEFINER" if definer else ""))


def caller_source(name, call):
    """A function whose first statement calls `call`."""
    return ("CREATE FUNCTION %s() RETURNS text AS $$\nDECLARE\n  r text;\nBEGIN\n  r := %s;\n  RETURN r;\nEND\n"
            "$$ LANGUAGE plvqsql" % (name, call))


def role_setup(srv):
    """alice, an ordinary role, and functions of both roles: a table only the superuser reads, the callees of
    ROLE_FIXTURE with a caller of alice's for each, su_nest (a superuser's definer function between two of
    alice's) and su_calls_inv (one that calls alice's a_inv)."""
    c = srv.connect()
    run(c, "CREATE ROLE alice LOGIN", "alice")
    run(c, "CREATE TABLE secret (s text)", "secret")
    run(c, "INSERT INTO secret VALUES ('the secret')", "secret row")
    run(c, "REVOKE ALL ON secret FROM PUBLIC", "secret revoke")
    a = wire.connect(srv.port, "alice", vs.DB)
    for owner, name, definer, body in ROLE_FIXTURE:
        run(c if owner == "super" else a, callee_source(name, body, definer), name)
        run(a, caller_source("call_" + name, name + "()"), "call_" + name)
    run(a, callee_source("a_sd2", "v := 'inner';", True), "a_sd2")
    run(c, "CREATE FUNCTION su_nest(hidden text) RETURNS text AS $$\nDECLARE\n  w text := hidden;\nBEGIN\n"
           "  RETURN a_sd2() || w;\nEND\n$$ LANGUAGE plvqsql SECURITY DEFINER", "su_nest")
    run(a, caller_source("call_nest", "su_nest('su arg')"), "call_nest")
    run(c, "CREATE FUNCTION su_calls_inv() RETURNS text AS $$\nBEGIN\n  RETURN a_inv();\nEND\n"
           "$$ LANGUAGE plvqsql SECURITY DEFINER", "su_calls_inv")
    run(a, caller_source("call_skip", "su_calls_inv()"), "call_skip")
    a.close()
    c.close()


class Debugging:
    """alice's session stopped by her own stepdbg_oid_debug of `stop_in` (default: the function `outer` calls),
    and a debugger attached to it as `debugger` ("alice" or the superuser)."""

    def __init__(self, srv, debugger, outer, stop_in):
        self.target_conn = wire.connect(srv.port, "alice", vs.DB)
        self.debugger = wire.connect(srv.port, "alice", vs.DB) if debugger == "alice" else srv.connect()
        run(self.target_conn, "SELECT stepdbg_oid_debug('%s'::regproc)" % stop_in, "oid_debug")
        self.target = Target(self.target_conn)
        self.target.send("SELECT %s" % outer)
        port = self.target.notice_number()
        check(port is not None, "%s stopped: %r" % (outer, self.target.messages))
        self.h = value(self.debugger, "SELECT stepdbg_attach_to_port(%d)" % port, "attach")
        self.first = run(self.debugger, "SELECT func::regproc FROM stepdbg_wait_for_breakpoint(%s)" % self.h, "stop")

    def call(self, sql):
        """The rows of a debugger call (%s: the session's handle), or its error."""
        out = self.debugger.query(sql % self.h)
        return error_of(out) or rows(out)

    def finish(self):
        """Lets the call run on, continuing each time it stops again in a caller that was stepping: its rows.
        A continue answers only when the target stops, so whichever connection speaks first says which."""
        for _ in range(10):
            self.debugger.send_message("Q", ("SELECT stepdbg_continue(%s)" % self.h).encode() + b"\0")
            ready = [] if self.debugger.buf or self.target_conn.buf else \
                select.select([self.debugger.sock, self.target_conn.sock], [], [], wire.scaled(30))[0]
            if self.target_conn.buf or self.target_conn.sock in ready or not ready:
                break
            self.debugger.read_until("Z")
        result = rows(self.target.finish())
        self.debugger.close()
        self.target_conn.close()
        return result


DENIED_FRAME = ("42501", "must be superuser to debug a frame that runs as another role")
DENIED_BREAKPOINT = ("42501", "must be owner or superuser to create a breakpoint")


def role_step_cases(srv):
    """A step into each callee, by alice's debugger and by the superuser's: only a call that runs as another role
    than the debugger's is run through (the step stops again in the caller); a call stepped into shows its
    variables and takes a deposit."""
    for debugger, callee, inside in [
        ("alice", "su_sd", False),     # a superuser's definer function: the secret stays out of reach
        ("alice", "su_inv", True),     # someone else's invoker function runs as alice
        ("alice", "a_sd", True),       # alice's own definer function
        ("alice", "a_inv", True),
        ("super", "su_sd", True),      # a superuser steps into anything
        ("super", "a_sd", True),       # another role's definer function
    ]:
        what = "%s steps into %s" % (debugger, callee)
        d = Debugging(srv, debugger, "call_%s()" % callee, "call_" + callee)
        check(d.first == [["call_" + callee]], "%s: the first stop: %r" % (what, d.first))
        stop = d.call("SELECT func::regproc FROM stepdbg_step_into(%s)")
        check(stop == [[callee if inside else "call_" + callee]], "%s: stopped in %r" % (what, stop))
        if inside:
            variables = d.call("SELECT name FROM stepdbg_get_variables(%s)")
            check(variables == [["v"]], "%s: the callee's variables: %r" % (what, variables))
            stop = d.call("SELECT func::regproc FROM stepdbg_step_over(%s)")
            check(stop == [[callee]], "%s: a step over stays in the callee: %r" % (what, stop))
            check(d.call("SELECT stepdbg_deposit_value(%s, 'v', -1, '''deposited''')") == [["t"]],
                  "%s: a deposit" % what)
        result = d.finish()
        expected = "deposited" if inside else "the secret"
        check(result == [[expected]], "%s: the call's result: %r" % (what, result))


def role_frame_cases(srv):
    """Stopped in alice's definer function a_sd2, called by the superuser's definer function su_nest, called by
    alice's call_nest: alice's debugger lists and changes only the frames that run as alice, and the stack shows
    no argument of su_nest; the superuser's debugger reaches all three."""
    for debugger in ("alice", "super"):
        d = Debugging(srv, debugger, "call_nest()", "a_sd2")
        check(d.first == [["a_sd2"]], "%s: stopped in a_sd2: %r" % (debugger, d.first))
        stack = d.call("SELECT targetname, args FROM stepdbg_get_stack(%s)")
        su_args = "" if debugger == "alice" else "hidden=su arg"
        check(stack == [["a_sd2()", ""], ["su_nest(text)", su_args], ["call_nest()", ""]],
              "%s: the stack: %r" % (debugger, stack))
        for level, names, allowed in [(0, ["v"], True), (1, ["hidden", "w"], debugger == "super"),
                                      (2, ["r"], True)]:
            what = "%s in frame %d" % (debugger, level)
            d.call("SELECT stepdbg_select_frame(%%s, %d)" % level)
            listed = d.call("SELECT name FROM stepdbg_get_variables(%s)")
            check(listed == ([[n] for n in names] if allowed else DENIED_FRAME), "%s: variables: %r" % (what, listed))
            name = names[-1]
            deposit = d.call("SELECT stepdbg_deposit_value(%%s, '%s', -1, '(SELECT s FROM secret)')" % name)
            check(deposit == ([["t"]] if allowed else DENIED_FRAME), "%s: deposit: %r" % (what, deposit))
            if allowed:
                # evaluated as the stopped call's user, alice, the query fails and its text is taken
                shown = d.call("SELECT value FROM stepdbg_get_variables(%%s) WHERE name = '%s'" % name)
                check(shown == [["(SELECT s FROM secret)"]], "%s: the deposited value: %r" % (what, shown))
        d.call("SELECT stepdbg_select_frame(%s, 0)")
        result = d.finish()
        # a_sd2 sets v afresh, su_nest has read w and call_nest sets r after the call
        check(result == [["innersu arg"]], "%s: the call's result: %r" % (debugger, result))


def role_breakpoint_cases(srv):
    """stepdbg_set_breakpoint takes the owner check of stepdbg_oid_debug; a breakpoint of alice's in her invoker
    function a_inv is passed while a superuser's definer function calls it, and taken when she calls it."""
    for debugger, function, expected in [
        ("alice", "su_sd", DENIED_BREAKPOINT),
        ("alice", "su_inv", DENIED_BREAKPOINT),
        ("alice", "a_sd", [["t"]]),
        ("super", "su_sd", [["t"]]),
    ]:
        d = Debugging(srv, debugger, "call_a_inv()", "call_a_inv")
        got = d.call("SELECT stepdbg_set_breakpoint(%%s, '%s'::regproc, -1)" % function)
        check(got == expected, "%s sets a breakpoint in %s: %r" % (debugger, function, got))
        check(d.finish() == [["own invoker"]], "%s: the call ran on" % debugger)
    a = wire.connect(srv.port, "alice", vs.DB)
    out = a.query("SELECT stepdbg_oid_debug('su_sd'::regproc)")
    check(error_of(out) == DENIED_BREAKPOINT, "alice's oid_debug of su_sd: %r" % (error_of(out),))
    a.close()
    d = Debugging(srv, "alice", "call_skip() || a_inv()", "call_skip")
    check(d.call("SELECT stepdbg_set_breakpoint(%s, 'a_inv'::regproc, -1)") == [["t"]], "alice's breakpoint in a_inv")
    stop = d.call("SELECT func::regproc FROM stepdbg_continue(%s)")
    stack = d.call("SELECT targetname FROM stepdbg_get_stack(%s)")
    check(stop == [["a_inv"]] and stack == [["a_inv()"]],
          "the next stop is alice's own call of a_inv, not the one inside su_calls_inv: %r %r" % (stop, stack))
    check(d.finish() == [["own invokerown invoker"]], "the calls ran on")


def listener_cases(srv):
    """A global breakpoint for any backend: the first target that reaches it connects to the listener."""
    b = srv.connect()
    a = srv.connect()
    g = value(b, "SELECT 'g'::regproc::oid", "g's oid")
    h = value(b, "SELECT stepdbg_create_listener()", "listener")
    a_pid = value(a, "SELECT vq_backend_pid()", "pid")
    other = srv.connect()
    # a breakpoint bound to a's pid stops only a: another backend calls g without stopping
    check(value(b, "SELECT stepdbg_set_global_breakpoint(%s, %s, NULL, %s)" % (h, g, a_pid), "bound") == "t",
          "a pid-bound breakpoint")
    check(value(other, "SELECT g(1, 'z')", "another backend") == "2", "another backend runs g through")
    check(value(b, "SELECT stepdbg_set_global_breakpoint(%s, %s, NULL, NULL)" % (h, g), "global") == "t",
          "global breakpoint")
    out = b.query("SELECT stepdbg_set_global_breakpoint(%s, %s, NULL, NULL)" % (h, g))
    check(error_of(out) == ("55006", "another debugger is already waiting for that breakpoint"),
          "the same global place twice: %r" % (error_of(out),))
    target = Target(a)
    target.send("SELECT g(5, 'y')")
    pid = value(b, "SELECT stepdbg_wait_for_target(%s)" % h, "wait for target")
    # now that a holds the client's breakpoints, they are busy: nobody else stops on them
    check(value(other, "SELECT g(2, 'z')", "busy") == "3", "a busy breakpoint stops nobody")
    other.close()
    check(pid == a_pid, "the target that connected: %r, expected %r" % (pid, a_pid))
    stop = run(b, "SELECT * FROM stepdbg_wait_for_breakpoint(%s)" % h, "stop")
    check(stop == [[g, "4", "g(integer,text)"]], "the stop in g: %r" % stop)
    b.send_message("Q", ("SELECT stepdbg_continue(%s)" % h).encode() + b"\0")
    check(rows(target.finish()) == [["6"]], "g ran on")
    a.close()
    b.close()


def quiet_debugger_cases(srv):
    """A debugger that went quiet while its target waits for a command: a cancel of the
    target ends its statement and its locks go."""
    a = srv.connect()
    b = srv.connect()
    c = srv.connect()
    run(a, """CREATE FUNCTION locker() RETURNS int AS $$
BEGIN
  PERFORM 1 FROM t;
  RETURN 1;
END
$$ LANGUAGE plvqsql""", "locker")
    run(a, "SELECT stepdbg_oid_debug('locker'::regproc)", "oid_debug")
    a_pid = value(a, "SELECT vq_backend_pid()", "pid")
    run(a, "BEGIN", "begin")
    run(a, "LOCK TABLE t IN ACCESS SHARE MODE", "lock")
    target = Target(a)
    target.send("SELECT locker()")
    port = target.notice_number()
    value(b, "SELECT stepdbg_attach_to_port(%d)" % port, "attach")
    started = time.monotonic()
    run(c, "SELECT vq_cancel_backend(%s)" % a_pid, "cancel")
    out = target.finish()
    check(error_of(out) is not None and error_of(out)[0] == "57014", "the paused target was cancelled: %r"
          % (error_of(out),))
    check(time.monotonic() - started < wire.scaled(2) + 1, "the cancel took %.1f s" % (time.monotonic() - started))
    run(a, "ROLLBACK", "rollback")
    run(c, "BEGIN", "begin")
    run(c, "LOCK TABLE t IN ACCESS EXCLUSIVE MODE NOWAIT", "the lock was given back")
    run(c, "ROLLBACK", "rollback")
    a.close()
    b.close()
    c.close()


def listening_ports(pid):
    """The TCP ports a process listens on (from /proc: its socket descriptors and the kernel's table)."""
    inodes = set()
    fd_dir = "/proc/%d/fd" % pid
    for fd in os.listdir(fd_dir):
        try:
            link = os.readlink(os.path.join(fd_dir, fd))
        except OSError:
            continue
        if link.startswith("socket:["):
            inodes.add(link[8:-1])
    ports = []
    with open("/proc/%d/net/tcp" % pid) as f:
        for line in f.readlines()[1:]:
            fields = line.split()
            if fields[3] == "0A" and fields[9] in inodes:
                ports.append(int(fields[1].split(":")[1], 16))
    return ports


def slot_cases(srv):
    """A stray connection to a listening target is closed and the target keeps waiting; with
    every slot taken a target logs it and runs on."""
    c = srv.connect()
    a = srv.connect()
    run(a, "SELECT stepdbg_oid_debug('g'::regproc)", "oid_debug")
    a_pid = int(value(a, "SELECT vq_backend_pid()", "pid"))
    target = Target(a)
    target.send("SELECT g(1, 'stray')")
    port = target.notice_number()
    own_ports = [p for p in listening_ports(a_pid) if p != srv.port]
    check(len(own_ports) == 1, "the target listens on one port of its own: %r" % own_ports)
    for listen_port in own_ports:
        stray = socket.create_connection(("127.0.0.1", listen_port))
        stray.sendall(b"\0\0\0\5hello")
        stray.settimeout(wire.scaled(20))
        try:
            closed = stray.recv(10) == b""
        except ConnectionResetError:
            closed = True      # closed with the stray's bytes unread
        check(closed, "the stray connection was closed by the target")
        stray.close()
    h = value(c, "SELECT stepdbg_attach_to_port(%d)" % port, "attach after the stray")
    check(run(c, "SELECT func::regproc FROM stepdbg_wait_for_breakpoint(%s)" % h, "stop") == [["g"]],
          "the target still waited for its debugger")
    c.send_message("Q", ("SELECT stepdbg_continue(%s)" % h).encode() + b"\0")
    check(rows(target.finish()) == [["2"]], "g ran on")
    c.close()
    a.close()

    held = []
    try:
        for i in range(50):
            conn = srv.connect()
            pid = value(conn, "SELECT vq_backend_pid()", "pid")
            run(conn, "SELECT stepdbg_oid_debug('g'::regproc)", "oid_debug")
            t = Target(conn)
            t.send("SELECT g(%d, 'slot')" % i)
            check(t.notice_number() is not None, "target %d listens" % i)
            held.append((pid, t))
        logged = srv.log_count("could not find a free target slot")
        extra = srv.connect()
        run(extra, "SELECT stepdbg_oid_debug('g'::regproc)", "oid_debug")
        check(value(extra, "SELECT g(7, 'extra')", "the fifty-first") == "8", "with every slot taken g runs on")
        check(srv.wait_log("could not find a free target slot", logged + 1), "the full slots were logged")
        extra.close()
    finally:
        # a target waiting for its debugger takes a cancel
        k = srv.connect()
        for pid, t in held:
            run(k, "SELECT vq_cancel_backend(%s)" % pid, "cancel")
        for pid, t in held:
            err = error_of(t.finish())
            check(err is not None and err[0] == "57014", "a listening target cancelled: %r" % (err,))
            t.conn.close()
        k.close()


def crash_cases(srv):
    """A target killed while paused brings the crash restart; the breakpoints are gone with it."""
    a = srv.connect()
    f = value(a, "SELECT 'f'::regproc::oid", "f's oid")
    h_conn = srv.connect()
    h = value(h_conn, "SELECT stepdbg_create_listener()", "listener")
    run(h_conn, "SELECT stepdbg_set_global_breakpoint(%s, %s, NULL, NULL)" % (h, f), "global")
    run(a, "SELECT stepdbg_oid_debug(%s)" % f, "oid_debug")
    a_pid = int(value(a, "SELECT vq_backend_pid()", "pid"))
    target = Target(a)
    target.send("SELECT f()")
    value(h_conn, "SELECT stepdbg_wait_for_target(%s)" % h, "wait")
    ready = srv.log_count("database system is ready to accept connections")
    os.kill(a_pid, signal.SIGKILL)
    check(srv.wait_ready_again(ready), "the server restarted after the killed target: %s" % srv.log_tail())
    c = srv.connect()
    check(value(c, "SELECT f()", "f after the restart") == "3", "f runs without stopping")
    c.close()


def main():
    def body(work):
        srv = vs.Server(work, "debug", conf_lines=["shared_preload_libraries = 'stepdebug'"]).start()
        try:
            setup(srv).close()
            role_setup(srv)
            for case in (debugging_run_cases, abort_cases, refusal_cases, role_step_cases, role_frame_cases,
                         role_breakpoint_cases, listener_cases, quiet_debugger_cases, slot_cases, crash_cases):
                case(srv)
        finally:
            srv.stop()

    return vs.run_in_work_dir("stepdebug", body)


if __name__ == "__main__":
    sys.exit(main())
