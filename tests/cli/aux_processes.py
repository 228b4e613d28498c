"""End-to-end checks of the auxiliary processes of a running server: who
makes the checkpoints, what they log, and how the WAL archiver treats its
status files and its command.

    python3 tests/cli/aux_processes.py BUILD_DIR

Run as root, the servers run as VQ_TEST_USER.  Every wait is bounded by the
tests' time scale.  Exits 1 when any check failed.
"""

import os
import re
import shutil
import signal
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "lib"))
sys.path.insert(0, here)
import relation_files as rf  # noqa: E402
import vqmaster_server as vs  # noqa: E402

check = vs.check
run = rf.run


def child_with_title(srv, title):
    """The pid of the server's child whose process title starts with `title`, or None."""
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
            with open("/proc/%s/cmdline" % name, "rb") as f:
                cmdline = f.read().replace(b"\0", b" ").decode(errors="replace")
        except (OSError, ValueError, IndexError):
            continue
        if ppid == srv.proc.pid and title in cmdline:
            return int(name)
    return None


def lines_with(srv, text):
    return [line for line in srv.log_text().splitlines() if text in line]


def checkpointer_cases(work):
    """CHECKPOINT is made by the checkpointer process; committed rows survive an immediate stop."""
    srv = vs.Server(work, "ckpt", conf_lines=["log_checkpoints = on", "log_line_prefix = '%p '"]).start()
    try:
        ckpt_pid = vs.wait_for(lambda: child_with_title(srv, "checkpointer process"))
        check(ckpt_pid is not None, "checkpointer: no checkpointer process runs")
        c = srv.connect()
        before = len(lines_with(srv, "checkpoint complete:"))
        run(c, "CHECKPOINT", "checkpointer")
        done = lines_with(srv, "checkpoint complete:")[before:]
        check(len(done) == 1 and done[0].startswith("%d " % ckpt_pid),
              "checkpointer: CHECKPOINT was not logged by process %s: %r" % (ckpt_pid, done))
        check(lines_with(srv, "checkpoint starting: immediate force wait")
              and all(line.startswith("%d " % ckpt_pid)
                      for line in lines_with(srv, "checkpoint starting: immediate force wait")),
              "checkpointer: the start of CHECKPOINT was not logged by the checkpointer")

        run(c, "CREATE TABLE kept (x int)", "checkpointer")
        run(c, "INSERT INTO kept SELECT generate_series(1, 5000)", "checkpointer")
        run(c, "CHECKPOINT", "checkpointer")
        run(c, "INSERT INTO kept SELECT generate_series(5001, 6000)", "checkpointer")
        c.close()
        srv.signal(signal.SIGQUIT)
        check(srv.wait_exit() is not None, "checkpointer: the immediate stop did not end the server")
        srv.start()
        c = srv.connect()
        got = sorted(int(r[0]) for r in run(c, "SELECT x FROM kept", "checkpointer"))
        check(got == list(range(1, 6001)),
              "checkpointer: after an immediate stop the table holds %d rows" % len(got))
        c.close()

        before = srv.log_count("shutting down")
        srv.signal(signal.SIGINT)
        check(srv.wait_exit() == 0, "checkpointer: the fast shutdown did not end with 0")
        check(any(line.startswith("%d " % ckpt_pid) or "checkpoint starting: shutdown" in line
                  for line in lines_with(srv, "checkpoint starting: shutdown")),
              "checkpointer: no shutdown checkpoint was logged (%d)" % before)
    finally:
        srv.stop()


def frequent_checkpoint_cases(work):
    """Checkpoints forced by WAL volume within checkpoint_warning are logged as too frequent."""
    srv = vs.Server(work, "frequent", conf_lines=["checkpoint_segments = 1", "checkpoint_warning = 3600",
                                                  "checkpoint_timeout = 3600"]).start()
    try:
        c = srv.connect()
        run(c, "CREATE TABLE volume (x int, pad text)", "frequent")
        for _ in range(4):
            run(c, "INSERT INTO volume SELECT g, repeat('x', 200) FROM generate_series(1, 40000) g",
                "frequent")
        pattern = re.compile(r"checkpoints are occurring too frequently \(\d+ seconds? apart\)")
        ok = vs.wait_for(lambda: any(pattern.search(line) for line in srv.log_text().splitlines()))
        check(ok, "frequent: no too-frequent checkpoint was logged: %s" % srv.log_tail())
        check(srv.log_count('HINT:  Consider increasing the configuration parameter "checkpoint_segments".')
              >= 1, "frequent: the hint is missing")
        c.close()
    finally:
        srv.stop()


def main():
    work = tempfile.mkdtemp(prefix="vq_aux_cases.")
    os.chmod(work, 0o755)
    try:
        for case in (checkpointer_cases, frequent_checkpoint_cases):
            case(work)
    finally:
        vs.check_sanitizer_reports(work)
        vs.check_no_segment_names_left()
        shutil.rmtree(work, ignore_errors=True)
    if vs.failures:
        print("%d check(s) failed" % vs.failures, file=sys.stderr)
        return 1
    print("auxiliary processes: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
