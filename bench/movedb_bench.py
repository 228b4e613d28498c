"""ALTER DATABASE ... SET TABLESPACE against its floor: `cp -r` of the
database's directory and a `sync`, on a server over a copy of the run's test
cluster (build/test-cluster).

    python3 bench/movedb_bench.py BUILD_DIR [ROUNDS] [MEGABYTES]

A database of about MEGABYTES (default 100) is filled once; each round
moves it to a tablespace and back (each move takes a waited checkpoint,
copies and syncs the files, commits and removes the old directory), and
copies its directory to a new one followed by sync.  The medians of one
move and of one copy and their ratio are printed.  Not a test: it checks
nothing.
"""

import os
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "cli"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "cli", "lib"))
import vqmaster_server  # noqa: E402


def run(conn, sql):
    got = conn.query(sql)
    errors = [vqmaster_server.wire.error_fields(body) for t, body in got if t == "E"]
    if errors:
        raise RuntimeError("%s: %s" % (sql, errors[0].get("M")))
    return [[v.decode() for v in vqmaster_server.wire.row_values(body)] for t, body in got if t == "D"]


def patient(conn):
    """The connection, its reads waiting as long as a large statement takes."""
    conn.sock.settimeout(None)
    return conn


def directory_bytes(path):
    return sum(os.path.getsize(os.path.join(path, n)) for n in os.listdir(path))


def timed(fn):
    start = time.perf_counter()
    fn()
    return time.perf_counter() - start


def main():
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    megabytes = int(sys.argv[3]) if len(sys.argv) > 3 else 100
    work = vqmaster_server.tempfile.mkdtemp(prefix="vq_movedb_bench.")
    os.chmod(work, 0o755)
    srv = vqmaster_server.Server(work, "main").start()
    moved, copied = [], []
    try:
        location = os.path.join(work, "spc")
        os.mkdir(location)
        account = vqmaster_server.server_account()
        if account:
            os.chown(location, account["user"], account["group"])
        conn = patient(srv.connect())
        run(conn, "CREATE TABLESPACE bench_space LOCATION '%s'" % location)
        run(conn, "CREATE DATABASE bench")
        dboid = run(conn, "SELECT oid FROM vq_database WHERE datname = 'bench'")[0][0]
        in_base = os.path.join(srv.dir, "base", dboid)

        filler = patient(srv.connect(db="bench"))
        run(filler, "CREATE TABLE filler (a text)")
        # Rows of 1000 bytes (too short to be compressed), about 2 MB a statement.
        while directory_bytes(in_base) < megabytes * 1024 * 1024:
            run(filler, "INSERT INTO filler SELECT repeat('x', 1000) FROM generate_series(1, 2000)")
        filler.close()
        run(conn, "CHECKPOINT")
        size = directory_bytes(in_base)

        for i in range(rounds):
            moved.append(timed(lambda: run(conn, "ALTER DATABASE bench SET TABLESPACE bench_space")))
            moved.append(timed(lambda: run(conn, "ALTER DATABASE bench SET TABLESPACE vq_default")))
            target = os.path.join(work, "copy_%d" % i)
            copied.append(timed(lambda: (subprocess.run(["cp", "-r", in_base, target], check=True),
                                         subprocess.run(["sync"], check=True))))
            shutil.rmtree(target)
        conn.close()
    finally:
        srv.stop()
        shutil.rmtree(work, ignore_errors=True)
    m, c = statistics.median(moved), statistics.median(copied)
    print("ALTER DATABASE SET TABLESPACE (%.0f MB): median %.1f ms; cp -r + sync: median %.1f ms; ratio %.2f "
          "(%d moves, %d copies)" % (size / 1048576, m * 1000, c * 1000, m / c, len(moved), len(copied)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
