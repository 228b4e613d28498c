"""vq_restore of damaged tar and custom archives, over TCP against a real
server (`vortaq -D <cluster> -p <port>` on a copy of the run's test cluster).

    python3 tests/cli/vq_restore_damaged_files.py BUILD_DIR

- Tar: an archive cut at every position of the padding between the last
  table-data member and the first large-object member, one rebuilt without
  its "blob_N.dat" members, and one cut inside a large object's member
  restore the tables and fail, exit 1, naming the large object's member:
  an error of the large objects' entry, "errors ignored on restore: 1".
- Custom: a bit flipped in the compressed data of one table, or of a large
  object, is an error of that entry, named ("Error from TOC entry") and
  counted in "errors ignored on restore: 1", exit 1; the other entries are
  restored whole, by one restore and by three workers, into a database and
  into a script (also read from a pipe).
- Custom header: a format byte that is no archive kind (also where a
  damaged version byte shifts the header) is refused naming the value read.
- The undamaged archives restore with exit 0, nothing on standard error.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "lib"))
import dump_server_run  # noqa: E402

check = dump_server_run.check
run = dump_server_run.run
BUILD = dump_server_run.BUILD
RESTORE = os.path.join(BUILD, "bin", "vq_restore")
BLOCK = 512

FIXTURE = r"""
CREATE TABLE ledger (id integer, note text);
INSERT INTO ledger SELECT g, repeat(md5(g::text), 3) FROM generate_series(1, 1000) g;
CREATE TABLE plain (id integer, note text);
INSERT INTO plain SELECT g, md5(g::text) FROM generate_series(1, 2000) g;
CREATE TABLE small (a integer);
INSERT INTO small VALUES (1), (2), (3);
BEGIN;
SELECT lo_create(7001), lo_create(7002);
SELECT lowrite(lo_open(7001, 131072), convert_to(repeat('first object ', 7000), 'UTF8'));
SELECT lowrite(lo_open(7002, 131072), convert_to(repeat('second object ', 800), 'UTF8'));
COMMIT;
"""

STATE_QUERIES = {
    "ledger": "SELECT count(*), coalesce(sum(id), 0) FROM ledger",
    "plain": "SELECT count(*), coalesce(sum(id), 0) FROM plain",
    "small": "SELECT count(*) FROM small",
    "objects": "SELECT oid, md5(loread(lo_open(oid, 262144), 1000000)) FROM vq_largeobject_metadata ORDER BY oid",
}


def restore_into(w, db, archive, *args):
    run([dump_server_run.VQTERM, "-X", "-q"] + w.connection()
        + ["-d", "template1", "-c", "DROP DATABASE IF EXISTS %s" % db])
    w.sql("template1", "CREATE DATABASE %s" % db)
    return run([RESTORE] + w.connection() + ["-d", db] + list(args) + [archive])


def state(w, db):
    return {name: w.sql(db, q) for name, q in STATE_QUERIES.items()}


def write(w, name, data):
    path = os.path.join(w.work, name)
    with open(path, "wb") as f:
        f.write(data)
    return path


def check_restored(w, name, archive, damaged, text, want, *args):
    """A restore of a damaged archive into a database: exit 1, the text on
    standard error, one error ignored, the parts not damaged whole."""
    rc, out, err = restore_into(w, "hurt", archive, *args)
    check(rc == 1 and text in err and "errors ignored on restore: 1\n" in err,
          "%s %r: restore into a database: %d %r" % (name, args, rc, err))
    got = state(w, "hurt")
    for part in STATE_QUERIES:
        if part != damaged:
            check(got[part] == want[part], "%s %r: %s restored whole: %r" % (name, args, part, got[part]))
    check(got[damaged] != want[damaged], "%s %r: the damaged %s differs, reported: %r"
          % (name, args, damaged, got[damaged]))


# ---- tar ----

def tar_members(data):
    """(name, header position, data position, length) of each member."""
    members = []
    pos = 0
    while pos + BLOCK <= len(data):
        header = data[pos:pos + BLOCK]
        if header == b"\0" * BLOCK:
            pos += BLOCK
            continue
        name = header[:100].split(b"\0")[0].decode()
        length = int(header[124:136].split(b"\0")[0].strip() or b"0", 8)
        members.append((name, pos, pos + BLOCK, length))
        pos += BLOCK + (length + BLOCK - 1) // BLOCK * BLOCK
    return members


def dumped(w, name, form):
    """The path and bytes of a quiet vq_dump of src in the form given."""
    path = os.path.join(w.work, name)
    rc, out, err = run([dump_server_run.DUMP] + w.connection() + [form, "-f", path, "src"])
    check(rc == 0 and err == "", "vq_dump %s: %d %s" % (form, rc, err))
    return path, open(path, "rb").read()


def tar_cases(w, want):
    path, data = dumped(w, "a.tar", "-Ft")
    members = tar_members(data)
    names = [m[0] for m in members]
    first = next(i for i, m in enumerate(members) if m[0].startswith("blob_"))
    check(first > 0 and names[first - 1].endswith(".dat") and "blobs.toc" in names,
          "the tables' data, then the large objects: %r" % names)
    blob = members[first]
    before = members[first - 1]
    padding_start = before[2] + before[3]

    rc, out, err = restore_into(w, "whole", path)
    check(rc == 0 and err == "" and state(w, "whole") == want, "undamaged tar archive: %d %r" % (rc, err))

    # Cut anywhere from the end of the last table's data to the first object's header.
    cuts = list(range(padding_start, blob[1] + 1))
    script = os.path.join(w.work, "cut.sql")
    for cut in cuts:
        archive = write(w, "cut.tar", data[:cut])
        rc, out, err = run([RESTORE, "-f", script, archive])
        check(rc == 1 and ('the first "%s"' % blob[0]) in err and "errors ignored on restore: 1\n" in err,
              "tar cut at %d (%d to %d): %d %r" % (cut, padding_start, blob[1], rc, err))
    for cut in (cuts[0], cuts[-1]):
        archive = write(w, "cut.tar", data[:cut])
        check_restored(w, "tar cut at %d" % cut, archive, "objects", 'the first "%s"' % blob[0], want)

    # Rebuilt without the objects' members: the list "blobs.toc" follows the tables' data.
    kept = b"".join(data[m[1]:m[2] + (m[3] + BLOCK - 1) // BLOCK * BLOCK]
                    for m in members if not m[0].startswith("blob_"))
    archive = write(w, "noblobs.tar", kept + b"\0" * (2 * BLOCK))
    check_restored(w, "tar without blob members", archive, "objects",
                   "lacks the members of 2 of the archive's large objects", want)

    # Cut inside an object's member.
    archive = write(w, "blobcut.tar", data[:blob[2] + blob[3] // 2])
    check_restored(w, "tar cut inside %s" % blob[0], archive, "objects",
                   'large object member "%s" ends after' % blob[0], want)


# ---- custom ----

def encode_int(value):
    return bytes([1 if value < 0 else 0]) + abs(value).to_bytes(4, "little")


def dump_ids(path):
    """The dump ID of each entry with data, by description and tag."""
    rc, out, err = run([RESTORE, "-l", path])
    check(rc == 0 and err == "", "vq_restore -l: %d %r" % (rc, err))
    ids = {}
    for line in out.splitlines():
        if line.startswith(";") or ";" not in line:
            continue
        number, rest = line.split(";", 1)
        fields = rest.split()
        for desc in ("TABLE DATA", "BLOBS"):
            words = desc.split()
            if fields[2:2 + len(words)] == words:
                ids[(desc, fields[3 + len(words)])] = int(number)  # after the schema, or "-"
    return ids


def flipped(data, at):
    out = bytearray(data)
    out[at] ^= 0x10
    return bytes(out)


def custom_cases(w, want):
    path, data = dumped(w, "a.c", "-Fc")
    ids = dump_ids(path)
    rc, out, err = restore_into(w, "whole", path, "-j", "3")
    check(rc == 0 and err == "" and state(w, "whole") == want, "undamaged custom archive: %d %r" % (rc, err))

    # A block is its type byte, the dump ID, then chunks: a length and the bytes (a large
    # object's chunks follow its OID).  The byte flipped is in the middle of the first chunk.
    plain = data.rfind(b"\x01" + encode_int(ids[("TABLE DATA", "plain")]))
    blobs = data.rfind(b"\x03" + encode_int(ids[("BLOBS", "BLOBS")]))
    check(plain > 0 and blobs > 0, "the blocks are found: %d %d" % (plain, blobs))
    chunk = plain + 6
    plain_at = chunk + 5 + int.from_bytes(data[chunk + 1:chunk + 5], "little") // 2
    chunk = blobs + 11
    blob_at = chunk + 5 + int.from_bytes(data[chunk + 1:chunk + 5], "little") // 2
    cases = [
        ("plain's data", plain_at, "plain", "TABLE DATA plain"),
        ("a large object", blob_at, "objects", "BLOBS BLOBS"),
    ]
    for name, at, damaged, entry in cases:
        archive = write(w, "damaged.c", flipped(data, at))
        for args in ([], ["-j", "3"]):
            check_restored(w, name, archive, damaged, "could not uncompress data", want, *args)
        rc, out, err = run([RESTORE, "-f", os.path.join(w.work, "damaged.sql"), archive])
        check(rc == 1 and "could not uncompress data" in err and entry in err
              and "errors ignored on restore: 1\n" in err, "%s: into a script: %d %r" % (name, rc, err))
        # Read from a pipe, the blocks in file order: the rest of the damaged one is passed over the same way.
        rc, piped, err = run([RESTORE], input_bytes=flipped(data, at))
        check(rc == 1 and "errors ignored on restore: 1\n" in err
              and piped == open(os.path.join(w.work, "damaged.sql")).read(),
              "%s: from a pipe, the same script: %d %r" % (name, rc, err))
        if damaged == "plain":
            # The script ends the damaged COPY: the rest of it reads as commands.
            w.sql("template1", "DROP DATABASE IF EXISTS hurt")
            w.sql("template1", "CREATE DATABASE hurt")
            run([dump_server_run.VQTERM, "-X", "-q"] + w.connection() + ["-d", "hurt", "-f",
                                                                         os.path.join(w.work, "damaged.sql")])
            got = state(w, "hurt")
            check(got["small"] == want["small"] and got["objects"] == want["objects"],
                  "%s: the script restores what follows the damaged COPY: %r" % (name, got))

    # The format byte (10), and a version byte (5) that shifts the fields behind it.
    def with_byte(at, value):
        out = bytearray(data)
        out[at] = value
        return bytes(out)
    headers = [
        ("format 254", with_byte(10, 254), 'unrecognized file format "254"'),
        ("format 0", with_byte(10, 0), 'unrecognized file format "0"'),
        ("format 2", with_byte(10, 2), 'unrecognized file format "2"'),
        ("format 7", with_byte(10, 7), 'unrecognized file format "7"'),
        ("major version 0", with_byte(5, 0), "this format cannot be read"),
        ("major version 254", with_byte(5, 254), "unsupported version (254.12) in file header"),
    ]
    for name, damaged, text in headers:
        archive = write(w, "header.c", damaged)
        for args in (["-l"], ["-f", os.path.join(w.work, "header.sql")]):
            rc, out, err = run([RESTORE] + args + [archive])
            check(rc == 1 and text in err, "%s %r: %d %r" % (name, args[0], rc, err))


def cases(w):
    w.sql("template1", "CREATE DATABASE src")
    w.script("src", FIXTURE)
    want = state(w, "src")
    check(want["plain"].startswith("2000|") and want["objects"].count("\n") == 2, "the source: %r" % want)
    tar_cases(w, want)
    custom_cases(w, want)


dump_server_run.main("vq_restore_damaged_files_", cases)
