"""Extensions on a real server: `vortaq -D <cluster> -p <port>` on copies of
the run's test cluster, driven over the wire.

    python3 tests/cli/extension_server.py BUILD_DIR

- Crash: a committed CREATE EXTENSION is whole after a SIGKILL of another
  session and the restart; a CREATE EXTENSION killed inside its script
  (the fixture vqext_slow sleeps there) leaves no row, member or
  dependency behind, and the extension can be created afterwards.
- Files: a server run from an installation of the test's own (its program
  and a share directory whose extension subdirectory the test writes):
  a control file with a key in the wrong case, or a syntax error, makes
  the listing functions fail naming the file; without the subdirectory
  they list nothing; an absolute "directory" is used as it is, a
  relative one lies below the share directory; a script written in
  another encoding is converted.
"""

import os
import shutil
import signal
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "lib"))
import modify_server  # noqa: E402
import vqmaster_server  # noqa: E402

# The servers create fixture extensions.
vqmaster_server.BIN = vqmaster_server.FIXTURE_BIN
check = vqmaster_server.check
ok = modify_server.ok
run = modify_server.run
send = modify_server.send
BUILD = vqmaster_server.BUILD
SHARE = os.path.join(BUILD, "share", "vortaq")


def scalar(conn, sql):
    r = ok(conn, sql)
    return r.rows[0][0] if r.rows else None


def leftovers(conn):
    """Rows that a half-made extension would leave: members of no extension, its objects."""
    return " ".join([scalar(conn, sql) for sql in (
        "SELECT count(*) FROM vq_depend WHERE refclassid = 'vq_extension'::regclass "
        "AND refobjid NOT IN (SELECT oid FROM vq_extension)",
        "SELECT count(*) FROM vq_class WHERE relname LIKE 'slow_%'",
        "SELECT count(*) FROM vq_proc WHERE proname LIKE 'slow_%'")])


def kill_and_wait(srv, conn, round_no):
    ready_before = srv.log_count("database system is ready to accept connections")
    os.kill(conn.pid, signal.SIGKILL)
    check(srv.wait_log("all server processes terminated; reinitializing", round_no,
                       vqmaster_server.RECOVERY_SECONDS), "no restart after kill %d" % round_no)
    check(srv.wait_ready_again(ready_before), "not ready again after kill %d" % round_no)


def crash_case(work):
    srv = vqmaster_server.Server(work, "main").start()
    try:
        if vqmaster_server.failures == 0:
            crash_rounds(srv)
    finally:
        srv.stop()


def crash_rounds(srv):
    a = srv.connect()
    ok(a, "CREATE EXTENSION vqext_quick")
    a.close()

    # The killed session has committed nothing; the committed extension stays whole.
    b = srv.connect()
    ok(b, "BEGIN")
    ok(b, "CREATE TABLE crash_uncommitted (a int)")
    kill_and_wait(srv, b, 1)
    c = srv.connect()
    check(scalar(c, "SELECT extversion FROM vq_extension WHERE extname = 'vqext_quick'") == "1.0",
          "the committed extension's row after the crash")
    check(scalar(c, "SELECT quick_f()") == "3", "the committed extension's function and table")
    check(scalar(c, "SELECT count(*) FROM vq_depend WHERE refclassid = 'vq_extension'::regclass "
                    "AND deptype = 'e'") == "2", "the committed extension's members")

    # Killed inside its script: the script sleeps after making a table and a function.
    w = srv.connect()
    send(w, "CREATE EXTENSION vqext_slow")
    started = vqmaster_server.wait_for(lambda: scalar(
        c, "SELECT count(*) FROM vq_lock_status() WHERE pid = %d AND locktype = 'relation' "
           "AND mode = 'AccessExclusiveLock'" % w.pid) != "0")
    check(started, "the script of vqext_slow did not start")
    c.close()
    kill_and_wait(srv, w, 2)
    d = srv.connect()
    check(scalar(d, "SELECT count(*) FROM vq_extension WHERE extname = 'vqext_slow'") == "0",
          "the killed extension's row")
    check(leftovers(d) == "0 0 0", "what the killed script made: %s" % leftovers(d))
    check(scalar(d, "SELECT quick_f()") == "3", "the other extension after the second crash")
    ok(d, "DROP EXTENSION vqext_quick")
    check(scalar(d, "SELECT count(*) FROM vq_class WHERE relname = 'quick_t'") == "0", "DROP after the crashes")
    d.close()
    check("PANIC" not in srv.log_text(), "the log has a PANIC: %s" % srv.log_tail())


def make_installation(work):
    """An installation of the test's own: the server program, the build's share directory
    except its extension subdirectory, which the test writes; its path."""
    inst = os.path.join(work, "inst")
    os.makedirs(os.path.join(inst, "bin"))
    os.makedirs(os.path.join(inst, "share", "vortaq", "extension"))
    try:
        os.link(vqmaster_server.BIN, os.path.join(inst, "bin", "vortaq"))
    except OSError:
        shutil.copy2(vqmaster_server.BIN, os.path.join(inst, "bin", "vortaq"))
    for name in os.listdir(SHARE):
        if name != "extension":
            os.symlink(os.path.join(SHARE, name), os.path.join(inst, "share", "vortaq", name))
    os.symlink(os.path.join(BUILD, "lib"), os.path.join(inst, "lib"))
    return inst


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def error_of(conn, sql):
    r = run(conn, sql)
    return r.error.get("M") if r.error else None


def files_case(work):
    inst = make_installation(work)
    extdir = os.path.join(inst, "share", "vortaq", "extension")
    scripts = os.path.join(work, "scripts")
    write(os.path.join(extdir, "absdir.control"), "default_version = '1.0'\ndirectory = '%s'\n" % scripts)
    write(os.path.join(scripts, "absdir--1.0.sql"), "CREATE FUNCTION absdir_f() RETURNS int LANGUAGE sql "
          "AS $$ SELECT 1 $$;\n")
    write(os.path.join(extdir, "reldir.control"), "default_version = '1.0'\ndirectory = 'more'\n")
    write(os.path.join(inst, "share", "vortaq", "more", "reldir--1.0.sql"),
          "CREATE FUNCTION reldir_f() RETURNS int LANGUAGE sql AS $$ SELECT 2 $$;\n")
    write(os.path.join(extdir, "latin.control"), "default_version = '1.0'\nencoding = LATIN1\n")
    write(os.path.join(extdir, "latin--1.0.sql"),
          b"CREATE FUNCTION latin_f() RETURNS text LANGUAGE sql AS $$ SELECT 'caf\xe9'::text $$;\n")
    for root, dirs, files in os.walk(work):
        for n in dirs:
            os.chmod(os.path.join(root, n), 0o755)
    saved_bin = vqmaster_server.BIN
    vqmaster_server.BIN = os.path.join(inst, "bin", "vortaq")
    try:
        srv = vqmaster_server.Server(work, "files").start()
    finally:
        vqmaster_server.BIN = saved_bin
    try:
        c = srv.connect()
        check(ok(c, "SELECT name, default_version FROM vq_available_extensions() ORDER BY 1").rows ==
              [["absdir", "1.0"], ["latin", "1.0"], ["reldir", "1.0"]], "the installation's extensions")
        ok(c, "CREATE EXTENSION absdir")
        ok(c, "CREATE EXTENSION reldir")
        check(scalar(c, "SELECT absdir_f() + reldir_f()") == "3", "scripts of an absolute and a relative directory")
        ok(c, "CREATE EXTENSION latin")
        check(scalar(c, "SELECT latin_f() = 'caf' || chr(233)") == "t", "a LATIN1 script converted")

        bad = os.path.join(extdir, "bad.control")
        for text, message in [
                ("Comment = 'x'\n", 'unrecognized parameter "Comment" in file "%s"' % bad),
                ("comment = \n", 'syntax error in file "%s" line 1, near end of line' % bad)]:
            write(bad, text)
            for fn in ("vq_available_extensions", "vq_available_extension_versions"):
                got = error_of(c, "SELECT * FROM %s()" % fn)
                check(got == message, "%s with %r: %r" % (fn, text, got))
        os.remove(bad)
        ok(c, "DROP EXTENSION absdir, reldir, latin")
        shutil.rmtree(extdir)
        for fn in ("vq_available_extensions", "vq_available_extension_versions"):
            check(ok(c, "SELECT count(*) FROM %s()" % fn).rows == [["0"]], "%s without the subdirectory" % fn)
        c.close()
    finally:
        srv.stop()


def main():
    def body(work):
        for case in (crash_case, files_case):
            if vqmaster_server.failures == 0:
                case(work)

    return vqmaster_server.run_in_work_dir("extensions on the server", body)


if __name__ == "__main__":
    sys.exit(main())
