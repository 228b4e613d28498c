-- GiST indexes over tsvector and tsquery, and GIN indexes over tsvector,
-- answer as the sequential scan does
CREATE TABLE tv (id int, v tsvector);
-- 10,000 vectors of lexemes drawn by a fixed linear congruential sequence
INSERT INTO tv
SELECT g, array_to_string(ARRAY(
         SELECT chr(97 + ((g * 7919 + k * 104729) % 13)) ||
                CASE WHEN (g + k) % 3 = 0 THEN chr(97 + ((g * 31 + k) % 5)) ELSE '' END ||
                CASE WHEN k % 4 = 0 THEN ':' || k || 'B' ELSE ':' || k END
         FROM generate_series(1, 1 + g % 9) k), ' ')::tsvector
FROM generate_series(1, 10000) g;
INSERT INTO tv SELECT 10000 + g, NULL FROM generate_series(1, 10) g;
INSERT INTO tv SELECT 20000 + g, '' FROM generate_series(1, 10) g;
-- word lists long enough for signature keys
INSERT INTO tv SELECT 30000 + g, array_to_string(ARRAY(SELECT 'w' || (g * 1000 + k) FROM generate_series(1, 200) k), ' ')::tsvector
FROM generate_series(1, 30) g;
CREATE TEMP TABLE seq_counts AS
SELECT q, (SELECT count(*) FROM tv WHERE v @@ q::tsquery) AS n
FROM (VALUES ('ab:*'), ('a:B'), ('!a'), ('a & b'), ('c | dd'), ('w5100'), ('w51:*'), ('zzz')) AS qs(q);
SELECT * FROM seq_counts ORDER BY q;
CREATE INDEX tv_gist ON tv USING gist (v);
SET enable_seqscan = off;
SET enable_indexscan = off;
EXPLAIN (COSTS OFF) SELECT count(*) FROM tv WHERE v @@ 'a & b'::tsquery;
SELECT q, n, (SELECT count(*) FROM tv WHERE v @@ q::tsquery) = n AS same
FROM seq_counts ORDER BY q;
-- the index stays right through updates and deletes
UPDATE tv SET v = v || 'zzz'::tsvector WHERE id % 100 = 0;
DELETE FROM tv WHERE id % 7 = 0;
SELECT count(*) FROM tv WHERE v @@ 'zzz'::tsquery;
RESET enable_seqscan;
RESET enable_indexscan;
SELECT count(*) FROM tv WHERE v @@ 'zzz'::tsquery;
-- the key type's input is not available
SELECT 'x'::gtsvector;

-- tsquery containment
CREATE TABLE tq (id int, q tsquery);
INSERT INTO tq
SELECT g, (chr(97 + g % 7) || CASE WHEN g % 3 = 0 THEN ' & ' || chr(97 + g % 11) ELSE '' END
           || CASE WHEN g % 5 = 0 THEN ' | ' || chr(98 + g % 13) ELSE '' END)::tsquery
FROM generate_series(1, 3000) g;
CREATE TEMP TABLE qseq AS
SELECT a, (SELECT count(*) FROM tq WHERE q @> a::tsquery) AS contains_n,
          (SELECT count(*) FROM tq WHERE q <@ a::tsquery) AS within_n
FROM (VALUES ('a'), ('a & b'), ('c & d | e'), ('k')) AS t(a);
SELECT * FROM qseq ORDER BY a;
CREATE INDEX tq_gist ON tq USING gist (q);
SET enable_seqscan = off;
SET enable_indexscan = off;
EXPLAIN (COSTS OFF) SELECT count(*) FROM tq WHERE q @> 'a'::tsquery;
SELECT a, (SELECT count(*) FROM tq WHERE q @> a::tsquery) = contains_n AS contains_same,
          (SELECT count(*) FROM tq WHERE q <@ a::tsquery) = within_n AS within_same
FROM qseq ORDER BY a;

-- GIN over tsvector: the same answers with rows still in the pending list,
-- and after VACUUM has moved them into the entry tree and removed deleted
-- rows; lexemes without positions too
RESET enable_seqscan;
RESET enable_indexscan;
DROP INDEX tv_gist;
INSERT INTO tv SELECT 25000 + g, ('a b' || g)::tsvector FROM generate_series(1, 20) g;
CREATE TABLE src AS SELECT * FROM tv;
CREATE TABLE queries (q text);
INSERT INTO queries VALUES ('ab:*'), ('a:B'), ('a:*B'), ('!a'), ('a & b'), ('a & !b'), ('c | dd'), ('!(a | b)'),
  ('w5100'), ('w51:*'), ('b1:*'), ('zzz'), ('zzz | a');
-- the sequential scan's answers: row count and sum of ids, and both over
-- the rows a later DELETE keeps
CREATE TABLE expected AS
SELECT q, count(id) AS n, sum(id) AS s,
       count(CASE WHEN id % 5 <> 0 THEN id END) AS kept_n, sum(CASE WHEN id % 5 <> 0 THEN id END) AS kept_s
FROM queries LEFT JOIN tv ON tv.v @@ q::tsquery GROUP BY q;
SELECT q, n, kept_n FROM expected ORDER BY q;
CREATE VIEW by_index AS
SELECT q, count(id) AS n, sum(id) AS s FROM queries LEFT JOIN tv ON tv.v @@ q::tsquery GROUP BY q;

-- rows still pending: the index is built on most rows, the rest inserted
TRUNCATE tv;
INSERT INTO tv SELECT * FROM src WHERE id % 3 <> 0;
CREATE INDEX tv_gin ON tv USING gin (v) WITH (fastupdate = on);
INSERT INTO tv SELECT * FROM src WHERE id % 3 = 0;
CREATE FUNCTION vqstatginindex(IN relname regclass,
    OUT version int4, OUT pending_pages int4, OUT pending_tuples int8)
AS 'vqstattuple', 'vqstatginindex' LANGUAGE c STRICT;
SELECT pending_pages > 0 AS has_pages, pending_tuples > 0 AS has_tuples FROM vqstatginindex('tv_gin');
SET enable_seqscan = off;
SET enable_indexscan = off;
EXPLAIN (COSTS OFF) SELECT count(*) FROM tv WHERE v @@ 'a & b'::tsquery;
EXPLAIN (COSTS OFF) SELECT count(*) FROM tv WHERE v @@ 'ab:*'::tsquery;
SELECT e.q, e.n, i.n = e.n AND i.s IS NOT DISTINCT FROM e.s AS same
FROM expected e JOIN by_index i USING (q) ORDER BY e.q;

-- after VACUUM: the pending rows are in the entry tree, the deleted rows gone
DELETE FROM tv WHERE id % 5 = 0;
VACUUM tv;
SELECT pending_pages, pending_tuples FROM vqstatginindex('tv_gin');
SELECT e.q, e.kept_n, i.n = e.kept_n AND i.s IS NOT DISTINCT FROM e.kept_s AS same
FROM expected e JOIN by_index i USING (q) ORDER BY e.q;
-- rows added after it; a lexeme without positions has no weight to refuse
INSERT INTO tv VALUES (90001, 'xq:1B yq:2'), (90002, 'xq'), (90003, 'xq:3C');
SELECT id FROM tv WHERE v @@ 'xq:B'::tsquery ORDER BY id;
SELECT id FROM tv WHERE v @@ 'xq & y:*'::tsquery ORDER BY id;
SELECT id FROM tv WHERE v @@ '!yq & xq'::tsquery ORDER BY id;
RESET enable_seqscan;
RESET enable_indexscan;
SET enable_bitmapscan = off;
SELECT id FROM tv WHERE v @@ 'xq:B'::tsquery ORDER BY id;
