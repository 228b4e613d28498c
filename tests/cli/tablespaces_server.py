"""Tablespaces and database moves on a real server: `vortaq -D <cluster> -p
<port>` on a copy of the run's test cluster, driven over the wire.

    python3 tests/cli/tablespaces_server.py BUILD_DIR

CREATE TABLESPACE makes the version directory in the location and the link
"vq_tblspc/<oid>" to it; DROP removes both and leaves the location, and
refuses while a table lives there.  CREATE DATABASE ... TABLESPACE and
ALTER DATABASE ... SET TABLESPACE put the database's files in the
tablespace, a move removing the old directory; vq_tablespace_location
gives the link's target and vq_tablespace_databases the databases there.  After a crash before a
checkpoint, replay remakes the layout of a CREATE TABLESPACE and removes
the link of a drop whose version directory is gone.  On a server started
with a failure injected (VQ_TEST_FAULT), a DROP DATABASE whose commit fails
leaves the database whole.
Each step waits for the answer of the one before.
"""

import os
import signal
import stat
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "lib"))
import vqmaster_server  # noqa: E402
from create_database import answer  # noqa: E402

check = vqmaster_server.check
VERSION_DIR = "VQ_9.3_201306122"


def make_location(srv, name):
    """A new empty directory beside the cluster, owned by the server's account."""
    path = os.path.join(os.path.dirname(srv.dir), name)
    os.mkdir(path, 0o755)
    account = vqmaster_server.server_account()
    if account:
        os.chown(path, account["user"], account["group"])
    return path


def new_tablespace(srv, conn, name):
    """CREATE TABLESPACE name at a new location of its own; the location."""
    loc = make_location(srv, "spc_" + name)
    check(answer(conn, "CREATE TABLESPACE %s LOCATION '%s'" % (name, loc)) == [], "CREATE TABLESPACE " + name)
    return loc


def one_value(conn, sql):
    rows = answer(conn, sql)
    check(isinstance(rows, list) and len(rows) == 1 and len(rows[0]) == 1, "%s: %r" % (sql, rows))
    return rows[0][0] if isinstance(rows, list) and len(rows) == 1 else None


def spc_oid(conn, name):
    return one_value(conn, "SELECT oid FROM vq_tablespace WHERE spcname = '%s'" % name)


def db_oid(conn, name):
    return one_value(conn, "SELECT oid FROM vq_database WHERE datname = '%s'" % name)


def link_of(srv, oid):
    return os.path.join(srv.dir, "vq_tblspc", oid)


def crash_and_recover(srv):
    """Kills a backend: the server starts over and replays the log since the last checkpoint."""
    ready_before = srv.log_count("database system is ready to accept connections")
    victim = srv.connect()
    os.kill(victim.pid, signal.SIGKILL)
    check(srv.wait_log("all server processes terminated; reinitializing", 1, vqmaster_server.RECOVERY_SECONDS),
          "the server did not start over after the kill")
    return check(srv.wait_ready_again(ready_before), "the server did not become ready again: %s" % srv.log_tail())


def layout_case(srv):
    a = srv.connect()
    loc = make_location(srv, "spc_t")
    check(answer(a, "CREATE TABLESPACE t LOCATION '%s/'" % loc) == [], "CREATE TABLESPACE t")
    oid = spc_oid(a, "t")
    link = link_of(srv, oid)
    check(os.path.islink(link) and os.readlink(link) == loc, "the link of t: %r" % (os.path.islink(link),))
    check(os.path.isdir(os.path.join(loc, VERSION_DIR)), "the version directory of t")
    check(stat.S_IMODE(os.stat(loc).st_mode) == 0o700, "the location's mode: %o" % os.stat(loc).st_mode)

    other = make_location(srv, "spc_other")
    inside = os.path.join(srv.dir, "base")
    # Locations of 975 and 974 characters (components of 10, a path limit of 1024 less 50).
    long_975 = (loc + "/abcdefghi" * 100)[:974] + "x"
    long_974 = long_975[:973] + "x"
    cases = [
        ("CREATE TABLESPACE u LOCATION '%s'" % long_975,
         ("ERROR", "42P17", 'tablespace location "%s" is too long' % long_975)),
        ("CREATE TABLESPACE u LOCATION '%s'" % long_974,
         ("ERROR", "58P01", 'directory "%s" does not exist' % long_974)),
        ("CREATE TABLESPACE t LOCATION '%s'" % other, ("ERROR", "42710", 'tablespace "t" already exists')),
        ("CREATE TABLESPACE u LOCATION '%s'" % loc,
         ("ERROR", "55006", 'directory "%s/%s" already in use as a tablespace' % (loc, VERSION_DIR))),
        ("CREATE TABLESPACE u LOCATION '%s'" % inside,
         ("ERROR", "42P17", "tablespace location must not be inside the data directory")),
        ("CREATE TABLESPACE u LOCATION '%s'" % srv.dir,
         ("ERROR", "42P17", "tablespace location must not be inside the data directory")),
        ("CREATE TABLESPACE u LOCATION '%s/base/../global'" % srv.dir,
         ("ERROR", "42P17", "tablespace location must not be inside the data directory")),
    ]
    for sql, expected in cases:
        got = answer(a, sql)
        check(got == expected, "%s: %r" % (sql, got))
    got = answer(a, "SELECT spcname FROM vq_tablespace WHERE spcname = 'u'")
    check(got == [], "a row of u: %r" % (got,))

    # A table keeps the tablespace; once it is dropped, DROP waits for the checkpoint that removes its file.
    check(answer(a, "CREATE TABLE in_t (a int) TABLESPACE t") == [], "CREATE TABLE ... TABLESPACE t")
    check(answer(a, "INSERT INTO in_t VALUES (1)") == [], "INSERT INTO in_t")
    got = answer(a, "CREATE DATABASE x TABLESPACE t")
    check(got == ("ERROR", "0A000", 'cannot assign new default tablespace "t"'),
          "CREATE DATABASE with a default where template1 has a table: %r" % (got,))
    got = answer(a, "DROP TABLESPACE t")
    check(got == ("ERROR", "55000", 'tablespace "t" is not empty'), "DROP of t holding a table: %r" % (got,))
    check(os.path.islink(link), "the link of t after the refused DROP")
    check(answer(a, "SELECT a FROM in_t") == [["1"]], "in_t after the refused DROP")
    check(answer(a, "DROP TABLE in_t") == [], "DROP TABLE in_t")
    check(answer(a, "DROP TABLESPACE t") == [], "DROP TABLESPACE t once empty")
    check(not os.path.lexists(link), "the link of t after DROP")
    check(os.listdir(loc) == [], "the location of t after DROP: %r" % os.listdir(loc))
    check(answer(a, "CREATE TABLESPACE t LOCATION '%s'" % loc) == [], "the location serves again")
    check(answer(a, "DROP TABLESPACE t") == [], "DROP TABLESPACE t again")
    a.close()


def database_case(srv):
    """CREATE DATABASE ... TABLESPACE, then moves to vq_default and back."""
    a = srv.connect()
    loc = new_tablespace(srv, a, "dts")
    check(answer(a, "CREATE DATABASE d TABLESPACE dts") == [], "CREATE DATABASE d TABLESPACE dts")
    oid = db_oid(a, "d")
    in_spc = os.path.join(loc, VERSION_DIR, oid)
    in_base = os.path.join(srv.dir, "base", oid)
    check(os.path.isdir(in_spc) and len(os.listdir(in_spc)) > 0, "d's files in dts")
    check(not os.path.exists(in_base), "d has a directory in base too")
    check(answer(a, "SELECT spcname FROM vq_database JOIN vq_tablespace s ON s.oid = dattablespace "
                 "WHERE datname = 'd'") == [["dts"]], "d's default tablespace")

    # The listings: the link's target, and the databases with files there (an empty directory is none).
    spc = spc_oid(a, "dts")
    empty_db_dir = os.path.join(loc, VERSION_DIR, "99999")
    os.mkdir(empty_db_dir)
    got = answer(a, "SELECT vq_tablespace_location(%s)" % spc)
    check(got == [[loc]], "vq_tablespace_location of dts: %r" % (got,))
    got = answer(a, "SELECT * FROM vq_tablespace_databases(%s)" % spc)
    check(got == [[oid]], "vq_tablespace_databases of dts: %r" % (got,))
    os.rmdir(empty_db_dir)
    # A link whose target does not fit the 1024-byte buffer, and an entry that is no link.
    long_link, not_link = link_of(srv, "99998"), link_of(srv, "99999")
    os.symlink("/" + "x" * 1100, long_link)
    os.mkdir(not_link)
    got = answer(a, "SELECT vq_tablespace_location(99998)")
    check(got == ("ERROR", "XX000", 'symbolic link "vq_tblspc/99998" target is too long'),
          "vq_tablespace_location of a long link: %r" % (got,))
    got = answer(a, "SELECT vq_tablespace_location(99999)")
    check(got == ("ERROR", "XX000", 'could not read symbolic link "vq_tblspc/99999": Invalid argument'),
          "vq_tablespace_location of a directory: %r" % (got,))
    os.unlink(long_link)
    os.rmdir(not_link)

    s = srv.connect(db="d")
    got = answer(s, "SELECT vq_tablespace_location(0)")
    check(got == [[loc]], "vq_tablespace_location(0) in d: %r" % (got,))
    check(answer(s, "CREATE TABLE kept (a int)") == [] and answer(s, "INSERT INTO kept VALUES (7)") == [],
          "a table in d")
    s.close()

    got = answer(a, "DROP TABLESPACE dts")
    check(got == ("ERROR", "55000", 'tablespace "dts" is not empty'), "DROP of d's default tablespace: %r" % (got,))
    got = answer(a, "ALTER DATABASE d SET TABLESPACE vq_global")
    check(got == ("ERROR", "22023", "vq_global cannot be used as default tablespace"), "move to vq_global: %r" % (got,))
    check(answer(a, "BEGIN") == [], "BEGIN")
    got = answer(a, "ALTER DATABASE d SET TABLESPACE vq_default")
    check(got == ("ERROR", "25001", "ALTER DATABASE SET TABLESPACE cannot run inside a transaction block"),
          "a move in a block: %r" % (got,))
    check(answer(a, "ROLLBACK") == [], "ROLLBACK")

    # The server notices the closed session of d by itself; the move waits for it.
    check(answer(a, "ALTER DATABASE d SET TABLESPACE vq_default") == [], "move of d to vq_default")
    check(os.path.isdir(in_base) and not os.path.exists(in_spc), "d's directories after the move")
    s = srv.connect(db="d")
    check(answer(s, "SELECT a FROM kept") == [["7"]], "d's table after the move")
    s.close()
    check(answer(a, "ALTER DATABASE d SET TABLESPACE dts") == [], "move of d back to dts")
    check(os.path.isdir(in_spc) and not os.path.exists(in_base), "d's directories after the move back")
    s = srv.connect(db="d")
    check(answer(s, "SELECT a FROM kept") == [["7"]], "d's table after the move back")
    s.close()
    check(answer(a, "DROP DATABASE d") == [], "DROP DATABASE d")
    check(not os.path.exists(in_spc), "d's directory after DROP DATABASE")
    check(answer(a, "DROP TABLESPACE dts") == [], "DROP TABLESPACE dts")
    a.close()


def crash_create_case(srv):
    """Replay of CREATE TABLESPACE remakes the version directory and the link."""
    a = srv.connect()
    check(answer(a, "CHECKPOINT") == [], "CHECKPOINT")
    loc = new_tablespace(srv, a, "c")
    link = link_of(srv, spc_oid(a, "c"))
    a.close()
    os.unlink(link)
    os.rmdir(os.path.join(loc, VERSION_DIR))
    if not crash_and_recover(srv):
        return
    check(os.path.islink(link) and os.readlink(link) == loc, "the link of c after replay")
    check(os.path.isdir(os.path.join(loc, VERSION_DIR)), "the version directory of c after replay")
    a = srv.connect()
    check(answer(a, "CREATE TABLE in_c (a int) TABLESPACE c") == [], "a table in c after replay")
    check(answer(a, "DROP TABLE in_c") == [], "DROP TABLE in_c")
    a.close()


def crash_drop_case(srv):
    """Replay of a drop whose version directory is gone removes the link and goes on."""
    a = srv.connect()
    loc = new_tablespace(srv, a, "g")
    link = link_of(srv, spc_oid(a, "g"))
    check(answer(a, "CHECKPOINT") == [], "CHECKPOINT")
    check(answer(a, "DROP TABLESPACE g") == [], "DROP TABLESPACE g")
    a.close()
    # The link comes back by hand, without the version directory.
    os.symlink(loc, link)
    if not crash_and_recover(srv):
        return
    check(not os.path.lexists(link), "the link of g after replay of its drop")
    check(os.listdir(loc) == [], "the location of g after replay: %r" % os.listdir(loc))


def injected_failure_case(srv):
    """A DROP DATABASE whose commit fails leaves the database whole (the files go only after the commit)."""
    os.environ["VQ_TEST_FAULT"] = "dropdb-commit"
    try:
        other = vqmaster_server.Server(os.path.dirname(srv.dir), "faults").start()
    finally:
        del os.environ["VQ_TEST_FAULT"]
    try:
        a = other.connect()
        check(answer(a, "CREATE DATABASE f") == [], "CREATE DATABASE f")
        oid = db_oid(a, "f")
        fdir = os.path.join(other.dir, "base", oid)
        s = other.connect(db="f")
        check(answer(s, "CREATE TABLE kept (a int)") == [] and answer(s, "INSERT INTO kept VALUES (5)") == [],
              "a table in f")
        s.close()

        got = answer(a, "DROP DATABASE f")
        check(got == ("ERROR", "XX000", 'fault injected at "dropdb-commit"'), "DROP DATABASE f: %r" % (got,))
        check(db_oid(a, "f") == oid, "the row of f after the failed commit")
        check(os.path.isdir(fdir) and len(os.listdir(fdir)) > 0, "the files of f after the failed commit")
        s = other.connect(db="f")
        check(answer(s, "SELECT a FROM kept") == [["5"]], "f's table after the failed DROP")
        s.close()
        a.close()
    finally:
        other.stop()


def main():
    return vqmaster_server.run_on_one_server("Tablespaces on the server", [
        layout_case, database_case, crash_create_case, crash_drop_case, injected_failure_case])


if __name__ == "__main__":
    sys.exit(main())
