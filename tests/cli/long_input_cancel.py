"""Statements whose work grows with their input (much faster than linearly
in most of these) answer a statement timeout and a cancel request within
2 seconds (times the test time scale) of the server process's own CPU time,
on a real server over TCP.

    python3 tests/cli/long_input_cancel.py BUILD_DIR

Each statement below runs for minutes when nothing checks for interrupts in
its loop.  Under statement_timeout it must end, with 57014 or (for a routine
that became fast) its result, within the bound after the timeout; one of
them is also stopped by a cancel request.

The bound is on the CPU time the session's server process spends from the
sending of the statement (or of the cancel request) to its answer, not on
the wall-clock time: on a busy machine the process waits for a core, which
stretches the wall-clock time but not the work it does.  A loop that never
checks for interrupts spends CPU time until it ends, minutes here, and
fails the bound however busy the machine is.  The process is single-threaded,
so its CPU time up to the timeout is at most the timeout itself.
"""

import os
import select
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "lib"))
import vqmaster_server  # noqa: E402
import wire  # noqa: E402
from modify_server import ok, send, answer, has_answered  # noqa: E402

check = vqmaster_server.check

TIMEOUT_MS = 1500
BOUND = 2.0

# A query of 20,000 words none of which the document holds (to_tsquery of a text built by the server).
# The query is parsed by recursion, whose frames a sanitizer build makes so large that the
# stack limit stops it first: there the query has 1,000 words, still more work than the
# timeout leaves room for.
SANITIZED = wire.sanitized_build(os.path.abspath(sys.argv[1]))
OR_WORDS = 1000 if SANITIZED else 20000
WIDE_OR = ("to_tsquery('simple', (SELECT string_agg('q' || i, ' | ') FROM generate_series(1, %d) AS i))"
           % OR_WORDS)

CASES = [
    # (what, statement, may it finish instead, statement timeout in ms)
    # The covers are found within the timeout; choosing among their fragments took quadratic time.
    ("headline fragments",
     "SELECT length(ts_headline('simple', repeat('word other ', 100000), "
     "to_tsquery('simple', 'word & other'), 'MaxFragments=1000000, MaxWords=2, MinWords=1'))", True, 3000),
    ("headline of a %d-word OR query" % OR_WORDS,
     "SELECT length(ts_headline('simple', repeat('abc def ', 125000), %s))" % WIDE_OR, False, TIMEOUT_MS),
    # Plain prose goes through the parser fast: 48 MB keep it busy for seconds, well past the timeout.
    ("to_tsvector of a 48 MB text",
     "SELECT length(to_tsvector('simple', repeat('abc def ', 6000000)))", False, 500),
    ("ts_rank_cd over many covers",
     "SELECT ts_rank_cd(v, %s) FROM (SELECT to_tsvector('simple', "
     "(SELECT string_agg('q' || (i %% 20000), ' ') FROM generate_series(1, 200000) AS i)) AS v) AS d" % WIDE_OR,
     False, TIMEOUT_MS),
    # 40 operands under AND, a pattern of 20 that no subset of them equals: C(40, 20) subsets.
    ("ts_rewrite of a wide AND",
     "SELECT ts_rewrite((SELECT string_agg('a' || i, ' & ') FROM generate_series(1, 40) AS i)::tsquery, "
     "((SELECT string_agg('a' || i, ' & ') FROM generate_series(1, 19) AS i) || ' & !a20')::tsquery, "
     "'x'::tsquery)", False, TIMEOUT_MS),
    # Boxes that overlap, edges that never meet: every pair of edges is tried.
    ("path ?# path",
     "SELECT a ?# b FROM (SELECT "
     "(SELECT ('[' || string_agg(format('(%s,0)', i), ',') || ',(60001,5)]')::path "
     "FROM generate_series(1, 60000) AS i) AS a, "
     "(SELECT ('[' || string_agg(format('(%s,1)', i), ',') || ']')::path FROM generate_series(1, 60000) AS i) AS b) AS p",
     False, TIMEOUT_MS),
    ("path <-> path",
     "SELECT a <-> b FROM (SELECT "
     "(SELECT ('[' || string_agg(format('(%s,0)', i), ',') || ']')::path FROM generate_series(1, 60000) AS i) AS a, "
     "(SELECT ('[' || string_agg(format('(%s,1)', i), ',') || ']')::path FROM generate_series(1, 60000) AS i) AS b) AS p",
     False, TIMEOUT_MS),
    # One ring of vertices inside another.
    ("polygon && polygon",
     "SELECT a && b FROM (SELECT "
     "(SELECT ('(' || string_agg(format('(%s,%s)', 100 * cos(i * 2 * pi() / 60000), 100 * sin(i * 2 * pi() / 60000)), ',')"
     " || ')')::polygon FROM generate_series(1, 60000) AS i) AS a, "
     "(SELECT ('(' || string_agg(format('(%s,%s)', 50 * cos(i * 2 * pi() / 60000), 50 * sin(i * 2 * pi() / 60000)), ',')"
     " || ')')::polygon FROM generate_series(1, 60000) AS i) AS b) AS p",
     False, TIMEOUT_MS),
    # The same box and vertex count, one vertex repeated: each start is tried along the cycle.
    ("polygon ~= polygon",
     "SELECT a ~= b FROM (SELECT "
     "(SELECT ('(' || string_agg('(1,1)', ',') || ',(2,2),(3,3))')::polygon FROM generate_series(1, 60000) AS i) AS a, "
     "(SELECT ('(' || string_agg('(1,1)', ',') || ',(3,3),(2,2))')::polygon FROM generate_series(1, 60000) AS i) AS b) AS p",
     False, TIMEOUT_MS),
    ("array @>",
     "SELECT a @> b FROM (SELECT ARRAY(SELECT generate_series(100000, 1, -1)) AS a, "
     "ARRAY(SELECT generate_series(1, 100000)) AS b) AS p", False, TIMEOUT_MS),
    ("array &&",
     "SELECT a && b FROM (SELECT ARRAY(SELECT generate_series(1, 100000)) AS a, "
     "ARRAY(SELECT generate_series(100001, 200000)) AS b) AS p", False, TIMEOUT_MS),
]


# The longest wall-clock wait for an answer while the server process stays
# within its CPU bound: only a machine that gives it no core for minutes reaches it.
WALL_LIMIT = 120
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    """The user and system CPU time process pid has used, in seconds."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # utime and stime are the 14th and 15th fields; the split starts at the 3rd.
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def answer_within_cpu(conn, since, cpu_limit):
    """The answer to the statement sent and the CPU seconds the session's
    process spent since `since` (its CPU time then) until the answer came;
    None for the answer when it spent more than cpu_limit, or WALL_LIMIT
    scaled seconds passed, before anything of an answer arrived."""
    deadline = time.monotonic() + wire.scaled(WALL_LIMIT)
    while not has_answered(conn):
        used = cpu_seconds(conn.pid) - since
        if used > cpu_limit or time.monotonic() > deadline:
            return None, used
        select.select([conn.sock], [], [], 0.05)
    conn.sock.settimeout(wire.scaled(10))
    r = answer(conn)
    return r, cpu_seconds(conn.pid) - since


def timeout_cases(srv):
    for what, sql, may_finish, timeout_ms in CASES:
        # A session of its own: one that did not answer is left behind.
        c = srv.connect()
        ok(c, "SET statement_timeout = %d" % timeout_ms)
        limit = timeout_ms / 1000.0 + wire.scaled(BOUND)
        started = time.monotonic()
        since = cpu_seconds(c.pid)
        send(c, sql)
        r, used = answer_within_cpu(c, since, limit)
        took = time.monotonic() - started
        if not check(r is not None, "%s: no answer after %.1f s of the server's CPU time, %.1f s after it was sent"
                     % (what, used, took)):
            c.close()
            continue
        check(r.sqlstate() == "57014" or (may_finish and r.error is None), "%s: %r" % (what, r))
        check(used <= limit, "%s: answered after %.1f s of the server's CPU time, %.1f s after it was sent "
              "(statement timeout %d ms)" % (what, used, took, timeout_ms))
        c.close()


def cancel_case(srv):
    c = srv.connect()
    what, sql = CASES[1][:2]
    send(c, sql)
    time.sleep(0.5)
    r = wire.Connection(srv.port)
    sent = time.monotonic()
    since = cpu_seconds(c.pid)
    r.send(wire.cancel_packet(c.pid, c.key))
    r.at_eof()
    r.close()
    got, used = answer_within_cpu(c, since, wire.scaled(BOUND))
    took = time.monotonic() - sent
    if not check(got is not None, "cancel of the %s: no answer after %.1f s of the server's CPU time, %.1f s"
                 % (what, used, took)):
        c.close()
        return
    check(got.sqlstate() == "57014", "cancel of the %s: %r" % (what, got))
    check(used <= wire.scaled(BOUND), "cancel of the %s answered after %.1f s of the server's CPU time, %.1f s"
          % (what, used, took))
    check(ok(c, "SELECT 1").rows == [["1"]], "the session goes on after the cancel")
    c.close()


def main():
    return vqmaster_server.run_on_one_server("long inputs answer interrupts", [timeout_cases, cancel_case])


if __name__ == "__main__":
    sys.exit(main())
