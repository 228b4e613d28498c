"""CREATE DATABASE against its floor: `cp -r` of template1's directory and a
`sync`, on a server over a copy of the run's test cluster (build/test-cluster).

    python3 bench/create_database_bench.py BUILD_DIR [ROUNDS]

Each round times one CREATE DATABASE (which also takes two waited
checkpoints) and one copy of base/1 to a new directory followed by sync;
the medians and their ratio are printed.  Not a test: it checks nothing.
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


def main():
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    work = vqmaster_server.tempfile.mkdtemp(prefix="vq_createdb_bench.")
    os.chmod(work, 0o755)
    srv = vqmaster_server.Server(work, "main").start()
    created, copied = [], []
    try:
        conn = srv.connect()
        template = os.path.join(srv.dir, "base", "1")
        for i in range(rounds):
            start = time.perf_counter()
            got = conn.query("CREATE DATABASE bench_%d" % i)
            created.append(time.perf_counter() - start)
            if any(t == "E" for t, _ in got):
                print("CREATE DATABASE failed", file=sys.stderr)
                return 1
            start = time.perf_counter()
            subprocess.run(["cp", "-r", template, os.path.join(work, "copy_%d" % i)], check=True)
            subprocess.run(["sync"], check=True)
            copied.append(time.perf_counter() - start)
        conn.close()
    finally:
        srv.stop()
        shutil.rmtree(work, ignore_errors=True)
    c, f = statistics.median(created), statistics.median(copied)
    print("CREATE DATABASE: median %.1f ms; cp -r + sync: median %.1f ms; ratio %.2f (%d rounds)"
          % (c * 1000, f * 1000, c / f, rounds))
    return 0


if __name__ == "__main__":
    sys.exit(main())
