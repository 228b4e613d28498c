"""vq_dump's table data against its floor: `vq_dump -F c -Z 0` of a database
holding one table of VQ_BENCH_DUMP_MB megabytes of heap (default 200, so
that it runs quickly; 1024 for a table of 1 GB), against `cat` of the
table's files, on one server in the same run.

    VQ_BENCH_DUMP_MB=1024 python3 bench/dump_data_bench.py BUILD_DIR [ROUNDS]

The pair is timed in ROUNDS interleaved rounds (default 3); each round and
the medians are printed as MB of heap per second, with the ratio of the
times (dump over cat).  Not a test: it checks only that each step succeeded.
"""

import os
import shutil
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_common import DUMP, USER, VQTERM, timed, vqmaster_server  # noqa: E402


def table_files(srv, term):
    """The heap files of table big: the first segment and its numbered successors."""
    _, path = timed(term + ["-c", "SELECT vq_relation_filepath('big'::regclass)"])
    base = os.path.join(srv.dir, path.decode().strip())
    directory, name = os.path.dirname(base), os.path.basename(base)
    return sorted(os.path.join(directory, n) for n in os.listdir(directory)
                  if n == name or (n.startswith(name + ".") and n[len(name) + 1:].isdigit()))


def main():
    megabytes = int(os.environ.get("VQ_BENCH_DUMP_MB", "200"))
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    work = tempfile.mkdtemp(prefix="vq_dump_data_bench.")
    os.chmod(work, 0o755)
    srv = None
    try:
        srv = vqmaster_server.Server(work, "srv").start()
        conn = ["-p", str(srv.port), "-U", USER]
        term = [VQTERM, "-X", "-q", "-t", "-A"] + conn + ["-d", "big"]
        timed([VQTERM, "-X", "-q"] + conn + ["-d", "template1", "-c", "CREATE DATABASE big"])
        rows = megabytes * 1024 * 1024 // 190  # about one heap tuple of the row below
        took, _ = timed(term + ["-c", "CREATE TABLE big AS SELECT g AS id, repeat('x', 150) AS pad "
                                "FROM generate_series(1, %d) g" % rows])
        files = table_files(srv, term)
        heap = sum(os.path.getsize(f) for f in files) / 1048576
        print("made a table of %d rows, %.0f MB of heap in %d files, in %.1f s" % (rows, heap, len(files), took))
        archive = os.path.join(work, "big.dump")
        dumps, cats = [], []
        for i in range(rounds):
            if os.path.exists(archive):
                os.remove(archive)
            d = timed([DUMP] + conn + ["-F", "c", "-Z", "0", "-f", archive, "big"])[0]
            c = timed(["sh", "-c", 'cat "$@" > /dev/null', "cat"] + files)[0]
            dumps.append(d)
            cats.append(c)
            print("round %d: vq_dump -F c -Z 0 %.0f MB/s (%.3f s), cat %.0f MB/s (%.3f s), ratio %.1f"
                  % (i + 1, heap / d, d, heap / c, c, d / c))
        d, c = statistics.median(dumps), statistics.median(cats)
        print("table data of %.0f MB of heap (archive %.0f MB): vq_dump -F c -Z 0 %.0f MB/s, cat of the files "
              "%.0f MB/s, ratio %.1f" % (heap, os.path.getsize(archive) / 1048576, heap / d, heap / c, d / c))
    finally:
        if srv is not None:
            srv.stop()
        shutil.rmtree(work, ignore_errors=True)


main()
