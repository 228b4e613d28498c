"""End-to-end checks of vq_ctl.

    python3 tests/cli/vq_ctl.py BUILD_DIR

The command-line cases need no server: lock files name stand-in processes
of this script that report the signals they receive.  The server cases run
vq_ctl (and so the server) as VQ_TEST_USER when we are root, on a copy of
the run's test cluster.  Every wait is bounded by the tests' time scale.
Exits 1 when any check failed.
"""

import errno
import os
import pwd
import re
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import wire  # noqa: E402

BUILD = os.path.abspath(sys.argv[1])
CTL = os.path.join(BUILD, "bin", "vq_ctl")
ADVICE = 'Try "vq_ctl --help" for more information.\n'
failures = 0


def fail(msg):
    global failures
    failures += 1
    print("FAIL: " + msg, file=sys.stderr)


def check(cond, msg):
    if not cond:
        fail(msg)
    return cond


def wait_for(pred, seconds=20, step=0.05):
    deadline = time.monotonic() + wire.scaled(seconds)
    while True:
        r = pred()
        if r or time.monotonic() > deadline:
            return r
        time.sleep(step)


def ctl(args, env_extra=None, account=None, drop_vqdata=True):
    env = dict(os.environ)
    if drop_vqdata:
        env.pop("VQDATA", None)
    env.pop("VQCTLTIMEOUT", None)
    env.update(env_extra or {})
    p = subprocess.run([CTL] + args, env=env, capture_output=True, text=True,
                       timeout=wire.scaled(120), **(account or {}))
    return p.returncode, p.stdout, p.stderr


class SignalCatcher:
    """A process of ours that prints the number of each signal it gets."""

    CODE = ("import signal, sys\n"
            "def h(n, f):\n"
            "    print(n, flush=True)\n"
            "for s in (signal.SIGHUP, signal.SIGINT, signal.SIGQUIT, signal.SIGABRT,\n"
            "          signal.SIGTERM, signal.SIGUSR1, signal.SIGUSR2):\n"
            "    signal.signal(s, h)\n"
            "print('ready', flush=True)\n"
            "while True:\n"
            "    signal.pause()\n")

    def __init__(self):
        self.proc = subprocess.Popen([sys.executable, "-c", self.CODE],
                                     stdout=subprocess.PIPE, text=True)
        check(self.proc.stdout.readline() == "ready\n", "signal catcher did not start")
        self.pid = self.proc.pid

    def next_signal(self):
        line = self.proc.stdout.readline()
        return int(line) if line.strip().isdigit() else None

    def close(self):
        if self.proc.pid > 0:
            self.proc.kill()
        self.proc.wait()


def dead_pid():
    """The id of a process that has ended and been reaped."""
    p = subprocess.Popen(["true"])
    p.wait()
    return p.pid


def data_dir(work, name, pid_text=None, files=()):
    d = os.path.join(work, name)
    os.mkdir(d)
    if pid_text is not None:
        with open(os.path.join(d, "vqmaster.pid"), "w") as f:
            f.write(pid_text)
    for n in files:
        open(os.path.join(d, n), "w").close()
    return d


def command_line_cases(work):
    empty = data_dir(work, "empty")
    empty_pid = data_dir(work, "emptypid", "")
    junk_pid = data_dir(work, "junkpid", "abc\n")
    me = os.getpid()
    single = data_dir(work, "single", "%d\n" % -me)
    gone = data_dir(work, "gone", "%d\n" % dead_pid())
    pidfile = os.path.join(empty, "vqmaster.pid")
    nodir = 'vq_ctl: no database directory specified and environment variable VQDATA unset\n' + ADVICE
    not_running = "vq_ctl: no server running\n"
    no_pid = 'vq_ctl: PID file "%s" does not exist\nIs server running?\n' % pidfile
    # (name, arguments, extra environment, status, standard output, standard error)
    cases = [
        ("no operation", [], {}, 1, "", "vq_ctl: no operation specified\n" + ADVICE),
        ("two operation words", ["start", "stop"], {}, 1, "",
         'vq_ctl: too many command-line arguments (first is "stop")\n' + ADVICE),
        ("unknown word", ["-D", empty, "frobnicate"], {}, 1, "",
         'vq_ctl: unrecognized operation mode "frobnicate"\n' + ADVICE),
        ("word in capitals", ["STATUS", "-D", empty], {}, 1, "",
         'vq_ctl: unrecognized operation mode "STATUS"\n' + ADVICE),
        ("kill without a pid", ["kill", "HUP"], {}, 1, "",
         "vq_ctl: missing arguments for kill mode\n" + ADVICE),
        ("kill signal in lower case", ["kill", "hup", "1"], {}, 1, "",
         'vq_ctl: unrecognized signal name "hup"\n' + ADVICE),
        ("mode in capitals", ["-m", "SMART", "stop", "-D", empty], {}, 1, "",
         'vq_ctl: unrecognized shutdown mode "SMART"\n' + ADVICE),
        ("mode after the word", ["stop", "-m", "x", "-D", empty], {}, 1, "",
         'vq_ctl: unrecognized shutdown mode "x"\n' + ADVICE),
        ("no directory", ["status"], {}, 1, "", nodir),
        ("start without a directory", ["start", "-w"], {}, 1, "", nodir),
        ("help after the word", ["status", "--help"], {}, 1, "", None),
        ("version", ["-V"], {}, 0, "vq_ctl (Vortaq) 9.3.12\n", ""),
        ("status, no lock file", ["-D", empty, "status"], {}, 3, not_running, ""),
        ("status silent, option after the word", ["status", "-s", "-D", empty], {}, 3,
         not_running, ""),
        ("status from VQDATA", ["status"], {"VQDATA": empty}, 3, not_running, ""),
        ("status, process gone", ["-D", gone, "status"], {}, 3, not_running, ""),
        ("status, single-user", ["-D", single, "status"], {}, 0,
         "vq_ctl: single-user server is running (PID: %d)\n" % me, ""),
        ("stop, no lock file", ["-D", empty, "stop"], {}, 1, "", no_pid),
        ("reload, no lock file", ["-D", empty, "reload"], {}, 1, "", no_pid),
        ("promote, no lock file", ["-D", empty, "promote"], {}, 1, "", no_pid),
        ("stop, empty lock file", ["-D", empty_pid, "stop"], {}, 1, "",
         'vq_ctl: the PID file "%s/vqmaster.pid" is empty\n' % empty_pid),
        ("stop, junk lock file", ["-D", junk_pid, "stop"], {}, 1, "",
         'vq_ctl: invalid data in PID file "%s/vqmaster.pid"\n' % junk_pid),
        ("stop, single-user", ["-D", single, "stop"], {}, 1, "",
         "vq_ctl: cannot stop server; single-user server is running (PID: %d)\n" % me),
        ("reload, single-user", ["-D", single, "reload"], {}, 1, "",
         "vq_ctl: cannot reload server; single-user server is running (PID: %d)\n"
         "Please terminate the single-user server and try again.\n" % me),
        ("restart, single-user", ["-D", single, "restart"], {}, 1, "",
         "vq_ctl: cannot restart server; single-user server is running (PID: %d)\n"
         "Please terminate the single-user server and try again.\n" % me),
    ]
    for name, args, env, status, out, err in cases:
        rc, o, e = ctl(args, env)
        check(rc == status and o == out and (err is None or e == err),
              "%s: %s gave %d %r %r" % (name, args, rc, o, e))
    rc, o, e = ctl(["--help"])
    check(rc == 0 and o.startswith("vq_ctl is a utility to initialize, start, stop, or control"
                                   " a Vortaq server.\n\nUsage:\n")
          and "  ABRT HUP INT QUIT TERM USR1 USR2\n" in o, "--help: %d %r" % (rc, o[:200]))
    # The bug-report line is the one every client program prints.
    dump_help = subprocess.run([os.path.join(BUILD, "bin", "vq_dump"), "--help"], capture_output=True,
                               text=True).stdout
    check(o.endswith("\n\n" + dump_help.splitlines()[-1] + "\n"),
          "--help ends as vq_dump's: %r / %r" % (o[-60:], dump_help[-60:]))
    check(not os.path.exists(os.path.join(single, "promote")), "promote file made for a single-user server")


def signal_cases(work):
    catcher = SignalCatcher()
    try:
        live = data_dir(work, "live", "%d\n%s\n" % (catcher.pid, work))
        # (name, arguments, signal the process must get, standard output)
        cases = [("kill %s" % n, ["kill", n, str(catcher.pid)], s, "")
                 for n, s in (("HUP", signal.SIGHUP), ("INT", signal.SIGINT),
                              ("QUIT", signal.SIGQUIT), ("ABRT", signal.SIGABRT),
                              ("TERM", signal.SIGTERM), ("USR1", signal.SIGUSR1),
                              ("USR2", signal.SIGUSR2))]
        cases += [
            ("stop -W", ["-D", live, "stop", "-W"], signal.SIGTERM, "server shutting down\n"),
            ("stop -w -W", ["-D", live, "-w", "stop", "-W"], signal.SIGTERM,
             "server shutting down\n"),
            ("smart stop", ["-D", live, "-m", "s", "stop", "-W"], signal.SIGTERM,
             "server shutting down\n"),
            ("fast stop", ["-D", live, "-m", "fast", "stop", "-W"], signal.SIGINT,
             "server shutting down\n"),
            ("fast stop, short word", ["-D", live, "-m", "f", "stop", "-W"], signal.SIGINT,
             "server shutting down\n"),
            ("immediate stop", ["-D", live, "stop", "--mode=immediate", "-W"], signal.SIGQUIT,
             "server shutting down\n"),
            ("reload", ["-D", live, "reload", "-w"], signal.SIGHUP, "server signaled\n"),
            ("silent reload", ["-D", live, "reload", "-s"], signal.SIGHUP, ""),
        ]
        for name, args, sig, out in cases:
            rc, o, e = ctl(args)
            got = catcher.next_signal() if rc == 0 else None
            check(rc == 0 and o == out and e == "" and got == sig,
                  "%s: %d %r %r, signal %s" % (name, rc, o, e, got))

        # The stop wait of 0 seconds finds the lock file still there.
        hint = ('HINT: The "-m fast" option immediately disconnects sessions rather than\n'
                'waiting for session-initiated disconnection.\n')
        backup = data_dir(work, "backup", "%d\n" % catcher.pid, ["backup_label"])
        standby_backup = data_dir(work, "standbybackup", "%d\n" % catcher.pid,
                                  ["backup_label", "recovery.conf"])
        warning = ("WARNING: online backup mode is active\n"
                   "Shutdown will not complete until vq_stop_backup() is called.\n\n")
        waiting = "waiting for server to shut down... failed\n"
        # (name, arguments, extra environment, signal, standard output, standard error)
        cases = [
            ("smart stop, no wait time", ["-D", live, "stop", "-t", "0"], {}, signal.SIGTERM,
             waiting, "vq_ctl: server does not shut down\n" + hint),
            ("fast stop, no wait time", ["-D", live, "stop", "-m", "fast", "-t", "0"], {},
             signal.SIGINT, waiting, "vq_ctl: server does not shut down\n"),
            ("-t wins over VQCTLTIMEOUT", ["-D", live, "stop", "-m", "i", "-t", "0"],
             {"VQCTLTIMEOUT": "5"}, signal.SIGQUIT, waiting, "vq_ctl: server does not shut down\n"),
            ("VQCTLTIMEOUT", ["-D", live, "stop", "-m", "i"], {"VQCTLTIMEOUT": "0"},
             signal.SIGQUIT, waiting, "vq_ctl: server does not shut down\n"),
            ("backup running", ["-D", backup, "stop", "--timeout=0"], {}, signal.SIGTERM,
             "waiting for server to shut down... failed\n".replace("waiting", warning + "waiting"),
             "vq_ctl: server does not shut down\n" + hint),
            ("backup running, fast", ["-D", backup, "stop", "-m", "fast", "-t", "0"], {},
             signal.SIGINT, waiting, "vq_ctl: server does not shut down\n"),
            ("backup on a standby", ["-D", standby_backup, "stop", "-t", "0"], {},
             signal.SIGTERM, waiting, "vq_ctl: server does not shut down\n" + hint),
        ]
        for name, args, env, sig, out, err in cases:
            rc, o, e = ctl(args, env)
            got = catcher.next_signal()
            check(rc == 1 and o == out and e == err and got == sig,
                  "%s: %d %r %r, signal %s" % (name, rc, o, e, got))

        rc, o, e = ctl(["-D", live, "promote"])
        check(rc == 1 and e == "vq_ctl: cannot promote server; server is not in standby mode\n"
              and not os.path.exists(os.path.join(live, "promote")), "promote, not a standby: %r" % e)
        standby = data_dir(work, "standby", "%d\n" % catcher.pid, ["recovery.conf"])
        rc, o, e = ctl(["-D", standby, "promote"])
        promote = os.path.join(standby, "promote")
        check(rc == 0 and o == "server promoting\n" and catcher.next_signal() == signal.SIGUSR1
              and os.path.exists(promote) and stat.S_IMODE(os.stat(promote).st_mode) == 0o600,
              "promote: %d %r %r" % (rc, o, e))
    finally:
        catcher.close()
    gone = dead_pid()
    rc, o, e = ctl(["kill", "TERM", str(gone)])
    check(rc == 1 and e == "vq_ctl: could not send signal 15 (PID: %d): No such process\n" % gone,
          "kill of a gone process: %d %r" % (rc, e))


FAKE_SERVER = """#!/bin/sh
# Prints its arguments, one a line, and ends (a server that does not start).
for a in "$@"; do printf '%s\\n' "$a"; done
exit 1
"""


def start_cases(work):
    """start against a program that prints its arguments and ends."""
    fake = os.path.join(work, "fake server")
    with open(fake, "w") as f:
        f.write(FAKE_SERVER)
    os.chmod(fake, 0o755)
    d = data_dir(work, "it's $HOME")
    log = os.path.join(work, "fake log")
    with open(log, "w") as f:
        f.write("earlier text\n")
    rc, o, e = ctl(["-D", d, "start", "-w", "-p", fake, "-l", log, "-o", "--one 'two three'"])
    check(rc == 1 and re.fullmatch(r"waiting for server to start\.*\ stopped waiting\n", o)
          and e == "vq_ctl: could not start server\nExamine the log output.\n",
          "start of a program that ends: %d %r %r" % (rc, o, e))
    with open(log) as f:
        text = f.read()
    check(text == "earlier text\n-D\n%s\n--one\ntwo three\n" % d,
          "the log holds %r" % text)
    new_log = os.path.join(work, "new log")
    rc, o, e = ctl(["-D", d, "start", "-w", "-t", "0", "-p", fake, "-l", new_log])
    check(rc == 0 and o == "waiting for server to start... stopped waiting\n"
          "server is still starting up\n", "start with no wait time: %d %r %r" % (rc, o, e))
    rc, o, e = ctl(["-D", d, "start", "-p", fake, "-l", new_log])
    check(rc == 0 and o == "server starting\n", "start without waiting: %d %r %r" % (rc, o, e))
    check(wait_for(lambda: os.path.exists(new_log) and open(new_log).read().count("-D\n") == 2),
          "the log of the two starts")
    check(stat.S_IMODE(os.stat(new_log).st_mode) == 0o600,
          "a new log has mode %o" % stat.S_IMODE(os.stat(new_log).st_mode))


LOCK_WRITER = """#!/bin/sh
# Writes a lock file that started AGE seconds ago and names a listener of
# the test, then waits (bounded) until the test saw a connection there.
printf '%s\\n%s\\n%s\\n%s\\n\\n127.0.0.1\\n' $$ "$VQ_LOCK_DIR" $(( $(date +%s) - VQ_LOCK_AGE )) "$VQ_LOCK_PORT" \\
  > "$VQ_LOCK_DIR/vqmaster.pid"
i=0
while [ ! -e "$VQ_LOCK_DIR/seen" ] && [ $i -lt "$VQ_LOCK_TRIES" ]; do sleep 0.05; i=$((i + 1)); done
exit 1
"""


def lock_file_age_cases(work):
    """A lock file older than the control program by more than 2 s is not the new server's."""
    writer = os.path.join(work, "lock writer")
    with open(writer, "w") as f:
        f.write(LOCK_WRITER)
    os.chmod(writer, 0o755)
    for age, tries, connects in ((100, 3, False), (1, 20, True)):
        d = data_dir(work, "age%d" % age)
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(8)
        seen = []

        def accept():
            try:
                c, _ = listener.accept()
                listener.close()
                seen.append(True)
                open(os.path.join(d, "seen"), "w").close()
                c.close()
            except OSError:
                pass
        t = threading.Thread(target=accept, daemon=True)
        t.start()
        env = {"VQ_LOCK_DIR": d, "VQ_LOCK_AGE": str(age),
               "VQ_LOCK_PORT": str(listener.getsockname()[1]),
               "VQ_LOCK_TRIES": str(int(wire.scaled(tries) / 0.05))}
        rc, o, e = ctl(["-D", d, "start", "-w", "-p", writer], env)
        listener.close()
        t.join(wire.scaled(5))
        check(rc == 1 and bool(seen) == connects and
              e == "vq_ctl: could not start server\nExamine the log output.\n",
              "lock file %d s old: %d, connection tried %s, %r" % (age, rc, bool(seen), e))


def server_account():
    if os.getuid() != 0:
        return {}
    user = os.environ.get("VQ_TEST_USER")
    if not user:
        print("FAIL: run as root without VQ_TEST_USER", file=sys.stderr)
        sys.exit(1)
    pw = pwd.getpwnam(user)
    return {"user": pw.pw_uid, "group": pw.pw_gid, "extra_groups": []}


def chown_tree(path, account):
    if not account:
        return
    for root, dirs, files in os.walk(path):
        for n in dirs + files:
            os.lchown(os.path.join(root, n), account["user"], account["group"])
    os.lchown(path, account["user"], account["group"])


def lock_pid(d):
    try:
        with open(os.path.join(d, "vqmaster.pid")) as f:
            return int(f.readline())
    except (OSError, ValueError):
        return None


def server_cluster(work, name, settings=""):
    """A copy of the run's test cluster in work/name/cluster on a free port,
    the whole of work/name belonging to the server's account."""
    account = server_account()
    top = os.path.join(work, name)
    os.mkdir(top, 0o700)
    d = os.path.join(top, "cluster")
    shutil.copytree(os.path.join(BUILD, "test-cluster"), d)
    port = wire.free_port()
    with open(os.path.join(d, "vortaq.conf"), "a") as f:
        f.write("port = %d\n%s" % (port, settings))
    chown_tree(top, account)
    return account, top, d, port


def server_cases(work):
    account, top, d, port = server_cluster(work, "server", "listen_addresses = '0.0.0.0'\n")
    log = os.path.join(top, "server.log")

    def run(args):
        return ctl(args, account=account)
    try:
        rc, o, e = run(["-D", d, "start", "-w", "-l", log])
        check(rc == 0 and re.fullmatch(r"waiting for server to start\.* done\nserver started\n", o),
              "start -w: %d %r %r" % (rc, o, e))
        check(stat.S_IMODE(os.stat(log).st_mode) == 0o600,
              "the server log has mode %o" % stat.S_IMODE(os.stat(log).st_mode))
        pid = lock_pid(d)
        rc, o, e = run(["-D", d, "status"])
        check(rc == 0 and o == 'vq_ctl: server is running (PID: %s)\n%s "-D" "%s"\n'
              % (pid, os.path.join(BUILD, "bin", "vortaq"), d), "status: %d %r %r" % (rc, o, e))

        c = wire.connect(port, "vqsuper", "template1")
        with open(os.path.join(d, "vortaq.conf"), "a") as f:
            f.write("work_mem = '5MB'\n")
        rc, o, e = run(["-D", d, "reload"])
        check(rc == 0 and o == "server signaled\n", "reload: %d %r %r" % (rc, o, e))

        def shown():
            q = c.query("SHOW work_mem")
            return q[1][1][6:] if q[1][0] == "D" else None
        check(wait_for(lambda: shown() == b"5MB"), "reload: the session shows %r" % shown())
        c.close()

        rc, o, e = run(["-D", d, "restart", "-m", "fast", "-w", "-l", log])
        check(rc == 0 and re.fullmatch(r"waiting for server to shut down\.* done\nserver stopped\n"
                                       r"waiting for server to start\.* done\nserver started\n", o),
              "restart: %d %r %r" % (rc, o, e))
        check(lock_pid(d) not in (None, pid), "restart: the same server runs")
        with open(log) as f:
            ready = f.read().count("database system is ready to accept connections")
        check(ready == 2, "after a restart the log shows %d starts (truncated?)" % ready)

        rc, o, e = run(["-D", d, "stop", "-W"])
        check(rc == 0 and o == "server shutting down\n", "stop -W: %d %r %r" % (rc, o, e))
        check(wait_for(lambda: lock_pid(d) is None), "stop -W: the server did not go")

        rc, o, e = run(["-D", d, "start", "-w", "-l", log, "-o", "--no-such-option"])
        check(rc == 1 and re.fullmatch(r"waiting for server to start\.* stopped waiting\n", o)
              and e == "vq_ctl: could not start server\nExamine the log output.\n",
              "start with a bad option: %d %r %r" % (rc, o, e))

        # Only a restart reads the option file the server wrote: one of two
        # lines stops it, and a plain start goes on with the same file.
        opts = os.path.join(d, "vqmaster.opts")
        check(os.path.exists(opts), "no option file after the starts")
        with open(opts, "a") as f:
            f.write("a second line\n")
        rc, o, e = run(["-D", d, "restart", "-w", "-l", log])
        check(rc == 1 and e.endswith('vq_ctl: option file "%s" must have exactly one line\n' % opts)
              and lock_pid(d) is None, "restart with a two-line option file: %d %r %r" % (rc, o, e))

        rc, o, e = run(["-D", d, "start", "-w", "-l", log])
        check(rc == 0 and o.endswith(" done\nserver started\n"), "second start: %d %r %r" % (rc, o, e))
        rc, o, e = run(["-D", d, "stop"])
        check(rc == 0 and re.fullmatch(r"waiting for server to shut down\.* done\nserver stopped\n", o)
              and not os.path.exists(os.path.join(d, "vqmaster.pid")), "stop: %d %r %r" % (rc, o, e))
    finally:
        left = lock_pid(d)
        if left is not None and left > 0:
            run(["-D", d, "stop", "-m", "immediate"])


def record_of(registry, name):
    try:
        with open(os.path.join(registry, name + ".service")) as f:
            return dict(l.rstrip("\n").split(": ", 1) for l in f if ": " in l)
    except OSError:
        return None


def service_registration_cases(work):
    """register and unregister: the records they write, without a server."""
    registry = os.path.join(work, "registry", "services")
    env = {"VQ_SERVICE_REGISTRY": registry}
    d = data_dir(work, "service data")
    own = "'%s' runservice -N " % CTL
    # (name, arguments, command line of the record, start type, account, password given)
    cases = [
        ("defaults", ["register", "-D", d], own + "'Vortaq' -D '%s'" % d, "auto", "", "no"),
        ("all settings", ["register", "-N", "s2", "-D", d, "-w", "-t", "90", "-s",
                          "-o", "-p 5 -c 'a=b'", "-U", "vqtest", "-P", "secret", "-S", "demand"],
         own + "'s2' -D '%s' -w -t 90 -s -o '-p 5 -c '\\''a=b'\\'''" % d, "demand", ".\\vqtest",
         "yes"),
        ("a -t of 60", ["register", "-N", "s3", "-D", d, "-t", "60", "-S", "d"],
         own + "'s3' -D '%s'" % d, "demand", "", "no"),
        ("account with a domain", ["register", "-N", "s4", "-D", d, "-U", "dom\\u", "-S", "a"],
         own + "'s4' -D '%s'" % d, "auto", "dom\\u", "no"),
    ]
    for name, args, command, start, account, password in cases:
        rc, o, e = ctl(args, env)
        rec = record_of(registry, args[args.index("-N") + 1] if "-N" in args else "Vortaq")
        check(rc == 0 and o == "" and e == "" and rec is not None and rec["command"] == command
              and rec["start type"] == start and rec["account"] == account
              and rec["password given"] == password,
              "register, %s: %d %r %r %r" % (name, rc, o, e, rec))
    rc, o, e = ctl(["register", "-N", "s5", "-D", d], dict(env, VQCTLTIMEOUT="5"))
    rec = record_of(registry, "s5")
    check(rc == 0 and rec is not None and rec["command"] == own + "'s5' -D '%s'" % d,
          "register with VQCTLTIMEOUT alone: %d %r %r" % (rc, e, rec))
    for root, _, files in os.walk(registry):
        for n in files:
            with open(os.path.join(root, n)) as f:
                check("secret" not in f.read(), "the password is stored in %s" % n)

    before = record_of(registry, "s2")
    rc, o, e = ctl(["register", "-N", "s2", "-D", work], env)
    check(rc == 1 and e == 'vq_ctl: service "s2" already registered\n' and
          record_of(registry, "s2") == before, "register twice: %d %r" % (rc, e))
    not_a_dir = os.path.join(work, "not a directory")
    open(not_a_dir, "w").close()
    beyond_a_file = {"VQ_SERVICE_REGISTRY": os.path.join(not_a_dir, "services")}
    # (name, arguments, environment, standard error); each exits with 1
    refusals = [
        ("unregister, not registered", ["unregister", "-N", "nope"], env,
         'vq_ctl: service "nope" not registered\n'),
        ("runservice, not registered", ["runservice", "-N", "nope", "-D", d], env,
         'vq_ctl: could not start service "nope": error code %d\n' % errno.ENOENT),
        ("a name with a slash", ["register", "-N", "a/b", "-D", d], env,
         'vq_ctl: could not register service "a/b": error code %d\n' % errno.EINVAL),
        ("unknown start type", ["register", "-N", "s6", "-D", d, "-S", "sometimes"], env,
         'vq_ctl: unrecognized start type "sometimes"\n' + ADVICE),
        ("a registry that cannot be made", ["register", "-N", "s7", "-D", d], beyond_a_file,
         "vq_ctl: could not open service manager\n"),
    ]
    for name, args, environment, err in refusals:
        rc, o, e = ctl(args, environment)
        check(rc == 1 and e == err, "%s: %d %r" % (name, rc, e))
    check(record_of(registry, "s6") is None, "a refused start type left a record")
    rc, o, e = ctl(["unregister", "-N", "s2"], env)
    check(rc == 0 and e == "" and not any(
        os.path.exists(os.path.join(registry, "s2" + x)) for x in (".service", ".status", ".events")),
          "unregister: %d %r" % (rc, e))
    rc, o, e = ctl(["unregister", "-N", "s2"], env)
    check(rc == 1 and e == 'vq_ctl: service "s2" not registered\n', "unregister twice: %d %r" % (rc, e))


class RunningService:
    """The registered command line of a service, run as the server's account."""

    def __init__(self, registry, name, env, account, log):
        self.registry, self.name = registry, name
        with open(log, "ab") as out:
            self.proc = subprocess.Popen(["sh", "-c", record_of(registry, name)["command"]],
                                         env=env, stdin=subprocess.DEVNULL, stdout=out,
                                         stderr=subprocess.STDOUT, **account)

    def status(self):
        try:
            with open(os.path.join(self.registry, self.name + ".status")) as f:
                return dict(l.rstrip("\n").split(": ", 1) for l in f if ": " in l)
        except OSError:
            return {}

    def state(self):
        return self.status().get("state")

    def events(self):
        try:
            with open(os.path.join(self.registry, self.name + ".events")) as f:
                return f.read()
        except OSError:
            return ""

    def control(self, sig):
        os.kill(int(self.status()["pid"]), sig)

    def ended(self):
        try:
            return self.proc.wait(wire.scaled(90))
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            return None


def service_run_cases(work):
    """runservice: the server started, reloaded by pause, stopped by stop or on its own."""
    account, top, d, port = server_cluster(work, "service")
    registry = os.path.join(top, "registry")
    log = os.path.join(top, "service.log")
    env = dict(os.environ, VQ_SERVICE_REGISTRY=registry)
    env.pop("VQDATA", None)
    env.pop("VQCTLTIMEOUT", None)

    def register(name, args):
        rc, o, e = ctl(["register", "-N", name, "-D", d] + args, {"VQ_SERVICE_REGISTRY": registry},
                       account=account)
        return check(rc == 0, "register %s: %d %r" % (name, rc, e))
    svc = None
    try:
        if register("waits", ["-w", "-o", "-c statement_timeout=12345"]):
            svc = RunningService(registry, "waits", env, account, log)
            check(wait_for(lambda: svc.state() == "running", 60),
                  "runservice: state %r, events %r" % (svc.state(), svc.events()))
            check(svc.events() == "Vortaq information: Waiting for server startup...\n"
                  "Vortaq information: Server started and accepting connections\n",
                  "runservice events: %r" % svc.events())
            c = wire.connect(port, "vqsuper", "template1")
            # The options stored at registration reach the server.
            q = c.query("SHOW statement_timeout")
            check(q[1][0] == "D" and q[1][1][6:] == b"12345ms", "runservice -o: %r" % (q,))
            with open(os.path.join(d, "vortaq.conf"), "a") as f:
                f.write("work_mem = '7MB'\n")
            svc.control(signal.SIGUSR1)     # pause: the configuration is read again

            def shown():
                q = c.query("SHOW work_mem")
                return q[1][1][6:] if q[1][0] == "D" else None
            check(wait_for(lambda: shown() == b"7MB"), "pause: the session shows %r" % shown())
            check(svc.state() == "running", "pause changed the state to %r" % svc.state())
            c.close()
            svc.control(signal.SIGTERM)     # stop
            rc = svc.ended()
            check(rc == 0 and svc.state() == "stopped" and lock_pid(d) is None,
                  "stop: exit %r, state %r, lock file %r" % (rc, svc.state(), lock_pid(d)))

        if register("ends", []):
            svc = RunningService(registry, "ends", env, account, log)
            check(wait_for(lambda: svc.state() == "running" and lock_pid(d) is not None, 60),
                  "runservice without -w: state %r" % svc.state())
            check(svc.events() == "", "events without -w: %r" % svc.events())
            check(wait_for(lambda: ctl(["-D", d, "stop", "-m", "fast"], account=account)[0] == 0),
                  "the server's own stop failed")
            rc = svc.ended()
            check(rc == 0 and svc.state() == "stopped",
                  "the server ended: exit %r, state %r" % (rc, svc.state()))

        if register("no time", ["-w", "-t", "0"]):
            svc = RunningService(registry, "no time", env, account, log)
            rc = svc.ended()
            check(rc == 0 and svc.state() == "stopped" and
                  svc.events().endswith("Vortaq error: Timed out waiting for server startup\n"),
                  "start timed out: exit %r, state %r, events %r" % (rc, svc.state(), svc.events()))
            # The server that was still starting is not left running.
            check(wait_for(lambda: ctl(["-D", d, "status"])[0] == 3),
                  "a server runs after the service timed out: %r" % (ctl(["-D", d, "status"]),))
    finally:
        if svc is not None and svc.proc.poll() is None:
            svc.proc.kill()
            svc.proc.wait()
        left = lock_pid(d)
        if left is not None and left > 0:
            ctl(["-D", d, "stop", "-m", "immediate"], account=account)


STUBBORN_SERVER = """#!/bin/sh
# A server that answers the version question, ignores the fast shutdown
# (SIGINT) and ends only on the immediate one (SIGQUIT).
if [ "$1" = "-V" ]; then echo "vortaq (Vortaq) 9.3.12"; exit 0; fi
trap '' INT
trap 'exit 0' QUIT
echo $$ > "$0.pid"
while :; do sleep 1; done
"""


def service_stubborn_server_cases(work):
    """runservice over a server that ignores the fast shutdown: the service
    stays stop pending through the stop slices, then sends the immediate
    shutdown, and reports stopped only once the server has ended."""
    top = os.path.join(work, "stubborn")
    bindir = os.path.join(top, "bin")
    os.makedirs(bindir)
    shutil.copy(CTL, os.path.join(bindir, "vq_ctl"))
    fake = os.path.join(bindir, "vortaq")
    with open(fake, "w") as f:
        f.write(STUBBORN_SERVER)
    os.chmod(fake, 0o755)
    d = os.path.join(top, "data")
    os.mkdir(d)
    registry = os.path.join(top, "registry")
    env = dict(os.environ, VQ_SERVICE_REGISTRY=registry)
    env.pop("VQDATA", None)
    p = subprocess.run([os.path.join(bindir, "vq_ctl"), "register", "-N", "stubborn", "-D", d], env=env,
                       capture_output=True, text=True, timeout=wire.scaled(60))
    if not check(p.returncode == 0, "register stubborn: %r" % (p.stderr,)):
        return
    svc = RunningService(registry, "stubborn", env, {}, os.path.join(top, "service.log"))
    try:
        pid_file = fake + ".pid"
        if not check(wait_for(lambda: svc.state() == "running" and os.path.exists(pid_file), 60),
                     "stubborn server: state %r" % svc.state()):
            return
        with open(pid_file) as f:
            server_pid = int(f.read())

        def server_alive():
            try:
                os.kill(server_pid, 0)
                return True
            except OSError:
                return False
        svc.control(signal.SIGTERM)
        check(wait_for(lambda: svc.state() == "stop pending"), "stop: state %r" % svc.state())
        # Well inside the twelve slices of five seconds the server still runs, and the service says so.
        time.sleep(2)
        check(svc.state() == "stop pending" and server_alive(),
              "during the slices: state %r, server alive %r" % (svc.state(), server_alive()))
        reported = []

        def stopped():
            state = svc.state()
            if state == "stopped":
                reported.append(server_alive())
                return True
            return False
        check(wait_for(stopped, 120, 0.01), "the stubborn server's service never stopped: %r" % svc.state())
        check(reported == [False], "stopped was reported while the server ran: %r" % reported)
        check(svc.ended() == 0, "the service program's exit")
    finally:
        if svc.proc.poll() is None:
            svc.proc.kill()
            svc.proc.wait()


with tempfile.TemporaryDirectory() as work:
    os.chmod(work, 0o755)
    command_line_cases(work)
    signal_cases(work)
    start_cases(work)
    lock_file_age_cases(work)
    server_cases(work)
    service_registration_cases(work)
    service_run_cases(work)
    service_stubborn_server_cases(work)
if failures:
    sys.exit(1)
print("vq_ctl: all checks passed")
