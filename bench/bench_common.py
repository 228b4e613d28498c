"""What the benchmarks that run client programs share: the programs of the
build named as the first argument, the test server of tests/cli, and a
timed run that ends the benchmark when the program fails."""

import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "cli"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "cli", "lib"))
import vqmaster_server  # noqa: E402,F401

BUILD = os.path.abspath(sys.argv[1])
DUMP = os.path.join(BUILD, "bin", "vq_dump")
RESTORE = os.path.join(BUILD, "bin", "vq_restore")
VQTERM = os.path.join(BUILD, "bin", "vqterm")
WQCAT = os.path.join(BUILD, "bin", "wqcat")
USER = vqmaster_server.USER


def timed(args, **kw):
    """Runs ARGS; (seconds taken, standard output)."""
    start = time.perf_counter()
    p = subprocess.run(args, capture_output=True, **kw)
    took = time.perf_counter() - start
    if p.returncode != 0:
        sys.exit("%s failed: %s" % (args[0], p.stderr.decode(errors="replace")[:2000]))
    return took, p.stdout
