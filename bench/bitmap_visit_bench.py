"""Full-text and box counts that visit the table through a bitmap heap
scan, and the GIN build, against sqlite3 (FTS5 and R*Tree) over the same
rows in the same run, on a server over a copy of the run's test cluster
(build/test-cluster).

    python3 bench/bitmap_visit_bench.py BUILD_DIR [DOCS] [POINTS] [ROUNDS]

DOCS (default 200000) documents of 20-60 words drawn from a Zipf
vocabulary of 50,000 words go into a table with a GIN index on
to_tsvector('simple', body) and into an FTS5 table built from the same
rows; POINTS (default 1000000) points go into a table with a GiST index and
into an R*Tree.  Printed, each with its ratio and target:
- the GIN build against the FTS5 build;
- count(*) of one word, of a prefix 'abcd:*', against FTS5's MATCH;
- count(*) WHERE p <@ box against the R*Tree's range count;
- the bitmap heap scan's time per visited row (from EXPLAIN ANALYZE: the
  node's time less its index child's), beside the number of rows.
First, as a stream of different queries meets the server: per round
STREAM_QUERIES different words of Zipf rank 20-2,000 (and as many
different 4-letter prefixes of such words), each query once, ours back to
back and then sqlite3's back to back (neither right after the other's
work); the figure is the median of our rounds' times over the median of
sqlite3's; the same streams again from C,
through libwq against libsqlite3 in-process, when BUILD_DIR holds
bench_text_stream.  Then the one-query form: query
times are medians of ROUNDS interleaved runs of one fixed query, whose
pages stay in the CPU caches.  Each count is checked against sqlite3's,
so a wrong answer ends the benchmark.  POINTS 0 leaves the boxes out.
Not a test.
"""

import os
import random
import re
import shutil
import sqlite3
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from gist_bench import query, vqmaster_server  # noqa: E402

VOCABULARY = 50000
ONE_WORD_RANK = 1170         # about 0.3 % of the documents hold it
PREFIX_RANKS = (800, 2500, 6000)
BATCH = 2000
STREAM_QUERIES = 200
STREAM_ROUNDS = 5
STREAM_RANKS = (20, 2000)


def vocabulary():
    rnd = random.Random(145)
    letters = "abcdefghijklmnopqrstuvwxyz"
    seen, words = set(), []
    while len(words) < VOCABULARY:
        w = "".join(rnd.choice(letters) for _ in range(rnd.randint(3, 9)))
        if w not in seen and not w.startswith("abcd"):
            seen.add(w)
            words.append(w)
    for n, rank in enumerate(PREFIX_RANKS):
        words[rank] = "abcd" + letters[n] * (n + 1)
    return words


def documents(count):
    words = vocabulary()
    weights = [1.0 / (r + 1) for r in range(VOCABULARY)]
    cumulative, total = [], 0.0
    for w in weights:
        total += w
        cumulative.append(total)
    rnd = random.Random(7)
    for i in range(1, count + 1):
        n = rnd.randint(20, 60)
        yield i, " ".join(rnd.choices(words, cum_weights=cumulative, k=n))
    return words


def sql_text(s):
    return "'" + s.replace("'", "''") + "'"


def timed_pair(conn, ours, lite, theirs, rounds):
    """Interleaved medians of our query and sqlite's; both counts must agree."""
    a, b = [], []
    for _ in range(rounds):
        start = time.perf_counter()
        got = query(conn, ours).rows[0][0]
        a.append(time.perf_counter() - start)
        start = time.perf_counter()
        want = lite.execute(theirs).fetchone()[0]
        b.append(time.perf_counter() - start)
        if int(got) != want:
            sys.exit("%s: %s rows, sqlite3 %s" % (ours, got, want))
    return statistics.median(a), statistics.median(b), want


def one_word_query(word):
    return "SELECT count(*) FROM docs WHERE to_tsvector('simple', body) @@ to_tsquery('simple', '%s')" % word


def stream_prefixes(words):
    """The distinct 4-letter prefixes of the words of the stream's ranks, in rank order."""
    seen, out = set(), []
    for w in words[STREAM_RANKS[0]:STREAM_RANKS[1] + 1]:
        if len(w) > 4 and w[:4] not in seen:
            seen.add(w[:4])
            out.append(w[:4])
    return out


def stream_ratio(conn, lite, terms, ours_of, theirs_of, seed):
    """Per round STREAM_QUERIES different terms, each query once on both sides, ours back to back
    and then sqlite3's; the median of our rounds' times over the median of sqlite3's, and the
    medians of our time per query and of the matches."""
    ours_rounds, theirs_rounds, ours_each, matches = [], [], [], []
    for r in range(STREAM_ROUNDS):
        picked = random.Random(seed + r).sample(terms, STREAM_QUERIES)
        got = []
        start = time.perf_counter()
        for term in picked:
            t0 = time.perf_counter()
            got.append(int(query(conn, ours_of(term)).rows[0][0]))
            ours_each.append(time.perf_counter() - t0)
        mid = time.perf_counter()
        want = [lite.execute(theirs_of(term)).fetchone()[0] for term in picked]
        end = time.perf_counter()
        for term, g, w in zip(picked, got, want):
            if g != w:
                sys.exit("%s: %s rows, sqlite3 %s" % (ours_of(term), g, w))
        ours_rounds.append(mid - start)
        theirs_rounds.append(end - mid)
        matches.extend(want)
    return (statistics.median(ours_rounds) / statistics.median(theirs_rounds), statistics.median(ours_each),
            statistics.median(matches))


def per_row_visit(conn, sql):
    """Microseconds a visited row costs in the bitmap heap scan, less its index child, from EXPLAIN ANALYZE."""
    lines = [r[0] for r in query(conn, "EXPLAIN (ANALYZE, TIMING ON) " + sql).rows]
    timing = re.compile(r"actual time=[0-9.]+\.\.([0-9.]+) rows=([0-9]+)")
    heap = child = None
    for line in lines:
        m = timing.search(line)
        if m is None:
            continue
        if heap is None and "Bitmap Heap Scan" in line:
            heap = (float(m.group(1)), int(m.group(2)))
        elif heap is not None and child is None and "Bitmap Index Scan" in line:
            child = float(m.group(1))
    if heap is None or child is None or heap[1] == 0:
        sys.exit("no bitmap heap scan in: %s" % "\n".join(lines))
    return (heap[0] - child) * 1000.0 / heap[1]


def report(label, ours, theirs, anchor, target):
    print("%-28s %9.3f ms  %s %9.3f ms  ratio %6.2f  (target <= %g)"
          % (label, ours * 1000, anchor, theirs * 1000, ours / theirs, target))


def main():
    docs = int(sys.argv[2]) if len(sys.argv) > 2 else 200000
    points = int(sys.argv[3]) if len(sys.argv) > 3 else 1000000
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 51
    work = vqmaster_server.tempfile.mkdtemp(prefix="vq_bitmap_visit_bench.")
    os.chmod(work, 0o755)
    srv = vqmaster_server.Server(work, "main", conf_lines=["shared_buffers = 256MB", "checkpoint_segments = 64",
                                                           "maintenance_work_mem = 64MB"]).start()
    lite = sqlite3.connect(os.path.join(work, "anchor.db"))
    lite.execute("PRAGMA journal_mode = OFF")
    lite.execute("PRAGMA synchronous = OFF")
    lite.execute("PRAGMA cache_size = -524288")
    try:
        conn = srv.connect()
        conn.sock.settimeout(3600)
        query(conn, "CREATE TABLE docs (id int, body text)")
        lite.execute("CREATE TABLE docs (id INTEGER PRIMARY KEY, body TEXT)")
        batch = []
        gen = documents(docs)
        for row in gen:
            batch.append(row)
            if len(batch) == BATCH:
                query(conn, "INSERT INTO docs VALUES " + ",".join("(%d,%s)" % (i, sql_text(b)) for i, b in batch))
                lite.executemany("INSERT INTO docs VALUES (?, ?)", batch)
                batch = []
        if batch:
            query(conn, "INSERT INTO docs VALUES " + ",".join("(%d,%s)" % (i, sql_text(b)) for i, b in batch))
            lite.executemany("INSERT INTO docs VALUES (?, ?)", batch)
        lite.commit()
        query(conn, "VACUUM ANALYZE docs")

        start = time.perf_counter()
        query(conn, "CREATE INDEX docs_fts ON docs USING gin (to_tsvector('simple', body))")
        gin_build = time.perf_counter() - start
        start = time.perf_counter()
        lite.execute("CREATE VIRTUAL TABLE fts USING fts5(body, content='docs', content_rowid='id')")
        lite.execute("INSERT INTO fts(fts) VALUES ('rebuild')")
        lite.commit()
        fts_build = time.perf_counter() - start
        print("%d documents, %d points, %d rounds, load %.1f"
              % (docs, points, rounds, os.getloadavg()[0]))
        print("%-28s %9.2f s   FTS5 %9.2f s   ratio %6.2f  (target <= 1.5)"
              % ("GIN build", gin_build, fts_build, gin_build / fts_build))

        words = vocabulary()
        word_terms = words[STREAM_RANKS[0]:STREAM_RANKS[1] + 1]
        streams = [
            ("stream of one-word counts", word_terms, one_word_query,
             lambda w: "SELECT count(*) FROM fts WHERE fts MATCH '%s'" % w, 1),
            ("stream of prefix counts", stream_prefixes(words),
             lambda p: "SELECT count(*) FROM docs WHERE to_tsvector('simple', body) @@ "
             "to_tsquery('simple', '%s:*')" % p,
             lambda p: "SELECT count(*) FROM fts WHERE fts MATCH '%s*'" % p, 2),
        ]
        for label, terms, ours_of, theirs_of, seed in streams:
            ratio, each, matches = stream_ratio(conn, lite, terms, ours_of, theirs_of, seed)
            print("%-28s ratio %6.2f  (target <= 4 at 200,000 documents, <= 6 at 1,000,000)  FTS5, "
                  "%d rounds of %d different queries, "
                  "median %.3f ms and %d matches a query" % (label, ratio, STREAM_ROUNDS, STREAM_QUERIES,
                                                            each * 1000, matches))
        c_stream = os.path.join(os.path.abspath(sys.argv[1]), "bench_text_stream")
        if os.path.isfile(c_stream):
            for kind, terms in (("word", word_terms), ("prefix", stream_prefixes(words))):
                terms_file = os.path.join(work, kind + ".terms")
                with open(terms_file, "w") as f:
                    f.write("\n".join(terms) + "\n")
                sys.stdout.flush()
                subprocess.run([c_stream, str(srv.port), os.path.join(work, "anchor.db"), kind, terms_file,
                                str(STREAM_ROUNDS)], check=True)

        if points > 0:
            query(conn, "CREATE TABLE pts (id int, p point)")
            gen_points = ("SELECT i, (i::int8 * 7919 %% 1000003)::float8 / 1000, (i::int8 * 104729 %% 999983)::float8 / 1000 "
                          "FROM generate_series(1, %d) i" % points)
            query(conn, "INSERT INTO pts SELECT i, point(x, y) FROM (%s) s(i, x, y)" % gen_points)
            query(conn, "VACUUM ANALYZE pts")
            query(conn, "CREATE INDEX pts_p ON pts USING gist (p)")
            lite.execute("CREATE VIRTUAL TABLE rt USING rtree(id, x0, x1, y0, y1)")
            lite.execute("WITH RECURSIVE g(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM g WHERE i < %d) "
                         "INSERT INTO rt SELECT i, x, x, y, y FROM (SELECT i, (i * 7919 %% 1000003) / 1000.0 AS x, "
                         "(i * 104729 %% 999983) / 1000.0 AS y FROM g)" % points)
            lite.commit()

        word = words[ONE_WORD_RANK]
        one_q = one_word_query(word)
        prefix_q = "SELECT count(*) FROM docs WHERE to_tsvector('simple', body) @@ to_tsquery('simple', 'abcd:*')"
        box_q = "SELECT count(*) FROM pts WHERE p <@ box '(524.5,524.5),(475.5,475.5)'"
        cases = [
            ("one word '%s'" % word, one_q, "SELECT count(*) FROM fts WHERE fts MATCH '%s'" % word, "FTS5", 8),
            ("prefix 'abcd:*'", prefix_q, "SELECT count(*) FROM fts WHERE fts MATCH 'abcd*'", "FTS5", 8),
            ("p <@ box", box_q, "SELECT count(*) FROM rt WHERE x0 >= 475.5 AND x1 <= 524.5 AND y0 >= 475.5 "
             "AND y1 <= 524.5", "R*Tree", 4),
        ]
        if points == 0:
            cases = cases[:2]
        for label, ours, theirs, anchor, target in cases:
            ours_t, theirs_t, rows = timed_pair(conn, ours, lite, theirs, rounds)
            visit = statistics.median(per_row_visit(conn, ours) for _ in range(5))
            report(label, ours_t, theirs_t, anchor, target)
            print("%-28s %d rows, bitmap heap scan %.3f us a visited row (bench_bitmap_visit gives the floor)"
                  % ("", rows, visit))
        conn.close()
    finally:
        lite.close()
        srv.stop()
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
