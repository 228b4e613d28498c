"""End-to-end checks of the auxiliary processes of a running server: who
makes the checkpoints, what they log, what a waiter of a failing one is
told, and how the WAL archiver treats its status files and its command (and
how soon a new one follows one that ended).

    python3 tests/cli/aux_processes.py BUILD_DIR

Run as root, the servers run as VQ_TEST_USER.  Every wait is bounded by the
tests' time scale.  Exits 1 when any check failed.
"""

import os
import re
import signal
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "lib"))
sys.path.insert(0, here)
import relation_files as rf  # noqa: E402
import vqmaster_server as vs  # noqa: E402
import wire  # noqa: E402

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


def start_ticks(pid):
    """When the process started, in clock ticks since boot (field 22 of /proc/PID/stat)."""
    with open("/proc/%d/stat" % pid) as f:
        return int(f.read().rsplit(")", 1)[1].split()[19])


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

        # A checkpoint that fails (the commit log cannot be written): the waiter is told, the
        # checkpointer logs why and goes on, and the next checkpoint succeeds.
        run(c, "CREATE TABLE kept (x int)", "checkpointer")
        clog = os.path.join(srv.dir, "vq_clog")
        segments = sorted(os.listdir(clog))
        for name in segments:
            os.chmod(os.path.join(clog, name), 0o400)
        try:
            err = next((wire.error_fields(body) for t, body in c.query("CHECKPOINT") if t == "E"), None)
        finally:
            for name in segments:
                os.chmod(os.path.join(clog, name), 0o600)
        check(err is not None and err.get("M") == "checkpoint request failed"
              and err.get("H") == "Consult recent messages in the server log for details.",
              "checkpointer: a failing checkpoint gave its waiter %r" % (err,))
        check(any(line.startswith("%d ERROR:" % ckpt_pid) for line in srv.log_text().splitlines()),
              "checkpointer: the checkpoint's own error was not logged by it: %s" % srv.log_tail())
        before = len(lines_with(srv, "checkpoint complete:"))
        run(c, "CHECKPOINT", "checkpointer")
        check(child_with_title(srv, "checkpointer process") == ckpt_pid
              and len(lines_with(srv, "checkpoint complete:")) == before + 1,
              "checkpointer: no checkpoint by the same process after the failed one")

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


def status_dir(srv):
    return os.path.join(srv.dir, "vq_xlog", "archive_status")


def make_status_file(srv, name):
    """An empty status file, owned as the server's files are."""
    path = os.path.join(status_dir(srv), name)
    open(path, "w").close()
    account = vs.server_account()
    if account:
        os.lchown(path, account["user"], account["group"])


def set_archive_command(srv, command):
    """Appends archive_command to the configuration and reloads it."""
    with open(os.path.join(srv.dir, "vortaq.conf"), "a") as f:
        f.write("archive_command = '%s'\n" % command.replace("'", "''"))
    before = srv.log_count("received SIGHUP, reloading configuration files")
    srv.signal(signal.SIGHUP)
    srv.wait_log("received SIGHUP, reloading configuration files", before + 1)


def wake_archiver(srv):
    """What the supervisor does when the WAL layer marks a file ready."""
    pid = vs.wait_for(lambda: child_with_title(srv, "archiver process"))
    if check(pid, "archiver: no archiver process runs"):
        os.kill(pid, signal.SIGUSR1)


def read_lines(path):
    try:
        with open(path) as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []


def archiver_cases(work):
    """The archiver's name rules, order, command expansion, retries, hard failures and last pass."""
    calls = os.path.join(work, "archived.list")
    open(calls, "w").close()
    os.chmod(calls, 0o666)
    srv = vs.Server(work, "arch", conf_lines=["wal_level = archive", "archive_mode = on"])
    # Ready files the archiver finds at its start; two are not WAL file names.
    seg_low, seg_high = "000000010000000000000F01", "000000010000000000000F02"
    ignored = ["0000000100000F.ready", "00000001000000000000abcd.ready"]
    for name in [seg_high + ".ready", seg_low + ".ready"] + ignored:
        make_status_file(srv, name)
    srv.conf_lines = None
    with open(os.path.join(srv.dir, "vortaq.conf"), "a") as f:
        f.write("archive_command = 'echo \"%%p|%%f|%%%%|%%r|%%\" >> %s'\n" % calls)
    srv.start()
    try:
        def done(name):
            return os.path.exists(os.path.join(status_dir(srv), name + ".done"))

        check(vs.wait_for(lambda: done(seg_low) and done(seg_high)),
              "archiver: the ready files were not archived: %r" % read_lines(calls))
        lines = read_lines(calls)
        want = ["vq_xlog/%s|%s|%%|%%r|%%" % (n, n) for n in (seg_low, seg_high)]
        got = [line for line in lines if seg_low in line or seg_high in line]
        check(got == want, "archiver: commands ran as %r, expected %r" % (got, want))
        for name in ignored:
            check(os.path.exists(os.path.join(status_dir(srv), name)) and
                  not any(name[:-6] in line for line in lines),
                  "archiver: %s was not ignored" % name)

        # A command that fails with 1: three attempts, then the warning.
        fails = os.path.join(work, "failed.list")
        open(fails, "w").close()
        os.chmod(fails, 0o666)
        set_archive_command(srv, "echo %%f >> %s; exit 1" % fails)
        retried = "000000010000000000000F03"
        warning = 'WARNING:  archiving transaction log file "%s" failed too many times, will try again later' \
            % retried
        make_status_file(srv, retried + ".ready")
        wake_archiver(srv)
        check(srv.wait_log(warning), "archiver: no warning after the failures: %s" % srv.log_tail())
        check(read_lines(fails).count(retried) >= 3 and
              srv.log_count("LOG:  archive command failed with exit code 1") >= 3,
              "archiver: the failing command ran %d times" % read_lines(fails).count(retried))

        # No command: a warning on every pass.
        set_archive_command(srv, "")
        empty = "WARNING:  archive_mode enabled, yet archive_command is not set"
        before = srv.log_count(empty)
        for n in range(2):
            wake_archiver(srv)
            check(srv.wait_log(empty, before + n + 1), "archiver: no warning for the empty command")

        # A command the shell cannot find ends the archiver; another one takes over.
        old_pid = child_with_title(srv, "archiver process")
        old_start = start_ticks(old_pid)
        set_archive_command(srv, "vq_no_such_archive_program %p")
        wake_archiver(srv)
        check(srv.wait_log("FATAL:  archive command failed with exit code 127"),
              "archiver: exit code 127 did not end the archiver: %s" % srv.log_tail())
        check(vs.wait_for(lambda: child_with_title(srv, "archiver process") != old_pid), "archiver: it still runs")
        # Longer than any fixed buffer: it must run whole, or the tail that records the file is lost.
        set_archive_command(srv, ": %s; echo %%f >> %s" % ("x" * 1100, calls))

        def restarted():
            # The supervisor starts archivers from its loop: a connection wakes it.
            srv.connect().close()
            pid = child_with_title(srv, "archiver process")
            return pid if pid not in (None, old_pid) else None

        new_pid = vs.wait_for(restarted, 40, step=1)
        check(new_pid, "archiver: no new archiver was started")
        # Starts are at least 10 s apart, counted in whole seconds of the clock.
        if new_pid:
            apart = (start_ticks(new_pid) - old_start) / os.sysconf("SC_CLK_TCK")
            check(apart >= 9.0, "archiver: restarted %.2f s after the previous start" % apart)

        # After the shutdown checkpoint one last pass runs: a file nobody announced is archived.
        last = "000000010000000000000F04"
        check(vs.wait_for(lambda: not any(f.endswith(".ready") and not f.startswith("0000000100000F.")
                                          and "abcd" not in f for f in os.listdir(status_dir(srv)))),
              "archiver: files left ready before the shutdown: %r" % os.listdir(status_dir(srv)))
        make_status_file(srv, last + ".ready")
        srv.signal(signal.SIGINT)
        check(srv.wait_exit() == 0, "archiver: the fast shutdown did not end with 0")
        check(done(last), "archiver: no last pass after the shutdown checkpoint")
        check(last in read_lines(calls), "archiver: the long command did not run whole")
    finally:
        srv.stop()


def main():
    work = tempfile.mkdtemp(prefix="vq_aux_cases.")
    os.chmod(work, 0o755)
    try:
        for case in (checkpointer_cases, frequent_checkpoint_cases, archiver_cases):
            case(work)
    finally:
        vs.check_sanitizer_reports(work)
        vs.check_no_segment_names_left()
        if not os.environ.get("VQ_KEEP"):
            wire.remove_work_dir(work, vs.failures > 0)
    if vs.failures:
        print("%d check(s) failed" % vs.failures, file=sys.stderr)
        return 1
    print("auxiliary processes: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
