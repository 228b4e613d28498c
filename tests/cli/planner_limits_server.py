"""Long and deep statements on a real server: `vortaq -D <cluster> -p <port>`
on a copy of the run's test cluster, driven over the wire.

    python3 tests/cli/planner_limits_server.py BUILD_DIR

A chain of hundreds of explicit joins, a nest of 300 subqueries in FROM
and a stack of 300 views each over the one before plan and run; 3,000
nested sub-selects end in "stack depth limit exceeded" and the session
goes on; a statement timeout stops the analysis of an IN list of millions
of items and an exhaustive join search that would run for hours, and the
session goes on after each.

Nothing depends on timing: every statement either completes or, where a
time-out is set, would run far longer than the time-out without it; each
answer is read with a generous scaled time-out.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "lib"))
import modify_server  # noqa: E402
import vqmaster_server  # noqa: E402
from wire import scaled  # noqa: E402

check = vqmaster_server.check
run = modify_server.run


def join_chain(n):
    return "SELECT count(*) FROM (VALUES (1)) a0(x) " + " ".join(
        "JOIN (VALUES (1)) a%d(x) ON a%d.x = a%d.x" % (i, i - 1, i) for i in range(1, n + 1))


def nested_subqueries(n):
    return "SELECT * FROM " + "(SELECT * FROM " * n + "(SELECT 1 AS x) s0" + ") s" * n


def nested_sub_selects(n):
    return "SELECT " + "(SELECT " * n + "1" + ")" * n


def deep_stack(c):
    """Sanitizer builds use several times the stack per frame: the shapes that
    must plan are checked against the stack the platform gives, not 2 MB."""
    r = run(c, "SET max_stack_depth = '7MB'")
    check(r.error is None, "SET max_stack_depth: %r" % r)


def session(srv, stack_for_deep_shapes=True):
    """A session whose answers may take a while (a long statement on a loaded machine)."""
    c = srv.connect()
    c.sock.settimeout(scaled(300))
    if stack_for_deep_shapes:
        deep_stack(c)
    return c


def still_going(c, what):
    r = run(c, "SELECT 'going on'")
    check(r.error is None and r.rows == [["going on"]], "%s: the session did not go on: %r" % (what, r))


def sanitizer_build():
    try:
        with open(os.path.join(vqmaster_server.BUILD, "CMakeCache.txt")) as f:
            return any(line.startswith("VQ_SANITIZE:BOOL=ON") for line in f)
    except OSError:
        return False


def peak_memory_kb(pid):
    """The process's peak resident set (VmHWM), in kB."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise AssertionError("no VmHWM for process %d" % pid)


def long_chain_memory(srv):
    """Planning a chain of 1,000 joins keeps the backend's memory linear in the
    chain: its peak stays under 200 MB (it was 10 GB).  Not in the sanitizer
    build: its frames need more than the stack a session may use for 1,000
    joins, and its shadow memory makes the figure meaningless."""
    if sanitizer_build():
        return
    c = session(srv)
    r = run(c, join_chain(1000))
    check(r.error is None and r.rows == [["1"]], "a chain of 1,000 joins: %r" % r)
    peak = peak_memory_kb(c.pid)
    check(peak < 200 * 1024, "a chain of 1,000 joins: the backend's peak was %d kB" % peak)
    c.close()


def completing_cases(srv):
    c = session(srv)
    r = run(c, join_chain(300))
    check(r.error is None and r.rows == [["1"]], "a chain of 300 joins: %r" % r)

    r = run(c, nested_subqueries(300))
    check(r.error is None and r.rows == [["1"]], "300 nested subqueries: %r" % r)

    r = run(c, "CREATE VIEW v0 AS SELECT 1 AS x; " +
            " ".join("CREATE VIEW v%d AS SELECT * FROM v%d;" % (i, i - 1) for i in range(1, 301)))
    check(r.error is None, "300 stacked views: %r" % r)
    r = run(c, "SELECT count(*) FROM v300")
    check(r.error is None and r.rows == [["1"]], "SELECT count(*) over 300 stacked views: %r" % r)
    r = run(c, "SELECT * FROM v300")
    check(r.error is None and r.rows == [["1"]], "SELECT * over 300 stacked views: %r" % r)
    c.close()


def refused_cases(srv):
    c = session(srv, stack_for_deep_shapes=False)
    r = run(c, nested_sub_selects(3000))
    check(r.sqlstate() == "54001" and r.error.get("M") == "stack depth limit exceeded",
          "3,000 nested sub-selects: %r" % r)
    still_going(c, "3,000 nested sub-selects")

    deep_stack(c)
    r = run(c, nested_sub_selects(300))
    check(r.error is None and r.rows == [["1"]], "300 nested sub-selects: %r" % r)
    c.close()


def timeout_cases(srv):
    c = session(srv)
    check(run(c, "SET statement_timeout = '200ms'").error is None, "SET statement_timeout")
    timed_out = ("57014", "canceling statement due to statement timeout")

    r = run(c, "SELECT 5 IN (" + ", ".join(str(i) for i in range(3000000)) + ")")
    check(r.error is not None and (r.sqlstate(), r.error.get("M")) == timed_out,
          "an IN list of 3,000,000 items under a statement timeout: %r" % r)
    still_going(c, "the IN list")

    # All orders of 30 relations (join_collapse_limit, no genetic search): hours of search.
    check(run(c, "SET join_collapse_limit = 30; SET geqo = off").error is None, "SET search settings")
    r = run(c, join_chain(29))
    check(r.error is not None and (r.sqlstate(), r.error.get("M")) == timed_out,
          "an exhaustive search over 30 relations under a statement timeout: %r" % r)
    still_going(c, "the join search")
    c.close()


def main():
    return vqmaster_server.run_on_one_server("long and deep statements",
                                             [long_chain_memory, completing_cases, refused_cases,
                                              timeout_cases])


if __name__ == "__main__":
    sys.exit(main())
