-- GIN indexes on int arrays: overlap, contains, contained-by and equality
-- through bitmap index scans give the sequential scan's rows, with rows
-- still in the pending list, after VACUUM, and with fast update off.
SET enable_indexscan = off;

-- 10,000 rows from fixed arithmetic: 1% empty arrays, 1% holding a null
-- element, one row in three holding 0 (whose locators outgrow an inline
-- list), and 100 null values.
CREATE TABLE src (id int, a int[]);
INSERT INTO src
SELECT i, CASE WHEN i % 100 = 0 THEN '{}'::int[]
               WHEN i % 100 = 1 THEN ARRAY[i % 1000 + 1, NULL]
               WHEN i % 3 = 0 THEN ARRAY[0] || ARRAY(SELECT (i * 7919 + k * 104729) % 1000 + 1
                                                    FROM generate_series(1, i % 5 + 1) k)
               ELSE ARRAY(SELECT (i * 7919 + k * 104729) % 1000 + 1 FROM generate_series(1, i % 7 + 1) k)
          END
FROM generate_series(1, 10000) i;
INSERT INTO src SELECT 10000 + i, NULL FROM generate_series(1, 100) i;

-- 200 query arrays: short ones, ones holding 0, wide ones for <@, copies
-- of stored rows for =, the empty array and an array of one null.
CREATE TABLE q (qid int, qa int[]);
INSERT INTO q
SELECT j, CASE WHEN j % 10 = 0 THEN ARRAY[0, j % 1000 + 1]
               ELSE ARRAY(SELECT (j * 31 + k * 17) % 1000 + 1 FROM generate_series(1, j % 4 + 1) k)
          END
FROM generate_series(1, 180) j;
INSERT INTO q SELECT 180 + j, ARRAY(SELECT generate_series(1, 100 * j)) FROM generate_series(1, 5) j;
INSERT INTO q SELECT 185 + row_number() OVER (ORDER BY id), a FROM src
              WHERE id IN (2, 3, 7, 41, 100, 101, 1234, 2998, 3333, 4001, 4444, 10000, 10001);
INSERT INTO q VALUES (199, '{}'), (200, '{NULL}');
SELECT count(*) FROM q;

-- The sequential scan's answers, per operator and query: row count, sum
-- of ids, and both again over the rows a later DELETE keeps.
CREATE TABLE t (id int, a int[]);
INSERT INTO t SELECT * FROM src;
SET enable_bitmapscan = off;
CREATE TABLE expected AS
SELECT op, qid, count(t.id) AS n, sum(t.id) AS s,
       sum(CASE WHEN t.id % 5 <> 0 THEN 1 ELSE 0 END) AS kept_n,
       sum(CASE WHEN t.id % 5 <> 0 THEN t.id ELSE 0 END) AS kept_s
FROM (SELECT '&&'::text AS op, qid, id FROM q JOIN t ON t.a && q.qa
      UNION ALL SELECT '@>', qid, id FROM q JOIN t ON t.a @> q.qa
      UNION ALL SELECT '<@', qid, id FROM q JOIN t ON t.a <@ q.qa
      UNION ALL SELECT '=', qid, id FROM q JOIN t ON t.a = q.qa) m
JOIN t USING (id)
GROUP BY op, qid;
SELECT op, count(*) AS queries_matching, sum(n) AS rows_matched FROM expected GROUP BY op ORDER BY op;
RESET enable_bitmapscan;

CREATE VIEW by_index AS
SELECT op, qid, count(id) AS n, sum(id) AS s
FROM (SELECT '&&'::text AS op, qid, id FROM q JOIN t ON t.a && q.qa
      UNION ALL SELECT '@>', qid, id FROM q JOIN t ON t.a @> q.qa
      UNION ALL SELECT '<@', qid, id FROM q JOIN t ON t.a <@ q.qa
      UNION ALL SELECT '=', qid, id FROM q JOIN t ON t.a = q.qa) m
GROUP BY op, qid;

-- Rows still pending: the index is built on most rows, the rest inserted.
TRUNCATE t;
INSERT INTO t SELECT * FROM src WHERE id <= 9000;
CREATE INDEX gi ON t USING gin (a) WITH (fastupdate = on);
INSERT INTO t SELECT * FROM src WHERE id > 9000;
ANALYZE t;
SET enable_seqscan = off;
EXPLAIN (COSTS OFF) SELECT count(*) FROM t WHERE a @> '{7}';
WITH got AS (SELECT op, qid, n, s FROM by_index)
SELECT count(*) AS differing FROM
  ((SELECT * FROM got EXCEPT SELECT op, qid, n, s FROM expected)
   UNION ALL (SELECT op, qid, n, s FROM expected EXCEPT SELECT * FROM got)) d;

-- A null query argument matches nothing.
SELECT count(*) FROM t WHERE a @> NULL::int[];
SELECT count(*) FROM t WHERE a && NULL::int[];

-- Bitmaps too large for work_mem turn lossy; the recheck keeps the rows exact.
SET work_mem = '64kB';
SELECT count(*), sum(id) FROM t WHERE a && (SELECT qa FROM q WHERE qid = 10);
SELECT n, s FROM expected WHERE op = '&&' AND qid = 10;
SELECT count(*), sum(id) FROM t WHERE a @> '{}';
SELECT n, s FROM expected WHERE op = '@>' AND qid = 199;
RESET work_mem;

-- A row whose entry tuples fill three pending-list pages is found once.
INSERT INTO t VALUES (60000, ARRAY(SELECT generate_series(5001, 6200)));
SELECT id, array_length(a, 1) FROM t WHERE a @> '{5001,6200}';
SELECT id FROM t WHERE a && '{6100}';
DELETE FROM t WHERE id = 60000;

-- gin_fuzzy_search_limit returns a subset of the exact rows.
CREATE TABLE exact_rows AS SELECT id FROM t WHERE a && '{0}';
SET gin_fuzzy_search_limit = 100;
CREATE TABLE fuzzy_rows AS SELECT id FROM t WHERE a && '{0}';
RESET gin_fuzzy_search_limit;
SELECT (SELECT count(*) FROM fuzzy_rows) < (SELECT count(*) FROM exact_rows) AS fewer,
       (SELECT count(*) FROM fuzzy_rows) > 0 AS some,
       NOT EXISTS (SELECT id FROM fuzzy_rows EXCEPT SELECT id FROM exact_rows) AS subset;

-- After VACUUM: deleted rows are gone from the posting lists and trees.
DELETE FROM t WHERE id % 5 = 0;
VACUUM t;
WITH got AS (SELECT op, qid, n, s FROM by_index WHERE n > 0)
SELECT count(*) AS differing FROM
  ((SELECT * FROM got EXCEPT SELECT op, qid, kept_n, kept_s FROM expected WHERE kept_n > 0)
   UNION ALL (SELECT op, qid, kept_n, kept_s FROM expected WHERE kept_n > 0 EXCEPT SELECT * FROM got)) d;

-- Fast update off: every row inserted straight into the entry tree.
DROP INDEX gi;
TRUNCATE t;
CREATE INDEX gi ON t USING gin (a) WITH (fastupdate = off);
INSERT INTO t SELECT * FROM src;
WITH got AS (SELECT op, qid, n, s FROM by_index)
SELECT count(*) AS differing FROM
  ((SELECT * FROM got EXCEPT SELECT op, qid, n, s FROM expected)
   UNION ALL (SELECT op, qid, n, s FROM expected EXCEPT SELECT * FROM got)) d;

-- A build whose accumulator outgrows maintenance_work_mem flushes it many times.
DROP INDEX gi;
SET maintenance_work_mem = '1MB';
CREATE INDEX gi ON t USING gin (a);
RESET maintenance_work_mem;
SET enable_seqscan = off;
WITH got AS (SELECT op, qid, n, s FROM by_index)
SELECT count(*) AS differing FROM
  ((SELECT * FROM got EXCEPT SELECT op, qid, n, s FROM expected)
   UNION ALL (SELECT op, qid, n, s FROM expected EXCEPT SELECT * FROM got)) d;

-- The estimator: a selective @> takes the index, one matching most rows the table.
RESET enable_seqscan;
ANALYZE t;
EXPLAIN (COSTS OFF) SELECT count(*) FROM t WHERE a @> '{7}';
EXPLAIN (COSTS OFF) SELECT count(*) FROM t WHERE a @> '{}';

-- Entry tuples: 2712 bytes are accepted, more are refused.
CREATE TABLE tt (a text[]);
CREATE INDEX tgi ON tt USING gin (a);
CREATE TABLE hex AS SELECT string_agg(md5(i::text), '') AS h FROM generate_series(1, 100) i;
INSERT INTO tt SELECT ARRAY[substr(h, 1, 2700)] FROM hex;
INSERT INTO tt SELECT ARRAY[substr(h, 1, 2701)] FROM hex;
ALTER INDEX tgi SET (fastupdate = off);
INSERT INTO tt SELECT ARRAY[substr(h, 2, 2701)] FROM hex;
SET enable_seqscan = off;
SELECT length(a[1]) FROM tt WHERE a @> (SELECT ARRAY[substr(h, 1, 2700)] FROM hex);
RESET enable_seqscan;

-- Storage options: fastupdate takes a boolean.
CREATE INDEX bad ON t USING gin (a) WITH (fastupdate = maybe);
CREATE INDEX bad ON t USING gin (a) WITH (fillfactor = 50);
