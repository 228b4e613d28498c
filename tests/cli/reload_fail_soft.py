"""A reload never ends the supervisor: access files with a line too long for
the tokenizer (8,191 bytes or more, its line feed included) in vq_hba.conf,
vq_ident.conf and an @-included list, reloaded by SIGHUP, `vq_ctl reload` and
`SELECT vq_reload_conf()` while sessions go on connecting over TCP.  The load
ends with the tokenizer's report as a WARNING and "... not reloaded", the
rules of the last good load stay in force, and later reloads work.  The
memory of a long access file: each process holds a few times its size.

    python3 tests/cli/reload_fail_soft.py BUILD_DIR

The servers and their helpers come from vqmaster_server.py.  Exits 1 when any
check failed.
"""

import os
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import vqmaster_server as vs  # noqa: E402
import wire  # noqa: E402

USER = vs.USER
DB = vs.DB
CTL = os.path.join(vs.BUILD, "bin", "vq_ctl")
# The tokenizer reads a line into 8,192 bytes; one of 8,191 bytes or more
# (its line feed included) is refused.
LONGEST_TAKEN = 8190

TRUST = "host all all 127.0.0.1/32 trust\n"
REJECT = "host all all 127.0.0.1/32 reject\n"


def comment_of(nbytes):
    """A comment line of exactly nbytes bytes, its line feed included."""
    return "#" + "x" * (nbytes - 2) + "\n"


def users_line(count):
    """One line of `count` user names (about 6 bytes each)."""
    return ",".join("u%04d" % i for i in range(count)) + "\n"


class Connector(threading.Thread):
    """Opens sessions one after another until stopped; counts those that ran
    SELECT 1 and records what the others got."""

    def __init__(self, srv):
        super().__init__(daemon=True)
        self.srv = srv
        self.stopping = threading.Event()
        self.admitted = 0
        self.failures = []

    def run(self):
        while not self.stopping.is_set():
            try:
                c = wire.Connection(self.srv.port)
                out = c.start(USER, DB)
                if out[-1] == ("Z", b"I") and c.query("SELECT 1")[-1] == ("Z", b"I"):
                    self.admitted += 1
                else:
                    self.failures.append(vs.fatal_of(out))
                c.close()
            except (OSError, EOFError) as e:
                self.failures.append(repr(e))
            time.sleep(0.01)

    def stop(self):
        self.stopping.set()
        self.join(wire.scaled(30))


def refused(srv):
    """The FATAL a new session gets, or None when it is admitted."""
    c = wire.Connection(srv.port)
    got = vs.fatal_of(c.start(USER, DB))
    c.close()
    return got


def reload_by(srv, how):
    """Asks for a reload the way `how` names; true once the supervisor took it."""
    text = "received SIGHUP, reloading configuration files"
    count = srv.log_count(text)
    if how == "SIGHUP":
        srv.signal(signal.SIGHUP)
    elif how == "vq_ctl reload":
        p = subprocess.run([CTL, "-D", srv.dir, "reload"], capture_output=True, text=True,
                           timeout=wire.scaled(60), **vs.server_account())
        vs.check(p.returncode == 0, "vq_ctl reload: %d %s" % (p.returncode, p.stderr))
    else:
        c = srv.connect()
        got = c.query("SELECT vq_reload_conf()")
        c.close()
        vs.check([m for m in got if m[0] == "D"] and got[-1] == ("Z", b"I"),
                 "SELECT vq_reload_conf(): %r" % (got,))
    return srv.wait_log(text, count + 1)


def long_line_cases(work):
    """Each file kind with a line too long, each way of asking for a reload,
    while a client goes on connecting: the supervisor stays, the old rules
    stay in force, and the next good reload is taken."""
    # (case, files written before the reload, the WARNING that must follow)
    cases = [
        ("comment in vq_hba.conf", {"vq_hba.conf": comment_of(LONGEST_TAKEN + 1) + REJECT},
         "vq_hba.conf", "SIGHUP"),
        ("rule line in vq_hba.conf", {"vq_hba.conf": "host all " + users_line(20000)[:-1] + " 127.0.0.1/32 reject\n"},
         "vq_hba.conf", "vq_ctl reload"),
        ("@-included list", {"vq_hba.conf": "host all @users.txt 127.0.0.1/32 reject\n" + TRUST,
                             "users.txt": users_line(20000)},
         "vq_hba.conf", "SELECT vq_reload_conf()"),
        ("@-included list, its second line", {"vq_hba.conf": "host all @users.txt 127.0.0.1/32 reject\n" + TRUST,
                                              "users.txt": USER + "\n" + comment_of(LONGEST_TAKEN + 1)},
         "vq_hba.conf", "SIGHUP"),
        ("comment in vq_ident.conf", {"vq_ident.conf": comment_of(LONGEST_TAKEN + 1)},
         "vq_ident.conf", "vq_ctl reload"),
    ]
    srv = vs.Server(work, "long_lines", ["-c", "log_min_messages=debug2"])
    with open(os.path.join(srv.dir, "vq_hba.conf"), "w") as f:
        f.write(TRUST)
    srv.start()
    account = vs.server_account()
    try:
        for name, files, kind, how in cases:
            for fname, text in files.items():
                path = os.path.join(srv.dir, fname)
                with open(path, "w") as f:
                    f.write(text)
                if account:
                    os.chown(path, account["user"], account["group"])
            warned = srv.log_count("WARNING:  %s not reloaded" % kind)
            too_long = srv.log_count("WARNING:  authentication file line too long")
            client = Connector(srv)
            client.start()
            time.sleep(0.2)
            taken = reload_by(srv, how)
            vs.check(taken, "%s: the %s was not taken: %s" % (name, how, srv.log_tail()))
            vs.check(srv.wait_log("WARNING:  %s not reloaded" % kind, warned + 1),
                     "%s (%s): no \"%s not reloaded\": %s" % (name, how, kind, srv.log_tail()))
            time.sleep(0.3)
            client.stop()
            vs.check(srv.proc.poll() is None, "%s (%s): the supervisor ended: %s" % (name, how, srv.log_tail()))
            vs.check(srv.log_count("WARNING:  authentication file line too long") == too_long + 1,
                     "%s: the tokenizer's report is not a WARNING: %s" % (name, srv.log_tail()))
            vs.check("FATAL:  authentication file line too long" not in srv.log_text(),
                     "%s: the long line was FATAL: %s" % (name, srv.log_tail()))
            vs.check(client.failures == [] and client.admitted > 0,
                     "%s: sessions during the reload: %d admitted, failures %r"
                     % (name, client.admitted, client.failures[:3]))
            # The old rules (trust) are in force for new sessions.
            vs.check(refused(srv) is None, "%s: the old rules are not in force: %r %s"
                     % (name, refused(srv), srv.log_tail()))
            # Put the good files back for the next case; the reload is taken.
            with open(os.path.join(srv.dir, "vq_hba.conf"), "w") as f:
                f.write(TRUST)
            with open(os.path.join(srv.dir, "vq_ident.conf"), "w") as f:
                f.write("")
            vs.check(srv.reload(), "%s: the reload after was not taken" % name)
            # The supervisor accepts this session only once that reload is done.
            vs.check(vs.session_works(srv), "%s: no session after the good reload" % name)

        # At the limit: a line of 8,190 bytes is taken, so the reject below it counts.
        with open(os.path.join(srv.dir, "vq_hba.conf"), "w") as f:
            f.write(comment_of(LONGEST_TAKEN) + REJECT)
        warned = srv.log_count("not reloaded")
        vs.check(srv.reload(), "the reload at the limit was not taken")
        want = ("FATAL", "28000", 'vq_hba.conf rejects connection for host "127.0.0.1", user "%s", '
                'database "%s", SSL off' % (USER, DB))
        vs.check(vs.wait_for(lambda: refused(srv) == want), "a line of %d bytes was not taken: %r %s"
                 % (LONGEST_TAKEN, refused(srv), srv.log_tail()))
        vs.check(srv.log_count("not reloaded") == warned, "a line of %d bytes was refused: %s"
                 % (LONGEST_TAKEN, srv.log_tail()))
        vs.check(srv.proc.poll() is None, "the supervisor ended")
    finally:
        srv.stop()
    vs.check(srv.log_count("terminating any other active server processes") == 0,
             "a process crashed: %s" % srv.log_tail())


def peak_kb(pid):
    """The most memory the process has held at once (VmHWM), in kB."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def login_peak_kb(srv):
    """The peak memory of a backend once its login is done."""
    c = srv.connect()
    out = c.query("SELECT vq_backend_pid()")
    rows = [m for m in out if m[0] == "D"]
    pid = int(rows[0][1][6:]) if rows else 0
    kb = peak_kb(pid) if pid else 0
    c.close()
    return kb


def memory_cases(work):
    """A long access file costs each process a few times its size, by count:
    200,000 lines, against the same server with a one-line file.  The
    supervisor at start and after a reload of the file, and a backend after
    its login (which finds its line at the end of the file)."""
    nlines = 200000
    lines = "".join("host db%06d u%06d 10.%d.%d.0/24 md5\n" % (i, i, (i >> 8) & 255, i & 255)
                    for i in range(nlines)) + TRUST
    grown = {}
    for name, text in (("small", TRUST), ("long", lines)):
        srv = vs.Server(work, "memory_" + name)
        with open(os.path.join(srv.dir, "vq_hba.conf"), "w") as f:
            f.write(text)
        srv.start()
        try:
            grown[name] = {"supervisor": peak_kb(srv.proc.pid), "backend": login_peak_kb(srv)}
            vs.check(srv.reload(), "the reload of the %s file was not taken" % name)
            # The backend after the reload finds its line only once the reload is done.
            grown[name]["backend after a reload"] = login_peak_kb(srv)
            grown[name]["supervisor after a reload"] = peak_kb(srv.proc.pid)
        finally:
            srv.stop()
    file_kb = len(lines) / 1024
    # The rules in force are an image of about twice the file; a reload holds the old and the new one.
    limits = {"supervisor": 4, "backend": 4, "backend after a reload": 4, "supervisor after a reload": 6}
    for what, factor in limits.items():
        extra = grown["long"][what] - grown["small"][what]
        print("%s: %d kB more for a file of %d kB (%.1f times)" % (what, extra, file_kb, extra / file_kb))
        vs.check(extra <= factor * file_kb, "%s: %d kB more for a file of %d kB, over %d times its size"
                 % (what, extra, file_kb, factor))


def main():
    work = tempfile.mkdtemp(prefix="vq_reload_")
    os.chmod(work, 0o755)
    try:
        long_line_cases(work)
        # The sanitizer's allocator pads and keeps every allocation, so its
        # figures say nothing of what the rules cost; the plain build checks them.
        if wire.sanitized_build(vs.BUILD):
            print("memory cases: not checked in the sanitizer build")
        else:
            memory_cases(work)
    finally:
        if vs.failures == 0:
            subprocess.run(["rm", "-rf", work])
        else:
            print("logs kept in %s" % work, file=sys.stderr)
    if vs.failures:
        print("%d check(s) failed" % vs.failures, file=sys.stderr)
        sys.exit(1)
    print("reload_fail_soft: all checks passed")


if __name__ == "__main__":
    main()
