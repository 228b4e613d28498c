-- MIN and MAX read from one end of an index
CREATE TABLE t (a int, b int);
INSERT INTO t SELECT g, g % 7 FROM generate_series(1, 2000) g;
INSERT INTO t VALUES (NULL, NULL);
CREATE INDEX t_a_idx ON t (a);
ANALYZE t;
EXPLAIN (COSTS OFF) SELECT min(a), max(a) FROM t;
SELECT min(a), max(a) FROM t;
-- an explicit IS NOT NULL is not added twice
EXPLAIN (COSTS OFF) SELECT max(a) FROM t WHERE a IS NOT NULL;
SELECT max(a) FROM t WHERE a IS NOT NULL;
-- other conditions stay in the one-row query
EXPLAIN (COSTS OFF) SELECT max(a) FROM t WHERE a < 100;
SELECT max(a) FROM t WHERE a < 100;
SELECT min(a) FROM t WHERE a > 1990;
-- the same aggregate twice shares one initplan; it also serves expressions and HAVING
EXPLAIN (COSTS OFF) SELECT max(a), max(a) + 1 FROM t;
SELECT max(a), max(a) + 1 FROM t;
SELECT max(a) FROM t HAVING max(a) > 10000;
SELECT min(a) FROM t WHERE a > 5000;
-- not read from an index (an aggregation over the rows): another aggregate, grouping, two
-- relations, no index
EXPLAIN (COSTS OFF) SELECT max(a), count(*) FROM t;
SELECT max(a), count(*) FROM t;
EXPLAIN (COSTS OFF) SELECT max(a) FROM t GROUP BY b;
SELECT b, max(a) FROM t GROUP BY b ORDER BY b;
EXPLAIN (COSTS OFF) SELECT max(t.a) FROM t, t t2;
EXPLAIN (COSTS OFF) SELECT max(b) FROM t;
SELECT max(b) FROM t;
