"""A notification ping-pong between two sessions against a loopback TCP
ping-pong of the same messages (a measurement, not a test).

    python3 bench/notify_pingpong.py BUILD_DIR [ROUNDS]

Session A notifies "ping" (one statement, so one transaction); session B,
listening there, answers with a NOTIFY on "pong", where A listens.  One
round is A's query, its answer, the notification to B, B's query, its
answer and the notification to A.  The anchor sends the same bytes over
two loopback sockets in the same order, with an echo thread in the role
of the server, so that both sides pay the same interpreter costs.
"""

import os
import socket
import struct
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "cli"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "cli", "lib"))
import vqmaster_server  # noqa: E402


def query_message(sql):
    body = sql.encode() + b"\0"
    return b"Q" + struct.pack("!I", len(body) + 4) + body


def notify_round(a, b, ping, pong):
    a.send(query_message(ping))
    a.read_until("Z")
    while b.read_message()[0] != "A":
        pass
    b.send(query_message(pong))
    b.read_until("Z")
    while a.read_message()[0] != "A":
        pass


def notify_seconds(srv, rounds, payload):
    a = srv.connect()
    b = srv.connect()
    a.query("LISTEN pong")
    b.query("LISTEN ping")
    ping = "NOTIFY ping, '%s'" % payload
    pong = "NOTIFY pong, '%s'" % payload
    for _ in range(50):
        notify_round(a, b, ping, pong)
    start = time.perf_counter()
    for _ in range(rounds):
        notify_round(a, b, ping, pong)
    elapsed = time.perf_counter() - start
    a.close()
    b.close()
    return elapsed


def recv_exact(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data


def tcp_seconds(rounds, question, answer):
    """Two loopback sockets; each round sends the bytes a notification round sends, one way then back."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    client = socket.create_connection(listener.getsockname())
    server, _ = listener.accept()
    for s in (client, server):
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def echo():
        for _ in range(rounds + 50):
            recv_exact(server, len(question))
            server.sendall(answer)

    t = threading.Thread(target=echo)
    t.start()
    for i in range(rounds + 50):
        if i == 50:
            start = time.perf_counter()
        client.sendall(question)
        recv_exact(client, len(answer))
    elapsed = time.perf_counter() - start
    t.join()
    for s in (client, server, listener):
        s.close()
    return elapsed


def main():
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
    work = tempfile.mkdtemp(prefix="vq_bench_notify.")
    os.chmod(work, 0o755)
    srv = vqmaster_server.Server(work, "bench").start()
    try:
        for size in (1, 100, 1000):
            payload = "x" * size
            n = notify_seconds(srv, rounds, payload)
            # One round: two queries out, two answers ('C' and 'Z') and two notifications back.
            q = query_message("NOTIFY ping, '%s'" % payload)
            note = b"A" + struct.pack("!Ii", 4 + 4 + 5 + size + 1, 0) + b"ping\0" + payload.encode() + b"\0"
            reply = b"C" + struct.pack("!I", 11) + b"NOTIFY\0" + b"Z" + struct.pack("!Ic", 5, b"I")
            t = tcp_seconds(2 * rounds, q, reply + note)
            print("payload %4d bytes: NOTIFY round %7.1f us, TCP anchor %6.1f us (two ping-pongs), ratio %.1f"
                  % (size, 1e6 * n / rounds, 1e6 * t / rounds, n / t))
    finally:
        srv.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
