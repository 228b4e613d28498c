"""vq_restore of damaged directory archives, over TCP against a real server
(`vortaq -D <cluster> -p <port>` on a copy of the run's test cluster).

    python3 tests/cli/vq_restore_damaged.py BUILD_DIR

- Data: a directory archive of a real database is copied and one entry's
  data is damaged (a flipped byte, a file cut short, emptied, missing, or a
  ".gz" that is not gzip; an uncompressed file cut or emptied; a blobs.toc
  that lists fewer objects; a damaged large object).  Restored into a
  database and into a script, each is an error of the damaged entry alone:
  "errors ignored on restore: N" names the damaged entries, exit 1, the
  damaged table gets none of its rows and the others all of theirs (with
  one restore and with two workers).  The
  undamaged archive restores with exit 0, nothing on standard error, the
  same rows.
- The table of contents: fields outside their range (a section, the data
  flag, an OID, a dependency, the OIDs flag, the compression, the integer
  size) and a definition with zero bytes in it are a corrupt archive for
  `vq_restore -l`, not an entry listed or left out silently.
- `vq_restore -c` over a database with an event trigger and a view that the
  dump wrote as a table and its select rule exits 0; so does an archive
  whose event trigger carries no drop text (as written before).
"""

import os
import shutil
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "lib"))
import dump_server_run  # noqa: E402

check = dump_server_run.check
run = dump_server_run.run
BUILD = dump_server_run.BUILD
RESTORE = os.path.join(BUILD, "bin", "vq_restore")

FIXTURE = r"""
CREATE TABLE ledger (id integer, note text);
INSERT INTO ledger SELECT g, repeat(md5(g::text), 3) FROM generate_series(1, 1000) g;
CREATE INDEX ledger_note_idx ON ledger (note);
CREATE TABLE small (a integer);
INSERT INTO small VALUES (1), (2), (3);
BEGIN;
SELECT lo_create(7001), lo_create(7002);
SELECT lowrite(lo_open(7001, 131072), convert_to(repeat('first object ', 500), 'UTF8'));
SELECT lowrite(lo_open(7002, 131072), convert_to('second object', 'UTF8'));
COMMIT;
"""

CLEAN_FIXTURE = r"""
CREATE SCHEMA evs;
CREATE FUNCTION evs.log_ddl() RETURNS event_trigger AS '$libdir/plvqsql', 'plvqsql_call_handler' LANGUAGE c;
CREATE EVENT TRIGGER ev ON ddl_command_start EXECUTE PROCEDURE evs.log_ddl();
ALTER EVENT TRIGGER ev DISABLE;
CREATE VIEW vv AS SELECT 1 AS a, 'x'::varchar(5) AS b;
CREATE FUNCTION ff() RETURNS SETOF vv LANGUAGE sql AS 'SELECT * FROM vv';
CREATE OR REPLACE VIEW vv AS SELECT a, b FROM ff();
CREATE TABLE kept (n integer);
INSERT INTO kept VALUES (5);
"""

STATE_QUERIES = {
    "ledger": "SELECT count(*), coalesce(sum(id), 0) FROM ledger",
    "small": "SELECT count(*) FROM small",
    "objects": "SELECT oid, md5(loread(lo_open(oid, 262144), 1000000)) FROM vq_largeobject_metadata ORDER BY oid",
}


# ---- the table of contents of a directory archive ----

class Toc:
    """The fields of a directory archive's toc.dat with their byte positions,
    as the archive writes them (version 1.12: a sign byte and integerSize
    little-endian bytes per integer; a string is its length, -1 for none,
    and its bytes)."""

    def __init__(self, data):
        self.data = bytearray(data)
        self.pos = 0
        check(self.data[:5] == b"VQDMP", "toc.dat starts with the magic")
        self.pos = 5
        self.int_size_at = 8
        self.int_size = self.data[8]
        self.pos = 11
        self.compression_at = self.pos
        self.int()
        for _ in range(7):
            self.int()
        for _ in range(3):
            self.string()
        count = self.int()[1]
        self.entries = []
        for _ in range(count):
            e = {}
            for name in ("id", "hasdata"):
                e[name] = self.int()
            for name in ("tableoid", "oid", "tag", "desc"):
                e[name] = self.string()
            e["section"] = self.int()
            for name in ("defn", "drop", "copy", "namespace", "tablespace", "owner", "withoids"):
                e[name] = self.string()
            deps = []
            while True:
                d = self.string()
                if d[1] is None:
                    break
                deps.append(d)
            e["deps"] = deps
            e["file"] = self.string()
            self.entries.append(e)

    def int(self):
        at = self.pos
        sign = self.data[at]
        value = int.from_bytes(self.data[at + 1:at + 1 + self.int_size], "little")
        self.pos += 1 + self.int_size
        return at, -value if sign else value

    def string(self):
        at, length = self.int()
        if length < 0:
            return at, None
        text = bytes(self.data[self.pos:self.pos + length])
        self.pos += length
        return at, text

    def entry(self, desc, tag):
        for e in self.entries:
            if e["desc"][1] == desc.encode() and e["tag"][1] == tag.encode():
                return e
        raise AssertionError("no entry %s %s" % (desc, tag))

    def encode_int(self, value):
        return bytes([1 if value < 0 else 0]) + abs(value).to_bytes(self.int_size, "little")

    def with_int(self, at, value):
        out = bytearray(self.data)
        out[at:at + 1 + self.int_size] = self.encode_int(value)
        return bytes(out)

    def with_string(self, field, text):
        """The whole file with the string field (at, old) replaced."""
        at, old = field
        old_len = 1 + self.int_size + (len(old) if old is not None else 0)
        new = self.encode_int(-1) if text is None else self.encode_int(len(text)) + text
        return bytes(self.data[:at]) + new + bytes(self.data[at + old_len:])


# ---- helpers ----

def copy_archive(w, source, name):
    target = os.path.join(w.work, name)
    shutil.copytree(source, target)
    return target


def data_file(archive, toc, tag):
    e = toc.entry("TABLE DATA", tag)
    return os.path.join(archive, e["file"][1].decode() + (".gz" if toc.compressed else ""))


def flip_middle(path):
    with open(path, "rb") as f:
        data = bytearray(f.read())
    data[len(data) // 2] ^= 0xFF
    with open(path, "wb") as f:
        f.write(data)


def cut_half(path):
    with open(path, "rb") as f:
        data = f.read()
    with open(path, "wb") as f:
        f.write(data[:len(data) // 2])


def empty(path):
    open(path, "wb").close()


def plain_text(path):
    with open(path, "wb") as f:
        f.write(b"1\tnot compressed\n\\.\n\n\n")


def drop_last_blob_line(path):
    with open(path, "rb") as f:
        lines = f.read().splitlines(True)
    with open(path, "wb") as f:
        f.write(b"".join(lines[:-1]))


def restore_into(w, db, archive, *args):
    dump_server_run.run([os.path.join(BUILD, "bin", "vqterm"), "-X", "-q"] + w.connection()
                        + ["-d", "template1", "-c", "DROP DATABASE IF EXISTS %s" % db])
    w.sql("template1", "CREATE DATABASE %s" % db)
    return run([RESTORE] + w.connection() + ["-d", db] + list(args) + [archive])


def state(w, db):
    return {name: w.sql(db, q) for name, q in STATE_QUERIES.items()}


# ---- data damage ----

def data_cases(w):
    w.script("src", FIXTURE)
    packed = os.path.join(w.work, "gz.d")
    plain = os.path.join(w.work, "plain.d")
    for target, extra in ((packed, []), (plain, ["-Z0"])):
        rc, out, err = run([dump_server_run.DUMP] + w.connection() + ["-Fd", "-f", target] + extra + ["src"])
        check(rc == 0 and err == "", "vq_dump -Fd %r: %d %s" % (extra, rc, err))
    toc_gz = Toc(open(os.path.join(packed, "toc.dat"), "rb").read())
    toc_gz.compressed = True
    toc_plain = Toc(open(os.path.join(plain, "toc.dat"), "rb").read())
    toc_plain.compressed = False
    want = state(w, "src")
    check(want["ledger"].startswith("1000|"), "the source has its rows: %r" % want)

    # The undamaged archives restore whole, quietly.
    for name, archive in (("gz", packed), ("plain", plain)):
        rc, out, err = restore_into(w, "whole", archive)
        check(rc == 0 and err == "", "undamaged %s archive: %d %r" % (name, rc, err))
        check(state(w, "whole") == want, "undamaged %s archive restores the same rows" % name)
        rc, out, err = run([RESTORE, "-f", os.path.join(w.work, "whole.sql"), archive])
        check(rc == 0 and err == "", "undamaged %s archive to a script: %d %r" % (name, rc, err))

    ledger_gz = lambda a: data_file(a, toc_gz, "ledger")  # noqa: E731
    small_gz = lambda a: data_file(a, toc_gz, "small")  # noqa: E731
    ledger_plain = lambda a: data_file(a, toc_plain, "ledger")  # noqa: E731
    blob = lambda a: os.path.join(a, "blob_7001.dat.gz")  # noqa: E731
    blobs_toc = lambda a: os.path.join(a, "blobs.toc")  # noqa: E731
    # name, archive, [(file of the copy, damage)], text on stderr, damaged parts
    cases = [
        ("flipped byte", packed, [(ledger_gz, flip_middle)], "could not read input file", {"ledger"}),
        ("cut short", packed, [(ledger_gz, cut_half)], "unexpected end of file", {"ledger"}),
        ("emptied", packed, [(ledger_gz, empty)], "not a gzip file", {"ledger"}),
        ("missing", packed, [(ledger_gz, os.remove)], "could not open input file", {"ledger"}),
        ("not gzip", packed, [(ledger_gz, plain_text)], "not a gzip file", {"ledger"}),
        ("plain cut short", plain, [(ledger_plain, cut_half)], "ends before the end of its COPY data", {"ledger"}),
        ("plain emptied", plain, [(ledger_plain, empty)], "ends before the end of its COPY data", {"ledger"}),
        ("blobs.toc short", packed, [(blobs_toc, drop_last_blob_line)], "lacks 1 of the archive's large objects",
         {"objects"}),
        ("blob damaged", packed, [(blob, flip_middle)], "could not read input file", {"objects"}),
        ("two tables", packed, [(ledger_gz, flip_middle), (small_gz, empty)], "could not read input file",
         {"ledger", "small"}),
    ]
    for number, (name, source, damages, text, damaged) in enumerate(cases):
        archive = copy_archive(w, source, "damaged%d.d" % number)
        for path_of, damage in damages:
            damage(path_of(archive))
        count = len(damages)
        rc, out, err = restore_into(w, "hurt", archive)
        check(rc == 1 and text in err and ("errors ignored on restore: %d\n" % count) in err,
              "%s: restore into a database: %d %r" % (name, rc, err))
        got = state(w, "hurt")
        for part in STATE_QUERIES:
            if part not in damaged:
                check(got[part] == want[part], "%s: %s restored whole: %r" % (name, part, got[part]))
        for table in damaged & {"ledger", "small"}:
            check(got[table].strip().split("|")[0] == "0", "%s: the damaged %s keeps none of its rows: %r"
                  % (name, table, got[table]))
        if "objects" in damaged:
            check(got["objects"] != want["objects"], "%s: the large objects differ, reported" % name)
        rc, out, err = run([RESTORE, "-f", os.path.join(w.work, "hurt%d.sql" % number), archive])
        check(rc == 1 and text in err and ("errors ignored on restore: %d\n" % count) in err,
              "%s: restore into a script: %d %r" % (name, rc, err))
        rc, out, err = restore_into(w, "hurt", archive, "-e")
        check(rc == 1 and text in err and "errors ignored" not in err, "%s: -e stops: %d %r" % (name, rc, err))
        if count > 1:
            # Restored by two workers, each damaged entry counts once as well.
            rc, out, err = restore_into(w, "hurt", archive, "-j", "2")
            check(rc == 1 and ("errors ignored on restore: %d\n" % count) in err,
                  "%s: parallel restore: %d %r" % (name, rc, err))
            got = state(w, "hurt")
            check(got["objects"] == want["objects"] and all(got[t].strip().split("|")[0] == "0" for t in damaged),
                  "%s: parallel restore keeps no damaged rows: %r" % (name, got))
    return packed, toc_gz


# ---- table-of-contents damage ----

def toc_cases(w, packed, toc):
    index = toc.entry("INDEX", "ledger_note_idx")
    table = toc.entry("TABLE", "ledger")
    at, defn = index["defn"]
    zeroed_defn = bytearray(toc.data)
    start = at + 1 + toc.int_size + defn.index(b"INDEX")
    zeroed_defn[start:start + 2] = b"\0\0"
    zeroed_head = bytearray(toc.data)
    zeroed_head[at + 1 + toc.int_size:at + 3 + toc.int_size] = b"\0\0"
    int_size = bytearray(toc.data)
    int_size[toc.int_size_at] = 0
    cases = [
        ("section 0", toc.with_int(index["section"][0], 0), "section 0 of entry"),
        ("section 5", toc.with_int(index["section"][0], 5), "section 5 of entry"),
        ("section -2", toc.with_int(index["section"][0], -2), "section -2 of entry"),
        ("section 1000", toc.with_int(index["section"][0], 1000), "section 1000 of entry"),
        ("data flag 7", toc.with_int(table["hasdata"][0], 7), "data flag 7 of entry"),
        ("OID not a number", toc.with_string(table["oid"], b"16x"), "OID \"16x\" of entry"),
        ("OID too large", toc.with_string(table["oid"], b"4294967296"), "OID \"4294967296\" of entry"),
        ("negative dependency", toc.with_string(index["deps"][0], b"-3"), "dependency \"-3\" of entry"),
        ("OIDs flag", toc.with_string(table["withoids"], b"maybe"), "invalid OIDs flag \"maybe\""),
        ("compression 42", toc.with_int(toc.compression_at, 42), "compression level 42 in file header"),
        ("integer size 0", bytes(int_size), "sanity check on integer size (0) failed"),
        ("zeros inside a definition", bytes(zeroed_defn), "zero byte inside a text"),
        ("zeros at a definition's start", bytes(zeroed_head), "zero byte inside a text"),
    ]
    for number, (name, data, text) in enumerate(cases):
        archive = copy_archive(w, packed, "toc%d.d" % number)
        with open(os.path.join(archive, "toc.dat"), "wb") as f:
            f.write(data)
        rc, out, err = run([RESTORE, "-l", archive])
        check(rc == 1 and text in err, "%s: -l: %d %r" % (name, rc, err))
        rc, out, err = run([RESTORE, "-f", os.path.join(w.work, "toc%d.sql" % number), archive])
        check(rc == 1 and text in err, "%s: restore: %d %r" % (name, rc, err))


# ---- vq_restore -c ----

def clean_cases(w):
    w.sql("template1", "CREATE DATABASE csrc")
    w.script("csrc", CLEAN_FIXTURE)
    archive = os.path.join(w.work, "clean.d")
    rc, out, err = run([dump_server_run.DUMP] + w.connection() + ["-Fd", "-f", archive, "csrc"])
    check(rc == 0 and err == "", "vq_dump csrc: %d %s" % (rc, err))
    toc = Toc(open(os.path.join(archive, "toc.dat"), "rb").read())
    check(toc.entry("TABLE", "vv")["desc"][1] == b"TABLE" and toc.entry("RULE", "_RETURN") is not None,
          "the view is written as a table and its rule")
    old = copy_archive(w, archive, "clean_old.d")
    with open(os.path.join(old, "toc.dat"), "wb") as f:
        f.write(toc.with_string(toc.entry("EVENT TRIGGER", "ev")["drop"], b""))
    queries = ["SELECT evtname, evtenabled FROM vq_event_trigger",
               "SELECT relkind FROM vq_class WHERE relname = 'vv'",
               "SELECT attname, atttypmod FROM vq_attribute WHERE attrelid = 'vv'::regclass AND attnum > 0 "
               "ORDER BY attnum", "SELECT n FROM kept"]
    want = [w.sql("csrc", q) for q in queries]
    for name, source in (("new archive", archive), ("archive without the drop text", old)):
        rc, out, err = restore_into(w, "cdst", source)
        check(rc == 0 and err == "", "%s: first restore: %d %r" % (name, rc, err))
        rc, out, err = run([RESTORE] + w.connection() + ["-c", "-d", "cdst", source])
        check(rc == 0 and err == "", "%s: vq_restore -c: %d %r" % (name, rc, err))
        check([w.sql("cdst", q) for q in queries] == want, "%s: the objects after -c" % name)
        rc, out, err = run([RESTORE, "-c", source])
        check(rc == 0 and err == "" and "DROP EVENT TRIGGER ev;\n" in out and "DROP VIEW public.vv;\n" in out
              and "DROP RULE" not in out, "%s: the script of -c: %r" % (name, err))


def cases(w):
    packed, toc = data_cases(w)
    toc_cases(w, packed, toc)
    clean_cases(w)


dump_server_run.main("vq_restore_damaged_", lambda w: (w.sql("template1", "CREATE DATABASE src"), cases(w)))
