"""A "SELECT 1" round trip over TLS, against the anchor: the same round trip
over plain TCP, on one server (`ssl = on`) on a copy of the test cluster, with
certificates made here by the openssl command line.  Prints the median time
of each and their ratio.  A benchmark, not a test: nothing is checked.

    VQ_TEST_USER=vqtest python3 bench/client/bench_tls_roundtrip.py BUILD_DIR [ROUNDS]
"""

import os
import shutil
import statistics
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "tests", "cli"))
sys.path.insert(0, os.path.join(here, "..", "..", "tests", "cli", "lib"))
import client_auth as ca  # noqa: E402
import wire  # noqa: E402


def round_trips(conn, rounds):
    times = []
    for _ in range(rounds):
        t = time.perf_counter()
        conn.query("SELECT 1")
        times.append(time.perf_counter() - t)
    return statistics.median(times)


def main():
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
    work = tempfile.mkdtemp()
    os.chmod(work, 0o755)
    try:
        certs = os.path.join(work, "certs")
        ca.make_certificates(certs)
        srv = ca.ssl_server(work, "bench", "host all all 127.0.0.1/32 trust\n", certs, with_root=False)
        srv.args = [a for a in srv.args if a != "log_min_messages=debug2" and a != "-c"]
        srv.start()
        try:
            plain = wire.Connection(srv.port)
            plain.start(ca.USER, ca.DB)
            tls, _ = ca.tls_connection(srv, certs)
            tls.start(ca.USER, ca.DB)
            round_trips(plain, 100)
            round_trips(tls, 100)
            anchor = round_trips(plain, rounds)
            over_tls = round_trips(tls, rounds)
            print("SELECT 1 over plain TCP (anchor): %.1f us" % (anchor * 1e6))
            print("SELECT 1 over TLS:                %.1f us" % (over_tls * 1e6))
            print("ratio TLS / plain: %.2f" % (over_tls / anchor))
            plain.close()
            tls.close()
        finally:
            srv.stop()
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
