"""The Python language serpent3 between sessions, on a real server over TCP
(a copy of the run's test cluster).

    python3 tests/cli/serpent_server.py BUILD_DIR

serp.Fatal raised by a procedure ends only its own session: the session
gets the FATAL report and its connection closes, another session goes on
and runs Python again, a new one can connect, and the server is not
restarted (no crash recovery in the log, the same start time).  A cancel
request stops a Python loop that never calls the server with 57014, and
the session runs Python code again afterwards.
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


def main():
    return vqmaster_server.run_on_one_server("serpent3 sessions on the server", [fatal_cases, cancel_cases])


if __name__ == "__main__":
    sys.exit(main())
