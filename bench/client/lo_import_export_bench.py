"""Server-side lo_import and then lo_export of a 100 MB file, against the
anchor: cp of the same file followed by fdatasync of the copy, measured in
the same run on the same file system (the server's data directory, a copy
of the tests' cluster).  Prints both times and the ratio.

    python3 bench/client/lo_import_export_bench.py BUILD_DIR [ROUNDS]

Not a test: it asserts only that each exported file equals the input.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
CLI = os.path.join(HERE, "..", "..", "tests", "cli")
sys.path.insert(0, CLI)
sys.path.insert(0, os.path.join(CLI, "lib"))
import vqmaster_server  # noqa: E402

SIZE = 100 * 1024 * 1024
ROUNDS = int(sys.argv[2]) if len(sys.argv) > 2 else 3


def cp_and_sync(src, dst):
    subprocess.run(["cp", src, dst], check=True)
    fd = os.open(dst, os.O_RDONLY)
    try:
        os.fdatasync(fd)
    finally:
        os.close(fd)


def main():
    work = tempfile.mkdtemp(prefix="vq_lo_bench.")
    os.chmod(work, 0o755)
    srv = vqmaster_server.Server(work, "main").start()
    try:
        src = os.path.join(srv.dir, "lo_bench_in.bin")
        with open(src, "wb") as f:
            for _ in range(SIZE // (1 << 20)):
                f.write(os.urandom(1 << 20))
        account = vqmaster_server.server_account()
        if account:
            os.chown(src, account["user"], account["group"])
        c = srv.connect()
        lo_times, cp_times, import_times = [], [], []
        for r in range(ROUNDS):
            out = os.path.join(srv.dir, "lo_bench_out%d.bin" % r)
            began = time.perf_counter()
            got = c.query("SELECT lo_import('lo_bench_in.bin')")
            import_times.append(time.perf_counter() - began)
            oid = [vqmaster_server.wire.row_values(body)[0].decode() for t, body in got if t == "D"]
            if oid:
                got += c.query("SELECT lo_export(%s, 'lo_bench_out%d.bin')" % (oid[0], r))
            lo_times.append(time.perf_counter() - began)
            if any(t == "E" for t, _ in got):
                print("lo_import/lo_export failed: %r" % got, file=sys.stderr)
                return 1
            if subprocess.run(["cmp", "-s", src, out]).returncode != 0:
                print("round %d: the exported file differs" % r, file=sys.stderr)
                return 1
            os.unlink(out)
            copy = os.path.join(srv.dir, "cp_bench_out%d.bin" % r)
            began = time.perf_counter()
            cp_and_sync(src, copy)
            cp_times.append(time.perf_counter() - began)
            os.unlink(copy)
            # The objects stay; each round adds its own 100 MB of pages.
        c.close()
        lo, cp = min(lo_times), min(cp_times)
        print("lo_import + lo_export of %d MB: best of %d %.3f s (lo_import alone %.3f s)"
              % (SIZE >> 20, ROUNDS, lo, min(import_times)))
        print("anchor cp + fdatasync:          best of %d %.3f s" % (ROUNDS, cp))
        print("ratio lo / anchor: %.2f" % (lo / cp))
        return 0
    finally:
        srv.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
