-- NOT over operands a text-search index can only guess: a prefix, a
-- weight the index does not store, a checksum another lexeme may share.
-- GiST and GIN scans count what the sequential scan counts.
CREATE TABLE tg (id int, tv tsvector);
INSERT INTO tg
SELECT g, CASE WHEN g % 3 = 0 THEN to_tsvector('simple', 'fig apple')
               WHEN g % 3 = 1 THEN to_tsvector('simple', 'kiwi lemon')
               ELSE to_tsvector('simple', 'grape') END
FROM generate_series(1, 300) g;
-- weights: 50 rows with fig at A, 50 with fig at B
INSERT INTO tg SELECT 1000 + g, 'fig:1A apple:2A'::tsvector FROM generate_series(1, 50) g;
INSERT INTO tg SELECT 2000 + g, 'fig:1B kiwi:2'::tsvector FROM generate_series(1, 50) g;
CREATE TEMP TABLE seq_counts AS
SELECT q, (SELECT count(*) FROM tg WHERE tv @@ q::tsquery) AS n
FROM (VALUES ('!fig:*'), ('!zzz:*'), ('kiwi & !fig:*'), ('!(grape & lemo:*)'), ('!fig:A'),
             ('!fig:B'), ('apple & !fig:AB'), ('!(fig:A | kiwi)'), ('!!fig:*'), ('fig:* & !fig')) AS qs(q);
SELECT * FROM seq_counts ORDER BY q;
SET enable_seqscan = off;
CREATE INDEX tg_gist ON tg USING gist (tv);
EXPLAIN (COSTS OFF) SELECT count(*) FROM tg WHERE tv @@ '!fig:*'::tsquery;
SELECT q, n, (SELECT count(*) FROM tg WHERE tv @@ q::tsquery) AS gist FROM seq_counts ORDER BY q;
DROP INDEX tg_gist;
CREATE INDEX tg_gin ON tg USING gin (tv);
EXPLAIN (COSTS OFF) SELECT count(*) FROM tg WHERE tv @@ '!fig:A'::tsquery;
SELECT q, n, (SELECT count(*) FROM tg WHERE tv @@ q::tsquery) AS gin FROM seq_counts ORDER BY q;
