"""ALTER TABLE ... ALTER a TYPE bigint on a table with one index (a rewrite
of every row and a rebuild of the index) against its floor: write() plus
fdatasync() of as many bytes as the new table and index have, on a server
over a copy of the run's test cluster (build/test-cluster).

    python3 bench/alter_column_type_bench.py BUILD_DIR [MEGABYTES] [ROUNDS]

The table (an int with a B-tree index and a 100-byte text per row) is
filled to about MEGABYTES (default 1024) once; the rounds change the
column's type to bigint and back to int in turn, each a full rewrite, and
then write the new table's and index's size in 1 MiB blocks to a new file,
syncing it.  The medians and their ratio are printed.  Not a test: it
checks nothing.
"""

import os
import shutil
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from alter_table_rewrite_bench import fill_table, query, relation_bytes, vqmaster_server, write_and_sync  # noqa: E402


def main():
    megabytes = int(sys.argv[2]) if len(sys.argv) > 2 else 1024
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    work = vqmaster_server.tempfile.mkdtemp(prefix="vq_coltype_bench.")
    os.chmod(work, 0o755)
    srv = vqmaster_server.Server(work, "main", conf_lines=["shared_buffers = 128MB", "checkpoint_segments = 64",
                                                           "maintenance_work_mem = 256MB"]).start()
    altered, written = [], []
    try:
        conn = srv.connect()
        conn.sock.settimeout(3600)	# loading and rewriting a large table take minutes
        rows = fill_table(conn, megabytes)
        query(conn, "CREATE INDEX bench_a ON bench (a)")
        query(conn, "CHECKPOINT")
        print("table: %d rows, %.0f MB; index %.0f MB" % (rows, relation_bytes(srv, conn, "bench") / (1 << 20),
                                                          relation_bytes(srv, conn, "bench_a") / (1 << 20)))
        for i in range(rounds):
            target = "bigint" if i % 2 == 0 else "int"
            start = time.perf_counter()
            query(conn, "ALTER TABLE bench ALTER a TYPE %s" % target)
            altered.append(time.perf_counter() - start)
            size = relation_bytes(srv, conn, "bench") + relation_bytes(srv, conn, "bench_a")
            start = time.perf_counter()
            write_and_sync(os.path.join(work, "floor"), size)
            written.append(time.perf_counter() - start)
            query(conn, "CHECKPOINT")
            print("round %d (to %s): %.0f MB of table and index written in %.2f s; write + fdatasync %.2f s"
                  % (i, target, size / (1 << 20), altered[-1], written[-1]))
        conn.close()
    finally:
        srv.stop()
        shutil.rmtree(work, ignore_errors=True)
    a, w = statistics.median(altered), statistics.median(written)
    print("ALTER a TYPE: median %.2f s; write + fdatasync: median %.2f s; ratio %.2f (%d rounds)"
          % (a, w, a / w, rounds))
    return 0


if __name__ == "__main__":
    sys.exit(main())
