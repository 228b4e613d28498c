"""Autovacuum on a real server: `vortaq -D <cluster> -p <port>` on a copy of
the run's test cluster, with a short autovacuum_naptime, driven over the wire.

    python3 tests/cli/autovacuum_server.py BUILD_DIR

The launcher starts with the server; after rows of a table are deleted, a
worker vacuums that table by itself (its log line names the table and the
rows it removed); a temporary table left behind by a session that died is
reported, and dropped once it is in wraparound danger; and the launcher
ends with a fast shutdown.  With autovacuum off, a database past its freeze
age brings up a launcher that starts one worker for it and exits.  Nothing
depends on timing: the log is polled within the tests' scaled bounds.
"""

import os
import signal
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "lib"))
import vqmaster_server  # noqa: E402
import wire  # noqa: E402

check = vqmaster_server.check


def errors_of(messages):
    return [wire.error_fields(body) for t, body in messages if t == "E"]


def run_ok(conn, sql):
    errors = errors_of(conn.query(sql))
    check(not errors, "%s: %r" % (sql, errors))


def vacuums_after_deletes(srv):
    check(srv.wait_log("autovacuum launcher started"), "no launcher: %s" % srv.log_tail())
    conn = srv.connect()
    run_ok(conn, "CREATE TABLE av_target (id int4, pad text)")
    run_ok(conn, "CREATE TABLE av_quiet (id int4)")
    run_ok(conn, "INSERT INTO av_target SELECT g, 'row ' || g FROM generate_series(1, 1000) g")
    run_ok(conn, "INSERT INTO av_quiet VALUES (1)")
    run_ok(conn, "DELETE FROM av_target WHERE id <= 600")
    conn.close()
    line = 'automatic vacuum of table "template1.public.av_target"'
    check(srv.wait_log(line, seconds=60), "the table was not vacuumed: %s" % srv.log_tail())
    text = srv.log_text()
    start = text.find(line)
    check("tuples: 600 removed" in text[start:start + 400], "removed rows: %s" % text[start:start + 400])
    check('automatic vacuum of table "template1.public.av_quiet"' not in text,
          "a table without dead rows was vacuumed")


def values(conn, sql):
    got = conn.query(sql)
    check(not errors_of(got), "%s: %r" % (sql, errors_of(got)))
    return [wire.row_values(body) for t, body in got if t == "D"]


def orphan_temp_tables(srv):
    """A temporary table whose session is gone: reported, and dropped once in wraparound danger."""
    # The owner takes a backend slot above those of the few processes after the restart.
    others = [srv.connect() for _ in range(5)]
    owner = srv.connect()
    run_ok(owner, "CREATE TEMP TABLE av_orphan (id int4)")
    nsp = values(owner, "SELECT n.nspname FROM vq_class c JOIN vq_namespace n ON n.oid = c.relnamespace "
                        "WHERE c.relname = 'av_orphan'")[0][0].decode()
    check(nsp.startswith("vq_temp_"), "orphan: the table is in %r" % nsp)
    ready_before = srv.log_count("database system is ready to accept connections")
    # Its session dies without removing it: the server starts over around the table.
    os.kill(owner.pid, signal.SIGKILL)
    check(srv.wait_ready_again(ready_before), "orphan: the server did not come back: %s" % srv.log_tail())
    for c in others:
        c.close()
    found = 'LOG:  autovacuum: found orphan temp table "%s"."av_orphan" in database "template1"' % nsp
    conn = srv.connect()
    # A statement gives the database its statistics again, so that workers visit it.
    run_ok(conn, "INSERT INTO av_quiet VALUES (2)")
    check(srv.wait_log(found, seconds=60), "orphan: not reported: %s" % srv.log_tail())
    check(len(values(conn, "SELECT relname FROM vq_class WHERE relname = 'av_orphan'")) == 1,
          "orphan: dropped although not in wraparound danger")

    # Far past the freeze age (transaction ids compare modulo 2^32): the next worker drops it.
    xid = int(values(conn, "SELECT xmin FROM av_quiet WHERE id = 2")[0][0])
    old = (xid + 2500000000) % (1 << 32)
    run_ok(conn, "UPDATE vq_class SET relfrozenxid = '%d' WHERE relname = 'av_orphan'" % old)
    dropping = 'LOG:  autovacuum: dropping orphan temp table "%s"."av_orphan" in database "template1"' % nsp
    check(srv.wait_log(dropping, seconds=60), "orphan: not dropped: %s" % srv.log_tail())
    check(vqmaster_server.wait_for(
        lambda: not values(conn, "SELECT relname FROM vq_class WHERE relname = 'av_orphan'")),
        "orphan: still in the catalog")
    conn.close()


def emergency_with_autovacuum_off(work):
    """Autovacuum off, a database past its freeze age: one launcher, one worker for it, and no schedule."""
    srv = vqmaster_server.Server(work, "emergency", conf_lines=[
        "autovacuum = off", "track_counts = on", "autovacuum_freeze_max_age = 100000"]).start()
    try:
        conn = srv.connect()
        run_ok(conn, "CREATE DATABASE av_old")
        run_ok(conn, "CREATE TABLE av_mark (id int4)")
        run_ok(conn, "INSERT INTO av_mark VALUES (1)")
        xid = int(values(conn, "SELECT xmin FROM av_mark")[0][0])
        # Older than the freeze age allows, far from the wraparound limits (ids compare modulo 2^32).
        old = (xid - 150000) % (1 << 32)
        run_ok(conn, "UPDATE vq_database SET datfrozenxid = '%d' WHERE datname = 'av_old'" % old)
        check(srv.log_count("autovacuum launcher started") == 0, "emergency: a launcher ran with autovacuum off")
        # A database-wide VACUUM that advances this database's own limit recomputes the
        # transaction limits from every database: av_old's is then the oldest.
        run_ok(conn, "UPDATE vq_database SET datfrozenxid = '%d' WHERE datname = 'template1'" % old)
        run_ok(conn, "VACUUM")
        check(int(values(conn, "SELECT datfrozenxid FROM vq_database WHERE datname = 'template1'")[0][0]) != old,
              "emergency: VACUUM left this database's limit")
        check(srv.wait_log("autovacuum launcher started", seconds=60), "emergency: no launcher: %s" % srv.log_tail())

        def fixed():
            got = values(conn, "SELECT datfrozenxid FROM vq_database WHERE datname = 'av_old'")
            return got and int(got[0][0]) != old

        check(vqmaster_server.wait_for(fixed, 60), "emergency: the old database was not vacuumed")
        run_ok(conn, "SELECT 1")
        check(srv.log_count("autovacuum launcher started") == 1
              and srv.log_count("autovacuum launcher shutting down") == 0,
              "emergency: the launcher did not run once and exit: %s" % srv.log_tail())
        conn.close()
    finally:
        srv.stop()


def main():
    work = tempfile.mkdtemp(prefix="vq_autovacuum.")
    os.chmod(work, 0o755)
    srv = None
    try:
        srv = vqmaster_server.Server(work, "main", conf_lines=[
            "autovacuum = on", "track_counts = on", "autovacuum_naptime = 1",
            "log_autovacuum_min_duration = 0"]).start()
        if vqmaster_server.failures == 0:
            vacuums_after_deletes(srv)
            orphan_temp_tables(srv)
            srv.signal(signal.SIGINT)
            check(srv.wait_exit() == 0, "fast shutdown: %s" % srv.log_tail())
            check(srv.log_count("autovacuum launcher shutting down") == 1, "launcher end: %s" % srv.log_tail())
            emergency_with_autovacuum_off(work)
    finally:
        if srv is not None:
            srv.stop()
        vqmaster_server.check_sanitizer_reports(work)
        vqmaster_server.check_no_segment_names_left()
        wire.remove_work_dir(work, vqmaster_server.failures > 0)
    if vqmaster_server.failures:
        print("%d check(s) failed" % vqmaster_server.failures, file=sys.stderr)
        return 1
    print("autovacuum on the server: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
