"""The Python language serpent3 between sessions, on a real server over TCP
(a copy of the run's test cluster).

    python3 tests/cli/serpent_server.py BUILD_DIR

serp.Fatal raised by a procedure ends only its own session: the session
gets the FATAL report and its connection closes, another session goes on
and runs Python again, a new one can connect, and the server is not
restarted (no crash recovery in the log, the same start time).  A cancel
request stops a Python loop that never calls the server with 57014, and
the session runs Python code again afterwards.

Alarms that find no timeout due leave Python code running: the one left
by a statement timeout set and reset, by the authentication timeout of a
new session (set short here) and by the deadlock timeout of a lock wait
that ended before it.  The interrupts that are due stop the code with the
server's own error, never a KeyboardInterrupt: a statement timeout gives
57014 (also when the code catches the KeyboardInterrupt that stops it,
which comes again at the code's next step until the code has unwound),
vq_terminate_backend FATAL 57P01.
"""

import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "lib"))
import vqmaster_server  # noqa: E402
import wire  # noqa: E402
from modify_server import ok, run, send, answer  # noqa: E402

check = vqmaster_server.check

INSTALL = [
    "CREATE FUNCTION serpent3_call_handler() RETURNS language_handler AS 'serpent3' LANGUAGE c",
    "CREATE FUNCTION serpent3_inline_handler(internal) RETURNS void AS 'serpent3' LANGUAGE c STRICT",
    "CREATE FUNCTION serpent3_validator(oid) RETURNS void AS 'serpent3' LANGUAGE c STRICT",
    "CREATE LANGUAGE serpent3 HANDLER serpent3_call_handler INLINE serpent3_inline_handler "
    "VALIDATOR serpent3_validator",
    "CREATE FUNCTION twice(x int) RETURNS int AS 'return x * 2' LANGUAGE serpent3",
]


def fatal_cases(srv):
    a = srv.connect()
    for sql in INSTALL:
        ok(a, sql)
    started = ok(a, "SELECT vq_vqmaster_start_time()").rows
    check(ok(a, "SELECT twice(2)").rows == [["4"]], "a runs Python")

    b = srv.connect()
    check(ok(b, "SELECT twice(5)").rows == [["10"]], "b runs Python")
    b.send_message("Q", b"DO $$ raise serp.Fatal('bye') $$ LANGUAGE serpent3\0")
    got = vqmaster_server.read_all(b)
    check(vqmaster_server.fatal_of(got) == ("FATAL", "XX000", "serp.Fatal: bye"),
          "serp.Fatal: the session's last message %r" % got)

    check(ok(a, "SELECT twice(21)").rows == [["42"]], "serp.Fatal ended another session too")
    check(ok(a, "SELECT vq_vqmaster_start_time()").rows == started, "serp.Fatal restarted the server")
    check(srv.log_count("terminating any other active server processes") == 0, "serp.Fatal treated as a crash")
    c = srv.connect()
    check(ok(c, "SELECT twice(1)").rows == [["2"]], "no new session after serp.Fatal")
    c.close()
    a.close()


def cancel_cases(srv):
    a = srv.connect()
    send(a, "DO $$\nwhile True:\n    pass\n$$ LANGUAGE serpent3")
    # Mostly the loop runs by the time the request comes; one that comes
    # earlier cancels the statement all the same.
    time.sleep(0.3)
    r = wire.Connection(srv.port)
    r.send(wire.cancel_packet(a.pid, a.key))
    r.at_eof()
    r.close()
    r = answer(a)
    check(r.sqlstate() == "57014", "cancel of a Python loop: %r" % r)
    check(ok(a, "SELECT twice(3)").rows == [["6"]], "Python after the cancel")
    a.close()


# The server's authentication timeout in these runs, in seconds: short, but long enough to connect.
AUTH_TIMEOUT = max(2, int(round(wire.scaled(2))))


def busy_loop(seconds):
    """A DO block that runs Python for the given seconds without calling the server."""
    return ("DO $$\nimport time\nend = time.monotonic() + %s\nwhile time.monotonic() < end:\n    pass\n$$ "
            "LANGUAGE serpent3" % seconds)


def stale_alarm_cases(srv):
    a = srv.connect()
    ok(a, "SET statement_timeout = '1s'")
    ok(a, "SELECT 1")
    ok(a, "SET statement_timeout = 0")
    r = run(a, busy_loop(2.5))
    check(r.error is None, "Python after a statement timeout was set and reset: %r" % r)
    a.close()

    # The first Python call of a new session runs past its authentication timeout.
    b = srv.connect()
    r = run(b, busy_loop(AUTH_TIMEOUT + 1.5))
    check(r.error is None, "Python past the authentication timeout: %r" % r)

    # A trigger whose statement waited for a lock, shorter than deadlock_timeout, then runs Python past it.
    ok(b, "CREATE TABLE locked (id int)")
    ok(b, "CREATE FUNCTION slow_trigger() RETURNS trigger AS $$\nimport time\nend = time.monotonic() + 2.5\n"
          "while time.monotonic() < end:\n    pass\nreturn None\n$$ LANGUAGE serpent3")
    ok(b, "CREATE TRIGGER slow AFTER INSERT ON locked FOR EACH ROW EXECUTE PROCEDURE slow_trigger()")
    holder = srv.connect()
    ok(holder, "BEGIN")
    ok(holder, "LOCK TABLE locked")
    ok(b, "SET deadlock_timeout = '1s'")
    send(b, "INSERT INTO locked VALUES (1)")
    waiting = vqmaster_server.wait_for(lambda: int(ok(holder, "SELECT count(*) FROM vq_lock_status() "
                                                           "WHERE NOT granted AND pid = %d" % b.pid).rows[0][0]) > 0)
    check(waiting, "the insert never waited for the lock")
    ok(holder, "COMMIT")
    r = answer(b)
    check(r.error is None, "a trigger's Python after a short lock wait: %r" % r)
    holder.close()
    b.close()


def due_interrupt_cases(srv):
    a = srv.connect()
    ok(a, "SET statement_timeout = '500ms'")
    for what, body in [
            ("a loop", "while True:\n    pass"),
            ("a loop that catches the interrupt", "try:\n    while True:\n        pass\nexcept BaseException:\n    pass"),
            ("a loop that catches the interrupt and goes on",
             "try:\n    while True:\n        pass\nexcept BaseException:\n    serp.notice('caught')\n"
             "while True:\n    pass")]:
        r = run(a, "DO $$\n%s\n$$ LANGUAGE serpent3" % body)
        check(r.sqlstate() == "57014" and r.error.get("M") == "canceling statement due to statement timeout",
              "statement timeout in %s: %r" % (what, r))
    ok(a, "SET statement_timeout = 0")
    check(ok(a, "SELECT twice(4)").rows == [["8"]], "Python after the statement timeouts")

    send(a, "DO $$\nwhile True:\n    pass\n$$ LANGUAGE serpent3")
    time.sleep(0.3)
    b = srv.connect()
    ok(b, "SELECT vq_terminate_backend(%d)" % a.pid)
    got = vqmaster_server.read_all(a)
    check(vqmaster_server.fatal_of(got) == ("FATAL", "57P01", "terminating connection due to administrator command"),
          "termination of a Python loop: %r" % got)
    b.close()


def main():
    return vqmaster_server.run_on_one_server(
        "serpent3 sessions on the server",
        [fatal_cases, cancel_cases, stale_alarm_cases, due_interrupt_cases],
        conf_lines=["authentication_timeout = %d" % AUTH_TIMEOUT])


if __name__ == "__main__":
    sys.exit(main())
