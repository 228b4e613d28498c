-- GiST indexes over tsvector and tsquery answer as the sequential scan does
CREATE TABLE tv (id int, v tsvector);
-- 3,000 vectors of lexemes drawn by a fixed linear congruential sequence
INSERT INTO tv
SELECT g, array_to_string(ARRAY(
         SELECT chr(97 + ((g * 7919 + k * 104729) % 13)) ||
                CASE WHEN (g + k) % 3 = 0 THEN chr(97 + ((g * 31 + k) % 5)) ELSE '' END ||
                CASE WHEN k % 4 = 0 THEN ':' || k || 'B' ELSE ':' || k END
         FROM generate_series(1, 1 + g % 9) k), ' ')::tsvector
FROM generate_series(1, 3000) g;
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
