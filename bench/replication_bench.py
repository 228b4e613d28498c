"""Replication against its floors.

Streaming: a replication client of this script streams MEGABYTES of WAL that
the primary wrote beforehand, acknowledging each read at once as the WAL
receiver does, and writes it to a file with one fdatasync per burst
(whatever arrived before the socket ran dry), and again without syncs; the anchor sends the same
WAL bytes, read from the primary's segment files, over a loopback TCP
connection in 128 kB pieces to a receiver that writes and syncs the same way.
Synchronous commit: single-row commits on a primary whose standby (a real
WAL receiver) is synchronous, against a loopback ping-pong of one small
message with one fdatasync on each side per round.

    python3 bench/replication_bench.py BUILD_DIR [MEGABYTES [COMMITS]]

Defaults: 64 MB and 300 commits.  Prints each time and its ratio to the
anchor.  Not a test: it checks only that each step succeeded.
"""

import os
import select
import shutil
import socket
import struct
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "cli"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "cli", "lib"))
import replication_server as rs  # noqa: E402
import standby_server as ss  # noqa: E402
import vqmaster_server as vs  # noqa: E402
import wire  # noqa: E402

MEGABYTES = int(sys.argv[2]) if len(sys.argv) > 2 else 64
COMMITS = int(sys.argv[3]) if len(sys.argv) > 3 else 300


def sink(sock, path, total, sync=True):
    """Reads `total` bytes of a stream into path, one fdatasync per burst."""
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    got = 0
    while got < total:
        # The first read of a burst waits; the rest take what is there.
        sock.setblocking(True)
        burst = 0
        try:
            while got < total:
                data = sock.recv(1 << 20)
                if not data:
                    break
                os.write(fd, data)
                got += len(data)
                burst += len(data)
                sock.setblocking(False)
        except BlockingIOError:
            pass
        if burst == 0:
            break
        if sync:
            os.fdatasync(fd)
    os.close(fd)
    return got


def anchor_stream(data, path, sync=True):
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    result = {}

    def receive():
        conn, _ = server.accept()
        result["got"] = sink(conn, path, len(data), sync)
        conn.close()

    t = threading.Thread(target=receive)
    t.start()
    start = time.perf_counter()
    c = socket.create_connection(server.getsockname())
    for i in range(0, len(data), 131072):
        c.sendall(data[i:i + 131072])
    t.join()
    took = time.perf_counter() - start
    c.close()
    server.close()
    return took


def streamed(srv, start, end, path, sync=True):
    """Streams [start, end) from the primary, writing the WAL bytes with one sync per burst."""
    c, _ = rs.repl_connect(srv)
    # Acknowledge every read at once, as the WAL receiver does.
    def quick_fill(n):
        while len(c.buf) < n:
            chunk = c.sock.recv(65536)
            c.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_QUICKACK, 1)
            if not chunk:
                raise EOFError("connection closed")
            c.buf += chunk
    c._fill = quick_fill
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    began = time.perf_counter()
    rs.start_streaming(c, start)
    reached = start
    while reached < end:
        mtype, body = c.read_message()
        if mtype == "d" and body[:1] == b"w":
            s, _, _, data = rs.wal_message(body)
            os.write(fd, data)
            reached = s + len(data)
        # A burst ends when neither the buffer nor the socket holds more.
        if sync and len(c.buf) < 5 and not select.select([c.sock], [], [], 0)[0]:
            os.fdatasync(fd)
    os.fdatasync(fd)
    took = time.perf_counter() - began
    os.close(fd)
    c.close()
    return took


def ping_pong(rounds, path):
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(1)

    def answer():
        conn, _ = server.accept()
        fd = os.open(path + ".server", os.O_WRONLY | os.O_CREAT, 0o600)
        for _ in range(rounds):
            msg = conn.recv(64)
            os.write(fd, msg)
            os.fdatasync(fd)
            conn.sendall(msg)
        os.close(fd)
        conn.close()

    t = threading.Thread(target=answer)
    t.start()
    fd = os.open(path + ".client", os.O_WRONLY | os.O_CREAT, 0o600)
    c = socket.create_connection(server.getsockname())
    c.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    start = time.perf_counter()
    for i in range(rounds):
        os.write(fd, struct.pack("!Q", i))
        os.fdatasync(fd)
        c.sendall(struct.pack("!Q", i))
        c.recv(64)
    took = time.perf_counter() - start
    t.join()
    os.close(fd)
    c.close()
    server.close()
    return took


def main():
    work = tempfile.mkdtemp(prefix="vq_repl_bench.")
    os.chmod(work, 0o755)
    srv = rs.primary(work, "primary")
    try:
        n = wire.connect(srv.port, vs.USER, vs.DB)
        start = rs.parse_pos(rs.sql(n, "SELECT vq_current_xlog_location()", "bench")[0][0])
        rs.sql(n, "CREATE TABLE filler (t text)", "bench")
        rows = MEGABYTES * 1024 * 1024 // 300
        rs.sql(n, "INSERT INTO filler SELECT repeat('x', 200) FROM generate_series(1, %d)" % rows, "bench")
        end = rs.parse_pos(rs.sql(n, "SELECT vq_current_xlog_location()", "bench")[0][0])
        n.close()
        data = rs.wal_bytes(srv, 1, start, end - start)
        mb = (end - start) / 1048576.0
        for sync in (True, False):
            stream_time = streamed(srv, start, end, os.path.join(work, "streamed"), sync)
            anchor_time = anchor_stream(data, os.path.join(work, "anchor"), sync)
            print("streaming %.1f MB%s: %.3f s (%.1f MB/s); loopback copy: %.3f s; ratio %.2f"
                  % (mb, ", a sync per burst" if sync else ", no sync", stream_time, mb / stream_time,
                     anchor_time, stream_time / anchor_time))
    finally:
        srv.stop()

    srv = rs.primary(work, "sync_primary", conf=["synchronous_standby_names = 'a'"])
    try:
        n = wire.connect(srv.port, vs.USER, vs.DB)
        rs.sql(n, "SET synchronous_commit = local", "bench")
        rs.sql(n, "CREATE TABLE one (i int)", "bench")
        standby = ss.make_standby(work, srv, "a")
        standby.start(wait_ready=False)
        try:
            if not srv.wait_log('standby "a" is now the synchronous standby with priority 1'):
                sys.exit("no synchronous standby: %s" % srv.log_tail())
            rs.sql(n, "SET synchronous_commit = on", "bench")
            began = time.perf_counter()
            for i in range(COMMITS):
                rs.sql(n, "INSERT INTO one VALUES (%d)" % i, "bench")
            commit_time = time.perf_counter() - began
            n.close()
        finally:
            standby.stop()
    finally:
        srv.stop()
    pp_time = ping_pong(COMMITS, os.path.join(work, "pingpong"))
    print("synchronous commit: %.3f ms each; loopback ping-pong with two fdatasync: %.3f ms; ratio %.2f"
          % (commit_time / COMMITS * 1000, pp_time / COMMITS * 1000, commit_time / pp_time))
    shutil.rmtree(work, ignore_errors=True)
    if vs.failures:
        sys.exit("a step failed")


if __name__ == "__main__":
    main()
