"""Stops that serpent3 code must not outlive, rows a resumed generator must
not drop, a half-closed client, and objects dropped on Python threads, on a
real server over TCP.

    python3 tests/cli/serpent_stops.py BUILD_DIR

Stops inside a server call: Python code that loops over a server call that
sleeps (serp.execute of a query, of a prepared plan, inside
serp.subtransaction(), a cursor's fetch and its iteration) and catches the
call's error (Exception, serp.SPIError).  A cancel, a statement timeout or
vq_terminate_backend lands inside the call; the statement must end within
2 seconds (times the test time scale) with 57014 (FATAL 57P01 for the
termination), and a server call the code makes after catching the stop
fails at once (the form that sleeps 30 s in its handler would outlast the
bound).

Code at Python's recursion limit that catches RecursionError and recurses
again (for ever, or once more): every stop and the client's exit end it
within the bound; code there that catches every exception, or whose
finally clauses would take 10 s to unwind, still ends within it for a
termination and the client's exit.

A generator over a cursor, resumed in a later transaction, raises the
cursor's ValueError instead of ending as if the rows were all read (inside
one transaction it reads them all).  A client that shut down its sending
side and still reads gets the answers of Python statements that run
2 seconds (a DO block, a query), and their rows are written; a client
that closed its socket is still noticed (tests/cli/serpent_interrupts.py).
Plans, results and cursors dropped on another Python thread are freed on
the backend's thread, which says so at DEBUG1, counting them.  A query
from Python code run while the function's result is converted is refused
with serp.SPIError (formerly a crash).
"""

import os
import socket
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "lib"))
import vqmaster_server  # noqa: E402
import wire  # noqa: E402
from modify_server import ok, run, answer  # noqa: E402
from serpent_interrupts import cancel, terminate, statement_timeout, client_exit, do, install  # noqa: E402

check = vqmaster_server.check

# Each loops over a server call that sleeps, catching its error; the loop ends by itself after 20 s.
LOOP = "import time\nt = time.monotonic()\nwhile time.monotonic() - t < 20:\n"
IN_SERVER_CALL = [
    ("serp.execute, except Exception", do(
        LOOP + "    try:\n        serp.execute('SELECT vq_sleep(0.1)')\n    except Exception:\n        pass")),
    ("a loop of serp.execute('SELECT 1')", do(
        LOOP + "    try:\n        serp.execute('SELECT 1')\n    except Exception:\n        pass")),
    ("serp.execute, except serp.SPIError", do(
        LOOP + "    try:\n        serp.execute('SELECT vq_sleep(0.1)')\n    except serp.SPIError:\n        pass")),
    ("a prepared plan", do(
        "plan = serp.prepare('SELECT vq_sleep($1)', ['float8'])\n" + LOOP +
        "    try:\n        serp.execute(plan, [0.1])\n    except Exception:\n        pass")),
    ("serp.subtransaction()", do(
        LOOP + "    try:\n        with serp.subtransaction():\n            serp.execute('SELECT vq_sleep(0.1)')\n"
        "    except Exception:\n        pass")),
    ("a cursor's fetch", do(
        "c = serp.cursor('SELECT vq_sleep(0.1) FROM generate_series(1, 1000)')\n" + LOOP +
        "    try:\n        c.fetch(1)\n    except Exception:\n        pass")),
    ("a cursor's iteration", do(
        LOOP + "    try:\n        for r in serp.cursor('SELECT vq_sleep(0.1) FROM generate_series(1, 1000)'):\n"
        "            pass\n    except Exception:\n        pass")),
    ("a server call after catching the stop", do(
        "import time\nt = time.monotonic()\ntry:\n    while time.monotonic() - t < 20:\n        try:\n"
        "            serp.execute('SELECT vq_sleep(0.1)')\n        except Exception:\n            pass\n"
        "except BaseException:\n    try:\n        serp.execute('SELECT vq_sleep(30)')\n"
        "    except BaseException:\n        pass")),
]

RECURSION = [
    ("code at the recursion limit that recurses again for ever", do(
        "def f(n):\n    try:\n        return f(n + 1)\n    except RecursionError:\n        while True:\n"
        "            try:\n                return f(n + 1)\n            except RecursionError:\n                pass\n"
        "f(0)"), [cancel, statement_timeout, terminate, client_exit]),
    ("code at the recursion limit that recurses once more", do(
        "def f(n):\n    try:\n        return f(n + 1)\n    except RecursionError:\n        return f(n + 1)\n"
        "while True:\n    f(0)"), [cancel, statement_timeout, terminate, client_exit]),
    ("code at the recursion limit that catches every exception", do(
        "def f(n):\n    while True:\n        try:\n            return f(n + 1)\n        except BaseException:\n"
        "            pass\nf(0)"), [terminate, client_exit]),
    ("code at the recursion limit whose finally clauses take 10 s to unwind", do(
        "import time\ndef f(n):\n    try:\n        return f(n + 1)\n    except RecursionError:\n        while True:\n"
        "            pass\n    finally:\n        time.sleep(0.01)\n        for i in range(2):\n            pass\n"
        "f(0)"), [terminate, client_exit]),
]


def stop_cases(srv):
    a = srv.connect()
    started_at = ok(a, "SELECT vq_vqmaster_start_time()").rows
    cases = [("a stop inside " + what, statement, [cancel, statement_timeout, terminate])
             for what, statement in IN_SERVER_CALL] + RECURSION
    for what, statement, stops in cases:
        for stop in stops:
            c = stop(srv, what, statement)
            if c is not None:
                c.close()
    check(ok(a, "SELECT twice(21)").rows == [["42"]], "Python in another session after the stops")
    check(ok(a, "SELECT vq_vqmaster_start_time()").rows == started_at, "the server restarted")
    a.close()


def converted_result_case(srv):
    """Python code run while the result is converted (the call's queries
    have ended): a query there is refused with serp.SPIError, the server
    neither crashes nor restarts, and the next statement runs."""
    a = srv.connect()
    started_at = ok(a, "SELECT vq_vqmaster_start_time()").rows
    ok(a, "CREATE FUNCTION query_in_str() RETURNS text LANGUAGE serpent3 AS $py$\n"
          "class X:\n    def __str__(self):\n        try:\n            serp.execute('SELECT 1')\n"
          "            return 'ran'\n        except serp.SPIError as e:\n            return str(e)\nreturn X()\n$py$")
    r = run(a, "SELECT query_in_str()")
    check(r.error is None and r.rows == [["cannot run a query while the function's result is converted"]],
          "a query from a result's __str__: %r" % r)
    check(ok(a, "SELECT twice(5)").rows == [["10"]], "the statement after a query from a result's __str__")
    check(ok(a, "SELECT vq_vqmaster_start_time()").rows == started_at, "a query from a result's __str__ "
          "restarted the server")
    a.close()


def generator_cases(srv):
    a = srv.connect()
    ok(a, "CREATE FUNCTION g_put() RETURNS int LANGUAGE serpent3 AS $py$\n"
          "def g():\n    for r in serp.cursor('SELECT generate_series(1, 100) AS x'):\n        yield r['x']\n"
          "GD['gen'] = g()\nreturn next(GD['gen'])\n$py$")
    ok(a, "CREATE FUNCTION g_rest() RETURNS int LANGUAGE serpent3 AS $py$\nreturn len(list(GD['gen']))\n$py$")
    ok(a, "BEGIN")
    check(ok(a, "SELECT g_put()").rows == [["1"]], "the generator's first row")
    check(ok(a, "SELECT g_rest()").rows == [["99"]], "the generator's other rows in the same transaction")
    ok(a, "COMMIT")
    check(ok(a, "SELECT g_put()").rows == [["1"]], "the generator's first row")
    r = run(a, "SELECT g_rest()")
    check(r.error is not None and r.error.get("M") == "ValueError: iterating a cursor in an aborted subtransaction",
          "a generator over a cursor resumed in a later transaction: %r" % r)
    a.close()


def half_close_case(srv):
    """Both statements sent, then the client's sending side shut down: a
    DO block and a query whose row description waits while Python runs."""
    a = srv.connect()
    ok(a, "CREATE TABLE hc (a int)")
    ok(a, "CREATE FUNCTION hc_slow() RETURNS int LANGUAGE serpent3 AS $py$\nimport time\ntime.sleep(2)\n"
          "serp.execute('INSERT INTO hc VALUES (3)')\nreturn 3\n$py$")
    c = srv.connect()
    c.send_message("Q", b"DO $py$\nimport time\ntime.sleep(2)\nserp.execute('INSERT INTO hc VALUES (2)')\n"
                        b"$py$ LANGUAGE serpent3\0")
    c.send_message("Q", b"SELECT hc_slow()\0")
    c.sock.shutdown(socket.SHUT_WR)
    c.sock.settimeout(wire.scaled(10))
    got = []
    try:
        got.append(answer(c))
        got.append(answer(c))
    except (EOFError, ConnectionResetError, TimeoutError) as e:
        got.append(e)
    check(len(got) == 2 and all(not isinstance(r, Exception) and r.error is None for r in got) and
          got[0].tag() == "DO" and got[1].rows == [["3"]], "a half-closed client's Python statements: %r" % got)
    check(ok(a, "SELECT a FROM hc ORDER BY a").rows == [["2"], ["3"]], "the rows of a half-closed client's statements")
    c.close()
    a.close()


DROP = ("CREATE FUNCTION drop_on_thread() RETURNS int LANGUAGE serpent3 AS $py$\n"
        "import threading\n"
        "held = [serp.prepare('SELECT 1 AS x'), serp.execute('SELECT 1 AS x'), serp.cursor('SELECT 1 AS x')]\n"
        "t = threading.Thread(target=held.clear)\n"
        "t.start()\n"
        "t.join()\n"
        "return len(held)\n$py$")


def thread_drop_case(srv):
    a = srv.connect()
    ok(a, DROP)
    ok(a, "SET client_min_messages = debug1")
    calls = 20
    freed = 0
    for _ in range(calls):
        got = a.query("SELECT drop_on_thread()")
        for t, body in got:
            if t == "N":
                m = wire.error_fields(body).get("M", "")
                words = m.split(" ")
                if m.startswith("serpent3 freed ") and m.endswith(" objects dropped on other threads"):
                    freed += int(words[2])
    check(freed == 3 * calls, "plans, results and cursors dropped on a thread, freed on the backend's: %d of %d"
          % (freed, 3 * calls))
    ok(a, "RESET client_min_messages")
    check(ok(a, "SELECT twice(4)").rows == [["8"]], "Python after the objects dropped on threads")
    a.close()


def main():
    return vqmaster_server.run_on_one_server(
        "serpent3 stops, generators, half-closed clients, threads",
        [install, thread_drop_case, generator_cases, half_close_case, converted_result_case, stop_cases])


if __name__ == "__main__":
    sys.exit(main())
