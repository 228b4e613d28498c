"""Custom archives against their floors: table data written into a custom
archive by the archive library (the test writer's generated table) with
-Z 0 and -Z 6, against write(2) of the same rows and zlib's deflate at
level 6 over them (generated the same way by the same program); and vq_restore of the archive into a database against
COPY of the same rows through vqterm (the archive's own script, piped in).

    python3 bench/archive_bench.py BUILD_DIR [MEGABYTES [ROUNDS]]

MEGABYTES is the size of the table data (default 100; the full figure is
taken with 1024); the writes are timed in ROUNDS interleaved rounds
(default 3) and their medians compared.  Not a test: it checks only that each step succeeded.
"""

import os
import shutil
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_common import BUILD, RESTORE, VQTERM, timed, vqmaster_server  # noqa: E402

WRITER = os.path.join(BUILD, "test-bin", "vq_test_archive_writer")
ROW_BYTES = 64  # about one generated row, "N\tpayload row N with some filler ...\n"


def main():
    megabytes = int(sys.argv[2]) if len(sys.argv) > 2 else 100
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    rows = megabytes * 1024 * 1024 // ROW_BYTES
    work = tempfile.mkdtemp(prefix="vq_archive_bench.")
    os.chmod(work, 0o755)
    try:
        z0 = os.path.join(work, "z0.dump")
        z6 = os.path.join(work, "z6.dump")
        raw = os.path.join(work, "raw.bin")
        times = {"z0": [], "z6": [], "write": [], "deflate": []}
        # Interleaved rounds, medians: the page cache's write-back of one step
        # otherwise falls on the next.
        # Each output is removed before it is written again: truncating a large
        # file would be timed too.
        steps = [("write", raw, ["rawwrite"]), ("z0", z0, ["big", "-Z", "0"]),
                 ("deflate", raw, ["rawdeflate"]), ("z6", z6, ["big", "-Z", "6"])]
        for _ in range(rounds):
            for key, path, args in steps:
                if os.path.exists(path):
                    os.unlink(path)
                times[key].append(timed([WRITER, path] + args[:1] + ["-r", str(rows)] + args[1:])[0])
        os.unlink(raw)
        t_z0, t_z6, t_write, t_deflate = (statistics.median(times[k]) for k in ("z0", "z6", "write", "deflate"))
        mb = rows * ROW_BYTES / (1024 * 1024)
        print("table data: %.0f MB in %d rows" % (mb, rows))
        print("custom archive -Z 0: %.2f s; write(2) of the bytes: %.2f s; ratio %.2f"
              % (t_z0, t_write, t_z0 / t_write))
        print("custom archive -Z 6: %.2f s; zlib deflate level 6: %.2f s; ratio %.2f"
              % (t_z6, t_deflate, t_z6 / t_deflate))

        srv = vqmaster_server.Server(work, "srv").start()
        try:
            conn = ["-p", str(srv.port), "-U", vqmaster_server.USER]
            for db in ("by_restore", "by_copy"):
                timed([VQTERM, "-X", "-q", "-d", "template1", "-c", "CREATE DATABASE %s" % db] + conn)
            t_restore, _ = timed([RESTORE, "-d", "by_restore"] + conn + [z0])
            _, script = timed([RESTORE, z0])
            t_copy, _ = timed([VQTERM, "-X", "-q", "-v", "ON_ERROR_STOP=1", "-d", "by_copy"] + conn, input=script)
        finally:
            srv.stop()
        print("vq_restore -d: %.2f s; the same COPY through vqterm: %.2f s; ratio %.2f"
              % (t_restore, t_copy, t_restore / t_copy))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
