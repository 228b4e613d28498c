"""End-to-end checks of ALTER TABLE against a server on a copy of the run's
test cluster: what a crash leaves of a committed and of an open rewrite
(ADD COLUMN ... DEFAULT) and of an open and a committed column type change
with its rebuilt index, and SET TABLESPACE into a tablespace directory
made by hand, by block copy and within a rewrite, read back after a crash.

    python3 tests/cli/alter_table_server.py BUILD_DIR

Run as root, the server runs as VQ_TEST_USER.  Every wait is bounded by the
tests' time scale.  Exits 1 when any check failed.
"""

import os
import signal
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "lib"))
sys.path.insert(0, here)
import relation_files as rf  # noqa: E402
import vqmaster_server as vs  # noqa: E402

check = vs.check
run = rf.run
value = rf.value
error_of = rf.error_of

# The directory below a tablespace's link that holds this version's files.
VERSION_DIRECTORY = "VQ_9.3_201306122"
ROWS = 2000


def crash(srv, victim, what):
    """Kills the session victim and waits until the server takes connections again."""
    ready_before = srv.log_count("database system is ready to accept connections")
    os.kill(victim.pid, signal.SIGKILL)
    check(srv.wait_ready_again(ready_before), "%s: the server did not become ready again" % what)


def column_values(conn, sql, what):
    return [r[0] for r in run(conn, sql, what)]


def rewrite_crash_case(srv):
    """A committed ADD COLUMN ... DEFAULT keeps its values; an open one leaves the old table only."""
    what = "rewrite crash"
    a = srv.connect()
    dbdir = rf.database_dir(srv, a, what)
    for name in ("done", "open"):
        run(a, "CREATE TABLE %s (a int PRIMARY KEY, b text)" % name, what)
        run(a, "INSERT INTO %s SELECT g, 'row ' || g FROM generate_series(1, %d) g" % (name, ROWS), what)
    run(a, "ALTER TABLE done ADD COLUMN c int DEFAULT 5", what)
    old_open = value(a, "SELECT relfilenode FROM vq_class WHERE relname = 'open'", what)

    open_tx = a
    run(open_tx, "BEGIN", what)
    run(open_tx, "ALTER TABLE open ADD COLUMN c int DEFAULT 7", what)
    new_open = value(open_tx, "SELECT relfilenode FROM vq_class WHERE relname = 'open'", what)
    check(new_open != old_open, "%s: the open rewrite made no new file" % what)
    check(rf.files_of(dbdir, new_open) != [], "%s: the open rewrite's file does not exist" % what)
    crash(srv, open_tx, what)
    open_tx.close()

    after = srv.connect()
    check(column_values(after, "SELECT c FROM done WHERE c IS DISTINCT FROM 5", what) == [],
          "%s: a committed default value is lost" % what)
    check(run(after, "SELECT a, b, c FROM done WHERE a IN (1, %d) ORDER BY a" % ROWS, what)
          == [["1", "row 1", "5"], [str(ROWS), "row %d" % ROWS, "5"]],
          "%s: the rewritten rows differ" % what)
    check(value(after, "SELECT relfilenode FROM vq_class WHERE relname = 'open'", what) == old_open,
          "%s: the open rewrite's file is the table's" % what)
    got = error_of(after.query("SELECT c FROM open"))
    check(got is not None and got[0] == "42703", "%s: the open column is there: %r" % (what, got))
    check(run(after, "SELECT a, b FROM open WHERE a IN (1, %d) ORDER BY a" % ROWS, what)
          == [["1", "row 1"], [str(ROWS), "row %d" % ROWS]],
          "%s: the old table's rows differ" % what)
    run(after, "CHECKPOINT", what)
    check(rf.files_of(dbdir, new_open) == [], "%s: the open rewrite's file is left" % what)
    after.close()


def type_change_crash_case(srv):
    """A committed ALTER COLUMN TYPE keeps its rebuilt index; an open one leaves the old table and index."""
    what = "type change crash"
    a = srv.connect()
    dbdir = rf.database_dir(srv, a, what)
    for name in ("tdone", "topen"):
        run(a, "CREATE TABLE %s (a int, b text)" % name, what)
        run(a, "CREATE UNIQUE INDEX %s_a ON %s (a)" % (name, name), what)
        run(a, "INSERT INTO %s SELECT g, 'row ' || g FROM generate_series(1, %d) g" % (name, ROWS), what)
    old_index = value(a, "SELECT relfilenode FROM vq_class WHERE relname = 'tdone_a'", what)
    run(a, "ALTER TABLE tdone ALTER a TYPE bigint", what)
    new_index = value(a, "SELECT relfilenode FROM vq_class WHERE relname = 'tdone_a'", what)
    check(new_index != old_index, "%s: the committed change did not rebuild the index" % what)
    old_open = run(a, "SELECT relname, relfilenode FROM vq_class WHERE relname IN ('topen', 'topen_a') ORDER BY 1",
                   what)

    open_tx = a
    run(open_tx, "BEGIN", what)
    run(open_tx, "ALTER TABLE topen ALTER a TYPE bigint", what)
    new_open = run(open_tx, "SELECT relname, relfilenode FROM vq_class WHERE relname IN ('topen', 'topen_a') "
                   "ORDER BY 1", what)
    check(len(new_open) == 2 and all(n[1] != o[1] for n, o in zip(new_open, old_open)),
          "%s: the open change made no new files: %r %r" % (what, old_open, new_open))
    crash(srv, open_tx, what)
    open_tx.close()

    after = srv.connect()
    check(value(after, "SELECT atttypid::regtype FROM vq_attribute WHERE attrelid = 'tdone'::regclass "
                "AND attname = 'a'", what) == "bigint", "%s: the committed type is lost" % what)
    check(value(after, "SELECT relfilenode FROM vq_class WHERE relname = 'tdone_a'", what) == new_index,
          "%s: the rebuilt index is not the committed one" % what)
    check(rf.files_of(dbdir, new_index) != [], "%s: the rebuilt index's file is gone" % what)
    run(after, "SET enable_seqscan = off", what)
    check(run(after, "SELECT b FROM tdone WHERE a = %d" % (ROWS - 1), what) == [["row %d" % (ROWS - 1)]],
          "%s: the rebuilt index finds no row" % what)
    got = error_of(after.query("INSERT INTO tdone VALUES (7, 'again')"))
    check(got is not None and got[0] == "23505", "%s: the rebuilt index is not unique: %r" % (what, got))
    run(after, "INSERT INTO tdone VALUES (5000000000, 'big')", what)
    check(run(after, "SELECT b FROM tdone WHERE a = 5000000000", what) == [["big"]],
          "%s: a bigint key is not found through the index" % what)

    check(run(after, "SELECT relname, relfilenode FROM vq_class WHERE relname IN ('topen', 'topen_a') ORDER BY 1",
              what) == old_open, "%s: the open change's files are the table's" % what)
    check(value(after, "SELECT atttypid::regtype FROM vq_attribute WHERE attrelid = 'topen'::regclass "
                "AND attname = 'a'", what) == "integer", "%s: the open type change survived" % what)
    check(run(after, "SELECT b FROM topen WHERE a = 3", what) == [["row 3"]],
          "%s: the old index finds no row" % what)
    run(after, "RESET enable_seqscan", what)
    run(after, "CHECKPOINT", what)
    for node in new_open:
        check(rf.files_of(dbdir, node[1]) == [], "%s: the open change's file %s is left" % (what, node[0]))
    after.close()


def make_tablespace(srv, conn, name, what):
    """A tablespace row and its directories in the data directory; its OID."""
    run(conn, "INSERT INTO vq_tablespace (spcname, spcowner) VALUES ('%s', 10)" % name, what)
    oid = value(conn, "SELECT oid FROM vq_tablespace WHERE spcname = '%s'" % name, what)
    top = os.path.join(srv.dir, "vq_tblspc", oid)
    os.makedirs(os.path.join(top, VERSION_DIRECTORY), exist_ok=True)
    owner = os.stat(srv.dir)
    for path in (os.path.join(srv.dir, "vq_tblspc"), top, os.path.join(top, VERSION_DIRECTORY)):
        os.chown(path, owner.st_uid, owner.st_gid)
        os.chmod(path, 0o700)
    return oid


def tablespace_case(srv):
    """SET TABLESPACE copies every file there, or a rewrite writes there; both survive a crash."""
    what = "tablespace"
    a = srv.connect()
    dbdir = rf.database_dir(srv, a, what)
    dboid = os.path.basename(dbdir)
    spc = make_tablespace(srv, a, "moved_here", what)
    spcdir = os.path.join(srv.dir, "vq_tblspc", spc, VERSION_DIRECTORY, dboid)

    for name in ("copied", "rewritten"):
        run(a, "CREATE TABLE %s (a int PRIMARY KEY, b text)" % name, what)
        run(a, "INSERT INTO %s SELECT g, repeat('x', g %% 50) FROM generate_series(1, %d) g" % (name, ROWS),
            what)
    run(a, "VACUUM copied", what)
    old_copied = value(a, "SELECT relfilenode FROM vq_class WHERE relname = 'copied'", what)
    old_forks = rf.files_of(dbdir, old_copied)
    check(len(old_forks) >= 2, "%s: the table has no free-space map to copy: %r" % (what, old_forks))

    run(a, "ALTER TABLE copied SET TABLESPACE moved_here", what)
    run(a, "ALTER TABLE rewritten SET TABLESPACE moved_here, ADD COLUMN c int DEFAULT 1", what)
    for name in ("copied", "rewritten"):
        got = run(a, "SELECT c.reltablespace::text, c.relfilenode::text FROM vq_class c WHERE c.relname = '%s'"
                  % name, what)
        check(got and got[0][0] == spc, "%s: %s is in tablespace %r" % (what, name, got))
        node = got[0][1] if got else "?"
        files = rf.files_of(spcdir, node) if os.path.isdir(spcdir) else []
        check(node + "" in files, "%s: %s has no file in the tablespace: %r" % (what, name, files))
        if name == "copied":
            check(sorted(f.replace(node, "N") for f in files) ==
                  sorted(f.replace(old_copied, "N") for f in old_forks),
                  "%s: forks %r copied as %r" % (what, old_forks, files))
    # The index stays where it was: only the table moves.
    check(value(a, "SELECT reltablespace FROM vq_class WHERE relname = 'copied_pkey'", what) == "0",
          "%s: the index moved too" % what)

    victim = srv.connect()
    crash(srv, victim, what)
    victim.close()
    a.close()

    after = srv.connect()
    check(run(after, "SELECT a, length(b) FROM copied WHERE a IN (1, 49, %d) ORDER BY a" % ROWS, what)
          == [["1", "1"], ["49", "49"], [str(ROWS), str(ROWS % 50)]],
          "%s: the copied rows differ after the crash" % what)
    check(run(after, "SELECT c FROM rewritten WHERE c IS DISTINCT FROM 1", what) == [],
          "%s: the rewritten rows differ after the crash" % what)
    check(run(after, "SELECT b FROM copied WHERE a = 7", what) == [["x" * 7]],
          "%s: the index finds no row of the copied table" % what)
    run(after, "CHECKPOINT", what)
    check(rf.files_of(dbdir, old_copied) == [], "%s: the old files are left: %r"
          % (what, rf.files_of(dbdir, old_copied)))
    # Back to the database's tablespace: reltablespace is 0 again.
    run(after, "ALTER TABLE copied SET TABLESPACE vq_default", what)
    check(value(after, "SELECT reltablespace FROM vq_class WHERE relname = 'copied'", what) == "0",
          "%s: the way back left reltablespace set" % what)
    check(run(after, "SELECT a FROM copied WHERE a = %d" % ROWS, what) == [[str(ROWS)]],
          "%s: the table moved back lost rows" % what)
    after.close()


def main():
    return vs.run_on_one_server("alter table", [rewrite_crash_case, type_change_crash_case, tablespace_case])


if __name__ == "__main__":
    sys.exit(main())
