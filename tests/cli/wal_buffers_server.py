"""wal_buffers on real servers: `vortaq -D <cluster> -p <port> -c ...` on
copies of the run's test cluster, asked with SHOW over the wire.

    python3 tests/cli/wal_buffers_server.py BUILD_DIR

Left at -1 the buffers are 1/32 of the shared buffers the server was
started with (not of the setting's boot value), at least 8 and at most
2048 pages; an explicit value is kept, and one below 4 becomes 4.  The
pages are 8 kB.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "lib"))
import vqmaster_server  # noqa: E402
import wire  # noqa: E402

check = vqmaster_server.check

# (server options, SHOW wal_buffers)
CASES = [
    # 16 buffers / 32 is 0: the minimum of 8 pages
    (["-c", "shared_buffers=128kB"], "64kB"),
    # 4096 buffers: 128 pages
    (["-c", "shared_buffers=32MB"], "1MB"),
    # 65536 buffers: 2048 pages, one WAL segment
    (["-c", "shared_buffers=512MB"], "16MB"),
    # 131072 buffers would give 4096 pages: held at 2048
    (["-c", "shared_buffers=1GB"], "16MB"),
    # an explicit size is kept whatever the shared buffers
    (["-c", "shared_buffers=32MB", "-c", "wal_buffers=100"], "800kB"),
    # fewer than 4 pages cannot work: 4
    (["-c", "shared_buffers=32MB", "-c", "wal_buffers=1"], "32kB"),
]


def show(srv, name):
    conn = srv.connect()
    rows, error = [], None
    for t, body in conn.query("SHOW " + name):
        if t == "D":
            rows.append(wire.row_values(body))
        elif t == "E" and error is None:
            error = wire.error_fields(body)
    conn.close()
    check(error is None and len(rows) == 1, "SHOW %s: %r %r" % (name, rows, error))
    value = rows[0][0] if rows and rows[0] else None
    return value.decode() if isinstance(value, bytes) else value


def servers(work):
    for i, (options, expected) in enumerate(CASES):
        srv = vqmaster_server.Server(work, "s%d" % i, options)
        try:
            srv.start()
            if srv.proc.poll() is None:
                got = show(srv, "wal_buffers")
                check(got == expected, "%s: wal_buffers is %r, expected %r" % (" ".join(options), got, expected))
        finally:
            srv.stop()


def main():
    return vqmaster_server.run_in_work_dir("wal_buffers from shared_buffers", servers, "vq_wal_buffers.")


if __name__ == "__main__":
    sys.exit(main())
