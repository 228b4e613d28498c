"""The WAL write path end to end, on a server over a copy of the run's test
cluster (build/test-cluster), its settings the defaults (autovacuum off):

    python3 bench/wal_write_bench.py BUILD_DIR [ROWS] [COMMITS] [ROUNDS]

COPY: each round creates an empty table (int4, int8, text, date,
timestamp), makes a checkpoint, and times COPY of ROWS rows (default
1,000,000) from a CSV file the server reads; the WAL it wrote is the
difference of the ends of the WAL on disk around it (read from the page
headers of the segment files).  The anchor copies a file of that many
bytes with `cp` and syncs the copy (`sync FILE`) in the same directory:
what the device needs to take the WAL.  Printed: the COPY's
wall time, the CPU time of its server process, the WAL written, and the
ratios of the wall time to the anchor and to the CPU time.

Commits: one connection sends COMMITS (default 2,000) one-row INSERTs a
round, each its own transaction under synchronous_commit on.  The anchor
is one 8 kB O_DSYNC write (one page after the other in a file of one WAL
segment's size made beforehand, in the same directory) plus one loopback
round trip of the same bytes (a forked peer answers each INSERT's message
with as many bytes as the server's reply holds).  The three take turns in
batches of 100, and each batch of commits is set against the write and
ping-pong batches around it.  Printed: the time per commit, per write and
per ping-pong and the ratio of commit to write plus ping-pong (the median
of the batches'), the session's CPU time per commit (from
/proc/PID/schedstat), the write calls per commit made by the session's
process and the WAL writer together (from /proc/PID/io; writes to sockets
are not counted there), and the time per INSERT with synchronous_commit
off (the statement and the round trip without the wait for the flush).

Medians over ROUNDS (default 3).  Run as root (it reads the server
processes' /proc files), with VQ_TEST_USER as for the tests.  Not a test:
it checks nothing.
"""

import os
import shutil
import socket
import statistics
import struct
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "cli"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "cli", "lib"))
from alter_table_rewrite_bench import query, vqmaster_server  # noqa: E402

PAGE = 8192
SEGMENT = 16 * 1024 * 1024


def cpu_seconds(pid):
    """The CPU time the process has used, from the scheduler's nanosecond account."""
    with open("/proc/%d/schedstat" % pid) as f:
        return int(f.read().split()[0]) / 1e9


def write_calls(pid):
    with open("/proc/%d/io" % pid) as f:
        for line in f:
            if line.startswith("syscw:"):
                return int(line.split()[1])
    raise RuntimeError("no syscw in /proc/%d/io" % pid)


def wal_writer_pid(srv):
    """The WAL writer among the supervisor's children, by its process title."""
    out = subprocess.run(["ps", "-o", "pid=,args=", "--ppid", str(srv.proc.pid)],
                         capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        pid, args = line.strip().split(None, 1)
        if "wal writer process" in args:
            return int(pid)
    raise RuntimeError("no WAL writer process")


def wal_end(datadir):
    """The end of the last WAL page on disk: the page headers name their own position,
    so a recycled segment's old pages do not count (page granularity is enough here)."""
    xlog = os.path.join(datadir, "vq_xlog")
    names = sorted((n for n in os.listdir(xlog) if len(n) == 24 and all(c in "0123456789ABCDEF" for c in n)),
                   reverse=True)
    for name in names:
        segno = int(name[8:16], 16) * 256 + int(name[16:24], 16)
        with open(os.path.join(xlog, name), "rb") as f:
            data = f.read()
        end = 0
        for off in range(0, len(data), PAGE):
            magic, = struct.unpack_from("<H", data, off)
            addr, = struct.unpack_from("<Q", data, off + 8)
            if magic != 0xD075 or addr != segno * SEGMENT + off:
                break
            end = segno * SEGMENT + off + PAGE
        if end:
            return end
    raise RuntimeError("no WAL page found in " + xlog)


def write_csv(path, rows):
    with open(path, "w") as f:
        for i in range(rows):
            f.write("%d,%d,row number %d,2024-%02d-%02d,2024-01-01 %02d:%02d:%02d\n"
                    % (i, i * 1000003, i, i % 12 + 1, i % 28 + 1, i % 24, i % 60, (i * 7) % 60))
    os.chmod(path, 0o644)


def cp_and_sync(work, nbytes):
    """Seconds to copy a file of nbytes and sync the copy (the source made beforehand, untimed)."""
    src, dst = os.path.join(work, "anchor.src"), os.path.join(work, "anchor.dst")
    block = b"\x5a" * (1 << 20)
    with open(src, "wb") as f:
        left = nbytes
        while left > 0:
            left -= f.write(block if left >= len(block) else block[:left])
    start = time.perf_counter()
    subprocess.run(["cp", src, dst], check=True)
    subprocess.run(["sync", dst], check=True)
    elapsed = time.perf_counter() - start
    os.unlink(src)
    os.unlink(dst)
    return elapsed


class DsyncAnchor:
    """8 kB O_DSYNC writes, one page after the other round a file of a segment's size made beforehand."""

    def __init__(self, work):
        self.path = os.path.join(work, "anchor.dsync")
        fd = os.open(self.path, os.O_RDWR | os.O_CREAT | os.O_TRUNC, 0o600)
        try:
            os.write(fd, b"\0" * SEGMENT)
            os.fsync(fd)
        finally:
            os.close(fd)
        self.fd = os.open(self.path, os.O_RDWR | os.O_DSYNC)
        self.page = b"\x5a" * PAGE
        self.next = 0

    def seconds_per_write(self, count):
        start = time.perf_counter()
        for _ in range(count):
            os.pwrite(self.fd, self.page, self.next)
            self.next = (self.next + PAGE) % SEGMENT
        return (time.perf_counter() - start) / count

    def close(self):
        os.close(self.fd)
        os.unlink(self.path)


def copy_rounds(srv, conn, work, rows, rounds):
    csv = os.path.join(work, "rows.csv")
    write_csv(csv, rows)
    backend = int(query(conn, "SELECT vq_backend_pid()")[0][0])
    walls, cpus, anchors, wals = [], [], [], []
    for i in range(rounds):
        query(conn, "DROP TABLE IF EXISTS bench_copy")
        query(conn, "CREATE TABLE bench_copy (a int4, b int8, c text, d date, e timestamp)")
        query(conn, "CHECKPOINT")
        start_pos = wal_end(srv.dir)
        cpu = cpu_seconds(backend)
        start = time.perf_counter()
        query(conn, "COPY bench_copy FROM '%s' (FORMAT csv)" % csv)
        walls.append(time.perf_counter() - start)
        cpus.append(cpu_seconds(backend) - cpu)
        wals.append(wal_end(srv.dir) - start_pos)
        anchors.append(cp_and_sync(work, wals[-1]))
        print("COPY round %d: %.2f s wall, %.2f s CPU, %.0f MB of WAL; cp + sync of as much: %.2f s"
              % (i, walls[-1], cpus[-1], wals[-1] / 1e6, anchors[-1]))
    query(conn, "DROP TABLE bench_copy")
    os.unlink(csv)
    w, c, a = statistics.median(walls), statistics.median(cpus), statistics.median(anchors)
    print("COPY of %d rows: median %.2f s wall, %.2f s CPU, %.0f MB of WAL; cp + sync: %.2f s; "
          "ratio to the anchor %.2f, wall to CPU %.2f (%d rounds)"
          % (rows, w, c, statistics.median(wals) / 1e6, a, w / a, w / c, rounds))


def timed_inserts(conn, first, count):
    start = time.perf_counter()
    for i in range(first, first + count):
        query(conn, "INSERT INTO bench_commit VALUES (%d)" % i)
    return (time.perf_counter() - start) / count


def insert_message(i):
    text = ("INSERT INTO bench_commit VALUES (%d)" % i).encode() + b"\0"
    return b"Q" + struct.pack("!I", len(text) + 4) + text


# CommandComplete "INSERT 0 1" and ReadyForQuery: what the server answers an INSERT with.
REPLY_BYTES = (1 + 4 + len(b"INSERT 0 1\0")) + (1 + 4 + 1)


class PingPongPeer:
    """A forked process that answers every request of request_bytes with reply_bytes, over loopback TCP."""

    def __init__(self, request_bytes, reply_bytes):
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        self.pid = os.fork()
        if self.pid == 0:
            peer, _ = listener.accept()
            peer.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            answer = b"x" * reply_bytes
            while recv_exactly(peer, request_bytes):
                peer.sendall(answer)
            os._exit(0)
        self.sock = socket.create_connection(listener.getsockname())
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        listener.close()
        self.request, self.reply_bytes = b"x" * request_bytes, reply_bytes

    def seconds_per_round_trip(self, count):
        start = time.perf_counter()
        for _ in range(count):
            self.sock.sendall(self.request)
            if not recv_exactly(self.sock, self.reply_bytes):
                raise RuntimeError("the ping-pong peer went away")
        return (time.perf_counter() - start) / count

    def close(self):
        self.sock.close()
        os.waitpid(self.pid, 0)


def recv_exactly(sock, n):
    got = 0
    while got < n:
        chunk = sock.recv(n - got)
        if not chunk:
            return False
        got += len(chunk)
    return True


BATCH = 100


def commit_rounds(srv, conn, work, commits, rounds):
    backend = int(query(conn, "SELECT vq_backend_pid()")[0][0])
    writer = wal_writer_pid(srv)
    query(conn, "CREATE TABLE bench_commit (a int4)")
    for i in range(50):
        query(conn, "INSERT INTO bench_commit VALUES (%d)" % i)
    peer = PingPongPeer(len(insert_message(1000000)), REPLY_BYTES)
    anchor = DsyncAnchor(work)
    per_commit, per_async, per_write, per_trip, ratios, cpus, writes = [], [], [], [], [], [], []
    batches = max(1, commits // BATCH)
    n = 1000000
    try:
        for r in range(rounds):
            round_commit, round_write, round_trip, round_ratios = [], [], [], []
            calls = write_calls(backend) + write_calls(writer)
            cpu = cpu_seconds(backend)
            for b in range(batches):
                w = anchor.seconds_per_write(BATCH)
                t = peer.seconds_per_round_trip(BATCH)
                c = timed_inserts(conn, n, BATCH)
                n += BATCH
                round_commit.append(c)
                round_write.append(w)
                round_trip.append(t)
                round_ratios.append(c / (w + t))
            cpus.append((cpu_seconds(backend) - cpu) / (batches * BATCH))
            writes.append((write_calls(backend) + write_calls(writer) - calls) / (batches * BATCH))
            query(conn, "SET synchronous_commit = off")
            per_async.append(timed_inserts(conn, n, batches * BATCH))
            n += batches * BATCH
            query(conn, "SET synchronous_commit = on")
            per_commit.append(statistics.median(round_commit))
            per_write.append(statistics.median(round_write))
            per_trip.append(statistics.median(round_trip))
            ratios.append(statistics.median(round_ratios))
            print("commit round %d: %.0f us per commit (%.1f us CPU), %.2f write calls per commit "
                  "(%.0f us without waiting for the flush); 8 kB O_DSYNC write: %.0f us, round trip: %.1f us; "
                  "ratio %.2f"
                  % (r, per_commit[-1] * 1e6, cpus[-1] * 1e6, writes[-1], per_async[-1] * 1e6,
                     per_write[-1] * 1e6, per_trip[-1] * 1e6, ratios[-1]))
    finally:
        peer.close()
        anchor.close()
    query(conn, "DROP TABLE bench_commit")
    c, a, w, t = (statistics.median(per_commit), statistics.median(per_async), statistics.median(per_write),
                  statistics.median(per_trip))
    print("one-row INSERT commits: median %.0f us per commit, %.1f us of the session's CPU, %.2f write calls per "
          "commit; 8 kB O_DSYNC write: median %.0f us, round trip %.1f us; ratio to write plus round trip %.2f "
          "(to the write alone %.2f); the same INSERTs with synchronous_commit off: %.0f us (%d rounds of %d)"
          % (c * 1e6, statistics.median(cpus) * 1e6, statistics.median(writes), w * 1e6, t * 1e6,
             statistics.median(ratios), c / w, a * 1e6, rounds, batches * BATCH))


def main():
    rows = int(sys.argv[2]) if len(sys.argv) > 2 else 1000000
    commits = int(sys.argv[3]) if len(sys.argv) > 3 else 2000
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 3
    work = vqmaster_server.tempfile.mkdtemp(prefix="vq_wal_write_bench.")
    os.chmod(work, 0o755)
    srv = vqmaster_server.Server(work, "main", conf_lines=["autovacuum = off"]).start()
    try:
        conn = srv.connect()
        conn.sock.settimeout(3600)
        if rows > 0:
            copy_rounds(srv, conn, work, rows, rounds)
        if commits > 0:
            commit_rounds(srv, conn, work, commits, rounds)
        conn.close()
    finally:
        srv.stop()
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
