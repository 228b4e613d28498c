"""The cluster tools that vq_upgrade runs, end to end.

    python3 tests/cli/cluster_tools.py BUILD_DIR

- vq_controldata prints every value vq_upgrade reads under its label, in
  the value form it parses (the parser below follows the upgrade's label
  table), and fails with status 1 on a missing, short, foreign or damaged
  control file.
- vq_resetxlog -n changes no byte of the cluster and names the segment a
  reset would start; the setters, run as vq_upgrade runs them on a cluster
  made by vq_mkcluster, leave a control file and a single WAL segment whose
  checkpoint record hold the new counters (both checked byte for byte
  here), and the server started on it hands out transaction ids and OIDs
  above them; refusals (lock file, root, unclean state, bad arguments)
  change nothing.
- vq_vacuumall --all visits every database that allows connections.
- vq_upgrade_support's presets are taken by the type, enum, table, TOAST,
  index and role writers of a server in binary-upgrade mode, and refused
  by a normal server.
"""

import hashlib
import os
import re
import shutil
import signal
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "lib"))
import vqmaster_server  # noqa: E402
import wire  # noqa: E402
from check_cluster import TABLE as CRC_TABLE, vq_crc32  # noqa: E402

BUILD = vqmaster_server.BUILD
BIN = os.path.join(BUILD, "bin")
USER = vqmaster_server.USER
check = vqmaster_server.check
VERSION = " (Vortaq) 9.3.12\n"

CONTROL_SIZE = 8192
CRC_OFFSET = 228
CHECKPOINT_AT = 48          # offset of the checkpoint copy in the control file
SEGMENT_SIZE = 16 * 1024 * 1024
LONG_HEADER = 40
RECORD_HEADER = 32
CHECKPOINT_SIZE = 72

# The upgrade's labels in its test order, with the value form each must have.
NUMBER = r"\d+"
LABELS = [
    ("vq_control version number:", NUMBER),
    ("Catalog version number:", NUMBER),
    ("First log segment after reset:", r"[0-9A-F]{24}"),
    ("Latest checkpoint's TimeLineID:", NUMBER),
    ("Latest checkpoint's NextXID:", r"\d+/\d+"),
    ("Latest checkpoint's NextOID:", NUMBER),
    ("Latest checkpoint's NextMultiXactId:", NUMBER),
    ("Latest checkpoint's oldestMultiXid:", NUMBER),
    ("Latest checkpoint's NextMultiOffset:", NUMBER),
    ("Maximum data alignment:", "8"),
    ("Database block size:", "8192"),
    ("Blocks per segment of large relation:", "131072"),
    ("WAL block size:", "8192"),
    ("Bytes per WAL segment:", "16777216"),
    ("Maximum length of identifiers:", "64"),
    ("Maximum columns in an index:", "32"),
    ("Maximum size of a TOAST chunk:", "1996"),
    ("Date/time type storage:", "64-bit integers"),
    ("Float8 argument passing:", "by (value|reference)"),
    ("checksum", NUMBER),
]


def run(args, as_server_user=False, env=None):
    extra = vqmaster_server.server_account() if as_server_user else {}
    p = subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True, timeout=wire.scaled(300), env=env,
                       **extra)
    return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")


def tool(name):
    return os.path.join(BIN, name)


def upgrade_values(text, with_reset_line):
    """{label: value} as the upgrade reads them: the first label of its table
    found anywhere in a line decides; the value follows the first colon."""
    values = {}
    for line in text.splitlines():
        for label, form in LABELS:
            if label in line:
                check(label not in values, "label %r twice" % label)
                value = line.split(":", 1)[1].strip()
                check(re.fullmatch(form, value) is not None, "%r: value %r is not %s" % (label, value, form))
                values[label] = value
                break
    wanted = [label for label, _ in LABELS if with_reset_line or not label.startswith("First log")]
    check(sorted(values) == sorted(wanted), "labels missing: %r" % sorted(set(wanted) - set(values)))
    return values


def tree_digest(directory):
    """Every file of a tree with its bytes' digest and its modification time."""
    out = {}
    for root, _, files in os.walk(directory):
        for n in files:
            path = os.path.join(root, n)
            st = os.lstat(path)
            with open(path, "rb") as f:
                out[os.path.relpath(path, directory)] = (hashlib.sha256(f.read()).hexdigest(), st.st_mtime_ns)
    return out


def read_control(directory):
    with open(os.path.join(directory, "global", "vq_control"), "rb") as f:
        return bytearray(f.read())


def write_control(directory, data, fix_crc=True):
    if fix_crc:
        struct.pack_into("<I", data, CRC_OFFSET, vq_crc32(bytes(data[:CRC_OFFSET])))
    with open(os.path.join(directory, "global", "vq_control"), "wb") as f:
        f.write(data)


def checkpoint_fields(data, at):
    """The counters of a checkpoint body: redo, timeline, epoch, xid, oid,
    next multi, next offset, oldest multi."""
    redo, tli = struct.unpack_from("<QI", data, at)
    epoch, xid, oid, multi, offset = struct.unpack_from("<IIIII", data, at + 20)
    (oldest_multi,) = struct.unpack_from("<I", data, at + 48)
    return redo, tli, epoch, xid, oid, multi, offset, oldest_multi


def version_and_usage_cases():
    for name in ("vq_controldata", "vq_resetxlog", "vq_vacuumall"):
        for arg in ("-V", "--version"):
            check(run([tool(name), arg]) == (0, name + VERSION, ""), "%s %s" % (name, arg))
        rc, out, err = run([tool(name), "--help"])
        check(rc == 0 and "Usage:\n" in out and err == "", "%s --help: %d %r" % (name, rc, err))
        rc, out, err = run([tool(name), "-j"])
        check(rc == 1 and out == "" and err.endswith('Try "%s --help" for more information.\n' % name),
              "%s with a bad option: %d %r" % (name, rc, err))


def controldata_cases(work):
    d = owned_copy(work, "cd")
    rc, out, err = run([tool("vq_controldata"), d])
    check(rc == 0 and err == "", "vq_controldata: %d %r" % (rc, err))
    values = upgrade_values(out, with_reset_line=False)
    control = read_control(d)
    _, tli, epoch, xid, oid, multi, offset, oldest_multi = checkpoint_fields(control, CHECKPOINT_AT)
    check(values["Latest checkpoint's NextXID:"] == "%d/%d" % (epoch, xid)
          and values["Latest checkpoint's NextOID:"] == str(oid)
          and values["Latest checkpoint's NextMultiXactId:"] == str(multi)
          and values["Latest checkpoint's NextMultiOffset:"] == str(offset)
          and values["Latest checkpoint's oldestMultiXid:"] == str(oldest_multi)
          and values["Latest checkpoint's TimeLineID:"] == str(tli), "values differ from the file: %r" % values)
    env = dict(os.environ, VQDATA=d)
    check(run([tool("vq_controldata")], env=env)[1] == out, "VQDATA is not used")

    path = os.path.join(d, "global", "vq_control")
    damaged = bytearray(control)
    damaged[100] ^= 0x01
    foreign = bytearray(control)
    struct.pack_into("<I", foreign, 8, 936)
    cases = [
        ("missing", None, 'could not open file "%s" for reading: No such file or directory' % path),
        ("short", bytes(control[:100]), 'control file "%s" is too short (100 bytes)' % path),
        ("damaged", bytes(damaged), 'control file "%s" has an incorrect CRC: it is damaged' % path),
        ("foreign", bytes(foreign), 'control file "%s" has version 936; this program reads version 937' % path),
    ]
    for name, contents, message in cases:
        os.unlink(path)
        if contents is not None:
            with open(path, "wb") as f:
                f.write(contents)
        for program in ("vq_controldata", "vq_resetxlog"):
            args = [tool(program)] + (["-n"] if program == "vq_resetxlog" else []) + [d]
            got = run(args, as_server_user=program == "vq_resetxlog")
            check(got == (1, "", "%s: %s\n" % (program, message)), "%s, %s file: %r" % (program, name, got))
        write_control(d, control, fix_crc=False)
    check(run([tool("vq_controldata"), d, "extra"])[0] == 1, "two operands are accepted")
    check(run([tool("vq_controldata")], env={k: v for k, v in os.environ.items() if k != "VQDATA"})
          == (1, "", 'vq_controldata: no data directory specified\nTry "vq_controldata --help" for more '
              'information.\n'), "no data directory")


def owned_copy(work, name):
    d = os.path.join(work, name)
    shutil.copytree(os.path.join(BUILD, "test-cluster"), d)
    account = vqmaster_server.server_account()
    if account:
        for root, dirs, files in os.walk(d):
            for n in dirs + files:
                os.lchown(os.path.join(root, n), account["user"], account["group"])
        os.lchown(d, account["user"], account["group"])
    os.chmod(d, 0o700)
    return d


def highest_segment(d):
    names = [n for n in os.listdir(os.path.join(d, "vq_xlog")) if re.fullmatch(r"[0-9A-F]{24}", n)]
    return max(int(n[8:16], 16) * 256 + int(n[16:], 16) for n in names)


def resetxlog_refusal_cases(work):
    d = owned_copy(work, "refusals")
    rc, out, err = run([tool("vq_resetxlog"), "-n", d], as_server_user=True)
    check(rc == 0 and err == "", "-n: %d %r" % (rc, err))
    values = upgrade_values(out, with_reset_line=True)
    check(values["First log segment after reset:"] == "00000001%08X%08X" % divmod(highest_segment(d) + 1, 256),
          "-n names %r" % values["First log segment after reset:"])
    before = tree_digest(d)
    rc2, out2, _ = run([tool("vq_resetxlog"), "-n", "-x", "1000", d], as_server_user=True)
    check(rc2 == 0 and "Latest checkpoint's NextXID:          0/1000\n" in out2, "-n -x shows %r" % out2[:200])
    check(tree_digest(d) == before, "-n changed the cluster")

    try_line = 'Try "vq_resetxlog --help" for more information.\n'
    refusals = [
        (["-x", "0"], "vq_resetxlog: transaction ID (-x) must be at least 3\n"),
        (["-x", "2"], "vq_resetxlog: transaction ID (-x) must be at least 3\n"),
        (["-x", "abc"], "vq_resetxlog: invalid argument for option -x\n" + try_line),
        (["-x", "4294967296"], "vq_resetxlog: invalid argument for option -x\n" + try_line),
        (["-x", "-5"], "vq_resetxlog: invalid argument for option -x\n" + try_line),
        (["-e", "1x"], "vq_resetxlog: invalid argument for option -e\n" + try_line),
        (["-m", "5"], "vq_resetxlog: invalid argument for option -m\n" + try_line),
        (["-m", "5,"], "vq_resetxlog: invalid argument for option -m\n" + try_line),
        (["-m", "0,1"], "vq_resetxlog: multitransaction ID (-m) must not be 0\n"),
        (["-m", "1,0"], "vq_resetxlog: oldest multitransaction ID (-m) must not be 0\n"),
        (["-O", "1,2"], "vq_resetxlog: invalid argument for option -O\n" + try_line),
        (["-o", "0"], "vq_resetxlog: OID (-o) must not be 0\n"),
        (["-l", "00000001000000000000001"], "vq_resetxlog: invalid argument for option -l\n" + try_line),
        (["-l", "00000001000000000000000g"], "vq_resetxlog: invalid argument for option -l\n" + try_line),
        (["-l", "000000000000000000000005"], "vq_resetxlog: timeline ID (-l) must not be 0\n"),
        ([], "vq_resetxlog: too many command-line arguments (first is \"%s\")\n" % d + try_line),
    ]
    for args, message in refusals:
        extra = [d] if args else [d, d]
        got = run([tool("vq_resetxlog")] + args + extra, as_server_user=True)
        check(got == (1, "", message), "%r: %r" % (args, got))

    # A running server's lock file, and a cluster that was not shut down cleanly.
    lock = os.path.join(d, "vqmaster.pid")
    with open(lock, "w") as f:
        f.write("1\n")
    got = run([tool("vq_resetxlog"), "-f", "-x", "1000", d], as_server_user=True)
    check(got == (1, "", 'vq_resetxlog: lock file "vqmaster.pid" exists\nIs a server running?  If not, delete '
                  'the lock file and try again.\n'), "lock file: %r" % (got,))
    os.unlink(lock)
    if os.getuid() == 0:
        got = run([tool("vq_resetxlog"), "-x", "1000", d])
        check(got[0] == 1 and got[2].startswith("vq_resetxlog: cannot be run as root\n"), "root: %r" % (got,))
    control = read_control(d)
    unclean = bytearray(control)
    struct.pack_into("<I", unclean, 16, 6)      # in production
    write_control(d, unclean)
    before = tree_digest(d)
    got = run([tool("vq_resetxlog"), "-x", "1000", d], as_server_user=True)
    check(got[0] == 1 and "was not shut down cleanly" in got[2] and "use -f" in got[2], "unclean: %r" % (got,))
    check(tree_digest(d) == before, "a refused reset changed the cluster")
    got = run([tool("vq_resetxlog"), "-f", "-x", "1000", d], as_server_user=True)
    check(got == (0, "Transaction log reset\n", ""), "-f on an unclean cluster: %r" % (got,))
    check(struct.unpack_from("<I", read_control(d), 16)[0] == 1, "the state is not shut down after -f")


def fresh_cluster(work, name):
    """A stopped cluster made by vq_mkcluster in a Server's directory."""
    srv = vqmaster_server.Server(work, name)
    for entry in os.listdir(srv.dir):
        path = os.path.join(srv.dir, entry)
        shutil.rmtree(path) if os.path.isdir(path) else os.unlink(path)
    made = subprocess.run([tool("vq_mkcluster"), "-D", srv.dir, "--no-locale", "-U", USER, "--nosync"],
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          **vqmaster_server.server_account())
    check(made.returncode == 0, "vq_mkcluster: %s" % made.stdout.decode(errors="replace"))
    return srv


def fast_stop(srv):
    """Stops a server cleanly (a shutdown checkpoint), as vq_ctl -m fast does."""
    srv.signal(signal.SIGINT)
    check(srv.wait_exit(60) == 0, "the server did not stop cleanly: %s" % srv.log_tail())


def sql(srv, text, db="template1", expect_ok=True):
    """Runs SQL in one session of vqterm (statements on standard input, so
    that several share the session); its output, or status, output and
    errors when it may fail."""
    p = subprocess.run([tool("vqterm"), "-X", "-q", "-t", "-A", "-h", "127.0.0.1", "-p", str(srv.port), "-U", USER,
                        "-d", db, "-v", "ON_ERROR_STOP=1"], input=text.encode(), capture_output=True,
                       timeout=wire.scaled(300))
    rc, out, err = p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")
    if expect_ok:
        check(rc == 0 and err == "", "vqterm %r: %s" % (text, err))
    return out if expect_ok else (rc, out, err)


def check_new_segment(d, segno, control):
    """The only segment left is `segno`: a long page header, then a shutdown
    checkpoint record (CRC checked) with the control file's checkpoint."""
    names = sorted(n for n in os.listdir(os.path.join(d, "vq_xlog")) if n != "archive_status")
    want = "00000001%08X%08X" % divmod(segno, 256)
    check(names == [want], "segments after the reset: %r, expected [%r]" % (names, want))
    if names != [want]:
        return
    with open(os.path.join(d, "vq_xlog", want), "rb") as f:
        seg = f.read()
    check(len(seg) == SEGMENT_SIZE, "the new segment has %d bytes" % len(seg))
    magic, info, tli, pageaddr = struct.unpack_from("<HHIQ", seg, 0)
    check((magic, info & 2, tli, pageaddr) == (0xD075, 2, 1, segno * SEGMENT_SIZE), "page header %r" %
          ((magic, info, tli, pageaddr),))
    tot_len, xid, length, rec_info, rmid = struct.unpack_from("<IIIBB", seg, LONG_HEADER)
    (crc,) = struct.unpack_from("<I", seg, LONG_HEADER + 24)
    body = seg[LONG_HEADER + RECORD_HEADER:LONG_HEADER + RECORD_HEADER + CHECKPOINT_SIZE]
    check((tot_len, length, rec_info, rmid) == (RECORD_HEADER + CHECKPOINT_SIZE, CHECKPOINT_SIZE, 0, 0),
          "record header %r" % ((tot_len, length, rec_info, rmid),))
    reg = 0xFFFFFFFF
    for b in body + seg[LONG_HEADER:LONG_HEADER + 24]:
        reg = CRC_TABLE[((reg >> 24) ^ b) & 0xFF] ^ ((reg << 8) & 0xFFFFFFFF)
    check(crc == reg ^ 0xFFFFFFFF, "the checkpoint record's CRC does not match")
    check(body == bytes(control[CHECKPOINT_AT:CHECKPOINT_AT + CHECKPOINT_SIZE]),
          "the record's checkpoint differs from the control file's")
    check(checkpoint_fields(control, CHECKPOINT_AT)[0] == segno * SEGMENT_SIZE + LONG_HEADER,
          "the redo position is not the record's")


def slru_pages(d, sub):
    path = os.path.join(d, sub, "0000")
    return os.path.getsize(path) // 8192 if os.path.exists(path) else 0


def resetxlog_setter_case(work):
    """The upgrade's sequence on a fresh cluster, then a server on it."""
    srv = fresh_cluster(work, "reset")
    d = srv.dir
    epoch, xid, oid, multi, oldest_multi, offset = 5, 100000, 50000, 7000, 6000, 5000
    start = highest_segment(d) + 1
    target = start + 40
    steps = [
        ["-f", "-x", str(xid)],
        ["-f", "-e", str(epoch)],
        ["-O", str(offset), "-m", "%d,%d" % (multi, oldest_multi)],
        ["-l", "00000001%08X%08X" % divmod(target, 256)],
        ["-o", str(oid)],
    ]
    for args in steps:
        got = run([tool("vq_resetxlog")] + args + [d], as_server_user=True)
        check(got == (0, "Transaction log reset\n", ""), "%r: %r" % (args, got))
    control = read_control(d)
    check(struct.unpack_from("<I", control, CRC_OFFSET)[0] == vq_crc32(bytes(control[:CRC_OFFSET])),
          "the control file's CRC")
    check(len(control) == CONTROL_SIZE, "the control file has %d bytes" % len(control))
    redo, tli, *counters = checkpoint_fields(control, CHECKPOINT_AT)
    check(counters == [epoch, xid, oid, multi, offset, oldest_multi], "counters %r" % counters)
    # -l moved the WAL to its segment, and the -o after it to the next one
    check_new_segment(d, target + 1, control)
    # the pages of the next id, multixact and member offset exist for the server to read
    check(slru_pages(d, "vq_clog") >= xid // 32768 + 1, "commit-log page of the next id missing")
    check(slru_pages(d, "vq_multixact/offsets") >= multi // 2048 + 1, "offsets page missing")
    check(slru_pages(d, "vq_multixact/members") >= offset // 1636 + 1, "members page missing")

    rc, out, _ = run([tool("vq_controldata"), d])
    values = upgrade_values(out, with_reset_line=False)
    check(values["Latest checkpoint's NextXID:"] == "%d/%d" % (epoch, xid)
          and values["Latest checkpoint's NextOID:"] == str(oid)
          and values["Latest checkpoint's NextMultiXactId:"] == str(multi)
          and values["Latest checkpoint's oldestMultiXid:"] == str(oldest_multi)
          and values["Latest checkpoint's NextMultiOffset:"] == str(offset), "vq_controldata shows %r" % values)

    srv.start()
    try:
        got = int(sql(srv, "SELECT txid_current()"))
        check(got >= (epoch << 32) + xid, "txid_current() %d is below the set id" % got)
        sql(srv, "CREATE TABLE after_reset (a int)")
        rel = int(sql(srv, "SELECT oid FROM vq_class WHERE relname = 'after_reset'"))
        check(rel >= oid, "a new table's OID %d is below the set OID" % rel)
        vacuumall_cases(srv)
    finally:
        fast_stop(srv)
    rc, out, _ = run([tool("vq_controldata"), d])
    after = upgrade_values(out, with_reset_line=False)
    e, x = map(int, after["Latest checkpoint's NextXID:"].split("/"))
    check(e == epoch and x > xid, "after the server ran: %r" % after["Latest checkpoint's NextXID:"])


def vacuumall_cases(srv):
    sql(srv, "CREATE DATABASE closed")
    sql(srv, "UPDATE vq_database SET datallowconn = false WHERE datname = 'closed'")
    sql(srv, "CREATE TABLE counted (a int)", db="vortaq")
    sql(srv, "INSERT INTO counted SELECT generate_series(1, 500)", db="vortaq")
    conn = ["-h", "127.0.0.1", "-p", str(srv.port), "-U", USER, "-w"]
    for mode, verb in (("--analyze", "vacuuming"), ("--freeze", "vacuuming"), ("--analyze-only", "analyzing")):
        rc, out, err = run([tool("vq_vacuumall")] + conn + ["--all", mode])
        want = "".join('vq_vacuumall: %s database "%s"\n' % (verb, db) for db in ("template1", "vortaq"))
        check((rc, out, err) == (0, want, ""), "--all %s: %r" % (mode, (rc, out, err)))
    # the statistics of the analyze passes are the table's
    check(sql(srv, "SELECT reltuples FROM vq_class WHERE relname = 'counted'", db="vortaq").strip() == "500",
          "--analyze left no statistics")
    rc, out, err = run([tool("vq_vacuumall")] + conn + ["--all", "--verbose", "--freeze"])
    check(rc == 0 and "INFO:" in err, "--verbose: %d %r" % (rc, err[:200]))
    failures = [
        (conn + ["-d", "nosuch"], 'vq_vacuumall: could not connect to database "nosuch": FATAL:  database '
         '"nosuch" does not exist\n'),
        (conn + ["closed"], 'vq_vacuumall: could not connect to database "closed": FATAL:  database "closed" is '
         'not currently accepting connections\n'),
        (conn + ["--all", "--analyze-only", "--freeze"],
         'vq_vacuumall: cannot use the "freeze" option when performing only analyze\n'),
        (conn + ["--all", "vortaq"],
         "vq_vacuumall: cannot vacuum all databases and a specific one at the same time\n"),
    ]
    for args, message in failures:
        got = run([tool("vq_vacuumall")] + args)
        check(got == (1, "", message), "%r: %r" % (args[len(conn):], got))
    sql(srv, "UPDATE vq_database SET datallowconn = true WHERE datname = 'closed'")
    sql(srv, "DROP DATABASE closed")


SUPPORT = ["set_next_vq_type_oid", "set_next_array_vq_type_oid", "set_next_toast_vq_type_oid",
           "set_next_heap_vq_class_oid", "set_next_index_vq_class_oid", "set_next_toast_vq_class_oid",
           "set_next_vq_enum_oid", "set_next_vq_authid_oid"]


def install_support(srv):
    sql(srv, "CREATE SCHEMA binary_upgrade")
    for name in SUPPORT:
        sql(srv, "CREATE OR REPLACE FUNCTION binary_upgrade.%s(OID) RETURNS VOID AS "
                 "'$libdir/vq_upgrade_support' LANGUAGE C STRICT" % name)
    sql(srv, "CREATE OR REPLACE FUNCTION binary_upgrade.create_empty_extension(text, text, bool, text, oid[], "
             "text[], text[]) RETURNS VOID AS '$libdir/vq_upgrade_support' LANGUAGE C")


def preset(name, oid):
    return "SELECT binary_upgrade.%s('%d'::vq_catalog.oid);\n" % (name, oid)


def upgrade_support_cases(work):
    srv = vqmaster_server.Server(work, "binary", extra_args=["-b"]).start()
    try:
        install_support(srv)
        # the presets live in the session: each is set just before its statement
        script = (preset("set_next_vq_type_oid", 70001) + preset("set_next_array_vq_type_oid", 70002)
                  + "CREATE TYPE mood AS ENUM ();\n"
                  + preset("set_next_vq_enum_oid", 70010) + "ALTER TYPE mood ADD VALUE 'happy';\n")
        for name, oid in (("set_next_vq_type_oid", 70003), ("set_next_array_vq_type_oid", 70004),
                          ("set_next_toast_vq_type_oid", 70005), ("set_next_heap_vq_class_oid", 70006),
                          ("set_next_toast_vq_class_oid", 70007), ("set_next_index_vq_class_oid", 70008)):
            script += preset(name, oid)
        script += "CREATE TABLE kept (a text);\n"
        script += preset("set_next_index_vq_class_oid", 70009) + "CREATE INDEX kept_a ON kept (a);\n"
        script += preset("set_next_vq_authid_oid", 70011) + "CREATE ROLE kept_role;\n"
        # a table without a preset TOAST OID gets no TOAST table; 10 lets the columns decide
        script += "CREATE TABLE bare (a text);\n"
        script += preset("set_next_toast_vq_class_oid", 10) + "CREATE TABLE asked (a text);\n"
        script += ("SELECT binary_upgrade.create_empty_extension('vqstattuple', 'public', true, '1.0', NULL, "
                   "NULL, ARRAY[]::text[]);\n")
        sql(srv, script)
        expected = [
            ("SELECT oid || ' ' || typarray FROM vq_type WHERE typname = 'mood'", "70001 70002"),
            ("SELECT oid FROM vq_enum WHERE enumlabel = 'happy'", "70010"),
            ("SELECT oid || ' ' || reltype || ' ' || reltoastrelid FROM vq_class WHERE relname = 'kept'",
             "70006 70003 70007"),
            ("SELECT typarray FROM vq_type WHERE typname = 'kept'", "70004"),
            ("SELECT reltype FROM vq_class WHERE oid = 70007", "70005"),
            ("SELECT i.indexrelid FROM vq_index i WHERE i.indrelid = 70007", "70008"),
            ("SELECT oid FROM vq_class WHERE relname = 'kept_a'", "70009"),
            ("SELECT oid FROM vq_authid WHERE rolname = 'kept_role'", "70011"),
            ("SELECT reltoastrelid FROM vq_class WHERE relname = 'bare'", "0"),
            ("SELECT reltoastrelid <> 0 FROM vq_class WHERE relname = 'asked'", "t"),
            ("SELECT extversion || ' ' || extrelocatable || ' ' || nspname FROM vq_extension e JOIN vq_namespace n "
             "ON n.oid = e.extnamespace WHERE extname = 'vqstattuple'", "1.0 true public"),
            ("SELECT count(*) FROM vq_proc WHERE proname = 'vqstattuple'", "0"),
        ]
        for query, want in expected:
            got = sql(srv, query).strip()
            check(got == want, "%s: %r, expected %r" % (query, got, want))
    finally:
        fast_stop(srv)
    plain = vqmaster_server.Server(work, "plain").start()
    try:
        install_support(plain)
        for name in SUPPORT:
            rc, out, err = sql(plain, "SELECT binary_upgrade.%s('80000'::vq_catalog.oid)" % name,
                               expect_ok=False)
            check(rc != 0 and err.startswith("ERROR:  function %s can only be called when the server runs in "
                                             "binary-upgrade mode\n" % name), "%s outside: %r" % (name, err))
        rc, out, err = sql(plain, "SELECT binary_upgrade.create_empty_extension('x', 'public', true, '1', NULL, "
                                  "NULL, NULL)", expect_ok=False)
        check(rc != 0 and "can only be called when the server runs in binary-upgrade mode" in err,
              "create_empty_extension outside: %r" % err)
        code = sql(plain, "\\set VERBOSITY verbose\nSELECT binary_upgrade.set_next_vq_type_oid(1);\n",
                   expect_ok=False)
        check(code[2].startswith("ERROR:  55000: "), "the SQLSTATE: %r" % (code,))
    finally:
        plain.stop()


def body(work):
    version_and_usage_cases()
    controldata_cases(work)
    resetxlog_refusal_cases(work)
    resetxlog_setter_case(work)
    upgrade_support_cases(work)


sys.exit(vqmaster_server.run_in_work_dir("cluster tools", body, prefix="cluster_tools."))
