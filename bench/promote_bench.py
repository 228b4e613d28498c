"""Promotion against the trigger file.

Rounds of a primary killed with SIGKILL and its hot standby promoted as
soon as the WAL receiver has lost the primary; each time runs from the
promotion request to the first INSERT the promoted server accepts, on a
session opened while it was a standby.  Measured: `vq_ctl promote` (the
promote signal).  Anchor: the standby's trigger_file made at the same
moment, which the standby looks for once per round of WAL sources.

    python3 bench/promote_bench.py BUILD_DIR [ROUNDS]

Default: 5 rounds of each.  Prints each round's time, the medians and
their ratio.  Not a test: it checks only that each step succeeded.
"""

import os
import statistics
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "cli"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "cli", "lib"))
import promotion_server as ps  # noqa: E402
import vqmaster_server as vs  # noqa: E402

ROUNDS = int(sys.argv[2]) if len(sys.argv) > 2 else 5


def main():
    def body(work):
        signal_times = ps.promote_rounds(work, ROUNDS, ps.ctl_promote, "signal")
        trigger_times = ps.promote_rounds(work, ROUNDS, ps.trigger_promote, "trigger")
        for name, times in (("vq_ctl promote", signal_times), ("trigger file (anchor)", trigger_times)):
            print("%-22s %s  median %.3f s" % (name, " ".join("%.3f" % t for t in times),
                                                statistics.median(times)))
        print("ratio (vq_ctl promote / trigger file): %.3f"
              % (statistics.median(signal_times) / statistics.median(trigger_times)))

    return vs.run_in_work_dir("promote_bench", body)


if __name__ == "__main__":
    sys.exit(main())
