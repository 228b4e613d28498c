"""DROP, RENAME and ALTER DATABASE on a real server: `vortaq -D <cluster> -p
<port>` on a copy of the run's test cluster, driven over the wire.

    python3 tests/cli/database_changes.py BUILD_DIR

The connected database cannot be dropped; one with another idle session
in it is refused after the busy wait with the count of sessions; once
nobody uses it, DROP removes its directory with its row.  A setting stored
by ALTER DATABASE ... SET is in force at the database's next session.
Each step waits for the answer of the one before.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "lib"))
import vqmaster_server  # noqa: E402
import wire  # noqa: E402
from create_database import answer, database_dir  # noqa: E402

check = vqmaster_server.check


def first_error(conn, sql):
    """(SQLSTATE, message, detail) of the error a statement gives, or None."""
    for t, body in conn.query(sql):
        if t == "E":
            f = wire.error_fields(body)
            return f.get("C"), f.get("M"), f.get("D")
    return None


def drop_case(srv):
    a = srv.connect()
    check(answer(a, "CREATE DATABASE d") == [], "CREATE DATABASE d")
    ddir = database_dir(srv, a, "d")
    check(os.path.isdir(ddir), "the directory of d after CREATE DATABASE")

    s = srv.connect(db="d")
    got = first_error(s, "DROP DATABASE d")
    check(got == ("55006", "cannot drop the currently open database", None), "DROP of the open database: %r" % (got,))
    got = first_error(a, "DROP DATABASE d")
    check(got == ("55006", 'database "d" is being accessed by other users',
                  "There is 1 other session using the database."), "DROP with a session in d: %r" % (got,))
    got = first_error(a, "ALTER DATABASE d RENAME TO e")
    check(got is not None and got[0] == "55006", "RENAME with a session in d: %r" % (got,))
    s.close()

    check(answer(a, "ALTER DATABASE d SET work_mem = '3MB'") == [], "ALTER DATABASE d SET work_mem")
    # The server notices the closed session by itself; the drop waits for it.
    s = srv.connect(db="d")
    check(answer(s, "SHOW work_mem") == [["3MB"]], "work_mem in d's next session")
    s.close()
    t = srv.connect()
    check(answer(t, "SHOW work_mem") != [["3MB"]], "work_mem of template1 changed too")
    t.close()

    got = first_error(a, "DROP DATABASE d")
    check(got is None, "DROP DATABASE d once nobody uses it: %r" % (got,))
    check(not os.path.exists(ddir), "the directory of d after DROP DATABASE")
    check(answer(a, "SELECT datname FROM vq_database WHERE datname = 'd'") == [], "the row of d after DROP")
    a.close()


def main():
    return vqmaster_server.run_on_one_server("DROP, RENAME and ALTER DATABASE on the server", [drop_case])


if __name__ == "__main__":
    sys.exit(main())
