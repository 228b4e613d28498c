"""vq_dump's catalog reading and table data against their floors.

1. The test entry named vq_dump reads the catalog of a database of TABLES
   tables (each with two columns, one with a default, and a check
   constraint), against the same queries and statements run alone by wqcat
   on one connection (the queries the readers logged with --log-queries, in
   their order).
2. It dumps one table of MEGABYTES of heap as COPY data into a custom archive
   (-Z 0), against cat of the table's files.

    python3 bench/dump_catalog_bench.py BUILD_DIR [TABLES [ROUNDS [MEGABYTES]]]

TABLES defaults to 10000, MEGABYTES to 1024; each pair is timed in ROUNDS
interleaved rounds (default 3) and the medians compared.  Not a test: it
checks only that each step succeeded.
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "cli"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "cli", "lib"))
import vqmaster_server  # noqa: E402

BUILD = os.path.abspath(sys.argv[1])
DUMP = os.path.join(BUILD, "test-bin", "dump", "vq_dump")
VQTERM = os.path.join(BUILD, "bin", "vqterm")
WQCAT = os.path.join(BUILD, "bin", "wqcat")
USER = vqmaster_server.USER


def timed(args, **kw):
    start = time.perf_counter()
    p = subprocess.run(args, capture_output=True, **kw)
    took = time.perf_counter() - start
    if p.returncode != 0:
        sys.exit("%s failed: %s" % (args[0], p.stderr.decode(errors="replace")[:2000]))
    return took, p.stdout


def table_data(srv, conn, work, rounds, megabytes):
    term = [VQTERM, "-X", "-q", "-t", "-A"] + conn
    timed(term + ["-d", "template1", "-c", "CREATE DATABASE big"])
    rows = megabytes * 1024 * 1024 // 190  # about one heap tuple of the row below
    took, _ = timed(term + ["-d", "big", "-c", "CREATE TABLE big AS SELECT g AS id, repeat('x', 150) AS pad "
                            "FROM generate_series(1, %d) g" % rows])
    print("made a table of %d rows in %.1f s" % (rows, took))
    _, path = timed(term + ["-d", "big", "-c", "SELECT vq_relation_filepath('big'::regclass)"])
    base = os.path.join(srv.dir, path.decode().strip())
    files = sorted(f for f in (os.path.join(os.path.dirname(base), n) for n in os.listdir(os.path.dirname(base)))
                   if os.path.basename(f) == os.path.basename(base) or
                   os.path.basename(f).startswith(os.path.basename(base) + "."))
    heap = sum(os.path.getsize(f) for f in files)
    archive = os.path.join(work, "big.dump")
    dumps, cats = [], []
    for _ in range(rounds):
        if os.path.exists(archive):
            os.remove(archive)
        dumps.append(timed([DUMP] + conn + ["-F", "c", "-Z", "0", "-f", archive, "big"])[0])
        cats.append(timed(["sh", "-c", 'cat "$@" > /dev/null', "cat"] + files)[0])
    d, c = statistics.median(dumps), statistics.median(cats)
    print("table data of %.0f MB of heap: vq_dump -F c -Z 0 %.3f s (archive %.0f MB), cat of the files %.3f s, "
          "ratio %.1f" % (heap / 1048576, d, os.path.getsize(archive) / 1048576, c, d / c))


def main():
    tables = int(sys.argv[2]) if len(sys.argv) > 2 else 10000
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    megabytes = int(sys.argv[4]) if len(sys.argv) > 4 else 1024
    work = tempfile.mkdtemp(prefix="vq_dump_catalog_bench.")
    os.chmod(work, 0o755)
    srv = None
    try:
        # the dump's transaction holds a share lock on every table
        srv = vqmaster_server.Server(work, "srv", conf_lines=["max_locks_per_transaction = %d"
                                                               % max(64, tables // 50)]).start()
        conn = ["-p", str(srv.port), "-U", USER]
        timed([VQTERM, "-X", "-q"] + conn + ["-d", "template1", "-c", "CREATE DATABASE many"])
        script = "".join("CREATE TABLE t%d (id integer DEFAULT 1, v text, CHECK (id > 0));\n" % i
                         for i in range(tables))
        took, _ = timed([VQTERM, "-X", "-q", "-v", "ON_ERROR_STOP=1"] + conn + ["-d", "many"], input=script.encode())
        print("made %d tables in %.1f s" % (tables, took))
        log = os.path.join(work, "queries.sql")
        timed([DUMP] + conn + ["--list-items", "--log-queries", log, "many"])
        with open(log) as f:
            queries = "BEGIN\nSET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY\n" + f.read() + "COMMIT\n"
        info = "port=%d user=%s dbname=many" % (srv.port, USER)
        reads, alone = [], []
        for _ in range(rounds):
            reads.append(timed([DUMP] + conn + ["--list-items", "many"])[0])
            alone.append(timed([WQCAT, info], input=queries.encode())[0])
        r, a = statistics.median(reads), statistics.median(alone)
        print("catalog reading of %d tables: vq_dump %.3f s, the same %d queries by wqcat %.3f s, ratio %.2f"
              % (tables, r, queries.count("\n"), a, r / a))
        table_data(srv, conn, work, rounds, megabytes)
    finally:
        if srv is not None:
            srv.stop()
        shutil.rmtree(work, ignore_errors=True)


main()
