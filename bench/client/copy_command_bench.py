"""The terminal's \\copy of a file into a table and of the table back out
to a file, against the anchor: a loopback TCP transfer of the same bytes
(a sender writing the file into a socket, a receiver reading it to the
end), measured in the same run.  Prints the times and the ratios.

    python3 bench/client/copy_command_bench.py BUILD_DIR [MEGABYTES]

Not a test: it asserts only that the table holds every row and that the
copied-out file equals the input.  MEGABYTES defaults to 1024.
"""

import filecmp
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
CLI = os.path.join(HERE, "..", "..", "tests", "cli")
sys.path.insert(0, CLI)
sys.path.insert(0, os.path.join(CLI, "lib"))
import vqmaster_server  # noqa: E402

BUILD = os.path.abspath(sys.argv[1])
MEGABYTES = int(sys.argv[2]) if len(sys.argv) > 2 else 1024
VQTERM = os.path.join(BUILD, "bin", "vqterm")


def make_input(path):
    """Rows of a number and a 90-byte text, about MEGABYTES in all."""
    row_text = "x" * 90
    rows = 0
    with open(path, "w") as f:
        written = 0
        while written < MEGABYTES << 20:
            lines = "".join("%d\t%s\n" % (rows + i, row_text) for i in range(10000))
            f.write(lines)
            written += len(lines)
            rows += 10000
    return rows


def loopback_transfer(path):
    """Seconds to send the file through a loopback TCP connection and read it to the end."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    received = [0]

    def receive():
        conn, _ = listener.accept()
        while True:
            chunk = conn.recv(1 << 16)
            if not chunk:
                break
            received[0] += len(chunk)
        conn.close()

    reader = threading.Thread(target=receive)
    reader.start()
    began = time.perf_counter()
    sender = socket.create_connection(listener.getsockname())
    with open(path, "rb") as f:
        sender.sendfile(f)
    sender.close()
    reader.join()
    elapsed = time.perf_counter() - began
    listener.close()
    assert received[0] == os.path.getsize(path)
    return elapsed


def vqterm(srv, command):
    began = time.perf_counter()
    subprocess.run([VQTERM, "-X", "-q", "-h", "127.0.0.1", "-p", str(srv.port), "-U", vqmaster_server.USER,
                    "-d", vqmaster_server.DB, "-c", command], check=True)
    return time.perf_counter() - began


def main():
    work = tempfile.mkdtemp(prefix="vq_copy_bench.")
    os.chmod(work, 0o755)
    srv = vqmaster_server.Server(work, "main").start()
    try:
        src = os.path.join(work, "in.txt")
        out = os.path.join(work, "out.txt")
        rows = make_input(src)
        vqterm(srv, "create table copy_bench (n bigint, t text)")
        copy_in = vqterm(srv, "\\copy copy_bench from '%s'" % src)
        copy_out = vqterm(srv, "\\copy copy_bench to '%s'" % out)
        anchor_in = loopback_transfer(src)
        anchor_out = loopback_transfer(out)
        got = subprocess.run([VQTERM, "-X", "-q", "-t", "-h", "127.0.0.1", "-p", str(srv.port), "-U",
                              vqmaster_server.USER, "-d", vqmaster_server.DB, "-c",
                              "select count(*) from copy_bench"], capture_output=True, text=True, check=True)
        assert int(got.stdout.split()[0]) == rows, got.stdout
        assert filecmp.cmp(src, out, shallow=False), "the copied-out file differs"
        size = os.path.getsize(src) / (1 << 20)
        print("\\copy of %.0f MB (%d rows), against a loopback TCP transfer of the same bytes" % (size, rows))
        print("  in:  \\copy %.2f s, loopback %.2f s, ratio %.1f" % (copy_in, anchor_in, copy_in / anchor_in))
        print("  out: \\copy %.2f s, loopback %.2f s, ratio %.1f" % (copy_out, anchor_out, copy_out / anchor_out))
    finally:
        srv.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
