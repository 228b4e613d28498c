"""End-to-end checks of the backup and restore-point functions on a server
at wal_level archive over TCP, on a copy of the run's test cluster: an
exclusive backup's label gives the backup's start time, and restore point
names are limited to 63 bytes.

    python3 tests/cli/wal_functions_server.py BUILD_DIR

Run as root, the server runs as VQ_TEST_USER.  Exits 1 when any check failed.
"""

import os
import re
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "lib"))
sys.path.insert(0, here)
import vqmaster_server as vs  # noqa: E402
import wire  # noqa: E402

check = vs.check
POSITION = re.compile(r"^[0-9A-F]{1,8}/[0-9A-F]{1,8}$")


def answer(conn, sql):
    """(rows, (SQLSTATE, message) or None)."""
    out = conn.query(sql)
    err = None
    for mtype, body in out:
        if mtype == "E" and err is None:
            f = wire.error_fields(body)
            err = (f.get("C"), f.get("M"))
    rows = [[None if v is None else v.decode() for v in wire.row_values(body)]
            for t, body in out if t == "D"]
    return rows, err


def backup_cases(srv):
    c = srv.connect()
    got, err = answer(c, "SELECT vq_backup_start_time() IS NULL, vq_is_in_backup()")
    check(err is None and got == [["t", "f"]], "before the backup: %r %r" % (got, err))

    got, err = answer(c, "SELECT vq_start_backup('label one', true)")
    check(err is None and POSITION.match(got[0][0] or ""), "start: %r %r" % (got, err))
    label = open(os.path.join(srv.dir, "backup_label")).read()
    m = re.search(r"^START TIME: (.*)$", label, re.M)
    check(m is not None, "no START TIME in the label: %r" % label)
    got, err = answer(c, "SELECT vq_backup_start_time() = '%s'::timestamptz, vq_is_in_backup()" % m.group(1))
    check(err is None and got == [["t", "t"]], "during the backup: %r %r" % (got, err))

    got, err = answer(c, "SELECT vq_stop_backup()")
    check(err is None and POSITION.match(got[0][0] or ""), "stop: %r %r" % (got, err))
    got, err = answer(c, "SELECT vq_backup_start_time() IS NULL, vq_is_in_backup()")
    check(err is None and got == [["t", "f"]], "after the backup: %r %r" % (got, err))

    # A label without its START TIME line is refused.
    with open(os.path.join(srv.dir, "backup_label"), "w") as f:
        f.write("START WAL LOCATION: 0/2000028 (file 000000010000000000000002)\n")
    got, err = answer(c, "SELECT vq_backup_start_time()")
    check(err == ("55000", 'invalid data in file "backup_label"'), "label without a time: %r" % (err,))
    os.unlink(os.path.join(srv.dir, "backup_label"))

    for name, want in (("r" * 63, None), ("r" * 64, ("22023", "value too long for restore point (maximum 63 characters)"))):
        got, err = answer(c, "SELECT vq_create_restore_point('%s')" % name)
        check(err == want, "restore point of %d bytes: %r" % (len(name), err))
        if want is None:
            check(POSITION.match(got[0][0] or ""), "restore point position %r" % got)
            check(srv.wait_log('restore point "%s" created at' % name), "no log line for the restore point")
    c.close()


def main():
    def body(work):
        srv = vs.Server(work, "archive", conf_lines=["wal_level = archive"]).start()
        try:
            backup_cases(srv)
        finally:
            srv.stop()

    return vs.run_in_work_dir("WAL functions", body)


if __name__ == "__main__":
    sys.exit(main())
