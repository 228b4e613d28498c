"""End-to-end checks of promotion and of standbys that follow a promoted
server, on loopback ports, every standby a hot standby made from a base
backup (as standby_server.py makes them).

Cases: three servers, a primary and two standbys; the primary stops, one
standby is promoted (timeline 2), a new standby is made from the promoted
server's backup and the other standby is re-pointed at it: both fetch the
history of timeline 2 from it and stream on the new timeline, so rows
written after the promotion are seen on both.  Then five rounds of
a primary killed and `vq_ctl promote` of its standby as soon as the WAL
receiver has lost the primary, while the startup process begins a new
round of WAL sources: the promotion is acted on at once, and the first
write is accepted long before the next round would begin.  The times of the
rounds are printed.

    python3 tests/cli/promotion_server.py BUILD_DIR

Run as root, the servers run as VQ_TEST_USER.  Every wait is bounded by the
tests' time scale.  Exits 1 when any check failed.
"""

import os
import re
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "lib"))
sys.path.insert(0, here)
import hot_standby_server as hs  # noqa: E402
import replication_server as rs  # noqa: E402
import standby_server as ss  # noqa: E402
from twophase_server import kill_every_process  # noqa: E402
import vqmaster_server as vs  # noqa: E402
import wire  # noqa: E402

check = vs.check
USER = vs.USER
HOT = ["wal_level = hot_standby", "hot_standby = on"]
# The WAL receiver lost the killed primary: the startup process starts a
# new round of WAL sources, the next one due five seconds later.
STREAM_LOST = "could not receive data from WAL stream"
# A WAL receiver streams on the new timeline (first, or after the old one ended).
STREAMING = re.compile(r"(started streaming WAL from primary|restarted WAL streaming) at \S+ on timeline 2$")
# The promote-to-first-write bound: far below the round's five seconds,
# far above what a promotion takes.
PROMOTE_BOUND_SECONDS = 2.5


def write_recovery_conf(standby, primary, app_name, extra=()):
    path = os.path.join(standby.dir, "recovery.conf")
    with open(path, "w") as f:
        f.write("standby_mode = 'on'\n")
        f.write("primary_conninfo = 'host=127.0.0.1 port=%d user=%s application_name=%s sslmode=disable'\n"
                % (primary.port, USER, app_name))
        for line in extra:
            f.write(line + "\n")
    account = vs.server_account()
    if account:
        os.lchown(path, account["user"], account["group"])


def rows_seen(srv, expected, what):
    """Waits until `SELECT count(*), max(i)` on srv gives `expected`; the last answer."""
    got = []

    def read():
        try:
            c = wire.connect(srv.port, USER, vs.DB)
            got[:] = rs.rows(c.query("SELECT count(*), max(i) FROM moved"))
            c.close()
        except (OSError, EOFError):
            return False
        return got == [expected]

    check(vs.wait_for(read, 60), "%s: rows %r, not %r: %s" % (what, got, expected, srv.log_tail()))


def timeline_switch_cases(work):
    primary = rs.primary(work, "primary", conf=HOT)
    standbys = []
    try:
        n = wire.connect(primary.port, USER, vs.DB)
        rs.sql(n, "CREATE TABLE moved (i int)", "primary")
        rs.sql(n, "INSERT INTO moved SELECT generate_series(1, 100)", "primary")
        first = ss.make_standby(work, primary, "first")
        second = ss.make_standby(work, primary, "second")
        standbys += [first, second]
        for s in (first, second):
            hs.start_hot(s)
        rs.sql(n, "INSERT INTO moved SELECT generate_series(101, 200)", "primary")
        n.close()
        for s in (first, second):
            rows_seen(s, ["200", "200"], "streamed before the promotion")
        primary.stop()

        ss.promote(first)
        p = wire.connect(first.port, USER, vs.DB)
        rs.sql(p, "INSERT INTO moved SELECT generate_series(201, 300)", "promoted")

        # A new standby of the promoted server, made without the new timeline's
        # history file (as a copy of the data directory without its WAL
        # directory is), and the other standby re-pointed at it: both fetch
        # the history from the promoted server.
        third = ss.make_standby(work, first, "third")
        os.remove(os.path.join(third.dir, "vq_xlog", "00000002.history"))
        standbys.append(third)
        hs.start_hot(third)
        second.stop()
        write_recovery_conf(second, first, "second", ["recovery_target_timeline = 'latest'"])
        hs.start_hot(second, 2)
        rs.sql(p, "INSERT INTO moved SELECT generate_series(301, 400)", "promoted")
        for s, what in ((third, "the new standby"), (second, "the re-pointed standby")):
            check(s.wait_log("fetching timeline history file for timeline 2 from primary server", 1, 60),
                  "%s does not fetch the new timeline's history: %s" % (what, s.log_tail()))
            check(vs.wait_for(lambda: any(STREAMING.search(ln) for ln in s.log_text().splitlines()), 60),
                  "%s does not stream on timeline 2: %s" % (what, s.log_tail()))
            rows_seen(s, ["400", "400"], what)
            check(s.log_count("terminated by signal") == 0 and s.log_count("TRAP") == 0,
                  "%s: a process died: %s" % (what, s.log_tail()))
        p.close()
    finally:
        for s in standbys:
            s.stop()
        primary.stop()


def first_write(conn, table):
    """Retries an INSERT on a session of a standby until it is accepted."""
    deadline = time.monotonic() + wire.scaled(60)
    while time.monotonic() < deadline:
        if rs.error_of(conn.query("INSERT INTO %s VALUES (1)" % table)) is None:
            return True
        time.sleep(0.005)
    return False


def ctl_promote(standby, what):
    p = subprocess.run([ss.CTL, "-D", standby.dir, "promote"], capture_output=True, text=True,
                       timeout=wire.scaled(60), **vs.server_account())
    check(p.returncode == 0, "%s: vq_ctl promote: %s %s" % (what, p.stdout, p.stderr))


def trigger_file(standby):
    return os.path.join(standby.dir, "promote.trigger")


def trigger_promote(standby, what):
    open(trigger_file(standby), "w").close()


def promote_rounds(work, rounds=5, promote=ctl_promote, tag="round"):
    """Rounds of a primary killed and its standby promoted (by `promote`) as
    soon as the WAL receiver has lost the primary; the promote-to-first-write
    times."""
    times = []
    for i in range(rounds):
        primary = rs.primary(work, "%s%d_primary" % (tag, i), conf=HOT)
        standby = None
        try:
            n = wire.connect(primary.port, USER, vs.DB)
            rs.sql(n, "CREATE TABLE promoted (i int)", "primary")
            n.close()
            standby = ss.make_standby(work, primary, "%s%d" % (tag, i))
            if promote is trigger_promote:
                with open(os.path.join(standby.dir, "recovery.conf"), "a") as f:
                    f.write("trigger_file = '%s'\n" % trigger_file(standby))
            hs.start_hot(standby)
            check(standby.wait_log("started streaming WAL from primary at", 1, 60),
                  "round %d: the standby does not stream: %s" % (i, standby.log_tail()))
            conn = wire.connect(standby.port, USER, vs.DB)
            kill_every_process(primary)
            check(standby.wait_log(STREAM_LOST, 1, 60),
                  "round %d: the WAL receiver does not lose the primary: %s" % (i, standby.log_tail()))
            start = time.monotonic()
            promote(standby, "round %d" % i)
            ok = first_write(conn, "promoted")
            took = time.monotonic() - start
            conn.close()
            check(ok, "round %d: no write accepted after the promotion: %s" % (i, standby.log_tail()))
            times.append(took)
        finally:
            if standby is not None:
                standby.stop()
            primary.stop()
    return times


def main():
    def body(work):
        timeline_switch_cases(work)
        times = promote_rounds(work)
        shown = " ".join("%.3f" % t for t in times)
        print("promote-to-first-write seconds: %s" % shown)
        check(all(t < wire.scaled(PROMOTE_BOUND_SECONDS) for t in times),
              "promotion waited for the next round of WAL sources: %s seconds" % shown)

    return vs.run_in_work_dir("promotion", body)


if __name__ == "__main__":
    sys.exit(main())
