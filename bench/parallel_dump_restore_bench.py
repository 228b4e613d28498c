"""Parallel dump and restore against the disk's sequential bandwidth.

A database of one large table (with an index) and four small ones (with
indexes) is dumped with `vq_dump -Fc` and with `vq_dump -Fd -j 4`, and the
custom archive is restored serially and with `vq_restore -j 4` into fresh
databases (the directory archive with -j 4 as well).  The anchor, measured
in the same run on the same file system: a file of the database's size
written with fdatasync, then read back.

    python3 bench/parallel_dump_restore_bench.py BUILD_DIR

The size comes from VQ_BENCH_DUMP_MB (megabytes of the large table's rows,
default 64; the issue's figure is 1024).  Each step is timed once; MB/s are
of the database's rows (the text of the COPY data), and each ratio is the
step's MB/s over the disk's write MB/s.  Not a test: it checks only that
each step succeeded.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_common import DUMP, RESTORE, USER, VQTERM, vqmaster_server  # noqa: E402
ROW_BYTES = 200


def timed(args):
    start = time.perf_counter()
    p = subprocess.run(args, capture_output=True)
    took = time.perf_counter() - start
    if p.returncode != 0:
        sys.exit("%s failed: %s" % (" ".join(args[:3]), p.stderr.decode(errors="replace")[:2000]))
    return took, p.stdout


def disk_bandwidth(work, megabytes):
    """Seconds to write the file with fdatasync, and to read it back."""
    path = os.path.join(work, "anchor.bin")
    block = os.urandom(1 << 20)
    start = time.perf_counter()
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    for _ in range(megabytes):
        os.write(fd, block)
    os.fdatasync(fd)
    os.close(fd)
    wrote = time.perf_counter() - start
    start = time.perf_counter()
    with open(path, "rb") as f:
        while f.read(1 << 20):
            pass
    read = time.perf_counter() - start
    os.remove(path)
    return wrote, read


def main():
    megabytes = int(os.environ.get("VQ_BENCH_DUMP_MB", "64"))
    work = tempfile.mkdtemp(prefix="vq_parallel_bench.")
    os.chmod(work, 0o755)
    srv = None
    try:
        srv = vqmaster_server.Server(work, "srv").start()
        conn = ["-h", "127.0.0.1", "-p", str(srv.port), "-U", USER]
        term = [VQTERM, "-X", "-q", "-t", "-A"] + conn
        timed(term + ["-d", "template1", "-c", "CREATE DATABASE src TEMPLATE template0"])
        rows = megabytes * 1024 * 1024 // ROW_BYTES
        small = max(rows // 50, 1000)
        setup = ["CREATE TABLE big (id integer, pad text)",
                 "INSERT INTO big SELECT g, repeat('x', %d) FROM generate_series(1, %d) g" % (ROW_BYTES - 10, rows),
                 "CREATE INDEX big_id ON big (id)"]
        for i in range(4):
            setup += ["CREATE TABLE small%d (id integer PRIMARY KEY, v text)" % i,
                      "INSERT INTO small%d SELECT g, md5(g::text) FROM generate_series(1, %d) g" % (i, small),
                      "CREATE INDEX small%d_v ON small%d (v)" % (i, i)]
        start = time.perf_counter()
        for statement in setup:
            timed(term + ["-d", "src", "-c", statement])
        print("made the database (%d + 4 x %d rows) in %.1f s" % (rows, small, time.perf_counter() - start))
        data_mb = (rows * ROW_BYTES + 4 * small * 40) / 1048576.0

        wrote, read = disk_bandwidth(work, max(int(data_mb), 1))
        anchor = data_mb / wrote
        print("anchor: %.0f MB written with fdatasync in %.2f s (%.0f MB/s), read back in %.2f s (%.0f MB/s)"
              % (data_mb, wrote, anchor, read, data_mb / read))

        custom = os.path.join(work, "src.dump")
        directory = os.path.join(work, "src.dir")
        steps = [
            ("dump -Fc", [DUMP] + conn + ["-Fc", "-f", custom, "src"], None),
            ("dump -Fd -j 4", [DUMP] + conn + ["-Fd", "-j", "4", "-f", directory, "src"], None),
            ("restore -Fc serially", [RESTORE] + conn + ["-d", "r1", custom], "r1"),
            ("restore -Fc -j 4", [RESTORE] + conn + ["-j", "4", "-d", "r4", custom], "r4"),
            ("restore -Fd -j 4", [RESTORE] + conn + ["-j", "4", "-d", "rd4", directory], "rd4"),
        ]
        results = {}
        for name, args, db in steps:
            if db is not None:
                timed(term + ["-d", "template1", "-c", "CREATE DATABASE %s TEMPLATE template0" % db])
            took, _ = timed(args)
            results[name] = took
            print("%-22s %7.2f s  %7.1f MB/s  ratio to the disk's write %.2f"
                  % (name, took, data_mb / took, (data_mb / took) / anchor))
        print("speed-up of -j 4: dump %.2f, restore %.2f"
              % (results["dump -Fc"] / results["dump -Fd -j 4"],
                 results["restore -Fc serially"] / results["restore -Fc -j 4"]))
    finally:
        if srv is not None:
            srv.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
