"""vq_dump end to end: its command line, the session it sets up on servers of
every version it supports (the older ones as the scripted fake server), and
the one snapshot a dump reads every table in, on a real server (`vortaq` on a
copy of the run's test cluster) over TCP.

    python3 tests/cli/vq_dump_program.py BUILD_DIR

Standard error and exit statuses are compared exactly.  The snapshot case
makes the dump wait on a lock another session holds; it polls the lock
table for the wait, nothing here waits a fixed time.
"""

import gzip
import json
import os
import select
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "lib"))
import vqmaster_server  # noqa: E402
import wire  # noqa: E402
from modify_server import answer, ok, send  # noqa: E402

BUILD = os.path.abspath(sys.argv[1])
DUMP = os.path.join(BUILD, "bin", "vq_dump")
RESTORE = os.path.join(BUILD, "bin", "vq_restore")
VQTERM = os.path.join(BUILD, "bin", "vqterm")
FAKE = os.path.join(HERE, "lib", "wq_fake_server.py")
GOLDEN = os.path.join(HERE, "expected", "vq_dump_program_sessions.txt")
check = vqmaster_server.check
USER = vqmaster_server.USER
WORK = None
TRY = 'Try "vq_dump --help" for more information.\n'


run = wire.run_program


def command_line_cases():
    """Every check made before connecting: (arguments, standard error), all with status 1."""
    out_file = os.path.join(WORK, "never.dump")
    cases = [
        (["-a", "-s", "db"], "vq_dump: options -s/--schema-only and -a/--data-only cannot be used together\n"),
        (["-a", "-c", "db"], "vq_dump: options -c/--clean and -a/--data-only cannot be used together\n"),
        (["-Fc", "-j", "4", "-f", out_file, "db"], "vq_dump: parallel backup only supported by the directory format\n"),
        (["-j", "0", "db"], "vq_dump: vq_dump: invalid number of parallel jobs\n"),
        (["-j", "65", "db"], "vq_dump: vq_dump: invalid number of parallel jobs\n"),
        (["-j", "many", "db"], "vq_dump: vq_dump: invalid number of parallel jobs\n"),
        (["db", "x"], 'vq_dump: too many command-line arguments (first is "x")\n' + TRY),
        (["-d", "db", "other"], 'vq_dump: too many command-line arguments (first is "other")\n' + TRY),
        (["--column-inserts", "-o", "db"],
         "vq_dump: options --inserts/--column-inserts and -o/--oids cannot be used together\n"
         "vq_dump: (The INSERT command cannot set OIDs.)\n"),
        (["-v", "--help"], TRY),
        (["-s", "--version"], TRY),
        (["-Z", "10", "db"], "vq_dump: compression level must be in range 0..9\n"),
        (["--section", "middle", "db"], 'vq_dump: unrecognized section name: "middle"\n' + TRY),
        (["-F", "x", "-j", "0", "db"], 'vq_dump: invalid output format "x" specified\n'),
    ]
    for args, expected in cases:
        got = run([DUMP] + args)
        check(got == (1, "", expected), "vq_dump %s: %r" % (" ".join(args), got))
    check(not os.path.exists(out_file), "a refused command line created its output file")
    rc, out, err = run([DUMP, "--help"])
    check(rc == 0 and err == "" and out.startswith("vq_dump dumps a database as a text file or to other formats.\n"
                                                   "\nUsage:\n  vq_dump [OPTION]... [DBNAME]\n"),
          "--help: %r" % ((rc, out[:200], err),))
    check(run([DUMP, "-V"]) == (0, "vq_dump (Vortaq) 9.3.12\n", ""), "-V")


def fake_server(version, rows, log):
    with open(os.path.join(WORK, "rows.json"), "w") as f:
        json.dump(rows, f)
    if os.path.exists(log):
        os.remove(log)
    fake = subprocess.Popen([sys.executable, FAKE, "--empty-results", "--server-version", version, "--user", USER,
                             "--rows", os.path.join(WORK, "rows.json"), "--log", log], stdout=subprocess.PIPE)
    return fake, int(fake.stdout.readline().split()[1])


# The single-row queries of the session: not a standby, and the last built-in OID of old servers.
SESSION_ROWS = [
    ["SELECT vq_catalog.vq_is_in_recovery()", ["vq_is_in_recovery"], [["f"]]],
    ["SELECT datlastsysoid from vq_database", ["datlastsysoid"], [["17000"]]],
    ["SELECT oid FROM vq_class WHERE relname = 'vq_indexes'", ["oid"], [["16999"]]],
]


def session_cases():
    """The statements each server version gets before the catalog is read.  A table pattern that
    matches nothing ends every run right after them."""
    log = os.path.join(WORK, "session.log")
    runs = [("7.0.0", []), ("7.1.0", []), ("7.3.0", []), ("7.4.0", []), ("8.1.0", ["--role", "Bob"]),
            ("8.0.0", ["--role", "Bob"]), ("8.3.0", []), ("8.4.0", []), ("9.0.0", []),
            ("9.1.0", ["--serializable-deferrable", "--quote-all-identifiers"]), ("9.2.0", [])]
    got = []
    for version, args in runs:
        fake, port = fake_server(version, SESSION_ROWS, log)
        try:
            rc, out, err = run([DUMP, "-h", "127.0.0.1", "-p", str(port), "-U", USER, "-v", "-t", "nomatch"]
                               + args + ["db"])
        finally:
            fake.kill()
            fake.wait()
        last = {"7.0.0": "vq_dump: last built-in OID is 16999\n", "7.1.0": "vq_dump: last built-in OID is 17000\n"}
        check((rc, out, err) == (1, "", last.get(version, "") + "vq_dump: No matching tables were found\n"),
              "session of %s: %r" % (version, (rc, out, err)))
        with open(log) as f:
            statements = f.read().split("\n;;\n")[:-1]
        # the pattern's query is the catalog side's: only its start is kept
        got.append("== %s\n%s\n" % (" ".join([version] + args), "\n".join(s if not s.startswith("SELECT c.oid")
                                                                       else "SELECT c.oid ..." for s in statements)))
    text = "".join(got)
    with open(GOLDEN) as f:
        golden = f.read()
    if text != golden:
        with open(os.path.join(WORK, "sessions.out"), "w") as f:
            f.write(text)
    check(text == golden, "session statements differ from %s (see sessions.out)" % GOLDEN)

    # a single-row query answered by no row
    fake, port = fake_server("9.3.0", [], log)
    try:
        rc, out, err = run([DUMP, "-h", "127.0.0.1", "-p", str(port), "-U", USER, "db"])
    finally:
        fake.kill()
        fake.wait()
    check((rc, err) == (1, "vq_dump: query returned 0 rows instead of one: SELECT vq_catalog.vq_is_in_recovery()\n"),
          "no row: %r" % ((rc, err),))


def dump(srv, db, *args):
    return run([DUMP, "-p", str(srv.port), "-U", USER] + list(args) + [db])


def sql(srv, db, text):
    rc, out, err = run([VQTERM, "-X", "-q", "-t", "-A", "-p", str(srv.port), "-U", USER, "-d", db, "-c", text])
    check(rc == 0 and err == "", "vqterm %r: %s" % (text, err))
    return out


def waiting(watcher):
    return int(ok(watcher, "SELECT count(*) FROM vq_lock_status() WHERE NOT granted").rows[0][0]) > 0


def snapshot_cases(srv):
    """Rows committed by other sessions while the dump runs are not in it: the dump reads every
    table in the snapshot it took at its start, even when it waits for a lock on one."""
    sql(srv, "template1", "CREATE DATABASE snap")
    sql(srv, "snap", "CREATE TABLE a_first (n integer); CREATE TABLE b_locked (n integer); "
                     "INSERT INTO a_first VALUES (1); INSERT INTO b_locked VALUES (1)")
    holder = srv.connect(db="snap")
    writer = srv.connect(db="snap")
    watcher = srv.connect(db="snap")
    ok(holder, "BEGIN")
    ok(holder, "LOCK TABLE b_locked IN ACCESS EXCLUSIVE MODE")
    path = os.path.join(WORK, "snap.sql")
    p = subprocess.Popen([DUMP, "-p", str(srv.port), "-U", USER, "--inserts", "-f", path, "snap"],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        check(vqmaster_server.wait_for(lambda: waiting(watcher) or p.poll() is not None, 60),
              "the dump did not wait for the lock")
        check(p.poll() is None, "the dump ended while the lock was held")
        # a row in a table the dump has read, a row in the one it waits for, a new table
        ok(writer, "INSERT INTO a_first VALUES (2)")
        ok(holder, "INSERT INTO b_locked VALUES (2)")
        ok(writer, "CREATE TABLE c_later (n integer)")
        ok(holder, "COMMIT")
        out, err = p.communicate(timeout=wire.scaled(120))
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()
    check((p.returncode, out, err) == (0, b"", b""), "snapshot dump: %r" % ((p.returncode, out, err),))
    with open(path) as f:
        text = f.read()
    check("INSERT INTO a_first VALUES (1);\n" in text and "INSERT INTO b_locked VALUES (1);\n" in text,
          "rows of the snapshot missing: %r" % text)
    check("VALUES (2)" not in text and "c_later" not in text, "rows committed after the snapshot: %r" % text)
    check(sql(srv, "snap", "SELECT count(*) FROM a_first") == "2\n", "the second row was not committed")
    for conn in (holder, writer, watcher):
        conn.close()


def session_option_cases(srv):
    """Options that change the session on a real server."""
    sql(srv, "template1", "CREATE DATABASE opts")
    sql(srv, "opts", "CREATE TABLE t (n integer); INSERT INTO t VALUES (7); CREATE ROLE nobody_here")
    rc, out, err = dump(srv, "opts", "-E", "LATIN1")
    check(rc == 0 and err == "" and "SET client_encoding = 'LATIN1';\n" in out, "-E LATIN1: %r" % ((rc, err),))
    rc, out, err = dump(srv, "opts", "-E", "no_such_encoding")
    check((rc, out, err) == (1, "", 'vq_dump: invalid client encoding "no_such_encoding" specified\n'),
          "-E unknown: %r" % ((rc, out, err),))
    # the role without rights cannot lock the table the dump reads
    rc, out, err = dump(srv, "opts", "--role", "nobody_here")
    check(rc == 1 and "permission denied" in err and "LOCK TABLE" in err, "--role: %r" % ((rc, err),))
    rc, out, err = dump(srv, "opts", "--serializable-deferrable", "--inserts")
    check(rc == 0 and err == "" and "INSERT INTO t VALUES (7);\n" in out, "--serializable-deferrable: %r" % err)
    rc, out, err = dump(srv, "opts", "-n", "nomatch")
    check((rc, out, err) == (1, "", "vq_dump: No matching schemas were found\n"), "-n nomatch: %r" % err)
    rc, out, err = dump(srv, "opts", "-N", "nomatch", "--inserts")
    check(rc == 0 and "INSERT INTO t VALUES (7);\n" in out, "-N nomatch: %r" % err)
    # under -v the steps show in order, the data of each table as it is written
    rc, out, err = dump(srv, "opts", "-v")
    steps = ["vq_dump: reading extensions\n", "vq_dump: reading rewrite rules\n", "vq_dump: reading dependency data\n",
             "vq_dump: saving encoding = ", "vq_dump: dumping contents of table t\n"]
    check(rc == 0 and all(s in err for s in steps)
          and [err.index(s) for s in steps] == sorted(err.index(s) for s in steps), "-v: %r" % err)
    # the restore settings a plain dump is written with
    for args, present, absent in [
            (["--section", "pre-data"], ["CREATE TABLE t (\n"], ["COPY t (n) FROM stdin;"]),
            (["--section", "data"], ["COPY t (n) FROM stdin;\n7\n\\.\n"], ["CREATE TABLE t"]),
            (["-a", "--disable-triggers", "-S", "boss"],
             ["SET SESSION AUTHORIZATION 'boss';\n\nALTER TABLE t DISABLE TRIGGER ALL;\n",
              "ALTER TABLE t ENABLE TRIGGER ALL;\n"], []),
            (["-a"], ["COPY t (n) FROM stdin;\n"], ["TRIGGER ALL", "boss"])]:
        rc, out, err = dump(srv, "opts", *args)
        check(rc == 0 and err == "" and all(p in out for p in present) and not any(a in out for a in absent),
              "%s: %r" % (" ".join(args), (rc, err, out)))
    path = os.path.join(WORK, "opts.sql.gz")
    rc, out, err = dump(srv, "opts", "-Z", "5", "-f", path)
    with open(path, "rb") as f:
        data = f.read()
    check(rc == 0 and data[:2] == b"\x1f\x8b" and b"COPY t (n) FROM stdin;\n7\n" in gzip.decompress(data),
          "-Z 5 did not compress the script: %r" % err)
    path = os.path.join(WORK, "opts.sql")
    with open(path, "w") as f:
        f.write("-- before\n")
    rc, out, err = dump(srv, "opts", "-F", "a", "-f", path)
    with open(path) as f:
        text = f.read()
    check(rc == 0 and text.startswith("-- before\n--\n-- Vortaq database dump\n") and "COPY t (n)" in text,
          "-F a: %r" % ((rc, err, text[:200]),))
    # under the name vq_backup the default format is custom
    backup = os.path.join(WORK, "vq_backup")
    os.symlink(DUMP, backup)
    path = os.path.join(WORK, "opts.backup")
    rc, out, err = run([backup, "-p", str(srv.port), "-U", USER, "-f", path, "opts"])
    check(rc == 0 and err == "", "vq_backup: %r" % err)
    with open(path, "rb") as f:
        check(f.read(5) == b"VQDMP", "vq_backup did not write a custom archive")
    rc, out, err = run([RESTORE, path])
    check(rc == 0 and "COPY t (n) FROM stdin;\n7\n\\.\n" in out, "restore of the custom archive: %r" % ((rc, err),))


def progress_cases(srv):
    """Under -v each item's line shows as the item starts: while the dump is stuck writing the data of a_big
    (nobody reads its standard output), its line is out and the line of the table after it is not."""
    sql(srv, "template1", "CREATE DATABASE progress")
    sql(srv, "progress", "CREATE TABLE a_big AS SELECT g AS n, repeat('x', 100) AS pad FROM generate_series(1, 40000) g;"
                         " CREATE TABLE b_small (n integer); INSERT INTO b_small VALUES (1)")
    p = subprocess.Popen([DUMP, "-p", str(srv.port), "-U", USER, "-v", "progress"],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    err = bytearray()
    started = b"vq_dump: dumping contents of table a_big\n"
    try:
        def seen():
            ready, _, _ = select.select([p.stderr], [], [], 0.05)
            if ready:
                err.extend(os.read(p.stderr.fileno(), 65536))
            return started in err or p.poll() is not None
        vqmaster_server.wait_for(seen, 60)
        check(started in err and p.poll() is None and b"vq_dump: creating TABLE b_small\n" in err
              and b"dumping contents of table b_small" not in err,
              "progress while a_big is written: %r" % bytes(err[-500:]))
        out, rest = p.communicate(timeout=wire.scaled(120))
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()
    err.extend(rest)
    check(p.returncode == 0 and out.count(b"\n") > 40000 and err.index(started)
          < err.index(b"vq_dump: dumping contents of table b_small\n"), "the whole -v dump: %r" % bytes(err[-500:]))


def main():
    global WORK
    WORK = tempfile.mkdtemp(prefix="vq_dump_program_")
    os.chmod(WORK, 0o755)
    srv = None
    try:
        command_line_cases()
        session_cases()
        srv = vqmaster_server.Server(WORK, "srv").start()
        snapshot_cases(srv)
        session_option_cases(srv)
        progress_cases(srv)
    finally:
        if srv is not None:
            srv.stop()
    failures = vqmaster_server.failures
    if failures == 0:
        shutil.rmtree(WORK, ignore_errors=True)
    else:
        print("work directory kept: %s" % WORK, file=sys.stderr)
        wire.keep_logs(WORK, copy=False)
    sys.exit(1 if failures else 0)


main()
