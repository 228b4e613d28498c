-- A TRUNCATE of a table made or already truncated in the same transaction
-- empties its files in place.  Indexes of every method (and the table's
-- insertion target and map sizes) must forget the page numbers they kept
-- of the emptied files: inserts after it, in the transaction, in another
-- session, and after a second such TRUNCATE, find every row again.
SET client_min_messages = error;
-- The filler names the table made below.
SET check_function_bodies = off;
CREATE FUNCTION fill(n int) RETURNS void LANGUAGE sql AS $$
  INSERT INTO tr SELECT g, g, point(g % 97, g % 89), point(g % 97, g % 89), array[g, g + 1], 'w' || g
  FROM generate_series(1, n) g
$$;
RESET check_function_bodies;
SET enable_seqscan = off;
BEGIN;
CREATE TABLE tr (a int, h int, p point, q point, arr int[], t text);
CREATE INDEX tr_btree ON tr (a);
CREATE INDEX tr_hash ON tr USING hash (h);
CREATE INDEX tr_gist ON tr USING gist (p);
CREATE INDEX tr_gin ON tr USING gin (arr) WITH (fastupdate = off);
CREATE INDEX tr_spg_point ON tr USING spgist (q);
CREATE INDEX tr_spg_text ON tr USING spgist (t);
-- What each index finds: each column has one index, which its lookup uses.
CREATE VIEW found (method, rows) AS
  SELECT 'btree', count(*) FROM tr WHERE a > 0
  UNION ALL SELECT 'hash', count(*) FROM tr WHERE h = 17
  UNION ALL SELECT 'gist', count(*) FROM tr WHERE p <@ box '(100,100),(-1,-1)'
  UNION ALL SELECT 'gin', count(*) FROM tr WHERE arr @> array[17]
  UNION ALL SELECT 'spgist point', count(*) FROM tr WHERE q ~= point(17, 17)
  UNION ALL SELECT 'spgist text', count(*) FROM tr WHERE t = 'w17';
SELECT '' AS filled FROM fill(20000);
TRUNCATE tr;
SELECT '' AS filled FROM fill(20000);
SELECT * FROM found;
TRUNCATE tr;
SELECT '' AS filled FROM fill(3000);
COMMIT;
SELECT * FROM found;
EXPLAIN (COSTS OFF) SELECT * FROM found;
-- A committed table: the first TRUNCATE gives it new files, the second
-- empties those in place; the next session's inserts need new pages.
BEGIN;
TRUNCATE tr;
SELECT '' AS filled FROM fill(20000);
TRUNCATE tr;
COMMIT;
\c
SET enable_seqscan = off;
SELECT '' AS filled FROM fill(20000);
SELECT * FROM found;
