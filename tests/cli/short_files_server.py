"""A cluster whose WAL segment or control file was cut short refuses to
start, naming the file and its size, on real servers over TCP, on copies of
the run's test cluster:

- WAL: committed rows written after a checkpoint, SIGKILL of every server
  process, then the segment holding them cut at points between the
  checkpoint and the end of the written WAL (and to nothing): the start
  refuses with a PANIC naming the segment file and its length, instead of
  taking the cut for the end of the log and serving the database without
  the committed table; with the whole file back it starts and has every
  row;
- the control file cut shorter than its structure: the start says it read
  only so many bytes, not a stale error code.

    python3 tests/cli/short_files_server.py BUILD_DIR

Run as root, the servers run as VQ_TEST_USER.  Every wait is bounded by the
tests' time scale.  Exits 1 when any check failed.
"""

import os
import shutil
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "lib"))
sys.path.insert(0, here)
from twophase_server import kill_every_process, run, value  # noqa: E402
import vqmaster_server as vs  # noqa: E402
import wire  # noqa: E402

check = vs.check
SEGMENT = 16 * 1024 * 1024
QUIET = ["autovacuum = off", "checkpoint_timeout = 3600"]


def wal_position(conn, sql, what):
    """(segment file name, offset in it) of the WAL position SQL returns."""
    row = run(conn, "SELECT file_name, file_offset FROM vq_xlogfile_name_offset((%s))" % sql, what)[0]
    return row[0], int(row[1])


def use_fresh_port(srv):
    """A port the kernel just had free: others' servers come and go on this machine."""
    srv.port = wire.free_port()
    srv.args[srv.args.index("-p") + 1] = str(srv.port)


def refused_start(srv, what):
    """Starts the server over damaged files; the log it wrote, once it gave up."""
    for _ in range(5):
        before = len(srv.log_text())
        use_fresh_port(srv)
        srv.start(wait_ready=False)
        # The start syncs the data directory before it reads the WAL: as long as a recovery.
        code = srv.wait_exit(vs.RECOVERY_SECONDS)
        log = srv.log_text()[before:]
        if code is None or vs.BIND_FAILURE not in log:
            break
    check(code not in (None, 0), "%s: the server did not refuse to start: %s" % (what, srv.log_tail()))
    if code is None:
        kill_every_process(srv)
    return log


def short_segment_cases(work):
    srv = vs.Server(work, "segment", conf_lines=QUIET).start()
    c = srv.connect()
    what = "short segment"
    run(c, "CREATE TABLE before_ckpt (x int)", what)
    run(c, "INSERT INTO before_ckpt VALUES (1)", what)
    run(c, "CHECKPOINT", what)
    name, ckpt_off = wal_position(c, "vq_current_xlog_insert_location()", what)
    run(c, "CREATE TABLE after_ckpt (x int)", what)
    run(c, "INSERT INTO after_ckpt SELECT g FROM generate_series(1, 2000) g", what)
    end_name, end_off = wal_position(c, "vq_current_xlog_location()", what)
    c.close()
    check(end_name == name and end_off > ckpt_off + 3 * 8192,
          "%s: the rows' WAL is not in one segment after the checkpoint: %s %d, %s %d"
          % (what, name, ckpt_off, end_name, end_off))
    kill_every_process(srv)

    path = os.path.join(srv.dir, "vq_xlog", name)
    whole = os.path.join(work, "segment-whole")
    shutil.copy2(path, whole)
    check(os.path.getsize(whole) == SEGMENT, "%s: the segment is not whole before the cut" % what)
    # Just after the checkpoint, in the middle of the rows, just before the end, and nothing.
    for length in (ckpt_off + 100, (ckpt_off + end_off) // 2, end_off - 10, 0):
        case = "%s cut to %d bytes" % (what, length)
        with open(path, "r+b") as f:
            f.truncate(length)
        log = refused_start(srv, case)
        expected = 'PANIC:  WAL segment file "vq_xlog/%s" is %d bytes long, shorter than a segment (%d bytes)' \
            % (name, length, SEGMENT)
        check(expected in log, "%s: no refusal naming the file: %s" % (case, log[-1500:]))
        check("HINT:  Put the whole segment file back" in log, "%s: no hint: %s" % (case, log[-1500:]))
        check("which did not commit" not in log, "%s: files removed before the refusal: %s" % (case, log[-1500:]))
        shutil.copy2(whole, path)

    ready = srv.log_count("database system is ready to accept connections")
    use_fresh_port(srv)
    srv.start(wait_ready=False)
    check(srv.wait_ready_again(ready), "%s: no start with the file whole again: %s" % (what, srv.log_tail()))
    c = srv.connect()
    got = value(c, "SELECT count(*) FROM after_ckpt", what + ", the file whole again")
    check(got == "2000", "%s: the committed rows after the repair: %r" % (what, got))
    c.close()
    srv.stop()


def short_control_file_case(work):
    srv = vs.Server(work, "control").start()
    srv.stop()
    what = "short control file"
    path = os.path.join(srv.dir, "global", "vq_control")
    with open(path, "r+b") as f:
        f.truncate(100)
    log = refused_start(srv, what)
    check("PANIC:  could not read from control file: read only 100 of 232 bytes" in log,
          "%s: no report of the short read: %s" % (what, log[-1500:]))
    check('DETAIL:  The control file "global/vq_control" is 100 bytes long' in log,
          "%s: no size: %s" % (what, log[-1500:]))
    check("Success" not in log, "%s: a stale error code: %s" % (what, log[-1500:]))


def main():
    def body(work):
        short_segment_cases(work)
        short_control_file_case(work)

    return vs.run_in_work_dir("short files", body)


if __name__ == "__main__":
    sys.exit(main())
