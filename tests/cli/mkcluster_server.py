"""The databases that vq_mkcluster leaves, seen by a real server over TCP:
`vortaq -D <cluster> -p <port>` on a copy of the run's test cluster (made by
vq_mkcluster without a password).

    python3 tests/cli/mkcluster_server.py BUILD_DIR

The cluster has template0 (a template that takes no connections), template1
and the database "vortaq" that sessions open; the superuser has no password.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "lib"))
import vqmaster_server  # noqa: E402
import wire  # noqa: E402
from create_database import answer  # noqa: E402

check = vqmaster_server.check


def databases_case(srv):
    conn = srv.connect(db="vortaq")
    cases = [
        ("SELECT datname, datistemplate, datallowconn FROM vq_database ORDER BY datname",
         [["template0", "t", "f"], ["template1", "t", "t"], ["vortaq", "f", "t"]]),
        ("SELECT rolpassword IS NULL FROM vq_authid WHERE oid = 10", [["t"]]),
    ]
    for sql, expected in cases:
        got = answer(conn, sql)
        check(got == expected, "%s: %r" % (sql, got))
    conn.close()


def template0_refused_case(srv):
    conn = wire.Connection(srv.port)
    got = vqmaster_server.fatal_of(conn.start(vqmaster_server.USER, "template0"))
    check(got == ("FATAL", "55000", 'database "template0" is not currently accepting connections'),
          "a session on template0: %r" % (got,))
    conn.close()
    # The refusal leaves the server taking sessions.
    other = srv.connect(db="vortaq")
    check(answer(other, "SELECT 1") == [["1"]], "a session after the refusal")
    other.close()


def main():
    return vqmaster_server.run_on_one_server("vq_mkcluster's databases on the server",
                                             [databases_case, template0_refused_case])


if __name__ == "__main__":
    sys.exit(main())
