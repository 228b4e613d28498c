"""Event triggers fire in a server under the supervisor and never in
single-user mode: a ddl_command_start trigger that raises (the test
plug-in's event_refuser) makes CREATE TABLE fail over TCP, while the same
statement succeeds in `vortaq --single` on the same cluster.

    python3 tests/cli/event_triggers_server.py BUILD_DIR
"""

import os
import signal
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "lib"))
import vqmaster_server as vs  # noqa: E402
from modify_server import ok, run  # noqa: E402

check = vs.check
PLUGIN_PATH = "%s:%s" % (os.path.join(vs.BUILD, "lib", "vortaq"), os.path.join(vs.BUILD, "tests", "lib"))


def count_tables(conn, name):
    return int(ok(conn, "SELECT count(*) FROM vq_class WHERE relname = '%s'" % name).rows[0][0])


def single_user(directory, statements):
    """Runs the statements through `vortaq --single` on the cluster; (status, output)."""
    proc = subprocess.run([vs.BIN, "--single", "-D", directory, "-c", "dynamic_library_path=" + PLUGIN_PATH,
                           vs.DB], input="".join(s + "\n" for s in statements), capture_output=True,
                          text=True, **vs.server_account())
    return proc.returncode, proc.stdout + proc.stderr


def main():
    def body(work):
        srv = None
        try:
            srv = vs.Server(work, "main", extra_args=["-c", "dynamic_library_path=" + PLUGIN_PATH]).start()
            if vs.failures:
                return
            a = srv.connect()
            ok(a, "CREATE FUNCTION ev_refuse() RETURNS event_trigger AS 'vq_test_plugin', 'event_refuser' "
                  "LANGUAGE c")
            ok(a, "CREATE EVENT TRIGGER ev_no ON ddl_command_start WHEN tag IN ('CREATE TABLE') "
                  "EXECUTE PROCEDURE ev_refuse()")
            r = run(a, "CREATE TABLE over_tcp (a int)")
            check(r.error is not None and r.error.get("M") == "event_refuser: CREATE TABLE refused at ddl_command_start",
                  "over TCP the trigger refuses CREATE TABLE: %r" % (r,))
            check(count_tables(a, "over_tcp") == 0, "the refused table exists")
            a.close()
            srv.signal(signal.SIGINT)
            check(srv.wait_exit() == 0, "the server did not stop cleanly")

            status, out = single_user(srv.dir, ["CREATE TABLE in_single (a int)"])
            check(status == 0 and "ERROR" not in out, "single-user CREATE TABLE: status %d, %s" % (status, out))

            srv.start()
            b = srv.connect()
            check(count_tables(b, "in_single") == 1, "the table made in single-user mode is missing")
            b.close()
        finally:
            if srv is not None:
                srv.stop()

    return vs.run_in_work_dir("event triggers on the server and in single-user mode", body)


if __name__ == "__main__":
    sys.exit(main())
