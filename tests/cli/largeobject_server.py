"""Large objects on a real server: `vortaq -D <cluster> -p <port>` on a copy
of the run's test cluster, driven over the wire and through the client
library (wqcat's large-object calls, which are fast-path calls).

    python3 tests/cli/largeobject_server.py BUILD_DIR

Two sessions: a read-only descriptor keeps the object as of its snapshot
while the other session rewrites and commits it; a descriptor opened after
the commit sees the new bytes.  The client library writes 1 MB in pieces
with seeks that leave holes of several pages and reads it back whole.
Server-side import and export move a 10 MB file through an object and back
unchanged, the exported file with mode 0600; missing files and paths too
long for the path buffer fail with messages naming them.  A session killed
with SIGKILL in the middle of writing a new object: after recovery the
committed object reads back whole, the unfinished one has neither metadata
nor pages.  Nothing depends on timing: each step waits for its answer.
"""

import os
import random
import signal
import stat
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "lib"))
import vqmaster_server  # noqa: E402
import wire  # noqa: E402

check = vqmaster_server.check
WQCAT = os.path.join(vqmaster_server.BUILD, "bin", "wqcat")
INV_WRITE = 0x20000
INV_READ = 0x40000


def rows(conn, sql):
    """The rows of a simple query as tuples of texts; or the first error's SQLSTATE and text."""
    got = conn.query(sql)
    errors = [wire.error_fields(body) for t, body in got if t == "E"]
    if errors:
        return ("ERROR", errors[0].get("C"), errors[0].get("M"))
    return [tuple(v if v is None else v.decode() for v in wire.row_values(body)) for t, body in got if t == "D"]


def one(conn, sql):
    got = rows(conn, sql)
    return got[0][0] if isinstance(got, list) and len(got) == 1 and len(got[0]) == 1 else got


def last(conn, sql):
    """The first column of the last row of a query text of several statements."""
    got = rows(conn, sql)
    return got[-1][0] if isinstance(got, list) and got else got


def hexbytes(data):
    return "decode('%s', 'hex')" % data.hex()


def two_sessions_case(srv):
    a = srv.connect()
    b = srv.connect()
    check(one(a, "SELECT lo_create(50001)") == "50001", "lo_create")
    check(last(a, "BEGIN; SELECT lo_open(50001, %d); SELECT lowrite(0, %s); COMMIT"
              % (INV_WRITE, hexbytes(b"old"))) == "3", "first write")
    check(rows(a, "BEGIN") == [], "BEGIN")
    check(one(a, "SELECT lo_open(50001, %d)" % INV_READ) == "0", "read-only open")
    check(one(a, "SELECT loread(0, 1)") == "\\x6f", "first read")
    # The other session rewrites the object and commits.
    check(last(b, "BEGIN; SELECT lo_open(50001, %d); SELECT lowrite(0, %s); COMMIT"
              % (INV_WRITE, hexbytes(b"new!"))) == "4", "second session's write")
    check(one(a, "SELECT loread(0, 10)") == "\\x6c64", "the read-only descriptor still sees the old object")
    check(one(a, "SELECT lo_open(50001, %d)" % INV_WRITE) == "1", "write open after the commit")
    check(one(a, "SELECT loread(1, 10)") == "\\x6e657721", "a write descriptor sees the committed bytes")
    check(one(a, "SELECT lo_lseek(0, 0, 0)") == "0" and one(a, "SELECT loread(0, 10)") == "\\x6f6c64",
          "the read-only descriptor after a seek")
    check(rows(a, "COMMIT") == [], "COMMIT")
    a.close()
    b.close()


def wqcat(srv, *texts):
    conninfo = "host=127.0.0.1 port=%d user=%s dbname=%s" % (srv.port, vqmaster_server.USER, vqmaster_server.DB)
    p = subprocess.run([WQCAT, conninfo] + list(texts), stdin=subprocess.DEVNULL, capture_output=True,
                       text=True, timeout=wire.scaled(120))
    return p.returncode, [line for line in p.stdout.splitlines() if line.startswith("LO ")], p.stdout


def client_library_case(srv, work):
    rng = random.Random(116)
    size = 1 << 20
    model = bytearray(size)
    # (offset, length): pieces that cross pages, overlap and leave holes of whole pages between them.
    pieces = [(0, 300000), (500000, 300000), (size - 100000, 100000), (250000, 100000), (4097, 10)]
    texts = ["BEGIN", "\\lo_create 50010", "\\lo_open 50010 %d" % INV_WRITE]
    expected = ["LO 50010", "LO 0"]
    pages = set()
    for i, (offset, length) in enumerate(pieces):
        data = bytes(rng.randrange(256) for _ in range(length))
        path = os.path.join(work, "piece%d" % i)
        with open(path, "wb") as f:
            f.write(data)
        model[offset:offset + length] = data
        pages.update(range(offset // 2048, (offset + length - 1) // 2048 + 1))
        texts += ["\\lo_lseek 0 %d 0" % offset, "\\lo_write 0 %s" % path]
        expected += ["LO %d" % offset, "LO %d" % length]
    back = os.path.join(work, "back")
    texts += ["\\lo_lseek 0 0 2", "\\lo_lseek 0 0 0", "\\lo_read 0 %d %s" % (size + 5000, back), "\\lo_close 0",
              "COMMIT"]
    expected += ["LO %d" % size, "LO 0", "LO %d" % size, "LO 0"]
    rc, lo, out = wqcat(srv, *texts)
    check(rc == 0 and lo == expected, "client library calls: status %d, %r\n%s" % (rc, lo, out[-2000:]))
    with open(back, "rb") as f:
        check(f.read() == bytes(model), "1 MB read back through the client library differs")
    conn = srv.connect()
    check(one(conn, "SELECT count(*) FROM vq_largeobject WHERE loid = 50010") == str(len(pages)),
          "pages of the object: expected %d (holes left out)" % len(pages))
    check(len(pages) < size // 2048, "the pieces leave no hole")
    # A second session reads it whole through the library too.
    back2 = os.path.join(work, "back2")
    rc, lo, out = wqcat(srv, "BEGIN", "\\lo_open 50010 %d" % INV_READ, "\\lo_read 0 %d %s" % (size, back2), "COMMIT")
    check(rc == 0 and lo == ["LO 0", "LO %d" % size], "read in a second session: %r" % lo)
    with open(back2, "rb") as f:
        check(f.read() == bytes(model), "1 MB read back in a second session differs")
    # A failing call reports the server's error and -1.
    rc, lo, out = wqcat(srv, "\\lo_open 50999 %d" % INV_READ)
    check(rc == 1 and lo == ["LO -1"] and "large object 50999 does not exist" in out, "failing call: %r" % out)
    conn.close()


def server_owned(srv, path):
    account = vqmaster_server.server_account()
    if account:
        os.chown(path, account["user"], account["group"])


def import_export_case(srv):
    data = os.urandom(10 * 1024 * 1024 + 777)
    src = os.path.join(srv.dir, "lo_in.bin")
    with open(src, "wb") as f:
        f.write(data)
    server_owned(srv, src)
    conn = srv.connect()
    oid = one(conn, "SELECT lo_import('lo_in.bin')")
    check(isinstance(oid, str) and oid.isdigit(), "lo_import: %r" % (oid,))
    check(one(conn, "SELECT lo_export(%s, 'lo_out.bin')" % oid) == "1", "lo_export")
    out = os.path.join(srv.dir, "lo_out.bin")
    with open(out, "rb") as f:
        check(f.read() == data, "the exported file differs from the imported one")
    check(stat.S_IMODE(os.stat(out).st_mode) == 0o600, "exported file mode %o" % os.stat(out).st_mode)
    check(one(conn, "SELECT lo_import('lo_out.bin', 50030)") == "50030", "lo_import with an identifier")
    check(one(conn, "SELECT lo_export(50030, '%s')" % os.path.join(srv.dir, "lo_abs.bin")) == "1",
          "lo_export to an absolute path")
    with open(os.path.join(srv.dir, "lo_abs.bin"), "rb") as f:
        check(f.read() == data, "the second export differs")
    check(rows(conn, "SELECT lo_import('no_such.bin')") ==
          ("ERROR", "58P01", 'could not open server file "no_such.bin": No such file or directory'),
          "import of a missing file")
    # Paths that do not fit the path buffer are refused whole, never cut to another file's name.
    long_in = "lo_in.bin" + "/" * 1100
    got = rows(conn, "SELECT lo_import('%s')" % long_in)
    check(got[:2] == ("ERROR", "42622") and got[2].startswith('server file name is too long: "lo_in.bin///'),
          "import of an over-long path: %r" % (got[:2],))
    long_out = "lo_cut.bin" + "x" * 1100
    got = rows(conn, "SELECT lo_export(%s, '%s')" % (oid, long_out))
    check(got[:2] == ("ERROR", "42622"), "export to an over-long path: %r" % (got[:2],))
    check(not [n for n in os.listdir(srv.dir) if n.startswith("lo_cut")], "an over-long export wrote a file")
    conn.close()


def crash_case(srv):
    a = srv.connect()
    data = bytes(range(256)) * 20
    check(last(a, "BEGIN; SELECT lo_create(50020); SELECT lo_open(50020, %d); SELECT lowrite(0, %s); COMMIT"
              % (INV_WRITE, hexbytes(data))) == str(len(data)), "committed object")
    a.close()
    victim = srv.connect()
    check(last(victim, "BEGIN; SELECT lo_create(50021); SELECT lo_open(50021, %d); SELECT lowrite(0, %s)"
              % (INV_WRITE, hexbytes(data[:3000]))) == "3000", "unfinished object")
    ready_before = srv.log_count("database system is ready to accept connections")
    os.kill(victim.pid, signal.SIGKILL)
    check(srv.wait_log("all server processes terminated; reinitializing", 1, vqmaster_server.RECOVERY_SECONDS),
          "the server did not start over after the kill")
    check(srv.wait_ready_again(ready_before), "the server did not become ready again")
    b = srv.connect()
    check(last(b, "BEGIN; SELECT lo_open(50020, %d); SELECT encode(loread(0, 100000), 'hex')" % INV_READ)
          == data.hex(), "the committed object after the crash")
    check(rows(b, "COMMIT") == [], "COMMIT")
    check(one(b, "SELECT count(*) FROM vq_largeobject_metadata WHERE oid = 50021") == "0",
          "metadata of the unfinished object after the crash")
    check(one(b, "SELECT count(*) FROM vq_largeobject WHERE loid = 50021") == "0",
          "pages of the unfinished object after the crash")
    b.close()


def main():
    work = tempfile.mkdtemp(prefix="lo_client_")
    try:
        return vqmaster_server.run_on_one_server("large objects on the server", [
            two_sessions_case, lambda srv: client_library_case(srv, work), import_export_case, crash_case])
    finally:
        subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    sys.exit(main())
