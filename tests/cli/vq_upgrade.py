"""vq_upgrade end to end: its command line, the checks it makes before it
changes anything, and a check-only run on two fresh clusters made by
vq_mkcluster, with the servers it starts through vq_ctl on loopback ports.

    python3 tests/cli/vq_upgrade.py BUILD_DIR

vq_upgrade takes every program from the two program directories it is
given.  The cases run it on program directories of the test: links to the
build's programs (beside links to its lib and share directories, so that
the server finds its files), and, where a case needs them, recording
stand-ins for vq_resetxlog and vq_controldata that print a canned
control-data output, or for a tool of another release.  The programs run as
VQ_TEST_USER when we are root (the server refuses root), in a working
directory of their own.  Standard output and exit statuses are compared
exactly.
"""

import os
import pwd
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "lib"))
import wire  # noqa: E402
sys.path.insert(0, HERE)
import vqmaster_server  # noqa: E402

BUILD = os.path.abspath(sys.argv[1])
BIN = os.path.join(BUILD, "bin")
UPGRADE = os.path.join(BIN, "vq_upgrade")
USER = "vqsuper"
FAIL = "Failure, exiting\n"
check = vqmaster_server.check

# The build's programs that every program directory of the test links.
LINKED = ["vortaq", "vq_ctl", "vqterm", "vq_dump", "vq_dumpall", "vq_restore", "vq_mkcluster"]
# The cluster tools, linked when the build has them, else recording stand-ins.
TOOLS = ["vq_controldata", "vq_resetxlog", "vq_vacuumall"]

CONTROL_93 = """vq_control version number:            937
Catalog version number:               201306122
Latest checkpoint's TimeLineID:       1
Latest checkpoint's NextXID:          0/1000
Latest checkpoint's NextOID:          24576
Latest checkpoint's NextMultiXactId:  1
Latest checkpoint's NextMultiOffset:  0
Latest checkpoint's oldestMultiXid:   1
Maximum data alignment:               8
Database block size:                  8192
Blocks per segment of large relation: 131072
WAL block size:                       8192
Bytes per WAL segment:                16777216
Maximum length of identifiers:        64
Maximum columns in an index:          32
Maximum size of a TOAST chunk:        1996
Date/time type storage:               64-bit integers
Float8 argument passing:              by value
Data page checksum version:           0
First log segment after reset:        000000010000000000000002
"""

# A stand-in cluster tool: the version line of its release, else the canned
# output (the file VQ_TEST_CONTROL names, else CONTROL_93) and a record of
# its arguments.
STAND_IN = r'''#!/usr/bin/env python3
import os, sys
if sys.argv[1:] == ["-V"] or sys.argv[1:] == ["--version"]:
    print("%(name)s (Vortaq) %(release)s")
    sys.exit(0)
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "calls.log"), "a") as log:
    log.write("%(name)s " + " ".join(sys.argv[1:]) + "\n")
new = os.environ.get("VQ_TEST_NEW_DIR")
path = os.environ.get("VQ_TEST_CONTROL_NEW" if new and sys.argv[-1] == new else "VQ_TEST_CONTROL")
sys.stdout.write(open(path).read() if path else %(canned)r)
'''


def account():
    """The account the programs run as when we are root (the server refuses root), else None."""
    kw = vqmaster_server.server_account()
    return pwd.getpwuid(kw["user"]) if kw else None


ACCOUNT = account()


def give(path):
    """Hands a tree to the account the programs run as."""
    if ACCOUNT is None:
        return
    for root, dirs, files in os.walk(path):
        for n in dirs + files:
            os.lchown(os.path.join(root, n), ACCOUNT.pw_uid, ACCOUNT.pw_gid)
    os.lchown(path, ACCOUNT.pw_uid, ACCOUNT.pw_gid)


def run(args, cwd, env_extra=None, drop=()):
    env = dict(os.environ)
    for name in ["VQDATAOLD", "VQDATANEW", "VQBINOLD", "VQBINNEW", "VQPORTOLD", "VQPORTNEW", "VQUSER",
                 "VQHOST", "VQHOSTADDR", "VQ_RESTRICT_EXEC"] + list(drop):
        env.pop(name, None)
    env["VQCTLTIMEOUT"] = str(wire.scaled(120))
    env.update(env_extra or {})
    kw = {}
    if ACCOUNT is not None:
        kw = {"user": ACCOUNT.pw_uid, "group": ACCOUNT.pw_gid, "extra_groups": []}
    p = subprocess.run(args, cwd=cwd, env=env, capture_output=True, timeout=wire.scaled(600),
                       start_new_session=True, **kw)
    return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")


def program_dir(work, name, release_of=None, missing=(), force_stand_ins=False):
    """work/name/bin with the build's programs and the tools; its path."""
    top = os.path.join(work, name)
    b = os.path.join(top, "bin")
    os.makedirs(b)
    for d in ["lib", "share"]:
        os.symlink(os.path.join(BUILD, d), os.path.join(top, d))
    release_of = release_of or {}
    for p in LINKED + TOOLS:
        if p in missing:
            continue
        real = os.path.join(BIN, p)
        if p in TOOLS and (force_stand_ins or p in release_of or not os.path.exists(real)):
            path = os.path.join(b, p)
            with open(path, "w") as f:
                f.write(STAND_IN % {"name": p, "release": release_of.get(p, "9.3.12"), "canned": CONTROL_93})
            os.chmod(path, 0o755)
        else:
            os.symlink(real, os.path.join(b, p))
    give(top)
    return b


def make_cluster(work, name):
    d = os.path.join(work, name)
    os.mkdir(d, 0o700)
    give(d)
    rc, out, err = run([os.path.join(BIN, "vq_mkcluster"), "-D", d, "--no-locale", "-U", USER, "--nosync"], work,
                       drop=["VQDATA"])
    check(rc == 0, "vq_mkcluster %s: %d %s" % (name, rc, err))
    return d


def run_dir(work, name):
    d = os.path.join(work, name)
    os.mkdir(d, 0o700)
    give(d)
    return d


def upgrade(args, cwd, env_extra=None):
    return run([UPGRADE] + args, cwd, env_extra)


def file_names(top):
    out = set()
    for root, dirs, files in os.walk(top):
        for n in files:
            out.add(os.path.relpath(os.path.join(root, n), top))
    return out


def command_line_cases(work, old, new, b):
    cwd = run_dir(work, "cmdline")
    got = upgrade(["--version"], cwd)
    check(got == (0, "vq_upgrade (Vortaq) 9.3.12\n", ""), "--version: %r" % (got,))
    for first in ["--help", "-h", "-?"]:
        rc, out, err = upgrade([first], cwd, {"VQPORTOLD": "6001", "VQUSER": "someone"})
        check(rc == 0 and err == ""
              and out.startswith("vq_upgrade upgrades a Vortaq cluster to a different major version.\n\n"
                                 "Usage:\n  vq_upgrade [OPTION]...\n\nOptions:\n"
                                 "  -b, --old-bindir=OLDBINDIR    old cluster executable directory\n")
              and "old cluster port number (default 6001)\n" in out
              and "new cluster port number (default 50432)\n" in out
              and "cluster superuser (default \"someone\")\n" in out
              and "\nBefore running vq_upgrade you must:\n" in out, "%s: %d %r %r" % (first, rc, out, err))
    # The bug-report line is the one every client program prints.
    dump_help = subprocess.run([os.path.join(BIN, "vq_dump"), "--help"], capture_output=True, text=True).stdout
    check(out.endswith("\n\n" + dump_help.splitlines()[-1] + "\n"),
          "--help ends as vq_dump's: %r / %r" % (out[-60:], dump_help[-60:]))
    check(not os.listdir(cwd), "--help and --version leave no file: %r" % os.listdir(cwd))

    full = ["-d", old, "-D", new, "-b", b, "-B", b, "-u", USER]
    nodir = os.path.join(work, "nodir")
    cases = [
        ("no -d", ["-D", new, "-b", b, "-B", b], None,
         "\nYou must identify the directory where the old cluster data resides.\n"
         "Please use the -d command-line option or the VQDATAOLD environment variable.\n" + FAIL),
        ("no -B", ["-b", b], None,
         "\nYou must identify the directory where the new cluster binaries reside.\n"
         "Please use the -B command-line option or the VQBINNEW environment variable.\n" + FAIL),
        ("empty -D and VQDATANEW", ["-d", old, "-D", "", "-b", b, "-B", b], {"VQDATANEW": ""},
         "\nYou must identify the directory where the new cluster data resides.\n"
         "Please use the -D command-line option or the VQDATANEW environment variable.\n" + FAIL),
        ("old port 0", full + ["-p", "0"], None, "\ninvalid old port number\n" + FAIL),
        ("old port 65536", full + ["-p", "65536"], None, "\ninvalid old port number\n" + FAIL),
        ("new port 65536", full + ["-P", "65536"], None, "\ninvalid new port number\n" + FAIL),
        ("bad option", full + ["-x"], None, '\nTry "vq_upgrade --help" for more information.\n' + FAIL),
        # one trailing slash goes
        ("trailing slash", ["-d", nodir + "/", "-D", new, "-b", b + "/", "-B", b], None,
         '\ncheck for "%s" failed: No such file or directory\n' % nodir + FAIL),
        ("from the environment", [], {"VQDATAOLD": old, "VQDATANEW": new, "VQBINOLD": b + "/",
                                      "VQBINNEW": nodir + "/"},
         '\ncheck for "%s" failed: No such file or directory\n' % nodir + FAIL),
        ("remote VQHOST", full, {"VQHOST": "example.com"},
         "\nlibwq environment variable VQHOST has a non-local server value: example.com\n" + FAIL),
        ("remote VQHOSTADDR", full, {"VQHOSTADDR": "192.0.2.1"},
         "\nlibwq environment variable VQHOSTADDR has a non-local server value: 192.0.2.1\n" + FAIL),
        ("old data is a file", ["-d", os.path.join(old, "VQ_VERSION"), "-D", new, "-b", b, "-B", b], None,
         "\n%s is not a directory\n" % os.path.join(old, "VQ_VERSION") + FAIL),
    ]
    for name, args, env, wanted in cases:
        rc, out, err = upgrade(args, cwd, env)
        check((rc, out) == (1, wanted), "%s: %d %r %r" % (name, rc, out, err))
    rc, out, err = upgrade(full + ["-x"], cwd)
    check(err == UPGRADE + ": illegal option -- x\n", "bad option: %r" % err)

    # Every log is the owner's alone, and each run appends its header.
    for name in ["vq_upgrade_internal.log", "vq_upgrade_server.log", "vq_upgrade_server_start.log",
                 "vq_upgrade_utility.log"]:
        path = os.path.join(cwd, name)
        check(os.path.exists(path) and os.stat(path).st_mode & 0o777 == 0o600,
              "%s: mode %o" % (name, os.stat(path).st_mode & 0o777 if os.path.exists(path) else 0))
        with open(path) as f:
            runs = f.read().count("  vq_upgrade run on ")
        wanted = sum(1 for c in cases if "port number" not in c[3] and "Try" not in c[3])
        check(runs == wanted, "%s holds %d run headers, not %d" % (name, runs, wanted))

    # A working directory without write access stops the program at once.
    locked = run_dir(work, "locked")
    os.chmod(locked, 0o500)
    rc, out, err = upgrade(full, locked)
    check((rc, out) == (1, "\ncannot write to log file vq_upgrade_internal.log\n" + FAIL),
          "read-only directory: %d %r %r" % (rc, out, err))
    # With its logs already there the run gets further, and the first file
    # it must create in the directory stops it.
    logs_only = run_dir(work, "logs_only")
    for name in ["vq_upgrade_internal.log", "vq_upgrade_server.log", "vq_upgrade_server_start.log",
                 "vq_upgrade_utility.log"]:
        path = os.path.join(logs_only, name)
        open(path, "w").close()
        os.chmod(path, 0o600)
        give(path)
    os.chmod(logs_only, 0o500)
    rc, out, err = upgrade(full, logs_only)
    check((rc, out) == (1, "\nYou must have read and write access in the current directory.\n" + FAIL),
          "directory without write access: %d %r %r" % (rc, out, err))
    check(sorted(os.listdir(logs_only)) == ["vq_upgrade_internal.log", "vq_upgrade_server.log",
                                            "vq_upgrade_server_start.log", "vq_upgrade_utility.log"],
          "directory without write access holds %r" % os.listdir(logs_only))
    os.chmod(logs_only, 0o700)


def directory_cases(work, old, new):
    """The programs the later steps run must be there, the new ones of this release."""
    cwd = run_dir(work, "dirs")
    good = program_dir(work, "good")
    cases = [
        ("old 9.2 vq_vacuumall in the new directory", {"vq_vacuumall": "9.2.4"}, (), "new",
         'check for "%s/vq_vacuumall" failed: incorrect version: found "vq_vacuumall (Vortaq) 9.2.4", '
         'expected "9.3"\n'),
        ("no vq_restore", {}, ("vq_restore",), "new", 'check for "%s/vq_restore" failed: No such file or directory\n'),
        ("no vq_controldata", {}, ("vq_controldata",), "old",
         'check for "%s/vq_controldata" failed: No such file or directory\n'),
        ("no vq_mkcluster", {}, ("vq_mkcluster",), "new",
         'check for "%s/vq_mkcluster" failed: No such file or directory\n'),
    ]
    for i, (name, release_of, missing, side, wanted) in enumerate(cases):
        b = program_dir(work, "dirs%d" % i, release_of, missing)
        old_bin, new_bin = (b, good) if side == "old" else (good, b)
        rc, out, err = upgrade(["-c", "-d", old, "-D", new, "-b", old_bin, "-B", new_bin, "-u", USER], cwd)
        check((rc, out) == (1, "\n" + wanted % b + FAIL), "%s: %d %r %r" % (name, rc, out, err))
    # A tool that cannot run at all is refused the same way.
    b = program_dir(work, "dirs_broken")
    os.unlink(os.path.join(b, "vq_dump"))
    with open(os.path.join(b, "vq_dump"), "w") as f:
        f.write("#!/bin/sh\nexit 1\n")
    os.chmod(os.path.join(b, "vq_dump"), 0o755)
    give(b)
    rc, out, err = upgrade(["-c", "-d", old, "-D", new, "-b", good, "-B", b, "-u", USER], cwd)
    check((rc, out) == (1, '\ncheck for "%s/vq_dump" failed: incorrect version: found "", expected "9.3"\n'
                        % b + FAIL), "broken vq_dump: %d %r %r" % (rc, out, err))
    os.chmod(os.path.join(b, "vq_dump"), 0o644)
    rc, out, err = upgrade(["-c", "-d", old, "-D", new, "-b", good, "-B", b, "-u", USER], cwd)
    check((rc, out) == (1, '\ncheck for "%s/vq_dump" failed: cannot execute (permission denied)\n'
                        % b + FAIL), "vq_dump not executable: %d %r %r" % (rc, out, err))


def control_data_cases(work, old, new):
    """What a control-data output without a required value or with a bad value does."""
    b = program_dir(work, "control", force_stand_ins=True)
    cwd = run_dir(work, "controlrun")
    lines = CONTROL_93.splitlines(True)
    cases = [
        ("no checksum line", [l for l in lines if "checksum" not in l],
         "The old cluster lacks some required control information:\n  data checksum version\n\n"
         "Cannot continue without required control information, terminating\n" + FAIL),
        ("no OID, no alignment", [l for l in lines if "NextOID" not in l and "alignment" not in l],
         "The old cluster lacks some required control information:\n  latest checkpoint next OID\n"
         "  maximum alignment\n\nCannot continue without required control information, terminating\n" + FAIL),
        ("23 hex digits", [l if "First log" not in l else "First log segment after reset:        "
                           "00000001000000000000002\n" for l in lines],
         "\n197: controldata retrieval problem\n" + FAIL),
        ("NextXID without epoch", [l if "NextXID" not in l else "Latest checkpoint's NextXID: 1000\n"
                                   for l in lines],
         "\n247: controldata retrieval problem\n" + FAIL),
    ]
    # The new cluster's output differs from the old one's in one value.
    mismatches = [
        ("Database block size", "Database block size: 4096\n",
         "old and new vq_controldata block sizes are invalid or do not match\n"),
        ("alignment", "Maximum data alignment: 4\n",
         "old and new vq_controldata alignments are invalid or do not match\n"
         "Likely one cluster is a 32-bit install, the other 64-bit\n"),
        ("TOAST", "Maximum size of a TOAST chunk: 2000\n",
         "old and new vq_controldata maximum TOAST chunk sizes are invalid or do not match\n"),
        ("checksum", "Data page checksum version: 1\n",
         "old and new vq_controldata checksum versions are invalid or do not match\n"),
        ("Date/time", "Date/time type storage: floating-point numbers\n",
         "Old and new vq_controldata date/time storage types do not match.\n\n"
         "You will need to rebuild the new server with configure option\n"
         "--disable-integer-datetimes or get server binaries built with those\noptions.\n"),
    ]
    for label, line, wanted in mismatches:
        cases.append(("new " + label, [l if label not in l else line for l in lines], "\n" + wanted + FAIL, True))
    head = "Performing Consistency Checks\n-----------------------------\n" \
           "Checking cluster versions                                   ok\n"
    for i, case in enumerate(cases):
        name, canned, wanted = case[:3]
        path = os.path.join(work, "control_%d.txt" % i)
        with open(path, "w") as f:
            f.write("".join(canned))
        os.chmod(path, 0o644)
        if len(case) > 3:
            env = {"VQ_TEST_CONTROL_NEW": path, "VQ_TEST_NEW_DIR": new}
        else:
            env = {"VQ_TEST_CONTROL": path}
        rc, out, err = upgrade(["-c", "-d", old, "-D", new, "-b", b, "-B", b, "-u", USER], cwd, env)
        check((rc, out) == (1, head + wanted), "%s: %d %r %r" % (name, rc, out, err))
    with open(os.path.join(work, "control", "calls.log")) as f:
        calls = f.read().splitlines()
    check(calls[-2:] == ["vq_resetxlog -n %s" % old, "vq_resetxlog -n %s" % new],
          "the tool's command lines: %r" % calls[-2:])


def ctl(b, d, args):
    return run([os.path.join(b, "vq_ctl"), "-D", d, "-w", "-t", str(wire.scaled(120))] + args, os.path.dirname(d))


def check_only_cases(work, old, new):
    """-c on two fresh clusters, then on a new cluster that holds a table."""
    real_tools = all(os.path.exists(os.path.join(BIN, p)) for p in TOOLS)
    b = program_dir(work, "checkonly")
    cwd = run_dir(work, "checkrun")
    oldport, newport = wire.free_port(), wire.free_port()
    before = (file_names(os.path.join(old, "base")), file_names(os.path.join(new, "base")))
    args = ["-c", "-d", old + "/", "-D", new, "-b", b, "-B", b + "/", "-u", USER, "-p", str(oldport),
            "-P", str(newport)]
    rc, out, err = upgrade(args, cwd)
    steps = ["Checking cluster versions", "Checking database user is a superuser",
             "Checking database connection settings", "Checking for prepared transactions",
             "Checking for reg* system OID user data types"]
    head = "Performing Consistency Checks\n-----------------------------\n" + \
        "".join("%-60sok\n" % s for s in steps)
    support = os.path.exists(os.path.join(BUILD, "lib", "vortaq", "vq_upgrade_support.so"))
    if real_tools and support:
        tail = "".join("%-60sok\n" % s for s in [
            "Checking for presence of required libraries", "Checking database user is a superuser",
            "Checking for prepared transactions"])
        check((rc, out) == (0, head + tail + "\n*Clusters are compatible*\n"), "-c: %d %r %r" % (rc, out, err))
    else:
        check((rc, out) == (1, head + "%-60s\nThe vq_upgrade_support module must be created and installed in the "
                            "new cluster.\n" % "Checking for presence of required libraries" + FAIL),
              "-c without the support module: %d %r %r" % (rc, out, err))
    after = (file_names(os.path.join(old, "base")), file_names(os.path.join(new, "base")))
    check(before == after, "-c changed the relation files: %r" % ((before[0] ^ after[0]) | (before[1] ^ after[1])))
    for d in [old, new]:
        check(not os.path.exists(os.path.join(d, "vqmaster.pid")), "a server still runs on %s" % d)
    with open(os.path.join(cwd, "vq_upgrade_server_start.log")) as f:
        starts = f.read()
    check(("-o '-p %d -b ' start" % oldport) in starts
          and ("-o '-p %d -b -c synchronous_commit=off -c fsync=off -c full_page_writes=off ' start" % newport)
          in starts and "-D '%s'" % old in starts, "the start commands: %r" % starts)

    # A new cluster in which a table was made is refused.
    rc, o, e = ctl(b, new, ["-o", "-p %d" % newport, "-l", os.path.join(cwd, "new.log"), "start"])
    if check(rc == 0, "start of the new cluster: %r %r" % (o, e)):
        rc, o, e = run([os.path.join(BIN, "vqterm"), "-X", "-q", "-p", str(newport), "-U", USER, "-d", "vortaq",
                        "-c", "CREATE TABLE t (a int)"], work)
        check(rc == 0, "CREATE TABLE: %r" % e)
        ctl(b, new, ["stop"])
    rc, out, err = upgrade(args, cwd)
    check(rc == 1 and out.startswith(head) and out.endswith('\nNew cluster database "vortaq" is not empty\n' + FAIL),
          "-c on a new cluster with a table: %d %r %r" % (rc, out, err))
    for d in [old, new]:
        check(not os.path.exists(os.path.join(d, "vqmaster.pid")), "a server still runs on %s after the refusal" % d)

    # A stale lock file of the old cluster is cleared by a start and stop;
    # a command line of more than 2047 characters is refused.
    with open(os.path.join(old, "vqmaster.pid"), "w") as f:
        f.write("999999\n%s\n" % old)
    give(os.path.join(old, "vqmaster.pid"))
    rc, out, err = upgrade(args + ["-o", "-c work_mem=1MB " * 150], cwd)
    check((rc, out) == (1, "\ncommand too long\n" + FAIL), "command too long: %d %r %r" % (rc, out, err))
    rc, out, err = upgrade(args[1:] + ["-p", "65537"], cwd)
    with open(os.path.join(cwd, "vq_upgrade_server_start.log")) as f:
        starts = f.read()
    check(rc == 1 and "-o '-p 1 -c autovacuum=off -c autovacuum_freeze_max_age=2000000000 ' start" in starts
          and out.endswith("There seems to be a vqmaster servicing the old cluster.\n"
                           "Please shutdown that vqmaster and try again.\n" + FAIL),
          "port 65537 is port 1: %d %r" % (rc, out))
    if os.path.exists(os.path.join(old, "vqmaster.pid")):
        os.unlink(os.path.join(old, "vqmaster.pid"))

    # A user tablespace of the old cluster: its directory must be there, and
    # between clusters of one catalog version tablespaces cannot be moved.
    location = os.path.join(cwd, "spc")
    os.mkdir(location, 0o700)
    give(location)
    rc, o, e = ctl(b, old, ["-o", "-p %d" % oldport, "-l", os.path.join(cwd, "old.log"), "start"])
    if check(rc == 0, "start of the old cluster: %r %r" % (o, e)):
        rc, o, e = run([os.path.join(BIN, "vqterm"), "-X", "-q", "-p", str(oldport), "-U", USER, "-d", "vortaq",
                        "-c", "CREATE TABLESPACE spc LOCATION '%s'" % location], work)
        check(rc == 0, "CREATE TABLESPACE: %r" % e)
        ctl(b, old, ["stop"])
    versions = head[:head.index("Checking database user")]
    cases = [
        ("same catalog version", None,
         "\nCannot upgrade to/from the same system catalog version when\nusing tablespaces.\n" + FAIL),
        ("missing tablespace directory", location + ".gone",
         '\ntablespace directory "%s" does not exist\n' % location + FAIL),
    ]
    for name, moved, wanted in cases:
        if moved:
            os.rename(location, moved)
        rc, out, err = upgrade(args, cwd)
        if moved:
            os.rename(moved, location)
        check((rc, out) == (1, versions + wanted), "%s: %d %r %r" % (name, rc, out, err))
        check(not os.path.exists(os.path.join(old, "vqmaster.pid")), "%s: the old server still runs" % name)


def main():
    work = tempfile.mkdtemp(prefix="vq_upgrade_")
    os.chmod(work, 0o755)
    try:
        old = make_cluster(work, "old")
        new = make_cluster(work, "new")
        b = program_dir(work, "plain")
        command_line_cases(work, old, new, b)
        directory_cases(work, old, new)
        control_data_cases(work, old, new)
        check_only_cases(work, old, new)
    finally:
        for d in ["old", "new"]:
            if os.path.exists(os.path.join(work, d, "vqmaster.pid")):
                run([os.path.join(BIN, "vq_ctl"), "-D", os.path.join(work, d), "stop", "-m", "immediate"], work)
        if vqmaster_server.failures == 0:
            shutil.rmtree(work, ignore_errors=True)
        else:
            print("work directory kept: " + work, file=sys.stderr)
            wire.keep_logs(work, copy=False)
    return 1 if vqmaster_server.failures else 0


if __name__ == "__main__":
    sys.exit(main())
