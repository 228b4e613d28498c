--
-- Index paths: a partial index is scanned when the query implies its
-- predicate (an index scan then needs no filter for it, unless the rows
-- are to be locked or changed; a bitmap scan rechecks it), an OR of
-- conditions on indexed columns is a bitmap OR, an array condition is
-- one bitmap index scan, and a join clause becomes the index condition
-- of a parameterised inner scan.  Each query also runs with the index,
-- bitmap and TID scans off and returns the same rows.
--
CREATE TABLE p (a int, b int, c int);
INSERT INTO p SELECT i % 200, i % 7 - 3, i % 500 FROM generate_series(1, 1000) i;
CREATE INDEX p_a_pos ON p (a) WHERE b > 0;
CREATE INDEX p_ca ON p (c, a);
CREATE INDEX p_c ON p (c);
CREATE TABLE q (x int, y int);
INSERT INTO q SELECT i, i % 5 FROM generate_series(1, 20) i;
ANALYZE p;
ANALYZE q;
SET enable_seqscan = off;
-- index scans of the partial index
SET enable_bitmapscan = off;
-- the predicate b > 0 is implied: no filter
EXPLAIN (COSTS OFF) SELECT * FROM p WHERE a = 1 AND b > 0;
SELECT * FROM p WHERE a = 1 AND b > 0 ORDER BY b;
-- rows to be locked pass the clause themselves
EXPLAIN (COSTS OFF) SELECT * FROM p WHERE a = 1 AND b > 0 FOR UPDATE;
SELECT * FROM p WHERE a = 1 AND b > 0 ORDER BY b FOR UPDATE;
-- b > 2 implies the predicate but stays a filter
EXPLAIN (COSTS OFF) SELECT * FROM p WHERE a = 1 AND b > 2;
SELECT * FROM p WHERE a = 1 AND b > 2 ORDER BY b;
-- b > -1 does not imply it: the partial index cannot be used
EXPLAIN (COSTS OFF) SELECT * FROM p WHERE a = 1 AND b > -1;
SELECT * FROM p WHERE a = 1 AND b > -1 ORDER BY b;
RESET enable_bitmapscan;
-- a bitmap scan of the partial index rechecks its predicate
EXPLAIN (COSTS OFF) SELECT * FROM p WHERE a = 1 AND b > 0;
-- an OR of two indexed conditions: a bitmap OR, rechecked, no filter
EXPLAIN (COSTS OFF) SELECT * FROM p WHERE c = 1 OR c = 2;
SELECT * FROM p WHERE c = 1 OR c = 2 ORDER BY a;
-- an array condition is one bitmap index scan
SET enable_indexscan = off;
EXPLAIN (COSTS OFF) SELECT * FROM p WHERE c IN (1, 2);
SELECT * FROM p WHERE c IN (1, 2) ORDER BY a;
RESET enable_indexscan;
-- an arm that no index can fetch leaves the OR to the sequential scan
EXPLAIN (COSTS OFF) SELECT * FROM p WHERE c = 1 OR b = -2;
SELECT * FROM p WHERE (c = 1 OR b = -2) AND a < 10 ORDER BY a, b, c;
-- but an arm on b that implies the partial index's predicate reads the
-- whole partial index, and the rows are filtered by the OR itself
EXPLAIN (COSTS OFF) SELECT * FROM p WHERE c = 1 OR b = 2;
SELECT * FROM p WHERE (c = 1 OR b = 2) AND a < 10 ORDER BY a, b, c;
-- a join clause as the condition of the inner index scan
SET enable_hashjoin = off;
SET enable_mergejoin = off;
EXPLAIN (COSTS OFF) SELECT * FROM q JOIN p ON p.c = q.x WHERE q.y = 1;
SELECT * FROM q JOIN p ON p.c = q.x WHERE q.y = 1 ORDER BY q.x, p.a;
RESET enable_hashjoin;
RESET enable_mergejoin;
-- the same rows without index, bitmap and TID scans
SET enable_indexscan = off;
SET enable_bitmapscan = off;
SET enable_tidscan = off;
RESET enable_seqscan;
EXPLAIN (COSTS OFF) SELECT * FROM p WHERE a = 1 AND b > 0;
SELECT * FROM p WHERE a = 1 AND b > 0 ORDER BY b;
SELECT * FROM p WHERE a = 1 AND b > 0 ORDER BY b FOR UPDATE;
SELECT * FROM p WHERE a = 1 AND b > 2 ORDER BY b;
SELECT * FROM p WHERE a = 1 AND b > -1 ORDER BY b;
SELECT * FROM p WHERE c = 1 OR c = 2 ORDER BY a;
SELECT * FROM p WHERE c IN (1, 2) ORDER BY a;
SELECT * FROM p WHERE (c = 1 OR b = -2) AND a < 10 ORDER BY a, b, c;
SELECT * FROM p WHERE (c = 1 OR b = 2) AND a < 10 ORDER BY a, b, c;
EXPLAIN (COSTS OFF) SELECT * FROM q JOIN p ON p.c = q.x WHERE q.y = 1;
SELECT * FROM q JOIN p ON p.c = q.x WHERE q.y = 1 ORDER BY q.x, p.a;
