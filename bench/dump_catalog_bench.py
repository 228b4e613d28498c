"""vq_dump's catalog reading against its floor: the test entry named vq_dump
reads the catalog of a database of TABLES tables (each with two columns, one
with a default, and a check constraint), against the same queries and
statements run alone by wqcat on one connection (the queries the readers
logged with --log-queries, in their order).

    python3 bench/dump_catalog_bench.py BUILD_DIR [TABLES [ROUNDS]]

TABLES defaults to 10000; the two are timed in ROUNDS interleaved rounds
(default 3) and their medians compared.  Not a test: it checks only that each
step succeeded.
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


def main():
    tables = int(sys.argv[2]) if len(sys.argv) > 2 else 10000
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    work = tempfile.mkdtemp(prefix="vq_dump_catalog_bench.")
    os.chmod(work, 0o755)
    srv = None
    try:
        srv = vqmaster_server.Server(work, "srv").start()
        conn = ["-p", str(srv.port), "-U", USER]
        timed([VQTERM, "-X", "-q"] + conn + ["-d", "template1", "-c", "CREATE DATABASE many"])
        script = "BEGIN;\n" + "".join("CREATE TABLE t%d (id integer DEFAULT 1, v text, CHECK (id > 0));\n" % i
                                      for i in range(tables)) + "COMMIT;\n"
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
    finally:
        if srv is not None:
            srv.stop()
        shutil.rmtree(work, ignore_errors=True)


main()
