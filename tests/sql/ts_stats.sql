-- ANALYZE statistics of tsvector columns and the estimate of @@
CREATE TABLE st (v tsvector);
-- common: every row; half: every second row; rare: none in the statistics
INSERT INTO st SELECT ('common half' || g % 2 || ' w' || g || ' word' || g % 10)::tsvector FROM generate_series(1, 2000) g;
INSERT INTO st SELECT NULL FROM generate_series(1, 500);
ANALYZE st;
SELECT stanullfrac, stawidth > 0 AS has_width, stadistinct, stakind1, staop1,
       array_length(stavalues1::text::text[], 1) AS n_elems,
       array_length(stanumbers1, 1) AS n_numbers,
       stanumbers1[1001:1002] AS min_max
FROM vq_statistic WHERE starelid = 'st'::regclass;
-- the kept lexemes are ordered by length, then bytes; the rest are single w words
SELECT ARRAY(SELECT e FROM unnest(stavalues1::text::text[]) e WHERE e !~ '^w[0-9]') AS frequent,
       (SELECT count(*) FROM unnest(stavalues1::text::text[]) e WHERE e ~ '^w[0-9]') AS single_words
FROM vq_statistic WHERE starelid = 'st'::regclass;
-- a common lexeme: its frequency times (1 - null fraction) of 2500 rows
EXPLAIN SELECT * FROM st WHERE v @@ 'common'::tsquery;
EXPLAIN SELECT * FROM st WHERE v @@ 'word3'::tsquery;
-- absent: min(0.005, minimum frequency / 2)
EXPLAIN SELECT * FROM st WHERE v @@ 'absent'::tsquery;
-- a prefix over 1000 common elements: the matching ones (word0 to word9)
-- combined as independent events
EXPLAIN SELECT * FROM st WHERE v @@ 'wor:*'::tsquery;
-- NOT, AND and OR
EXPLAIN SELECT * FROM st WHERE v @@ '!word3'::tsquery;
EXPLAIN SELECT * FROM st WHERE v @@ 'word3 & half1'::tsquery;
EXPLAIN SELECT * FROM st WHERE v @@ 'word3 | word4'::tsquery;
EXPLAIN SELECT * FROM st WHERE 'word3'::tsquery @@ v;
-- a null constant and a query that is not a constant
EXPLAIN SELECT * FROM st WHERE v @@ NULL::tsquery;
EXPLAIN SELECT * FROM st WHERE v @@ (SELECT 'word3'::tsquery);
-- a column of nulls only gets null fraction 1 and no slot
CREATE TABLE stn (v tsvector);
INSERT INTO stn SELECT NULL FROM generate_series(1, 100);
ANALYZE stn;
SELECT stanullfrac, stawidth, stadistinct, stakind1, stavalues1 IS NULL AS no_elems
FROM vq_statistic WHERE starelid = 'stn'::regclass;
EXPLAIN SELECT * FROM stn WHERE v @@ 'x'::tsquery;
-- without statistics: 0.005, and 0.02 for a prefix
CREATE TABLE sto (v tsvector);
INSERT INTO sto SELECT 'a b'::tsvector FROM generate_series(1, 1000);
EXPLAIN SELECT * FROM sto WHERE v @@ 'a'::tsquery;
EXPLAIN SELECT * FROM sto WHERE v @@ 'a:*'::tsquery;
-- a prefix over fewer than 100 common elements: 0.02, times 1 - null fraction;
-- target 1 keeps 10 elements (and samples 300 rows, here all of them)
CREATE TABLE stp (v tsvector);
ALTER TABLE stp ALTER COLUMN v SET STATISTICS 1;
INSERT INTO stp SELECT ('q p' || g % 20)::tsvector FROM generate_series(1, 200) g;
INSERT INTO stp SELECT NULL FROM generate_series(1, 50);
ANALYZE stp;
SELECT stanullfrac, array_length(stavalues1::text::text[], 1) AS n_elems
FROM vq_statistic WHERE starelid = 'stp'::regclass;
EXPLAIN SELECT * FROM stp WHERE v @@ 'p:*'::tsquery;
EXPLAIN SELECT * FROM stp WHERE v @@ 'q'::tsquery;
-- the statistics target bounds the common elements: 10 per unit
ALTER TABLE st ALTER COLUMN v SET STATISTICS 1;
ANALYZE st;
SELECT array_length(stavalues1::text::text[], 1) AS n_elems, array_length(stanumbers1, 1) AS n_numbers
FROM vq_statistic WHERE starelid = 'st'::regclass;
