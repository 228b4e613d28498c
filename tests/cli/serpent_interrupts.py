"""Python code of serpent3 that tries not to stop, and Python threads that
call the serp module, on a real server over TCP.

    python3 tests/cli/serpent_interrupts.py BUILD_DIR

Each form of code below catches the KeyboardInterrupt that carries an
interrupt and goes on, runs on in a finally clause, or runs Python while
its result is converted (an endless __str__ or __iter__ of the returned
object).  A cancel request, vq_terminate_backend, a statement timeout and
the client's exit must each end the call within 2 seconds (times the test
time scale): 57014 for a cancel and a timeout, FATAL 57P01 for a
termination, the backend gone for a client that left.  The time from the
interrupt to the answer is printed for each.

A daemon thread started by Python code calls serp.execute every 5 ms while
the session goes on running Python: every call of the thread is refused
with a Python exception, and the server neither crashes nor restarts.
"""

import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "lib"))
import vqmaster_server  # noqa: E402
import wire  # noqa: E402
from modify_server import ok, send, answer  # noqa: E402
from serpent_server import INSTALL  # noqa: E402

check = vqmaster_server.check

BOUND = 2.0
TIMEOUT_MS = 1000

FUNCTIONS = [
    "CREATE FUNCTION endless_str() RETURNS text LANGUAGE serpent3 AS "
    "'class X:\n    def __str__(self):\n        while True:\n            pass\nreturn X()'",
    "CREATE FUNCTION endless_caught_str() RETURNS text LANGUAGE serpent3 AS "
    "'class X:\n    def __str__(self):\n        while True:\n            try:\n                while True:\n"
    "                    pass\n            except BaseException:\n                pass\nreturn X()'",
    "CREATE FUNCTION endless_iter() RETURNS int[] LANGUAGE serpent3 AS "
    "'class X:\n    def __len__(self):\n        return 1\n    def __getitem__(self, i):\n        while True:\n"
    "            pass\nreturn X()'",
    "CREATE FUNCTION endless_set() RETURNS SETOF int LANGUAGE serpent3 AS "
    "'class X:\n    def __iter__(self):\n        while True:\n            try:\n                while True:\n"
    "                    pass\n            except BaseException:\n                pass\nreturn X()'",
]


def do(body):
    return "DO $py$\n%s\n$py$ LANGUAGE serpent3" % body


FORMS = [
    ("a loop that catches the interrupt in a loop",
     do("while True:\n    try:\n        while True:\n            pass\n    except:\n        pass")),
    ("a loop whose finally clause loops",
     do("try:\n    while True:\n        pass\nfinally:\n    while True:\n        pass")),
    ("a loop that catches the query error of the server", do(
        "while True:\n    try:\n        serp.execute('SELECT 1')\n        while True:\n            pass\n"
        "    except BaseException:\n        pass")),
    ("an endless __str__ of the result", "SELECT endless_str()"),
    ("an endless __str__ of the result that catches the interrupt", "SELECT endless_caught_str()"),
    ("an endless item of a returned sequence", "SELECT endless_iter()"),
    ("an endless __iter__ of a set result that catches the interrupt", "SELECT * FROM endless_set()"),
    ("an endless __str__ of a query argument", do(
        "class X:\n    def __str__(self):\n        while True:\n            try:\n                while True:\n"
        "                    pass\n            except BaseException:\n                pass\n"
        "plan = serp.prepare('SELECT $1', ['text'])\nwhile True:\n    try:\n        serp.execute(plan, [X()])\n"
        "    except BaseException:\n        pass")),
]


def answer_within(conn, seconds):
    """The answer to the statement sent, or None when none came within the seconds."""
    conn.sock.settimeout(seconds)
    try:
        return answer(conn)
    except TimeoutError:
        return None


def messages_until_closed(conn, seconds):
    """Every message until the server closes the connection, or None when it stays open."""
    conn.sock.settimeout(seconds)
    out = []
    try:
        while True:
            out.append(conn.read_message())
    except (EOFError, ConnectionResetError):
        return out
    except TimeoutError:
        return None


def started(srv, statement):
    """A session of its own running the statement, its Python code mostly under way."""
    c = srv.connect()
    send(c, statement)
    time.sleep(wire.scaled(0.3))
    return c


def cancel(srv, what, statement):
    c = started(srv, statement)
    r = wire.Connection(srv.port)
    sent = time.monotonic()
    r.send(wire.cancel_packet(c.pid, c.key))
    r.at_eof()
    r.close()
    got = answer_within(c, wire.scaled(BOUND) + 1)
    took = time.monotonic() - sent
    print("cancel of %s: answered after %.2f s" % (what, took))
    if check(got is not None, "cancel of %s: no answer after %.1f s" % (what, took)):
        check(got.sqlstate() == "57014", "cancel of %s: %r" % (what, got))
        check(took <= wire.scaled(BOUND), "cancel of %s: answered after %.1f s" % (what, took))
        check(ok(c, "SELECT twice(3)").rows == [["6"]], "Python after the cancel of %s" % what)
    return c


def terminate(srv, what, statement):
    c = started(srv, statement)
    b = srv.connect()
    sent = time.monotonic()
    ok(b, "SELECT vq_terminate_backend(%d)" % c.pid)
    got = messages_until_closed(c, wire.scaled(BOUND) + 1)
    took = time.monotonic() - sent
    print("termination of %s: answered after %.2f s" % (what, took))
    if check(got is not None, "termination of %s: the session still open after %.1f s" % (what, took)):
        check(vqmaster_server.fatal_of(got) == ("FATAL", "57P01", "terminating connection due to administrator "
                                                 "command"), "termination of %s: %r" % (what, got))
        check(took <= wire.scaled(BOUND), "termination of %s: answered after %.1f s" % (what, took))
    b.close()
    return c


def statement_timeout(srv, what, statement):
    c = srv.connect()
    ok(c, "SET statement_timeout = %d" % TIMEOUT_MS)
    sent = time.monotonic()
    send(c, statement)
    got = answer_within(c, TIMEOUT_MS / 1000.0 + wire.scaled(BOUND) + 1)
    took = time.monotonic() - sent - TIMEOUT_MS / 1000.0
    print("statement timeout of %s: answered %.2f s after the timeout" % (what, took))
    if check(got is not None, "statement timeout of %s: no answer %.1f s after the timeout" % (what, took)):
        check(got.sqlstate() == "57014" and got.error.get("M") == "canceling statement due to statement timeout",
              "statement timeout of %s: %r" % (what, got))
        check(took <= wire.scaled(BOUND), "statement timeout of %s: answered %.1f s after the timeout" % (what, took))
    return c


def client_exit(srv, what, statement):
    c = started(srv, statement)
    pid = c.pid
    c.close()
    left = time.monotonic()
    gone = vqmaster_server.wait_for(lambda: vqmaster_server.process_state(pid) in (None, "Z"),
                                    seconds=wire.scaled(BOUND) + 1, step=0.02)
    took = time.monotonic() - left
    print("client's exit during %s: backend gone after %.2f s" % (what, took))
    if check(gone, "client's exit during %s: backend %d still runs after %.1f s" % (what, pid, took)):
        check(took <= wire.scaled(BOUND), "client's exit during %s: backend gone after %.1f s" % (what, took))
    return None


STOPS = [cancel, terminate, statement_timeout, client_exit]


def install(srv):
    a = srv.connect()
    for sql in INSTALL + FUNCTIONS:
        ok(a, sql)
    a.close()


def interrupt_cases(srv):
    a = srv.connect()
    started_at = ok(a, "SELECT vq_vqmaster_start_time()").rows
    for what, statement in FORMS:
        for stop in STOPS:
            c = stop(srv, what, statement)
            if c is not None:
                c.close()
    check(ok(a, "SELECT twice(21)").rows == [["42"]], "Python in another session after the interrupts")
    check(ok(a, "SELECT vq_vqmaster_start_time()").rows == started_at, "the server restarted")
    a.close()


THREAD = do(
    "import threading, time\n"
    "GD['refused'] = 0\n"
    "GD['reached'] = 0\n"
    "def poke():\n"
    "    while True:\n"
    "        for call in (lambda: serp.execute('SELECT 1'), lambda: serp.notice('from a thread'),\n"
    "                     lambda: serp.quote_literal('x'), lambda: serp.prepare('SELECT 1')):\n"
    "            try:\n"
    "                call()\n"
    "                GD['reached'] += 1\n"
    "            except BaseException as e:\n"
    "                GD['refused'] += 1\n"
    "                GD['said'] = '%s: %s' % (type(e).__name__, e)\n"
    "        time.sleep(0.005)\n"
    "threading.Thread(target=poke, daemon=True).start()\n"
    "time.sleep(0.1)")

# Python code that lets the thread run: a busy loop (the interpreter switches threads every 5 ms) and a sleep.
BUSY = do("import time\nend = time.monotonic() + 0.2\nwhile time.monotonic() < end:\n    serp.execute('SELECT 1')\n"
          "time.sleep(0.05)")


def thread_cases(srv):
    a = srv.connect()
    started_at = ok(a, "SELECT vq_vqmaster_start_time()").rows
    ok(a, "CREATE FUNCTION thread_saw() RETURNS text AS "
          "$$ return '%d %d %s' % (GD['refused'], GD['reached'], GD.get('said')) $$ LANGUAGE serpent3")
    ok(a, THREAD)
    end = time.monotonic() + wire.scaled(3)
    while time.monotonic() < end:
        ok(a, BUSY)
        check(ok(a, "SELECT twice(7)").rows == [["14"]], "Python while the thread runs")
        ok(a, "SELECT count(*) FROM generate_series(1, 1000)")
    saw = ok(a, "SELECT thread_saw()").rows[0][0].split(" ", 2)
    check(int(saw[0]) > 0 and saw[1] == "0" and
          saw[2] == "RuntimeError: the serp module serves only the thread that runs the Serpent function, "
          "while it runs",
          "the thread's calls of the serp module (refused, reached, the exception): %r" % saw)
    check(ok(a, "SELECT vq_vqmaster_start_time()").rows == started_at, "the thread restarted the server")
    check(srv.log_count("terminating any other active server processes") == 0, "the thread crashed the server")
    a.close()


def main():
    return vqmaster_server.run_on_one_server("serpent3 code that tries not to stop", [install, thread_cases, interrupt_cases])


if __name__ == "__main__":
    sys.exit(main())
