"""vq_restore end to end: archives made by the test writer (through the
archive library's own calls) and, for the older archive versions, byte for
byte by lib/old_archive.py, restored into a real server (`vortaq -D
<cluster> -p <port>` on a copy of the run's test cluster) or into scripts
that vqterm runs.

    python3 tests/cli/vq_restore_server.py BUILD_DIR

Standard error and exit statuses are compared exactly.  Nothing waits on
time: the crash case kills the restore once it has read the first half of
its input from a pipe (the pipe is empty), and every other step waits for
the process before it to end.
"""

import fcntl
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "lib"))
import old_archive  # noqa: E402
import vqmaster_server  # noqa: E402
import vqterm_session  # noqa: E402
import wire  # noqa: E402

BUILD = os.path.abspath(sys.argv[1])
RESTORE = os.path.join(BUILD, "bin", "vq_restore")
VQTERM = os.path.join(BUILD, "bin", "vqterm")
WRITER = os.path.join(BUILD, "test-bin", "vq_test_archive_writer")
check = vqmaster_server.check
USER = vqmaster_server.USER
WORK = None


def run(args, stdin=None, input_bytes=None):
    p = subprocess.run(args, stdin=stdin, input=input_bytes, capture_output=True, timeout=wire.scaled(300))
    return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")


def restore(args, input_bytes=None):
    return run([RESTORE] + list(args), input_bytes=input_bytes)


def write_archive(name, scenario, *extra):
    path = os.path.join(WORK, name)
    rc, out, err = run([WRITER, path, scenario] + list(extra))
    check(rc == 0, "writer %s: %s" % (scenario, err))
    return path


def conn_args(srv):
    return ["-p", str(srv.port), "-U", USER]


def sql(srv, db, text):
    """Rows of one statement through vqterm, one line per row with its cells joined by "|"."""
    rc, out, err = run([VQTERM, "-X", "-q", "-t", "-p", str(srv.port), "-U", USER, "-d", db, "-c", text])
    if rc != 0 or err != "":
        return ("ERROR", rc, err)
    rows = ["|".join(cell.strip() for cell in line.split("|")) for line in out.splitlines() if line.strip()]
    return "".join(row + "\n" for row in rows)


def create_db(srv, name):
    check(sql(srv, "template1", "CREATE DATABASE %s" % name) == "", "CREATE DATABASE %s" % name)


CATALOG_QUERIES = [
    "SELECT nspname FROM vq_namespace WHERE nspname = 'shop'",
    "SELECT c.relname, c.relkind FROM vq_class c JOIN vq_namespace n ON n.oid = c.relnamespace "
    "WHERE n.nspname IN ('shop', 'public') ORDER BY 1",
    "SELECT id, name FROM shop.people ORDER BY id",
    "SELECT n, price FROM items ORDER BY n",
    "SELECT last_value FROM item_seq",
    "SELECT description FROM vq_description WHERE description IN ('the shop', 'who') ORDER BY 1",
    "SELECT relacl FROM vq_class WHERE relname = 'people'",
]

EXPECTED_CATALOG = [
    "shop\n",
    "item_seq|S\nitems|r\npeople|r\npeople_name_idx|i\n",
    "1|Ann\n2|O'Brien\n3|back\\slash\n4|\n",
    "10|2.5\n20|7.25\n",
    "42\n",
    "the shop\nwho\n",
    "{vqsuper=arwdDxt/vqsuper,=r/vqsuper}\n",
]


def catalog_of(srv, db):
    return [sql(srv, db, q) for q in CATALOG_QUERIES]


# ---- the command line ----

def command_line_cases(objects):
    try_line = 'Try "vq_restore --help" for more information.\n'
    cases = [
        (["--version"], 0, "vq_restore (Vortaq) 9.3.12\n", ""),
        (["--version", "x", "y"], 0, "vq_restore (Vortaq) 9.3.12\n", ""),
        (["-d", "db", "-f", "out", "a.dump"], 1, "",
         "vq_restore: options -d/--dbname and -f/--file cannot be used together\n" + try_line),
        (["-1", "-j", "2", "a.dump"], 1, "", "vq_restore: cannot specify both --single-transaction and multiple jobs\n"),
        (["a", "b"], 1, "", 'vq_restore: too many command-line arguments (first is "b")\n' + try_line),
        ([objects, "-d", "db"], 1, "", 'vq_restore: too many command-line arguments (first is "-d")\n' + try_line),
        (["--section=Data"], 1, "", 'vq_restore: unrecognized section name: "Data"\n' + try_line),
        (["--section=data", "--section=DATA"], 1, "", 'vq_restore: unrecognized section name: "DATA"\n' + try_line),
        (["-F", "p", objects], 1, "",
         'vq_restore: unrecognized archive format "p"; please specify "c", "d", or "t"\n'),
        (["-j", "65", objects], 1, "", "vq_restore: maximum number of parallel jobs is 64\n"),
        (["-j", "65", "/nonexistent/a.dump"], 1, "",
         'vq_restore: [archiver] could not open input file "/nonexistent/a.dump": No such file or directory\n'),
        (["-C", "-1", "-d", "template1", objects], 1, "", "vq_restore: [archiver] -C and -1 are incompatible options\n"),
    ]
    for args, status, out, err in cases:
        got = restore(args)
        check(got == (status, out, err), "vq_restore %s: %r" % (" ".join(args), got))

    rc, out, err = restore(["-l", "-V"])
    check(rc == 1 and err.endswith(try_line) and out == "", "-V as second argument: %r" % ((rc, out, err),))
    rc, out, err = restore(["--help"])
    check(rc == 0 and err == "" and out.startswith(
        "vq_restore restores a Vortaq database from an archive created by vq_dump.\n\nUsage:\n"
        "  vq_restore [OPTION]... [FILE]\n\nGeneral options:\n"
        "  -d, --dbname=NAME        connect to database name\n")
        and "  -j, --jobs=NUM               use this many parallel jobs to restore\n" in out
        and "  --use-set-session-authorization\n" + " " * 31 + "use SET SESSION AUTHORIZATION commands instead of\n"
        + " " * 31 + "ALTER OWNER commands to set ownership\n" in out
        and "\nIf no input file name is supplied, then standard input is used.\n\n" in out,
        "--help: %r" % out[:300])
    # Every format name whose first letter is c selects the custom format.
    for name in ("custom", "c", "Cxyz", ""):
        rc, out, err = restore(["-l", "-F", name, objects])
        check(rc == 0 and ";     Format: CUSTOM\n" in out, "-F %r: %r" % (name, (rc, err)))


def header_cases(objects):
    with open(objects, "rb") as f:
        head = f.read(11)
    check(head == bytes.fromhex("5651444D50010C00040801"), "first bytes: %s" % head.hex())
    rc, out, err = restore(["-l", objects])
    for line in (";     Dump Version: 1.12-0\n", ";     Format: CUSTOM\n", ";     Integer: 4 bytes\n",
                 ";     Offset: 8 bytes\n", ";     dbname: source_db\n", ";     TOC Entries: 14\n",
                 "6; 1259 16390 TABLE shop people vqsuper\n", "14; 1259 16398 ACL shop people vqsuper\n"):
        check(line in out, "listing lacks %r: %r" % (line, out))
    check(rc == 0 and err == "" and "ENCODING" not in out, "listing: %r" % ((rc, err),))
    rc, out, err = restore(["-l", "-v", objects])
    check("1; 0 0 ENCODING - ENCODING \n" not in out and "ENCODING - ENCODING" in out
          and ";\tdepends on: 6\n" in out, "verbose listing: %r" % out)
    # Only verbose scripts say where and when they were dumped.
    quiet, loud = restore([objects])[1], restore(["-v", objects])[1]
    check("-- Dumped from" not in quiet and "-- Started on" not in quiet and "-- TOC entry" not in quiet,
          "non-verbose script header")
    check("-- Dumped from database version 9.3.12\n-- Dumped by vq_dump version 9.3.12\n-- Started on " in loud
          and "-- Completed on " in loud and "-- TOC entry 6 (class 1259 OID 16390)\n-- Dependencies: 4\n" in loud
          and "-- Data Pos: " in loud, "verbose script header")
    # An archive without entries restores nothing.
    empty = write_archive("empty.dump", "empty")
    rc, out, err = restore([empty])
    check((rc, err) == (0, "") and "TOC Entries: 0" in restore(["-l", empty])[1]
          and out.endswith("SET client_min_messages = warning;\nSET escape_string_warning = off;\n\n"
                           "--\n-- Vortaq database dump complete\n--\n\n"), "empty archive: %r" % out)
    # The plain format writes at once the script a restore of the archive gives.
    script = os.path.join(WORK, "objects.sql")
    rc, out, err = run([WRITER, script, "objects", "-F", "p"])
    with open(script) as f:
        plain_script = f.read()
    check(rc == 0 and plain_script == restore([objects])[1]
          and "COPY people (id, name) FROM stdin;\n1\tAnn\n" in plain_script, "plain format: %r" % plain_script[:200])
    # Compressed data reads back the same.
    z6 = write_archive("objects_z6.dump", "objects", "-Z", "6")
    plain = restore([objects])
    packed_ = restore([z6])
    check(plain[0] == 0 and plain[1] == packed_[1].replace(";     Compression: 6", ";     Compression: 0"),
          "-Z 6 script differs")


# ---- end to end ----

def end_to_end_cases(srv, objects):
    create_db(srv, "e2e")
    got = restore(conn_args(srv) + ["-d", "e2e", objects])
    check(got == (0, "", ""), "restore -d: %r" % (got,))
    check(catalog_of(srv, "e2e") == EXPECTED_CATALOG, "restored catalog: %r" % (catalog_of(srv, "e2e"),))

    got = restore(conn_args(srv) + ["-C", "-d", "template1", objects])
    check(got == (0, "", ""), "restore -C: %r" % (got,))
    check(catalog_of(srv, "restored_db") == EXPECTED_CATALOG, "created database: %r" % (catalog_of(srv, "restored_db"),))

    rc, script, err = restore([objects])
    check(rc == 0 and err == "", "script: %r" % ((rc, err),))
    create_db(srv, "byscript")
    p = subprocess.run([VQTERM, "-X", "-q", "-v", "ON_ERROR_STOP=1", "-p", str(srv.port), "-U", USER, "-d", "byscript"],
                       input=script.encode(), capture_output=True, timeout=wire.scaled(120))
    check(p.returncode == 0 and p.stderr == b"", "script through vqterm: %r" % (p.stderr,))
    check(catalog_of(srv, "byscript") == EXPECTED_CATALOG, "script catalog: %r" % (catalog_of(srv, "byscript"),))

    # Progress shows with -v, one line per step as it starts.
    create_db(srv, "verb")
    rc, out, err = restore(conn_args(srv) + ["-v", "-d", "verb", objects])
    for line in ("vq_restore: connecting to database for restore\n", "vq_restore: creating TABLE people\n",
                 'vq_restore: processing data for table "people"\n',
                 "vq_restore: setting owner and privileges for ACL people\n"):
        check(line in err, "verbose restore lacks %r: %r" % (line, err))


def error_cases(srv):
    errors = write_archive("errors.dump", "errors")
    create_db(srv, "errs")
    # Without owner commands, which would fail after the failed creations too.
    rc, out, err = restore(conn_args(srv) + ["-O", "-d", "errs", errors])
    long_sql = ("CREATE TABLE bad1 (a no_such_type, column_two integer, column_three integer, column_four integer, "
                "column_five integer, column_six integer, column_seven integer, column_eight integer, column_nine integer);\n\n")
    expected = (
        "vq_restore: [archiver (db)] Error while PROCESSING TOC:\n"
        "vq_restore: [archiver (db)] Error from TOC entry 4; 1259 16388 TABLE bad1 vqsuper\n"
        "vq_restore: [archiver (db)] could not execute query: ERROR:  type \"no_such_type\" does not exist\n"
        "    Command was: " + long_sql[:124] + "...\n"
        "vq_restore: [archiver (db)] Error from TOC entry 5; 1259 16389 VIEW bad2 vqsuper\n"
        "vq_restore: [archiver (db)] could not execute query: ERROR:  relation \"no_such_table\" does not exist\n"
        "    Command was: CREATE VIEW bad2 AS SELECT * FROM no_such_table;\n\n\n\n"
        "WARNING: errors ignored on restore: 2\n")
    check(len(long_sql) >= 200, "the failing statement is long enough to be cut")
    check((rc, out, err) == (1, "", expected), "two errors: %r" % ((rc, err),))
    check(sql(srv, "errs", "SELECT count(*) FROM after") == "0\n", "restore went on after the errors")

    create_db(srv, "errs_e")
    rc, out, err = restore(conn_args(srv) + ["-O", "-e", "-d", "errs_e", errors])
    check(rc == 1 and "Error from TOC entry 4;" in err and "TOC entry 5" not in err
          and "errors ignored" not in err, "-e: %r" % ((rc, err),))
    check(sql(srv, "errs_e", "SELECT count(*) FROM good") == "0\n" and
          sql(srv, "errs_e", "SELECT count(*) FROM after")[0] == "ERROR", "-e stopped at the first error")


def unread_bytes(fd):
    buf = bytearray(4)
    fcntl.ioctl(fd, termios.FIONREAD, buf)
    return int.from_bytes(buf, "little")


def crash_case(srv):
    rows = 200000
    big = write_archive("big.dump", "big", "-r", str(rows))
    with open(big, "rb") as f:
        data = f.read()
    create_db(srv, "crash")
    p = subprocess.Popen([RESTORE] + conn_args(srv) + ["-v", "-1", "-d", "crash"], stdin=subprocess.PIPE,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    p.stdin.write(data[:len(data) // 2])
    p.stdin.flush()
    # The restore has taken everything it was given: it is half-way through the table's data.
    deadline = time.monotonic() + wire.scaled(120)
    while unread_bytes(p.stdin.fileno()) > 0 and p.poll() is None and time.monotonic() < deadline:
        time.sleep(0.01)
    check(p.poll() is None, "restore ended early: %r" % (p.stderr.read() if p.poll() is not None else b"",))
    p.kill()
    p.wait()
    progress = p.stderr.read().decode()
    p.stdin.close()
    p.stdout.close()
    p.stderr.close()
    # Progress is written as each step starts: the data step had begun, the index had not.
    check(progress == "vq_restore: connecting to database for restore\nvq_restore: creating TABLE big\n"
          'vq_restore: processing data for table "big"\n', "progress before the kill: %r" % progress)
    check(sql(srv, "crash", "SELECT count(*) FROM vq_class WHERE relname IN ('big', 'big_id_idx')") == "0\n",
          "objects after the killed single-transaction restore")
    got = restore(conn_args(srv) + ["-1", "-d", "crash", big])
    check(got == (0, "", ""), "second restore: %r" % (got,))
    check(sql(srv, "crash", "SELECT count(*), max(id) FROM big") == "%d|%d\n" % (rows, rows), "rows after the rerun")


# ---- archive versions and damaged archives ----

def old_entries(with_copy):
    """A table with three rows: COPY data, or INSERT statements for archives before 1.3."""
    data = b"1\tone\n2\ttwo\n3\tthree\n\\.\n\n" if with_copy else \
        b"INSERT INTO old_t VALUES (1, 'one');\nINSERT INTO old_t VALUES (2, 'two');\nINSERT INTO old_t VALUES (3, 'three');\n"
    return [
        old_archive.Entry(1, "ENCODING", "ENCODING", "SET client_encoding = 'UTF8';\n", owner=""),
        old_archive.Entry(2, "old_t", "TABLE", "CREATE TABLE old_t (id integer, name text);\n",
                          "DROP TABLE public.old_t;\n", namespace="public"),
        old_archive.Entry(3, "old_t", "TABLE DATA", "", "", copy="COPY old_t (id, name) FROM stdin;\n" if with_copy else None,
                          namespace="public", section=3, deps=[2], data=data),
        old_archive.Entry(4, "old_idx", "INDEX", "CREATE INDEX old_idx ON old_t (id);\n", "DROP INDEX public.old_idx;\n",
                          namespace="public", section=4, deps=[2]),
    ]


def version_cases(srv):
    for version in ((1, 2, 0), (1, 4, 0), (1, 7, 0), (1, 10, 0), (1, 11, 0), (1, 12, 0)):
        name = "v%d_%d" % version[:2]
        path = os.path.join(WORK, name + ".dump")
        with_copy = version >= (1, 3, 0)
        with open(path, "wb") as f:
            f.write(old_archive.write(version, old_entries(with_copy)))
        rc, out, err = restore(["-l", path])
        check(rc == 0 and err == "" and ";     Dump Version: %d.%d-%d\n" % version in out
              and "2; %s %d TABLE %s old_t vqsuper\n" % ("1259" if version >= (1, 8, 0) else "0", 16002,
                                                          "public" if version >= (1, 6, 0) else "-") in out
              and "4; " in out, "list %s: %r" % (name, (rc, out, err)))
        rc, script, err = restore([path])
        check(rc == 0 and err == "", "script %s: %r" % (name, (rc, err)))
        create_db(srv, name)
        if with_copy:
            got = restore(conn_args(srv) + ["-d", name, path])
            check(got == (0, "", ""), "restore %s: %r" % (name, got))
        else:
            got = restore(conn_args(srv) + ["-d", name, path])
            check(got == (1, "", "vq_restore: [archiver] direct database connections are not supported in pre-1.3 archives\n"),
                  "restore -d %s: %r" % (name, got))
            p = subprocess.run([VQTERM, "-X", "-q", "-v", "ON_ERROR_STOP=1", "-p", str(srv.port), "-U", USER, "-d", name],
                               input=script.encode(), capture_output=True, timeout=wire.scaled(120))
            check(p.returncode == 0, "script of %s: %r" % (name, p.stderr))
        check(sql(srv, name, "SELECT id, name FROM old_t ORDER BY id") == "1|one\n2|two\n3|three\n"
              and sql(srv, name, "SELECT count(*) FROM vq_class WHERE relname = 'old_idx'") == "1\n",
              "rows of %s" % name)

    # Every other version is read and restored as a script; 1.12 also compressed.
    for version, compression in [((1, 0, 0), 0), ((1, 1, 0), 0), ((1, 3, 0), 0), ((1, 5, 0), 0), ((1, 6, 0), 0),
                                 ((1, 8, 0), 0), ((1, 9, 0), 0), ((1, 12, 0), 6), ((1, 12, 0), -1)]:
        content = old_archive.write(version, old_entries(version >= (1, 3, 0)), compression=compression)
        rc, script, err = restore([], input_bytes=content)
        check(rc == 0 and err == "" and ("1\tone\n2\ttwo\n" in script or "VALUES (2, 'two')" in script)
              and "CREATE INDEX old_idx" in script, "version %r -Z %d: %r" % (version, compression, (rc, err)))

    # Archives that are refused, and the damaged ones.
    good = old_archive.write((1, 12, 0), old_entries(True))
    v113 = bytearray(good)
    v113[6] = 13
    truncated = good[:len(good) - 20]
    # A string length of -2 in place of the first entry's table OID text.
    marker = old_archive.int_bytes(4) + b"1259"
    bad_length = good.replace(marker, old_archive.int_bytes(-2) + b"1259", 1)
    bad_intsize = bytearray(good)
    bad_intsize[8] = 9
    huge_chunk = bytearray(good)
    data_at = good.index(b"1\tone")
    huge_chunk[data_at - 5:data_at] = old_archive.int_bytes(0x7FFFFFF0)
    cases = [
        ("v1_13", bytes(v113), "vq_restore: [archiver] unsupported version (1.13) in file header\n"),
        ("other300", bytes(range(256)) + bytes(44), "vq_restore: [archiver] input file does not appear to be a valid archive (too short?)\n"),
        ("script", b"--\n-- Vortaq database dump\n--\n\nSET x = 1;\n" + b" " * 600,
         "vq_restore: [archiver] input file appears to be a text format dump. Please use vqterm.\n"),
        ("short", b"VQD", "vq_restore: [archiver] input file is too short (read 3, expected 5)\n"),
        ("truncated", truncated, "vq_restore: [custom archiver] could not read from input file: end of file\n"),
        ("len_minus2", bad_length, "vq_restore: [archiver] invalid string length -2 in archive -- perhaps a corrupt archive\n"),
        ("intsize9", bytes(bad_intsize), "vq_restore: [archiver] sanity check on integer size (9) failed\n"),
        ("huge_chunk", bytes(huge_chunk), "vq_restore: [custom archiver] could not read from input file: end of file\n"),
    ]
    for name, content, message in cases:
        path = os.path.join(WORK, name + ".dump")
        with open(path, "wb") as f:
            f.write(content)
        got = restore([path])
        check(got[0] == 1 and got[2] == message, "%s: %r" % (name, got))

    # A length beyond what is left of the file, and integers that do not fit 32 bits.
    longer = good.replace(marker, old_archive.int_bytes(1000000) + b"1259", 1)
    wide = bytearray(old_archive.write((1, 12, 0), old_entries(True), int_size=8))
    wide_marker = bytes([0]) + (4).to_bytes(8, "little") + b"1259"
    wide_bad = bytes(wide).replace(wide_marker, bytes([0]) + (4 + (1 << 32)).to_bytes(8, "little") + b"1259", 1)
    too_big = good.replace(marker, bytes([0]) + (0x80000000).to_bytes(4, "little") + b"1259", 1)
    for name, content, message in [
        ("len_beyond", longer, "vq_restore: [archiver] invalid string length 1000000 in archive -- perhaps a corrupt archive\n"),
        ("wide_ok", bytes(wide), None),
        ("wide_bad", wide_bad, "vq_restore: [archiver] WARNING: archive was made on a machine with larger integers, "
         "some operations might fail\nvq_restore: [archiver] integer value in archive does not fit in 32 bits -- perhaps a corrupt archive\n"),
        ("int_2_31", too_big, "vq_restore: [archiver] integer value in archive does not fit in 32 bits -- perhaps a corrupt archive\n"),
    ]:
        path = os.path.join(WORK, name + ".dump")
        with open(path, "wb") as f:
            f.write(content)
        got = restore(["-l", path])
        if message is None:
            check(got[0] == 0 and got[2] == "vq_restore: [archiver] WARNING: archive was made on a machine with larger "
                  "integers, some operations might fail\n" and "2; 1259 16002 TABLE public old_t" in got[1], "%s: %r" % (name, got))
        else:
            check(got[0] == 1 and got[2] == message, "%s: %r" % (name, got))


# ---- pipes ----

def pipe_cases(objects):
    rc = subprocess.run([WRITER, "-", "objects"], capture_output=True)
    piped = rc.stdout
    check(rc.returncode == 0 and piped[:11] == bytes.fromhex("5651444D50010C00040801"), "archive to a pipe")
    path = os.path.join(WORK, "piped.dump")
    with open(path, "wb") as f:
        f.write(piped)
    in_order = restore([], input_bytes=piped)
    from_file = restore([objects])
    check(in_order[0] == 0 and in_order[2] == "" and in_order[1] == from_file[1], "pipe in file order: %r" % (in_order[2],))

    # Out of order: the data of items before that of people.
    listing = os.path.join(WORK, "reorder.list")
    with open(listing, "w") as f:
        f.write("6\n8\n11\n10\n")
    for args, stdin in ((["-L", listing, path], None), (["-L", listing], piped)):
        got = restore(args, input_bytes=stdin)
        check(got[0] == 1 and got[2].endswith(
            "vq_restore: [custom archiver] could not find block ID 10 in archive -- possibly due to out-of-order restore "
            "request, which cannot be handled due to lack of data offsets in archive\n"), "out of order %r: %r" % (args, got[2]))
    # With offsets (a seekable file) the same order works.
    got = restore(["-L", listing, objects])
    check(got[0] == 0 and got[1].index("COPY items") < got[1].index("COPY people"), "reordered with offsets: %r" % (got[2],))
    check(restore(["-j", "2", "-d", "x"], input_bytes=piped)[2] == "vq_restore: [custom archiver] parallel restore from standard input is not supported\n",
          "parallel restore from standard input")


# ---- wanted parts ----

def names_in(script):
    """(type, name) of each entry in a script, from its comment headers."""
    out = []
    for line in script.splitlines():
        if line.startswith("-- Name: ") or line.startswith("-- Data for Name: "):
            fields = dict(part.split(": ", 1) for part in line[3:].replace("Data for ", "").split("; "))
            out.append((fields["Type"], fields["Name"]))
    return out


def wanted_parts_cases(objects):
    schema = [("SCHEMA", "shop"), ("COMMENT", "SCHEMA shop"), ("TABLE", "people"), ("COMMENT", "COLUMN people.name"),
              ("TABLE", "items"), ("SEQUENCE", "item_seq")]
    data = [("TABLE DATA", "people"), ("TABLE DATA", "items"), ("SEQUENCE SET", "item_seq")]
    post = [("INDEX", "people_name_idx")]
    acl = [("ACL", "people")]
    cases = [
        ([], schema + data + post + acl),
        (["--section=pre-data"], schema + acl[:0]),
        (["--section=data"], data),
        (["--section=post-data"], post + acl),
        (["--section=pre-data", "--section=post-data"], schema + post + acl),
        (["-s"], schema + post + acl),
        (["-a"], data),
        (["-x"], schema + data + post),
        (["-t", "people"], [("TABLE", "people"), ("TABLE DATA", "people")]),
        (["-t", "people", "-t", "items"], [("TABLE", "people"), ("TABLE", "items"), ("TABLE DATA", "people"),
                                           ("TABLE DATA", "items")]),
        (["-I", "people_name_idx"], post),
        (["-n", "shop"], [("TABLE", "people"), ("COMMENT", "COLUMN people.name"), ("TABLE DATA", "people")] + post + acl),
        (["-n", "public", "-n", "shop"], [("TABLE", "people"), ("COMMENT", "COLUMN people.name"),
                                          ("TABLE DATA", "people")] + post + acl),
    ]
    for args, expected in cases:
        rc, out, err = restore(args + [objects])
        check(rc == 0 and err == "" and names_in(out) == expected, "wanted %r: %r" % (args, names_in(out)))

    # Only data entries: an implied data-only restore, logged with -v.
    dataonly = write_archive("dataonly.dump", "dataonly")
    rc, out, err = restore(["-v", dataonly])
    check(rc == 0 and "vq_restore: implied data-only restore\n" in err and "COPY items" in out, "implied data-only: %r" % err)
    rc, out, err = restore([dataonly])
    check(rc == 0 and err == "", "implied data-only is silent without -v")

    # --clean: drops in reverse order before any creation; with --create only the database.
    rc, out, err = restore(["-c", objects])
    drops = [line for line in out.splitlines() if line.startswith("DROP ")]
    check(drops == ["DROP INDEX shop.people_name_idx;", "DROP SEQUENCE public.item_seq;", "DROP TABLE public.items;",
                    "DROP TABLE shop.people;", "DROP SCHEMA shop;"] and out.index("DROP SCHEMA") < out.index("CREATE SCHEMA"),
          "--clean: %r" % drops)
    rc, out, err = restore(["-c", "-C", objects])
    drops = [line for line in out.splitlines() if line.startswith("DROP ")]
    check(drops == ["DROP DATABASE restored_db;"] and "CREATE DATABASE restored_db;" in out
          and "\\connect restored_db\n" in out, "--clean --create: %r" % drops)
    check(("DATABASE", "restored_db") not in names_in(restore([objects])[1]), "DATABASE only with --create")


def failed_table_cases(srv):
    # A table whose creation fails keeps its data only without --no-data-for-failed-tables.
    path = os.path.join(WORK, "failed_table.dump")
    entries = [
        old_archive.Entry(1, "ft", "TABLE", "CREATE TABLE ft (a no_such_type);\n", "DROP TABLE public.ft;\n",
                          namespace="public"),
        old_archive.Entry(2, "ft", "TABLE DATA", "", "", copy="COPY ft (a) FROM stdin;\n", namespace="public",
                          section=3, deps=[1], data=b"1\n\\.\n\n"),
    ]
    with open(path, "wb") as f:
        f.write(old_archive.write((1, 12, 0), entries))
    for extra, errors_expected in (([], 2), (["--no-data-for-failed-tables"], 1)):
        db = "failed%d" % errors_expected
        create_db(srv, db)
        rc, out, err = restore(conn_args(srv) + ["-O", "-v", "-d", db] + extra + [path])
        check(rc == 1 and err.endswith("WARNING: errors ignored on restore: %d\n" % errors_expected)
              and (('table "ft" could not be created, will not restore its data' in err) == bool(extra))
              and (('processing data for table "ft"' in err) != bool(extra)), "%r: %r" % (extra, err))


def old_split_view_case(srv):
    # A view split by an older vq_dump into TABLE sv and RULE _RETURN (sv
    # calls svf(), which returns rows of sv), whose drops were DROP TABLE and
    # DROP RULE: restored, then restored again with -c, as a new archive does.
    path = os.path.join(HERE, "fixtures", "old_split_view", "split_view.dump")
    create_db(srv, "oldsplit")
    rc, out, err = restore(conn_args(srv) + ["-d", "oldsplit", path])
    check(rc == 0 and err == "", "old split view restored: %d %r" % (rc, err))
    rc, out, err = restore(conn_args(srv) + ["-c", "-d", "oldsplit", path])
    check(rc == 0 and err == "", "old split view restored with -c: %d %r" % (rc, err))
    check(sql(srv, "oldsplit", "SELECT c.relkind, count(*) FROM sv, vq_class c WHERE c.relname = 'sv' GROUP BY 1")
          == "v|2\n", "the view after -c: %r" % (sql(srv, "oldsplit", "SELECT * FROM sv"),))


def old_split_view_entries():
    """An archive in the older vq_dump's form of a split view whose query reads
    other tables: sv reads st and su, filtered through svf(), which returns
    rows of sv.  The tables sv reads come before it (lower dump ids), so the
    rule's first TABLE dependency is st, not sv."""
    def table(dump_id, name, columns):
        body = ",\n".join("    %s %s" % c for c in columns)
        return old_archive.Entry(dump_id, name, "TABLE", "CREATE TABLE %s (\n%s\n);\n" % (name, body),
                                 "DROP TABLE public.%s;\n" % name, namespace="public")

    def data(dump_id, name, columns, rows, table_id):
        return old_archive.Entry(dump_id, name, "TABLE DATA", "", "",
                                 copy="COPY %s (%s) FROM stdin;\n" % (name, ", ".join(columns)),
                                 namespace="public", section=3, deps=[table_id],
                                 data=("".join(r + "\n" for r in rows) + "\\.\n\n").encode())

    rule = ('CREATE RULE "_RETURN" AS\n    ON SELECT TO sv DO INSTEAD  SELECT st.a,\n    su.c AS b\n'
            '   FROM (st\n     JOIN su USING (a))\n  WHERE (st.a IN ( SELECT svf.a\n'
            '           FROM svf() svf(a, b)));\n')
    return [
        table(1, "st", [("a", "integer"), ("b", "text")]),
        table(2, "su", [("a", "integer"), ("c", "text")]),
        table(3, "sv", [("a", "integer"), ("b", "text")]),
        old_archive.Entry(4, "svf()", "FUNCTION", "CREATE FUNCTION svf() RETURNS SETOF sv\n    LANGUAGE sql\n"
                          "    AS $$SELECT a, b FROM st$$;\n", "DROP FUNCTION public.svf();\n",
                          namespace="public", deps=[3]),
        data(5, "st", ["a", "b"], ["1\tone", "2\ttwo", "3\tthree"], 1),
        data(6, "su", ["a", "c"], ["1\tuno", "3\ttres"], 2),
        old_archive.Entry(7, "_RETURN", "RULE", rule, 'DROP RULE "_RETURN" ON public.sv;\n', namespace="public",
                          section=4, deps=[1, 2, 3, 4]),
    ]


def old_split_view_reading_tables_case(srv):
    # The same split, its view reading two tables: restored, then again with
    # -c, which must replace sv (not st, the rule's first table) by its
    # placeholder before it drops the tables and the function.
    path = os.path.join(WORK, "split_view_reads_tables.dump")
    with open(path, "wb") as f:
        f.write(old_archive.write((1, 12, 0), old_split_view_entries(), dbname="splitsrc"))
    create_db(srv, "oldsplit2")
    for args in ([], ["-c"]):
        rc, out, err = restore(conn_args(srv) + args + ["-d", "oldsplit2", path])
        check(rc == 0 and err == "", "old split view reading tables, restored with %r: %d %r" % (args, rc, err))
    check(sql(srv, "oldsplit2", "SELECT c.relkind, sv.a, sv.b FROM sv, vq_class c WHERE c.relname = 'sv' "
              "ORDER BY 2") == "v|1|uno\nv|3|tres\n",
          "the view reading tables after -c: %r" % (sql(srv, "oldsplit2", "SELECT * FROM sv"),))
    check(sql(srv, "oldsplit2", "SELECT relname, relkind FROM vq_class WHERE relname IN ('st', 'su') ORDER BY 1")
          == "st|r\nsu|r\n", "the tables the view reads after -c")


# ---- session state, owners, use lists ----

def session_cases():
    session = write_archive("session.dump", "session")
    rc, out, err = restore(["--use-set-session-authorization", session])
    lines = [line for line in out.splitlines() if line.startswith("SET SESSION") or line.startswith("SET search_path")
             or line.startswith("SET default_tablespace") or line.startswith("ALTER")]
    check(lines == ["SET SESSION AUTHORIZATION 'alice';", "SET search_path = s1, vq_catalog;",
                    "SET default_tablespace = space1;", "SET SESSION AUTHORIZATION 'bob';",
                    "SET search_path = s2, vq_catalog;", "SET default_tablespace = '';",
                    "SET search_path = vq_catalog;", "SET search_path = s2, vq_catalog;"], "session state: %r" % lines)
    check(err == "", "no owner warnings with SET SESSION AUTHORIZATION: %r" % err)

    rc, out, err = restore([session])
    owners = [line for line in out.splitlines() if line.startswith("ALTER")]
    check(owners == ["ALTER TABLE s1.a1 OWNER TO alice;", "ALTER TABLE s1.a2 OWNER TO alice;",
                     "ALTER TABLE s2.b1 OWNER TO bob;", "ALTER FUNCTION s2.f(integer) OWNER TO bob;",
                     "ALTER SCHEMA s2 OWNER TO bob;", 'ALTER TYPE s2."line\nbreak" OWNER TO bob;'.split("\n")[0]],
          "owner commands: %r" % owners)
    check(err == "vq_restore: [archiver] WARNING: don't know how to set owner for object type WIDGET\n", "owner warning: %r" % err)
    check("-- Name: line break; Type: TYPE; Schema: s2; Owner: bob\n" in out and 'CREATE TYPE "line\nbreak";' in out,
          "line endings in the header")
    check("SET SESSION" not in out, "no session authorization by default")

    rc, out, err = restore(["-O", session])
    check(rc == 0 and "ALTER" not in out and "CREATE SCHEMA s2;\n\n\n" in out and "AUTHORIZATION" not in out
          and "-- Name: a1; Type: TABLE; Schema: s1; Owner: -; Tablespace: space1\n" in out, "--no-owner: %r" % out[:400])
    rc, out, err = restore(["--no-tablespaces", session])
    check("default_tablespace" not in out and "Tablespace:" not in out, "--no-tablespaces")
    rc, out, err = restore(["--role=admin role", session])
    check('SET ROLE "admin role";\n' in out, "--role")


def use_list_cases(objects):
    listing = os.path.join(WORK, "use.list")
    with open(listing, "w") as f:
        f.write("; a comment line\n"
                "6; 1259 16390 TABLE shop people vqsuper\n"
                ";10; 1259 16394 TABLE DATA shop people vqsuper\n"
                "\n   \t\n"
                "6; again\n"
                "0; zero\n"
                "x; letter\n"
                "4" + " " * 250 + "tail\n"
                "10\n")
    rc, out, err = restore(["-L", listing, objects])
    check(err == "vq_restore: [archiver] WARNING: line ignored: 6\n"
          "vq_restore: [archiver] WARNING: line ignored: 0\n"
          "vq_restore: [archiver] WARNING: line ignored: x\n", "use-list warnings: %r" % err)
    check(rc == 0 and names_in(out) == [("TABLE", "people"), ("SCHEMA", "shop"), ("TABLE DATA", "people")],
          "use-list order: %r" % names_in(out))


def password_cases():
    """A server that asks for a clear-text password: the prompt takes up to 1000 bytes and says when it cut."""
    empty = write_archive("empty.dump", "empty")
    vqterm_session.VQTERM = RESTORE  # the pseudo-terminal runs vq_restore
    cases = [
        # (options, password the server wants, what is typed, warning expected)
        (["-W"], "p" * 150, "p" * 150, False),
        ([], "p" * 150, "p" * 150, False),
        (["-W"], "x" * 1000, "x" * 1005, True),
    ]
    for options, wanted, typed, warned in cases:
        fake = subprocess.Popen([sys.executable, vqterm_session.FAKE, "--auth", "3", "--user", "u", "--password", wanted],
                                stdout=subprocess.PIPE, text=True)
        try:
            port = int(fake.stdout.readline().split()[1])
            con = vqterm_session.Console(["-e", "-h", "127.0.0.1", "-p", str(port), "-U", "u", "-d", "db"] + options
                                         + [empty])
            con.expect("Password: ")
            con.send(typed + "\r")
            got = con.expect("Command was: --")
            con.wait()
            check("authentication failed" not in got and "Password: " not in got,
                  "%r: connected with the typed password: %r" % (options, got))
            check(("vq_restore: [archiver (db)] WARNING: password cut to 1000 bytes" in got) == warned,
                  "%r: warning shown %r" % (options, got))
        finally:
            fake.kill()
            fake.wait()


def reconnect_password_case(objects):
    """The database that -C creates asks for a password the first one did not:
    with -w the reconnection stops instead of prompting."""
    srv = vqmaster_server.Server(WORK, "pwsrv")
    hba = os.path.join(srv.dir, "vq_hba.conf")
    with open(hba) as f:
        rest = f.read()
    with open(hba, "w") as f:
        f.write("host restored_db all 127.0.0.1/32 password\nhost restored_db all ::1/128 password\n" + rest)
    srv.start()
    try:
        rc, out, err = restore(conn_args(srv) + ["-w", "-C", "-d", "template1", objects])
        check(rc == 1 and err == "Connecting to restored_db as %s\n"
              "vq_restore: [archiver (db)] connection needs password\n" % USER,
              "reconnection that needs a password: %d %r %r" % (rc, out, err))
        check(sql(srv, "template1", "SELECT datname FROM vq_database WHERE datname = 'restored_db'")
              == "restored_db\n", "the database was created before the reconnection")
    finally:
        srv.stop()


def main():
    global WORK
    WORK = tempfile.mkdtemp(prefix="vq_restore_")
    os.chmod(WORK, 0o755)
    srv = None
    try:
        objects = write_archive("objects.dump", "objects")
        command_line_cases(objects)
        header_cases(objects)
        pipe_cases(objects)
        wanted_parts_cases(objects)
        session_cases()
        use_list_cases(objects)
        password_cases()
        srv = vqmaster_server.Server(WORK, "srv").start()
        end_to_end_cases(srv, objects)
        error_cases(srv)
        failed_table_cases(srv)
        old_split_view_case(srv)
        old_split_view_reading_tables_case(srv)
        version_cases(srv)
        crash_case(srv)
        reconnect_password_case(objects)
    finally:
        if srv is not None:
            srv.stop()
    failures = vqmaster_server.failures + vqterm_session.failures
    if failures == 0:
        shutil.rmtree(WORK, ignore_errors=True)
    else:
        print("work directory kept: %s" % WORK, file=sys.stderr)
        wire.keep_logs(WORK, copy=False)
    sys.exit(1 if failures else 0)


main()
