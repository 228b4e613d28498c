-- the join tree reshaped before the join search: sub-selects as semi and
-- anti joins, outer joins reduced by strict conditions, useless left joins
-- removed, simple subqueries pulled up
CREATE TABLE j1 (i int, t text);
CREATE TABLE j2 (i int, k int);
INSERT INTO j1 VALUES (1, 'one'), (2, 'two'), (3, 'three'), (NULL, 'null');
INSERT INTO j2 VALUES (1, -1), (2, 2), (2, 4), (5, -5), (NULL, 0);
ANALYZE j1;
ANALYZE j2;
SELECT i, k FROM j2 WHERE i IN (SELECT i FROM j1) ORDER BY 2;
SELECT i, k FROM j2 WHERE EXISTS (SELECT 1 FROM j1 WHERE j1.i = j2.i) ORDER BY 2;
SELECT i, k FROM j2 WHERE NOT EXISTS (SELECT 1 FROM j1 WHERE j1.i = j2.i) ORDER BY 2;
SELECT t FROM j1 WHERE i IN (SELECT i FROM j2 WHERE k > 0) ORDER BY 1;
EXPLAIN (COSTS OFF) SELECT i, k FROM j2 WHERE i IN (SELECT i FROM j1);
EXPLAIN (COSTS OFF) SELECT i, k FROM j2 WHERE NOT EXISTS (SELECT 1 FROM j1 WHERE j1.i = j2.i);
-- a strict WHERE clause on the nullable side makes the left join inner
SELECT t, k FROM j1 LEFT JOIN j2 ON j1.i = j2.i WHERE j2.k > 0 ORDER BY 1, 2;
EXPLAIN (COSTS OFF) SELECT t, k FROM j1 LEFT JOIN j2 ON j1.i = j2.i WHERE j2.k > 0;
-- IS NULL on the join column keeps only the unmatched rows: an anti join
SELECT t FROM j1 LEFT JOIN j2 ON j1.i = j2.i WHERE j2.i IS NULL ORDER BY 1;
EXPLAIN (COSTS OFF) SELECT t FROM j1 LEFT JOIN j2 ON j1.i = j2.i WHERE j2.i IS NULL;
-- coalesce is not strict: the join stays a left join
SELECT t, k FROM j1 LEFT JOIN j2 ON j1.i = j2.i WHERE coalesce(j2.k, 0) >= 0 ORDER BY 1, 2;
-- a right join is planned as a left join of the swapped inputs
EXPLAIN (COSTS OFF) SELECT t, k FROM j1 RIGHT JOIN j2 ON j1.i = j2.i;
-- the output of a pulled-up subquery reads NULL for unmatched rows
SELECT * FROM j1 LEFT JOIN (SELECT i, 1 AS one FROM j2) s USING (i) ORDER BY 1, 2;
-- useless left joins: only a's columns, unique keys on b and c
CREATE TABLE a (id int PRIMARY KEY, bid int, v int);
CREATE TABLE b (id int PRIMARY KEY, cid int, v int);
CREATE TABLE c (id int PRIMARY KEY);
INSERT INTO a VALUES (1, 1, 10), (2, 2, -20), (3, NULL, 30);
INSERT INTO b VALUES (1, 1, 5), (2, NULL, -5);
INSERT INTO c VALUES (1);
EXPLAIN (COSTS OFF) SELECT a.* FROM a LEFT JOIN (b LEFT JOIN c ON b.cid = c.id) ON a.bid = b.id;
SELECT a.* FROM a LEFT JOIN (b LEFT JOIN c ON b.cid = c.id) ON a.bid = b.id ORDER BY 1;
-- a WHERE clause on b keeps b
EXPLAIN (COSTS OFF) SELECT a.* FROM a LEFT JOIN b ON a.bid = b.id WHERE b.v > 0;
SELECT a.* FROM a LEFT JOIN b ON a.bid = b.id WHERE b.v > 0;
-- full joins reduced by a WHERE clause on one side to a left join that keeps that side
EXPLAIN (COSTS OFF) SELECT * FROM a FULL JOIN b ON a.bid = b.id WHERE a.v > 0;
EXPLAIN (COSTS OFF) SELECT * FROM a FULL JOIN b ON a.bid = b.id WHERE b.v > 0;
SELECT a.id, b.id FROM a FULL JOIN b ON a.bid = b.id WHERE b.v > 0;
-- the genetic search gives the same rows
SET geqo_threshold = 2;
SELECT i, k FROM j2 WHERE i IN (SELECT i FROM j1) ORDER BY 2;
SELECT i, k FROM j2 WHERE NOT EXISTS (SELECT 1 FROM j1 WHERE j1.i = j2.i) ORDER BY 2;
SELECT t, k FROM j1 LEFT JOIN j2 ON j1.i = j2.i WHERE coalesce(j2.k, 0) >= 0 ORDER BY 1, 2;
SELECT * FROM j1 LEFT JOIN (SELECT i, 1 AS one FROM j2) s USING (i) ORDER BY 1, 2;
SELECT a.id, b.v, c.id FROM a LEFT JOIN (b LEFT JOIN c ON b.cid = c.id) ON a.bid = b.id ORDER BY 1;
RESET geqo_threshold;
