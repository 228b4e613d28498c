"""nextval throughput, of this build and of an anchor build in one run, on
servers over copies of each build's test cluster (BUILD/test-cluster), the
settings the defaults but autovacuum off:

    python3 bench/sequence_bench.py BUILD_DIR [ANCHOR_BUILD_DIR] [N] [ROUNDS]

For sequences of CACHE 1 and CACHE 20, one connection takes N (default
4,000) values in each of four ways: one `SELECT nextval(...)` per
autocommitted statement (synchronous_commit on, then off), N such
statements in one transaction, and one statement `SELECT nextval(...) FROM
generate_series(1, N)`.  Printed: values per second of each build (medians
of ROUNDS, default 3, the builds' rounds taken in turn) and their ratio
(this build / the anchor).  The anchor is the build before the change that
flushes a value's sequence record before the reply that carries it; the
cost falls on replies that need a new record, one in 33 values at CACHE 1.
Run as root with VQ_TEST_USER as for the tests.  Not a test: it checks
nothing.
"""

import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "cli"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "cli", "lib"))
from alter_table_rewrite_bench import query, vqmaster_server  # noqa: E402

WAYS = ["autocommit", "autocommit, synchronous_commit off", "one transaction", "one statement"]


def take(conn, seq, way, n):
    """Seconds to take n values of seq in the given way."""
    if way == "one statement":
        start = time.perf_counter()
        got = query(conn, "SELECT nextval('%s') FROM generate_series(1, %d)" % (seq, n))
        took = time.perf_counter() - start
        assert len(got) == n
        return took
    query(conn, "SET synchronous_commit = %s" % ("off" if "off" in way else "on"))
    sql = "SELECT nextval('%s')" % seq
    start = time.perf_counter()
    if way == "one transaction":
        query(conn, "BEGIN")
    for _ in range(n):
        conn.query(sql)
    if way == "one transaction":
        query(conn, "COMMIT")
    return time.perf_counter() - start


def server(work, build, name):
    """A started server of BUILD (the module's paths switched to it)."""
    vqmaster_server.BUILD = build
    vqmaster_server.BIN = os.path.join(build, "bin", "vortaq")
    srv = vqmaster_server.Server(work, name, conf_lines=["autovacuum = off"]).start()
    conn = srv.connect()
    conn.sock.settimeout(600)
    for cache in (1, 20):
        query(conn, "CREATE SEQUENCE s%d CACHE %d" % (cache, cache))
    return srv, conn


def main():
    builds = [os.path.abspath(a) for a in sys.argv[1:3] if not a.isdigit()]
    numbers = [int(a) for a in sys.argv[2:] if a.isdigit()]
    n = numbers[0] if numbers else 4000
    rounds = numbers[1] if len(numbers) > 1 else 3
    work = vqmaster_server.tempfile.mkdtemp(prefix="vq_sequence_bench.")
    os.chmod(work, 0o755)
    servers = []
    try:
        for i, build in enumerate(builds):
            servers.append(server(work, build, "b%d" % i))
        times = {}
        for _ in range(rounds):
            for cache in (1, 20):
                for way in WAYS:
                    for i, (_, conn) in enumerate(servers):
                        times.setdefault((cache, way, i), []).append(take(conn, "s%d" % cache, way, n))
        print("nextval, %d values a way; values per second (medians of %d rounds)" % (n, rounds))
        head = "%-8s %-36s %12s" % ("cache", "way", "this build")
        if len(servers) > 1:
            head += " %12s %8s" % ("anchor", "ratio")
        print(head)
        for cache in (1, 20):
            for way in WAYS:
                rates = [n / statistics.median(times[(cache, way, i)]) for i in range(len(servers))]
                line = "%-8d %-36s %12.0f" % (cache, way, rates[0])
                if len(rates) > 1:
                    line += " %12.0f %8.3f" % (rates[1], rates[0] / rates[1])
                print(line)
    finally:
        for srv, conn in servers:
            conn.close()
            srv.stop()
        vqmaster_server.shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
