"""CREATE DATABASE on a real server: `vortaq -D <cluster> -p <port>` on a copy
of the run's test cluster, driven over the wire.

    python3 tests/cli/create_database.py BUILD_DIR

A new database takes sessions at once; its name cannot be taken twice; the
command refuses to run in a transaction block and to change the template's
encoding.  After a crash the new database is still there, its directory
holding the same files as its template's.  Nothing depends on timing: each
step waits for the answer of the one before.
"""

import os
import shutil
import signal
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "lib"))
import vqmaster_server  # noqa: E402
import wire  # noqa: E402

check = vqmaster_server.check


def answer(conn, sql):
    """The rows of a simple query as lists of texts; or the first error's SQLSTATE and message."""
    got = conn.query(sql)
    errors = [wire.error_fields(body) for t, body in got if t == "E"]
    if errors:
        return ("ERROR", errors[0].get("C"), errors[0].get("M"))
    return [[None if v is None else v.decode() for v in wire.row_values(body)] for t, body in got if t == "D"]


def database_dir(srv, conn, name):
    rows = answer(conn, "SELECT oid FROM vq_database WHERE datname = '%s'" % name)
    check(isinstance(rows, list) and len(rows) == 1, "the row of database %s: %r" % (name, rows))
    return os.path.join(srv.dir, "base", rows[0][0])


def files_of(directory):
    return sorted(os.listdir(directory)) if os.path.isdir(directory) else None


def create_and_use_case(srv):
    a = srv.connect()
    check(answer(a, "CREATE DATABASE d") == [], "CREATE DATABASE d")
    s = srv.connect(db="d")
    check(answer(s, "SELECT 1") == [["1"]], "SELECT 1 in the new database")
    s.close()

    cases = [
        ("CREATE DATABASE d", ("ERROR", "42P04", 'database "d" already exists')),
        ("CREATE DATABASE x TEMPLATE nosuch", ("ERROR", "3D000", 'template database "nosuch" does not exist')),
        ("CREATE DATABASE x CONNECTION LIMIT -2", ("ERROR", "22023", "invalid connection limit: -2")),
        ("CREATE DATABASE x TEMPLATE template1 TEMPLATE template1",
         ("ERROR", "42601", "conflicting or redundant options")),
    ]
    for sql, expected in cases:
        got = answer(a, sql)
        check(got == expected, "%s: %r" % (sql, got))

    check(answer(a, "BEGIN") == [], "BEGIN")
    got = answer(a, "CREATE DATABASE e")
    check(got == ("ERROR", "25001", "CREATE DATABASE cannot run inside a transaction block"),
          "CREATE DATABASE in a block: %r" % (got,))
    check(answer(a, "ROLLBACK") == [], "ROLLBACK")

    # The refused commands left no database behind.
    got = answer(a, "SELECT datname FROM vq_database WHERE datname IN ('l', 'x', 'e')")
    check(got == [], "databases of refused commands: %r" % (got,))
    a.close()


def utf8_template_case(srv):
    """Another encoding than a UTF8 template's is refused (the test cluster is SQL_ASCII: a UTF8 one is made)."""
    other = vqmaster_server.Server(os.path.dirname(srv.dir), "utf8")
    for name in os.listdir(other.dir):
        path = os.path.join(other.dir, name)
        if os.path.isdir(path):
            shutil.rmtree(path)
        else:
            os.unlink(path)
    made = subprocess.run([os.path.join(vqmaster_server.BUILD, "bin", "vq_mkcluster"), "-D", other.dir, "-E", "UTF8",
                           "--no-locale", "-U", vqmaster_server.USER, "--nosync"],
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          **vqmaster_server.server_account())
    if not check(made.returncode == 0, "vq_mkcluster -E UTF8: %s" % made.stdout.decode(errors="replace")):
        return
    try:
        other.start()
        a = other.connect()
        got = answer(a, "CREATE DATABASE l ENCODING 'LATIN1'")
        check(got == ("ERROR", "22023",
                      "new encoding (LATIN1) is incompatible with the encoding of the template database (UTF8)"),
              "ENCODING 'LATIN1' from the UTF8 template1: %r" % (got,))
        check(answer(a, "CREATE DATABASE u ENCODING 'UTF8'") == [], "the template's own encoding")
        a.close()
    finally:
        other.stop()


def crash_case(srv):
    a = srv.connect()
    check(answer(a, "CREATE DATABASE k") == [], "CREATE DATABASE k")
    kdir = database_dir(srv, a, "k")
    tdir = database_dir(srv, a, "template1")
    a.close()

    ready_before = srv.log_count("database system is ready to accept connections")
    victim = srv.connect()
    os.kill(victim.pid, signal.SIGKILL)
    check(srv.wait_log("all server processes terminated; reinitializing", 1, vqmaster_server.RECOVERY_SECONDS),
          "the server did not start over after the kill")
    check(srv.wait_ready_again(ready_before), "the server did not become ready again")

    check(files_of(kdir) == files_of(tdir), "the copy's files after the crash differ from the template's")
    s = srv.connect(db="k")
    check(answer(s, "SELECT 1") == [["1"]], "SELECT 1 in the new database after the crash")
    s.close()


def main():
    return vqmaster_server.run_on_one_server("CREATE DATABASE on the server", [create_and_use_case, utf8_template_case, crash_case])


if __name__ == "__main__":
    sys.exit(main())
