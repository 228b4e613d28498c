"""Roles on a real server: `vortaq -D <cluster> -p <port>` on a copy of the
run's test cluster, with md5 logins for every role but the superuser.

    python3 tests/cli/roles_server.py BUILD_DIR

Passwords stored by CREATE and ALTER ROLE log in by md5 in both stored
forms; a rename clears an MD5 password (its salt was the old name) and
keeps a plain one; a role changes its own password but nothing else; an
attribute granted in one session is in force at the next command of
another session of that role.  Each step waits for the answer of the one
before.
"""

import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "lib"))
import client_auth  # noqa: E402
from create_database import answer  # noqa: E402
import vqmaster_server as vs  # noqa: E402
import wire  # noqa: E402

check = vs.check
HBA = "host all %s 127.0.0.1/32 trust\nhost all all 127.0.0.1/32 md5\n" % vs.USER
FAILED = ("FATAL", "28P01", 'password authentication failed for user "%s"')


def notices(conn, sql):
    """The notice texts of a simple query."""
    return [wire.error_fields(body).get("M") for t, body in conn.query(sql) if t == "N"]


def logs_in(srv, user, password):
    """Whether an md5 login succeeds; a refusal must be the one password failure report."""
    _, _, out = client_auth.md5_login(srv, user, password)
    if out[-1] == ("Z", b"I"):
        return True
    check(vs.fatal_of(out) == (FAILED[0], FAILED[1], FAILED[2] % user),
          "refusal of %s: %r" % (user, vs.fatal_of(out)))
    return False


def md5_session(srv, user, password):
    """A session of user logged in by md5."""
    c = wire.Connection(srv.port)
    code, salt = client_auth.auth_request(c, user)
    check(code == 5, "md5 request for %s: %r" % (user, code))
    c.send_message("p", client_auth.md5_reply(password, user, salt).encode() + b"\0")
    out = c.read_until("Z")
    check(out[0][0] == "R", "login of %s: %r" % (user, vs.fatal_of(out)))
    return c


def password_case(srv):
    a = srv.connect()
    for sql in ("CREATE USER u PASSWORD 's3cret'", "CREATE USER p UNENCRYPTED PASSWORD 'pw'",
                "CREATE USER h ENCRYPTED PASSWORD 'md5" + "0" * 32 + "'"):
        check(answer(a, sql) == [], sql)
    logins = [("u", "s3cret", True), ("u", "wrong", False), ("p", "pw", True), ("p", "md5", False),
              ("h", "anything", False)]
    for user, password, ok in logins:
        check(logs_in(srv, user, password) == ok, "md5 login of %s with %r" % (user, password))

    got = notices(a, "ALTER ROLE u RENAME TO w")
    check(got == ["MD5 password cleared because of role rename"], "rename of u: %r" % (got,))
    check(answer(a, "ALTER ROLE p RENAME TO p2") == [], "rename of p")
    renamed = [("w", "s3cret", False), ("p2", "pw", True)]
    for user, password, ok in renamed:
        check(logs_in(srv, user, password) == ok, "md5 login of renamed %s" % user)
    check(answer(a, "ALTER ROLE w PASSWORD 'n2'") == [], "new password of w")
    check(logs_in(srv, "w", "n2"), "md5 login of w with its new password")
    a.close()


def own_password_case(srv):
    """Without CREATEROLE a role changes its own password and nothing else."""
    w = md5_session(srv, "w", "n2")
    cases = [
        ("ALTER ROLE w PASSWORD 'mine'", []),
        ("ALTER ROLE w VALID UNTIL 'infinity'", ("ERROR", "42501", "permission denied")),
        ("ALTER ROLE p2 PASSWORD 'x'", ("ERROR", "42501", "permission denied")),
        ("ALTER ROLE w RENAME TO v", ("ERROR", "0A000", "session user cannot be renamed")),
        ("CREATE ROLE x", ("ERROR", "42501", "permission denied to create role")),
    ]
    for sql, expected in cases:
        got = answer(w, sql)
        check(got == expected, "%s as w: %r" % (sql, got))

    # CREATEROLE granted from another session is in force at w's next command.
    a = srv.connect()
    check(answer(a, "ALTER ROLE w CREATEROLE") == [], "ALTER ROLE w CREATEROLE")
    check(answer(w, "CREATE ROLE x") == [], "CREATE ROLE x after CREATEROLE was granted")
    check(answer(a, "ALTER ROLE w NOCREATEROLE") == [], "ALTER ROLE w NOCREATEROLE")
    got = answer(w, "DROP ROLE x")
    check(got == ("ERROR", "42501", "permission denied to drop role"), "DROP ROLE x after NOCREATEROLE: %r" % (got,))
    w.close()
    a.close()
    check(logs_in(srv, "w", "mine") and not logs_in(srv, "w", "n2"), "w logs in with the password it set")


def main():
    work = tempfile.mkdtemp(prefix="vq_roles.")
    os.chmod(work, 0o755)
    srv = None
    try:
        srv = client_auth.server_with_hba(work, "roles", HBA).start()
        if vs.failures == 0:
            password_case(srv)
            own_password_case(srv)
    finally:
        if srv is not None:
            srv.stop()
        vs.check_sanitizer_reports(work)
        vs.check_no_segment_names_left()
        wire.remove_work_dir(work, vs.failures > 0)
    if vs.failures:
        print("%d check(s) failed" % vs.failures, file=sys.stderr)
        return 1
    print("roles on the server: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
