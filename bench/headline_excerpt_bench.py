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
from gist_bench import with_server  # noqa: E402
from headline_fragments_bench import print_growth  # noqa: E402

HEADLINE = ("SELECT length(ts_headline('simple', repeat('word other ', %d), to_tsquery('simple', 'word & other'), "
            "'MaxWords=1000000, MinWords=500000'))")


def main():
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    return with_server("vq_headline_excerpt_bench.",
                       lambda conn: print_growth(conn, HEADLINE, (5000, 10000, 20000, 40000), rounds,
                                                 " (target about 2)"))


if __name__ == "__main__":
    sys.exit(main())
