-- IN and = ANY over a sub-select, run as a join whose inner side is the
-- sub-select made unique first: by a HashAggregate, or (enable_hashagg off)
-- by Sort and Unique.  That step must group by the compared column wherever
-- it sits in the rows its input emits: a scan of the whole table emits every
-- column, the compared one first or after another one.  Every case of the
-- table below must give its want.
CREATE TABLE uq (id int4, k4 int4, k8 int8, kf float8, kt text);
INSERT INTO uq SELECT g, g % 10, g % 10, g % 10 + 0.5, 'k' || g % 10 FROM generate_series(1, 20000) g;
CREATE INDEX uq_id ON uq (id);
ANALYZE uq;
-- the same keys as the first column of a table
CREATE TABLE uq_k4 (k int4, id int4);
CREATE TABLE uq_k8 (k int8, id int4);
CREATE TABLE uq_kf (k float8, id int4);
CREATE TABLE uq_kt (k text, id int4);
INSERT INTO uq_k4 SELECT k4, id FROM uq;
INSERT INTO uq_k8 SELECT k8, id FROM uq;
INSERT INTO uq_kf SELECT kf, id FROM uq;
INSERT INTO uq_kt SELECT kt, id FROM uq;
CREATE INDEX uq_k4_id ON uq_k4 (id);
CREATE INDEX uq_k8_id ON uq_k8 (id);
CREATE INDEX uq_kf_id ON uq_kf (id);
CREATE INDEX uq_kt_id ON uq_kt (id);
ANALYZE uq_k4;
ANALYZE uq_k8;
ANALYZE uq_kf;
ANALYZE uq_kt;
-- the inner side: 100 rows with the keys 0 to 4, each 20 times; the outer
-- rows with those keys: 10000 of 20000
CREATE VIEW uq_cases AS SELECT * FROM (VALUES
  ('int4', 'second', (SELECT count(*) FROM uq WHERE k4 IN (SELECT k4 FROM uq WHERE id <= 200 AND k4 < 5)), 10000),
  ('int8', 'second', (SELECT count(*) FROM uq WHERE k8 IN (SELECT k8 FROM uq WHERE id <= 200 AND k8 < 5)), 10000),
  ('float8', 'second', (SELECT count(*) FROM uq WHERE kf IN (SELECT kf FROM uq WHERE id <= 200 AND kf < 5)), 10000),
  ('text', 'second', (SELECT count(*) FROM uq WHERE kt IN (SELECT kt FROM uq WHERE id <= 200 AND kt < 'k5')), 10000),
  ('text = ANY', 'second', (SELECT count(*) FROM uq WHERE kt = ANY (SELECT kt FROM uq WHERE id <= 200 AND kt < 'k5')), 10000),
  ('int4', 'first', (SELECT count(*) FROM uq_k4 WHERE k IN (SELECT k FROM uq_k4 WHERE id <= 200 AND k < 5)), 10000),
  ('int8', 'first', (SELECT count(*) FROM uq_k8 WHERE k IN (SELECT k FROM uq_k8 WHERE id <= 200 AND k < 5)), 10000),
  ('float8', 'first', (SELECT count(*) FROM uq_kf WHERE k IN (SELECT k FROM uq_kf WHERE id <= 200 AND k < 5)), 10000),
  ('text', 'first', (SELECT count(*) FROM uq_kt WHERE k IN (SELECT k FROM uq_kt WHERE id <= 200 AND k < 'k5')), 10000),
  ('int4, two keys', 'second', (SELECT count(*) FROM uq WHERE (k4, kt) IN (SELECT k4, kt FROM uq WHERE id <= 200 AND k4 < 5)), 10000),
  ('float8, sum of ids', 'second', (SELECT sum(id) FROM uq WHERE kf IN (SELECT kf FROM uq WHERE id <= 200 AND kf < 2)), 40002000)
) c(key, place, got, want);
-- hashed, the inner side read through the index
EXPLAIN (COSTS OFF) SELECT count(*) FROM uq WHERE kf IN (SELECT kf FROM uq WHERE id <= 200 AND kf < 5);
SELECT * FROM uq_cases;
-- hashed, the inner side read by a sequential scan
SET enable_indexscan = off;
SET enable_bitmapscan = off;
EXPLAIN (COSTS OFF) SELECT count(*) FROM uq WHERE kf IN (SELECT kf FROM uq WHERE id <= 200 AND kf < 5);
SELECT * FROM uq_cases;
-- sorted, the inner side read by a sequential scan
SET enable_hashagg = off;
EXPLAIN (COSTS OFF) SELECT count(*) FROM uq WHERE kf IN (SELECT kf FROM uq WHERE id <= 200 AND kf < 5);
SELECT * FROM uq_cases;
-- sorted, the inner side read through the index
RESET enable_indexscan;
RESET enable_bitmapscan;
EXPLAIN (COSTS OFF) SELECT count(*) FROM uq WHERE kf IN (SELECT kf FROM uq WHERE id <= 200 AND kf < 5);
SELECT * FROM uq_cases;
-- one row, the compared column second
CREATE TABLE uq_one (pk int4, a float8);
INSERT INTO uq_one VALUES (0, 1.5);
RESET enable_hashagg;
EXPLAIN (COSTS OFF) SELECT pk FROM uq_one WHERE a IN (SELECT a FROM uq_one);
SELECT pk FROM uq_one WHERE a IN (SELECT a FROM uq_one);
