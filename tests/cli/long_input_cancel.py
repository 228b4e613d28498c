"""Statements whose work grows with their input (much faster than linearly
in most of these) answer a statement timeout and a cancel request within
2 seconds (times the test time scale), on a real server over TCP.

    python3 tests/cli/long_input_cancel.py BUILD_DIR

Each statement below runs for minutes when nothing checks for interrupts in
its loop.  Under statement_timeout it must end, with 57014 or (for a routine
that became fast) its result, within the bound after the timeout; one of
them is also stopped by a cancel request.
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
    ("to_tsvector of a 24 MB text",
     "SELECT length(to_tsvector('simple', repeat('abc def ', 3000000)))", False, TIMEOUT_MS),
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


def answer_within(conn, seconds):
    """The answer to the statement sent, or None when none came within the seconds."""
    conn.sock.settimeout(seconds)
    try:
        return answer(conn)
    except TimeoutError:
        return None


def timeout_cases(srv):
    for what, sql, may_finish, timeout_ms in CASES:
        # A session of its own: one that did not answer is left behind.
        c = srv.connect()
        ok(c, "SET statement_timeout = %d" % timeout_ms)
        limit = timeout_ms / 1000.0 + wire.scaled(BOUND)
        started = time.monotonic()
        send(c, sql)
        r = answer_within(c, limit + 1)
        took = time.monotonic() - started
        if not check(r is not None, "%s: no answer %.1f s after it was sent" % (what, took)):
            c.close()
            continue
        check(r.sqlstate() == "57014" or (may_finish and r.error is None), "%s: %r" % (what, r))
        check(took <= limit, "%s: answered %.1f s after it was sent (statement timeout %d ms)"
              % (what, took, timeout_ms))
        c.close()


def cancel_case(srv):
    c = srv.connect()
    what, sql = CASES[1][:2]
    send(c, sql)
    time.sleep(0.5)
    r = wire.Connection(srv.port)
    sent = time.monotonic()
    r.send(wire.cancel_packet(c.pid, c.key))
    r.at_eof()
    r.close()
    got = answer_within(c, wire.scaled(BOUND) + 1)
    took = time.monotonic() - sent
    if not check(got is not None, "cancel of the %s: no answer after %.1f s" % (what, took)):
        c.close()
        return
    check(got.sqlstate() == "57014", "cancel of the %s: %r" % (what, got))
    check(took <= wire.scaled(BOUND), "cancel of the %s answered after %.1f s" % (what, took))
    check(ok(c, "SELECT 1").rows == [["1"]], "the session goes on after the cancel")
    c.close()


def main():
    return vqmaster_server.run_on_one_server("long inputs answer interrupts", [timeout_cases, cancel_case])


if __name__ == "__main__":
    sys.exit(main())
