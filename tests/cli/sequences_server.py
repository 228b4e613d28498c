"""Sequences across sessions and across a crash, on a real server:
`vortaq -D <cluster> -p <port>` on a copy of the run's test cluster, driven
over the wire.

    python3 tests/cli/sequences_server.py BUILD_DIR

Two sessions of a CACHE 10 sequence take blocks of ten values each and hand
them out in turn, whatever the other does in between.  A session killed
with SIGKILL makes the server start over with crash recovery, which rebuilds
the sequence's page from the log: nextval then continues beyond the value
the last record covered and never repeats one.  Nothing depends on timing:
each step waits for the answer of the one before.
"""

import os
import signal
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "lib"))
import vqmaster_server  # noqa: E402
import wire  # noqa: E402

check = vqmaster_server.check


def values(conn, sql):
    """The first column of every row of a simple query, as integers; or the error's SQLSTATE and text."""
    got = conn.query(sql)
    errors = [wire.error_fields(body) for t, body in got if t == "E"]
    if errors:
        return ("ERROR", errors[0].get("C"), errors[0].get("M"))
    return [int(wire.row_values(body)[0]) for t, body in got if t == "D"]


def nextvals(conn, seq, count):
    out = []
    for _ in range(count):
        v = values(conn, "SELECT nextval('%s')" % seq)
        if not isinstance(v, list):
            return v
        out += v
    return out


def cached_blocks_case(srv):
    a = srv.connect()
    b = srv.connect()
    check(values(a, "CREATE SEQUENCE k CACHE 10") == [], "CREATE SEQUENCE k CACHE 10")
    # a takes 1..10 at its first call; b's first call then starts at 11.
    check(nextvals(a, "k", 1) == [1], "first session's first value")
    check(nextvals(b, "k", 1) == [11], "second session's first value")
    check(nextvals(a, "k", 9) == list(range(2, 11)), "first session's cached values")
    check(nextvals(b, "k", 9) == list(range(12, 21)), "second session's cached values")
    # Both blocks used up: the next calls go to the page again, in call order.
    check(nextvals(b, "k", 1) == [21], "second session's next block")
    check(nextvals(a, "k", 1) == [31], "first session's next block")
    # currval is the session's own last value.
    check(values(a, "SELECT currval('k')") == [31] and values(b, "SELECT currval('k')") == [21],
          "currval of each session")
    # setval drops the session's cached values; the other session keeps its block.
    check(values(a, "SELECT setval('k', 100)") == [100], "setval")
    check(nextvals(a, "k", 1) == [101], "nextval after setval")
    check(nextvals(b, "k", 1) == [22], "the other session's block after setval")
    a.close()
    b.close()


def crash_case(srv):
    a = srv.connect()
    check(values(a, "CREATE SEQUENCE c") == [], "CREATE SEQUENCE c")
    check(nextvals(a, "c", 1) == [1], "nextval before the crash")
    check(values(a, "CREATE SEQUENCE low MAXVALUE 3") == [], "CREATE SEQUENCE low")
    check(nextvals(a, "low", 3) == [1, 2, 3], "nextval up to the bound before the crash")
    a.close()

    victim = srv.connect()
    os.kill(victim.pid, signal.SIGKILL)
    check(srv.wait_log("all server processes terminated; reinitializing", 1, vqmaster_server.RECOVERY_SECONDS),
          "the server did not start over after the kill")
    check(srv.wait_ready_again(1), "the server did not become ready again")
    check(vqmaster_server.redo_reported(srv.log_text()), "recovery reported no redo")

    b = srv.connect()
    # The record of the first call covered 32 values beyond it.
    check(nextvals(b, "c", 2) == [34, 35], "nextval after the crash")
    check(nextvals(b, "low", 1) == ("ERROR", "55000", 'nextval: reached maximum value of sequence "low" (3)'),
          "the bound after the crash")
    b.close()


def main():
    return vqmaster_server.run_on_one_server("sequences on the server", [cached_blocks_case, crash_case])


if __name__ == "__main__":
    sys.exit(main())
