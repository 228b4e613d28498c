"""The cost of the debugger when nobody debugs: a PL/vqSQL loop of
1,000,000 statements in a server that preloads stepdebug (its hooks
installed, no breakpoints), against the same loop in a server without it,
on copies of the run's test cluster (build/test-cluster).

    python3 bench/stepdebug_bench.py BUILD_DIR [STATEMENTS] [ROUNDS]

The ratio of the medians over ROUNDS (default 5) is printed.  Not a test:
it checks nothing.
"""

import os
import shutil
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "cli"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "cli", "lib"))
import stepdebug_server  # noqa: E402
import vqmaster_server  # noqa: E402

LOOP = """CREATE FUNCTION spin(n int) RETURNS int AS $$
DECLARE
  s int := 0;
BEGIN
  FOR i IN 1 .. n LOOP
    s := s + 1;
  END LOOP;
  RETURN s;
END
$$ LANGUAGE plvqsql"""


def measure(srv, statements, rounds, load):
    setup = stepdebug_server.setup(srv)
    stepdebug_server.run(setup, LOOP, "loop")
    setup.close()
    conn = srv.connect()
    conn.sock.settimeout(3600)
    if load:
        # the debugger's hooks are installed in this backend; no breakpoint is set
        stepdebug_server.run(conn, "SELECT stepdbg_get_proxy_info()", "load")
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        stepdebug_server.run(conn, "SELECT spin(%d)" % statements, "spin")
        times.append(time.perf_counter() - start)
    conn.close()
    return statistics.median(times)


def main():
    statements = int(sys.argv[2]) if len(sys.argv) > 2 else 1000000
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    work = vqmaster_server.tempfile.mkdtemp(prefix="vq_stepdebug_bench.")
    os.chmod(work, 0o755)
    try:
        results = {}
        for name, conf in (("plain", []), ("stepdebug", ["shared_preload_libraries = 'stepdebug'"])):
            srv = vqmaster_server.Server(work, name, conf_lines=conf).start()
            try:
                results[name] = measure(srv, statements, rounds, name == "stepdebug")
            finally:
                srv.stop()
        print("PL/vqSQL loop of %d statements: %.3f s without the debugger (anchor), %.3f s with it loaded; "
              "ratio %.3f" % (statements, results["plain"], results["stepdebug"],
                              results["stepdebug"] / results["plain"]))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
