"""ALTER TABLE ... ADD COLUMN c int DEFAULT 0 (a rewrite of every row)
against its floor: write() plus fdatasync() of as many bytes as the
rewritten table has, on a server over a copy of the run's test cluster
(build/test-cluster).

    python3 bench/alter_table_rewrite_bench.py BUILD_DIR [MEGABYTES] [ROUNDS]

The table (an int and a 100-byte text per row) is filled to about
MEGABYTES (default 1024) once; each round adds one column with a default
and then writes the rewritten table's size in 1 MiB blocks to a new file,
syncing it.  The medians and their ratio are printed.  Not a test: it
checks nothing.
"""

import os
import shutil
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "cli"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "cli", "lib"))
import vqmaster_server  # noqa: E402
import wire  # noqa: E402

ROW_BYTES = 140		# heap bytes of one row: header, int, 100-byte text, line pointer
BLOCK = 1 << 20


def query(conn, sql):
    got = conn.query(sql)
    for t, body in got:
        if t == "E":
            raise RuntimeError("%s: %r" % (sql, wire.error_fields(body).get("M")))
    return [[v.decode() if v is not None else None for v in wire.row_values(body)] for t, body in got if t == "D"]


def relation_bytes(srv, conn, name):
    dboid = query(conn, "SELECT oid FROM vq_database WHERE datname = '%s'" % vqmaster_server.DB)[0][0]
    node = query(conn, "SELECT relfilenode FROM vq_class WHERE relname = '%s'" % name)[0][0]
    base = os.path.join(srv.dir, "base", dboid)
    return sum(os.path.getsize(os.path.join(base, f)) for f in os.listdir(base)
               if f == node or f.startswith(node + "."))


def write_and_sync(path, nbytes):
    buf = b"\0" * BLOCK
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    try:
        left = nbytes
        while left > 0:
            left -= os.write(fd, buf if left >= BLOCK else buf[:left])
        os.fdatasync(fd)
    finally:
        os.close(fd)
    os.unlink(path)


def fill_table(conn, megabytes):
    """Creates bench (a int, b text) holding about MEGABYTES of rows; returns the row count."""
    query(conn, "CREATE TABLE bench (a int, b text)")
    rows = megabytes * (1 << 20) // ROW_BYTES
    step = 500000
    for first in range(1, rows + 1, step):
        last = min(rows, first + step - 1)
        query(conn, "INSERT INTO bench SELECT g, repeat('x', 100) FROM generate_series(%d, %d) g" % (first, last))
    return rows


def main():
    megabytes = int(sys.argv[2]) if len(sys.argv) > 2 else 1024
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    work = vqmaster_server.tempfile.mkdtemp(prefix="vq_alter_bench.")
    os.chmod(work, 0o755)
    srv = vqmaster_server.Server(work, "main", conf_lines=["shared_buffers = 128MB", "checkpoint_segments = 64"]).start()
    altered, written = [], []
    try:
        conn = srv.connect()
        conn.sock.settimeout(3600)	# loading and rewriting a large table take minutes
        rows = fill_table(conn, megabytes)
        query(conn, "CHECKPOINT")
        print("table: %d rows, %.0f MB" % (rows, relation_bytes(srv, conn, "bench") / (1 << 20)))
        for i in range(rounds):
            start = time.perf_counter()
            query(conn, "ALTER TABLE bench ADD COLUMN c%d int DEFAULT 0" % i)
            altered.append(time.perf_counter() - start)
            size = relation_bytes(srv, conn, "bench")
            start = time.perf_counter()
            write_and_sync(os.path.join(work, "floor"), size)
            written.append(time.perf_counter() - start)
            query(conn, "CHECKPOINT")
            print("round %d: %.0f MB rewritten in %.2f s; write + fdatasync %.2f s"
                  % (i, size / (1 << 20), altered[-1], written[-1]))
        conn.close()
    finally:
        srv.stop()
        shutil.rmtree(work, ignore_errors=True)
    a, w = statistics.median(altered), statistics.median(written)
    print("ADD COLUMN ... DEFAULT 0: median %.2f s; write + fdatasync: median %.2f s; ratio %.2f (%d rounds)"
          % (a, w, a / w, rounds))
    return 0


if __name__ == "__main__":
    sys.exit(main())
