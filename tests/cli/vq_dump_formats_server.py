"""The directory and tar archive formats and the restore of large objects, end
to end over TCP against a real server (`vortaq` on a copy of the run's test
cluster): vq_dump writes the archives, vq_restore reads them into fresh
databases or into scripts, vqterm runs the tar format's restore.sql.

    python3 tests/cli/vq_dump_formats_server.py BUILD_DIR

The source database holds two tables with rows and three large objects of
0, 16384 and 40000 bytes (the last with a hole), with a comment and a
privilege.  Each format round trip must give a database whose plain dump
equals the source's, large-object bytes included.  A script restore is the
sink that counts the large-object writes: each write is one lowrite call.
Archives of version 1.11 and 1.12 (written byte for byte by
lib/old_archive.py) show that --clean drops large objects only for the
older one.  Standard error and exit statuses are compared exactly; every
step waits for the process before it, nothing waits on time.
"""

import gzip
import io
import os
import random
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "lib"))
import old_archive  # noqa: E402
import vqmaster_server  # noqa: E402
import wire  # noqa: E402

BUILD = os.path.abspath(sys.argv[1])
DUMP = os.path.join(BUILD, "bin", "vq_dump")
RESTORE = os.path.join(BUILD, "bin", "vq_restore")
VQTERM = os.path.join(BUILD, "bin", "vqterm")
check = vqmaster_server.check
USER = vqmaster_server.USER
WORK = None

EMPTY_OID, EXACT_OID, HOLED_OID = 30001, 30002, 30003
RNG = random.Random(125)
EXACT_BYTES = bytes(RNG.randrange(256) for _ in range(16384))
HOLED_HEAD = bytes(RNG.randrange(256) for _ in range(1000))
HOLED_TAIL = bytes(RNG.randrange(256) for _ in range(10000))
HOLED_BYTES = HOLED_HEAD + bytes(29000) + HOLED_TAIL  # 40000 bytes, pages 1 to 14 never written

FIXTURE = r"""
CREATE TABLE t (id integer PRIMARY KEY, v text);
CREATE TABLE u (n integer);
CREATE INDEX u_n ON u (n);
INSERT INTO t VALUES (1, 'one'), (2, 'tab	and \ backslash'), (3, NULL);
INSERT INTO u SELECT generate_series(1, 300);
SELECT lo_create(%(empty)d);
SELECT lo_create(%(exact)d);
SELECT lo_create(%(holed)d);
BEGIN;
SELECT lowrite(lo_open(%(exact)d, 131072), decode('%(exact_hex)s', 'hex'));
SELECT lowrite(lo_open(%(holed)d, 131072), decode('%(head_hex)s', 'hex'));
SELECT lo_lseek(1, 30000, 0);
SELECT lowrite(1, decode('%(tail_hex)s', 'hex'));
COMMIT;
COMMENT ON LARGE OBJECT %(exact)d IS 'exactly one buffer';
GRANT SELECT ON LARGE OBJECT %(holed)d TO PUBLIC;
""" % {"empty": EMPTY_OID, "exact": EXACT_OID, "holed": HOLED_OID, "exact_hex": EXACT_BYTES.hex(),
       "head_hex": HOLED_HEAD.hex(), "tail_hex": HOLED_TAIL.hex()}


run = wire.run_program


def conn(srv):
    return ["-h", "127.0.0.1", "-p", str(srv.port), "-U", USER]


def dump(srv, db, *args):
    return run([DUMP] + conn(srv) + list(args) + [db])


def dump_ok(srv, db, *args):
    rc, out, err = dump(srv, db, *args)
    check(rc == 0 and err == "", "vq_dump %s %r: status %d, %s" % (db, args, rc, err))
    return out


def restore(*args):
    return run([RESTORE] + list(args))


def restore_ok(*args):
    rc, out, err = restore(*args)
    check(rc == 0 and err == "", "vq_restore %r: status %d, %s" % (args, rc, err))
    return out


def sql(srv, db, text):
    rc, out, err = run([VQTERM, "-X", "-q", "-t", "-A"] + conn(srv) + ["-d", db, "-c", text])
    check(rc == 0 and err == "", "vqterm %r: %s" % (text, err))
    return out


def script(srv, db, text):
    rc, out, err = run([VQTERM, "-X", "-q", "-v", "ON_ERROR_STOP=1"] + conn(srv) + ["-d", db],
                       input_bytes=text.encode())
    check(rc == 0, "script into %s: %s" % (db, err))


def fresh_db(srv, name):
    sql(srv, "template1", "CREATE DATABASE %s TEMPLATE template0" % name)


def work(name):
    return os.path.join(WORK, name)


def exported(srv, db, oid):
    """The bytes of one large object, exported by vqterm."""
    path = work("export_%s_%d" % (db, oid))
    sql(srv, db, "\\lo_export %d '%s'" % (oid, path))
    with open(path, "rb") as f:
        return f.read()


def large_object_writes(text):
    """{OID: [bytes of each lowrite]} of a script, and the statements around the objects."""
    writes = {}
    current = None
    for line in text.splitlines():
        m = re.match(r"SELECT vq_catalog\.lo_open\((?:vq_catalog\.lo_create\()?'(\d+)'\)?, 131072\);$", line)
        if m:
            current = int(m.group(1))
            writes[current] = []
            continue
        m = re.match(r"SELECT vq_catalog\.lowrite\(0, '\\x([0-9a-f]*)'\);$", line)
        if m:
            check(current is not None, "lowrite outside a large object: %r" % line[:80])
            writes[current].append(len(m.group(1)) // 2)
        elif line == "SELECT vq_catalog.lo_close(0);":
            current = None
    return writes


EXPECTED_WRITES = {EMPTY_OID: [], EXACT_OID: [16384], HOLED_OID: [16384, 16384, 7232]}


# ---- round trips ----

def round_trip_cases(srv, source_dump):
    archives = {
        "c": work("src.dump"),
        "d": work("src.dir"),
        "t": work("src.tar"),
    }
    for fmt, path in sorted(archives.items()):
        out = dump_ok(srv, "src", "-F" + fmt, "-f", path)
        check(out == "", "vq_dump -F%s wrote to standard output" % fmt)
        db = "copy_" + fmt
        fresh_db(srv, db)
        restore_ok(*(conn(srv) + ["-d", db, path]))
        check(dump_ok(srv, db) == source_dump, "-F%s: the restored database's dump differs" % fmt)
        for oid, data in ((EMPTY_OID, b""), (EXACT_OID, EXACT_BYTES), (HOLED_OID, HOLED_BYTES)):
            check(exported(srv, db, oid) == data, "-F%s: large object %d differs" % (fmt, oid))
        check(sql(srv, db, "SELECT description FROM vq_description WHERE objoid = %d" % EXACT_OID)
              == "exactly one buffer\n", "-F%s: the large object's comment" % fmt)

        # A single transaction holds the large objects without a BEGIN or COMMIT of their own.
        db1 = "single_" + fmt
        fresh_db(srv, db1)
        restore_ok(*(conn(srv) + ["-1", "-d", db1, path]))
        check(exported(srv, db1, HOLED_OID) == HOLED_BYTES, "-F%s -1: the holed large object" % fmt)

        text = restore_ok(path)
        check(large_object_writes(text) == EXPECTED_WRITES,
              "-F%s: large-object writes %r" % (fmt, large_object_writes(text)))
        blobs = text[text.index("SELECT vq_catalog.lo_open('%d'" % EMPTY_OID):]
        check(text.count("BEGIN;\n") == 1 and text.index("BEGIN;\n") < text.index("lo_open(")
              and blobs.count("COMMIT;\n") == 1, "-F%s: one batch around the large objects" % fmt)
        single = restore_ok("-1", path)
        check(single.count("BEGIN;\n") == 1 and single.count("COMMIT;\n") == 1
              and single.index("BEGIN;\n") < single.index("SET ") and large_object_writes(single) == EXPECTED_WRITES,
              "-F%s -1: only the restore's own transaction" % fmt)
        # Large objects are recreated by their own entries in a 1.12 archive: --clean drops nothing here.
        clean = restore_ok("-c", path)
        check("vq_largeobject_metadata WHERE oid" not in clean and "lo_create('%d')" % EXACT_OID in clean,
              "-F%s --clean: %r" % (fmt, clean[:200]))
    return archives


# ---- the directory format ----

def directory_cases(srv, source_dump):
    out = work("z5.dir")
    dump_ok(srv, "src", "-Fd", "-Z", "5", "-f", out)
    names = sorted(os.listdir(out))
    with open(os.path.join(out, "toc.dat"), "rb") as f:
        head = f.read(11)
    # Magic, version 1.12.0, integer and offset sizes, and the tar format's code 3.
    check(head == b"VQDMP\x01\x0c\x00\x04\x08\x03", "toc.dat starts %r" % head)
    got = dump(srv, "src", "-Fd")
    check(got == (1, "", "vq_dump: [directory archiver] no output directory specified\n"), "-Fd without -f: %r" % (got,))
    data = [n for n in names if re.match(r"\d+\.dat", n)]
    check(len(data) == 2 and all(n.endswith(".dat.gz") for n in data), "data files: %r" % names)
    check(sorted(n for n in names if n.startswith("blob_"))
          == sorted("blob_%d.dat.gz" % o for o in (EMPTY_OID, EXACT_OID, HOLED_OID)), "blob files: %r" % names)
    for n in data:
        with gzip.open(os.path.join(out, n)) as f:
            f.read()
    with open(os.path.join(out, "blobs.toc")) as f:
        check(f.read() == "".join("%d blob_%d.dat\n" % (o, o) for o in (EMPTY_OID, EXACT_OID, HOLED_OID)),
              "blobs.toc")
    check(os.stat(out).st_mode & 0o777 == 0o700, "directory mode %o" % os.stat(out).st_mode)

    # Into the now non-empty directory: refused.
    got = dump(srv, "src", "-Fd", "-Z", "5", "-f", out)
    check(got == (1, "", 'vq_dump: [directory archiver] could not create directory "%s": File exists\n' % out),
          "second dump into %s: %r" % (out, got))
    # An existing empty directory is used as it is.
    empty = work("empty.dir")
    os.mkdir(empty, 0o755)
    dump_ok(srv, "src", "-Fd", "-f", empty)
    check("toc.dat" in os.listdir(empty), "dump into an empty directory")

    # A toc.dat compressed by hand is still found; compressed data files are read.
    with open(os.path.join(out, "toc.dat"), "rb") as f:
        toc = f.read()
    with gzip.open(os.path.join(out, "toc.dat.gz"), "wb") as f:
        f.write(toc)
    os.remove(os.path.join(out, "toc.dat"))
    fresh_db(srv, "from_gz")
    restore_ok(*(conn(srv) + ["-d", "from_gz", out]))
    check(dump_ok(srv, "from_gz") == source_dump, "restore of the compressed directory")

    # Damaged blobs.toc lines end the restore naming the file and the line.
    blobs_toc = os.path.join(out, "blobs.toc")
    for line in ("%d\n" % EXACT_OID, "x blob_1.dat\n", "%d ../../etc/passwd\n" % EXACT_OID):
        with open(blobs_toc, "w") as f:
            f.write(line)
        got = restore("-f", os.devnull, out)
        check(got == (1, "", 'vq_restore: [directory archiver] invalid line in large object TOC file "%s": "%s"\n'
                      % (blobs_toc, line.rstrip("\n"))), "blobs.toc line %r: %r" % (line, got))


# ---- the tar format ----

def members(path):
    with tarfile.open(path) as tf:
        return [m.name for m in tf.getmembers()]


def members_of_bytes(data):
    with tarfile.open(fileobj=io.BytesIO(data)) as tf:
        return [m.name for m in tf.getmembers()]


def tar_cases(srv, archives):
    path = archives["t"]
    names = members(path)
    check(names[0] == "toc.dat" and names[-1] == "restore.sql" and names[-2] == "blobs.toc"
          and names[-5:-2] == ["blob_%d.dat" % o for o in (EMPTY_OID, EXACT_OID, HOLED_OID)],
          "tar members %r" % names)
    with open(path, "rb") as f:
        raw = f.read()
    check(len(raw) % 512 == 0 and raw[-1024:] == bytes(1024), "the archive ends with two zero blocks")
    check(raw[257:265] == b"ustar\x0000" and raw[100:108] == b"0000600 " and raw[108:116] == b"0004000 "
          and raw[265:271] == b"vortaq", "the first header: %r" % raw[100:300])

    # To standard output, and from there through a pipe into vq_restore.
    p = subprocess.run([DUMP] + conn(srv) + ["-Ft", "src"], capture_output=True, timeout=wire.scaled(300))
    check(p.returncode == 0 and members_of_bytes(p.stdout) == names,
          "-Ft to standard output: %s" % p.stderr.decode())
    r = subprocess.run([RESTORE, "-v"], input=p.stdout, capture_output=True, timeout=wire.scaled(300))
    text = r.stdout.decode()
    check(r.returncode == 0 and large_object_writes(text) == EXPECTED_WRITES and "\n-- File: " in text,
          "vq_dump -Ft | vq_restore -v: %s" % r.stderr.decode()[-300:])

    # Without data: only the table of contents and the script.
    schema = work("schema.tar")
    dump_ok(srv, "src", "-Ft", "-s", "-f", schema)
    check(members(schema) == ["toc.dat", "restore.sql"], "schema-only members %r" % members(schema))

    got = dump(srv, "src", "-Ft", "-Z", "5", "-f", work("z.tar"))
    check(got == (1, "", "vq_dump: [tar archiver] compression is not supported by tar archive format\n"),
          "-Ft -Z 5: %r" % (got,))
    got = restore(*(conn(srv) + ["-j", "2", "-d", "copy_t", path]))
    check(got == (1, "", "vq_restore: [archiver] parallel restore is not supported with this archive file format\n"),
          "-Ft -j 2: %r" % (got,))

    # Rebuilt by GNU tar from the extracted members (magic "ustar" and two blanks).
    extracted = work("extracted")
    os.mkdir(extracted, 0o755)
    with tarfile.open(path) as tf:
        tf.extractall(extracted)
    rebuilt = work("rebuilt.tar")
    rc, out, err = run(["tar", "--format=gnu", "-cf", rebuilt, "-C", extracted] + names)
    check(rc == 0, "GNU tar: %s" % err)
    with open(rebuilt, "rb") as f:
        check(f.read(512)[257:265] == b"ustar  \0", "GNU magic")
    fresh_db(srv, "from_gnu")
    restore_ok(*(conn(srv) + ["-d", "from_gnu", rebuilt]))
    check(exported(srv, "from_gnu", HOLED_OID) == HOLED_BYTES and
          dump_ok(srv, "from_gnu") == dump_ok(srv, "src"), "restore of the GNU tar archive")
    # The extracted members' restore.sql loads the large objects from their members,
    # with their owner, comment and privilege: the same database as the source.
    for n in os.listdir(extracted):
        os.chmod(os.path.join(extracted, n), 0o644)
    with open(os.path.join(extracted, "restore.sql")) as f:
        text = f.read()
    check(re.search(r"\$\$PATH\$\$/(?!blob_)(?!\d+\.dat')", text) is None
          and all("lo_import('$$PATH$$/blob_%d.dat', '%d')" % (o, o) in text
                  for o in (EMPTY_OID, EXACT_OID, HOLED_OID)),
          "restore.sql names only members of the archive: %r" % re.findall(r".*\$\$PATH\$\$.*", text))
    fresh_db(srv, "from_members")
    rc, out, err = run([VQTERM, "-X", "-q"] + conn(srv) + ["-d", "from_members"],
                       input_bytes=text.replace("$$PATH$$", extracted).encode())
    check(rc == 0 and "blob_" not in err and ".dat" not in err, "full restore.sql through vqterm: %s" % err)
    check(exported(srv, "from_members", HOLED_OID) == HOLED_BYTES and
          dump_ok(srv, "from_members") == dump_ok(srv, "src"), "the database restored by the full restore.sql")
    # Read from a pipe: the bytes format detection read are served again.
    with open(rebuilt, "rb") as f:
        p = subprocess.run([RESTORE], stdin=f, capture_output=True, timeout=wire.scaled(300))
    check(p.returncode == 0 and large_object_writes(p.stdout.decode()) == EXPECTED_WRITES,
          "restore from a pipe: %s" % p.stderr.decode())

    # A wrong checksum: the header of the second member, one byte of its time changed.
    second = 512 + (int(raw[124:135], 8) + 511) // 512 * 512
    damaged = bytearray(raw)
    damaged[second + 140] = ord("7") if damaged[second + 140] != ord("7") else ord("6")
    stored = int(bytes(damaged[second + 148:second + 155]), 8)
    computed = sum(damaged[second:second + 148]) + 256 + sum(damaged[second + 156:second + 512])
    name = bytes(damaged[second:second + 100]).rstrip(b"\0").decode()
    bad = work("bad.tar")
    with open(bad, "wb") as f:
        f.write(damaged)
    got = restore("-f", os.devnull, bad)
    check(got == (1, "", "vq_restore: [tar archiver] corrupt tar header found in %s (expected %d, computed %d) "
                  "file position %d\n" % (name, stored, computed, second + 512)), "wrong checksum: %r" % (got,))

    # restore.sql with $$PATH$$ replaced restores through vqterm.
    tables = work("tables.tar")
    dump_ok(srv, "src", "-Ft", "-t", "t", "-t", "u", "-f", tables)
    tdir = work("tables")
    os.mkdir(tdir, 0o755)
    with tarfile.open(tables) as tf:
        tf.extractall(tdir)
    for n in os.listdir(tdir):
        os.chmod(os.path.join(tdir, n), 0o644)
    with open(os.path.join(tdir, "restore.sql")) as f:
        text = f.read()
    check(text.startswith("--\n-- NOTE:\n--\n-- File paths need to be edited. Search for $$PATH$$ and\n")
          and "DROP TABLE public.t;\n" in text and re.search(r"\\\.\nCOPY t \(id, v\) FROM '\$\$PATH\$\$/\d+\.dat';\n",
                                                            text) is not None,
          "restore.sql: %r" % text[:600])
    fresh_db(srv, "from_script")
    rc, out, err = run([VQTERM, "-X", "-q"] + conn(srv) + ["-d", "from_script"],
                       input_bytes=text.replace("$$PATH$$", tdir).encode())
    check(rc == 0, "restore.sql through vqterm: %s" % err)
    check(dump_ok(srv, "from_script", "-t", "t", "-t", "u") == dump_ok(srv, "src", "-t", "t", "-t", "u"),
          "the database restored by restore.sql")

    # Use lists: one table's data alone skips the other member; the wrong order is refused.
    listing = restore_ok("-l", tables)
    data_lines = [ln for ln in listing.splitlines() if " TABLE DATA " in ln]
    check(len(data_lines) == 2, "listing: %r" % listing)
    ids = [int(ln.split(";")[0]) for ln in data_lines]
    only_second = work("second.list")
    with open(only_second, "w") as f:
        f.write(data_lines[1] + "\n")
    out = restore_ok("-L", only_second, tables)
    check(out.count("COPY ") == 1, "restore of the second member alone: %r" % out[-300:])
    reversed_list = work("reversed.list")
    with open(reversed_list, "w") as f:
        f.write(data_lines[1] + "\n" + data_lines[0] + "\n")
    got = restore("-L", reversed_list, "-f", os.devnull, tables)
    check(got == (1, "", 'vq_restore: [tar archiver] restoring data out of order is not supported in this archive '
                  'format: "%d.dat" is required, but comes before "%d.dat" in the archive file.\n' % (ids[0], ids[1])),
          "out-of-order use list: %r" % (got,))


# ---- archives of version 1.11 and 1.12 ----

def old_version_cases(srv):
    def entries(version):
        blob = old_archive.Entry(3, "BLOBS", "BLOBS", section=3, blobs=[(700, b"seven"), (701, b"")])
        result = [old_archive.Entry(1, "ENCODING", "ENCODING", defn="SET client_encoding = 'UTF8';\n")]
        if version >= (1, 12, 0):
            result.append(old_archive.Entry(2, "700", "BLOB", defn="SELECT vq_catalog.lo_create('700');\n",
                                            drop="SELECT vq_catalog.lo_unlink('700');\n"))
        return result + [blob]

    for version in ((1, 11, 0), (1, 12, 0)):
        path = work("old_%d_%d.dump" % version[:2])
        with open(path, "wb") as f:
            f.write(old_archive.write(version, entries(version)))
        text = restore_ok("-c", path)
        dropped = "SELECT vq_catalog.lo_unlink(oid) FROM vq_catalog.vq_largeobject_metadata WHERE oid = '700';\n"
        if version < (1, 12, 0):
            check(dropped + "SELECT vq_catalog.lo_open(vq_catalog.lo_create('700'), 131072);\n" in text,
                  "1.11 --clean: %r" % text)
        else:
            check(dropped not in text and "SELECT vq_catalog.lo_open('700', 131072);\n" in text,
                  "1.12 --clean: %r" % text)
    # Into a database: the 1.11 archive creates its objects, and with --clean once more replaces them.
    path = work("old_1_11.dump")
    fresh_db(srv, "old_lo")
    restore_ok(*(conn(srv) + ["-d", "old_lo", path]))
    restore_ok(*(conn(srv) + ["-c", "-d", "old_lo", path]))
    check(exported(srv, "old_lo", 700) == b"seven" and exported(srv, "old_lo", 701) == b"",
          "1.11 large objects restored twice")


def main():
    global WORK
    WORK = tempfile.mkdtemp(prefix="vq_dump_formats_")
    os.chmod(WORK, 0o755)
    srv = None
    try:
        srv = vqmaster_server.Server(WORK, "srv").start()
        fresh_db(srv, "src")
        script(srv, "src", FIXTURE)
        source_dump = dump_ok(srv, "src")
        check("lowrite" in source_dump, "the source's dump holds the large objects")
        archives = round_trip_cases(srv, source_dump)
        directory_cases(srv, source_dump)
        tar_cases(srv, archives)
        old_version_cases(srv)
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
