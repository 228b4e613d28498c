"""What the end-to-end checks of vq_dump share: one server on a copy of the
run's test cluster, vqterm for SQL and scripts, vq_dump runs kept in the
work directory, which stays behind when a check failed.

    import dump_server_run
    dump_server_run.main("vq_dump_x_", cases)   # cases(run) with run.srv, run.sql(), run.dump(), ...

The importing script is run as `python3 SCRIPT BUILD_DIR`.
"""

import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import vqmaster_server  # noqa: E402
import wire  # noqa: E402

BUILD = os.path.abspath(sys.argv[1])
DUMP = os.path.join(BUILD, "bin", "vq_dump")
VQTERM = os.path.join(BUILD, "bin", "vqterm")
USER = vqmaster_server.USER
check = vqmaster_server.check


run = wire.run_program


class Run:
    """The server and work directory of one script."""

    def __init__(self, work, srv):
        self.work = work
        self.srv = srv

    def connection(self):
        return ["-h", "127.0.0.1", "-p", str(self.srv.port), "-U", USER]

    def sql(self, db, text):
        """One SQL text through vqterm; its unaligned rows."""
        rc, out, err = run([VQTERM, "-X", "-q", "-t", "-A"] + self.connection() + ["-d", db, "-c", text])
        check(rc == 0 and err == "", "vqterm %r: %s" % (text, err))
        return out

    def script(self, db, text):
        """A script through vqterm, stopping at the first error."""
        rc, out, err = run([VQTERM, "-X", "-q", "-v", "ON_ERROR_STOP=1"] + self.connection() + ["-d", db],
                           input_bytes=text.encode())
        check(rc == 0, "script into %s: %s" % (db, err))

    def dump(self, db, name, *args):
        """A plain dump of db that must succeed quietly, kept as the work directory's file name."""
        rc, out, err = run([DUMP] + self.connection() + list(args) + [db])
        check(rc == 0 and err == "", "vq_dump %s %r: status %d, %s" % (db, args, rc, err))
        with open(os.path.join(self.work, name), "w") as f:
            f.write(out)
        return out


def main(prefix, cases):
    """Runs cases(Run) against a fresh server; exits 1 when a check failed, keeping the work directory."""
    work = tempfile.mkdtemp(prefix=prefix)
    os.chmod(work, 0o755)
    srv = None
    try:
        srv = vqmaster_server.Server(work, "srv").start()
        cases(Run(work, srv))
    finally:
        if srv is not None:
            srv.stop()
        if vqmaster_server.failures or sys.exc_info()[0] is not None:
            wire.keep_logs(work, copy=False)
    if vqmaster_server.failures == 0:
        shutil.rmtree(work, ignore_errors=True)
    else:
        print("work directory kept: %s" % work, file=sys.stderr)
    sys.exit(1 if vqmaster_server.failures else 0)
