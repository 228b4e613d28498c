"""The headline's single excerpt (ts_headline without MaxFragments) as the
document grows, on a server over a copy of the run's test cluster.

    python3 bench/headline_excerpt_bench.py BUILD_DIR [ROUNDS]

Documents of 'word other ' repeated 5,000 to 40,000 times (doubling), the
query 'word & other' and 'MaxWords=1000000, MinWords=500000': every adjacent
pair is a cover, and each cover's excerpt would be grown to MinWords words,
which the document never has.  For each size the headline's time (median of
ROUNDS), its ratio to the anchor to_tsvector of the same document (the
parse alone, which is linear), and its ratio to the headline of half the
document (target: about 2, as linear work gives; quadratic work gives
about 4) are printed.  Not a test: it checks nothing.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from gist_bench import timed, with_server  # noqa: E402

HEADLINE = ("SELECT length(ts_headline('simple', repeat('word other ', %d), to_tsquery('simple', 'word & other'), "
            "'MaxWords=1000000, MinWords=500000'))")
ANCHOR = "SELECT length(to_tsvector('simple', repeat('word other ', %d)))"


def main():
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3

    def body(conn):
        before = None
        for reps in (5000, 10000, 20000, 40000):
            head_t = timed(conn, HEADLINE % reps, rounds)
            anchor_t = timed(conn, ANCHOR % reps, rounds)
            growth = "" if before is None else ", %.2f times the half document's (target about 2)" % (head_t / before)
            print("%6d repeats: headline %.3f s, to_tsvector %.3f s (ratio %.2f)%s"
                  % (reps, head_t, anchor_t, head_t / anchor_t, growth))
            before = head_t

    return with_server("vq_headline_excerpt_bench.", body)


if __name__ == "__main__":
    sys.exit(main())
