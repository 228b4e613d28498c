"""Headline fragments (ts_headline with MaxFragments) as the document grows,
against the anchor to_tsvector of the same document (the parse alone, which
is linear), on a server over a copy of the run's test cluster.

    python3 bench/headline_fragments_bench.py BUILD_DIR [ROUNDS]

Documents of 'word other ' repeated 20,000 to 320,000 times (doubling), the
query 'word & other' and 'MaxFragments=1000000, MaxWords=2, MinWords=1': every
cover becomes a fragment and every fragment is chosen.  For each size the
headline's time (median of ROUNDS), its ratio to the anchor, and its ratio
to the headline of half the document (about 2 when the work grows linearly,
about 4 when quadratically) are printed.  Not a test: it checks nothing.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from gist_bench import timed, with_server  # noqa: E402

HEADLINE = ("SELECT length(ts_headline('simple', repeat('word other ', %d), to_tsquery('simple', 'word & other'), "
            "'MaxFragments=1000000, MaxWords=2, MinWords=1'))")
ANCHOR = "SELECT length(to_tsvector('simple', repeat('word other ', %d)))"


def print_growth(conn, headline, sizes, rounds, note=""):
    """For each number of repeats: the headline's time, its ratio to the
    anchor and to the headline of half the document (with note after it)."""
    before = None
    for reps in sizes:
        head_t = timed(conn, headline % reps, rounds)
        anchor_t = timed(conn, ANCHOR % reps, rounds)
        growth = "" if before is None else ", %.2f times the half document's%s" % (head_t / before, note)
        print("%7d repeats: headline %.3f s, to_tsvector %.3f s (ratio %.2f)%s"
              % (reps, head_t, anchor_t, head_t / anchor_t, growth))
        before = head_t


def main():
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    return with_server("vq_headline_bench.",
                       lambda conn: print_growth(conn, HEADLINE, (20000, 40000, 80000, 160000, 320000), rounds))

if __name__ == "__main__":
    sys.exit(main())
