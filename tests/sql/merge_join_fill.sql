-- Merge joins keep the null-extended row of every row that matches
-- nothing, also right after a row whose keys cannot match (a null in a
-- later key, or nulls sorted first), on the outer and the inner side.
CREATE TABLE f1 (id int, k int, v int);
CREATE TABLE f2 (id int, k int, v int);
CREATE TABLE f3 (id int, k int, v int);
INSERT INTO f1 VALUES (1, 1, 5), (3, 0, NULL);
INSERT INTO f2 VALUES (1, 0, 2);
INSERT INTO f3 VALUES (30, 0, NULL), (10, 2, 5);
CREATE TABLE n1 (id int, k int);
CREATE TABLE n2 (id int, k int);
INSERT INTO n1 VALUES (1, 1), (2, NULL), (3, 5);
INSERT INTO n2 VALUES (1, 0), (2, 5);
SET enable_hashjoin = off;
SET enable_nestloop = off;
EXPLAIN (COSTS OFF) SELECT f1.id, f2.id FROM f1 FULL JOIN f2 ON f1.k = f2.k AND f1.v = f2.v;
SELECT f1.id, f2.id FROM f1 FULL JOIN f2 ON f1.k = f2.k AND f1.v = f2.v ORDER BY 1, 2;
SELECT f1.id, f2.id FROM f1 LEFT JOIN f2 ON f1.k = f2.k AND f1.v = f2.v ORDER BY 1, 2;
SELECT f2.id, f1.id FROM f2 RIGHT JOIN f1 ON f1.k = f2.k AND f1.v = f2.v ORDER BY 1, 2;
EXPLAIN (COSTS OFF) SELECT id FROM f1 WHERE NOT EXISTS (SELECT 1 FROM f2 WHERE f1.k = f2.k AND f1.v = f2.v);
SELECT id FROM f1 WHERE NOT EXISTS (SELECT 1 FROM f2 WHERE f1.k = f2.k AND f1.v = f2.v) ORDER BY 1;
-- both sides at once
SELECT f1.id, f3.id FROM f1 FULL JOIN f3 ON f1.k = f3.k AND f1.v = f3.v ORDER BY 1, 2;
SELECT f3.id, f1.id FROM f3 FULL JOIN f1 ON f1.k = f3.k AND f1.v = f3.v ORDER BY 1, 2;
-- one key with nulls sorted first
EXPLAIN (COSTS OFF) SELECT n1.id, n2.id FROM n1 LEFT JOIN n2 ON n1.k = n2.k ORDER BY n1.k NULLS FIRST;
SELECT n1.id, n2.id FROM n1 LEFT JOIN n2 ON n1.k = n2.k ORDER BY n1.k NULLS FIRST;
SELECT n1.id, n2.id FROM n1 FULL JOIN n2 ON n1.k = n2.k ORDER BY n1.k NULLS FIRST, n2.id;
SELECT n2.id, n1.id FROM n2 FULL JOIN n1 ON n1.k = n2.k ORDER BY n2.k NULLS FIRST, n1.id;
-- two clauses on one inner column, ordered with nulls first
EXPLAIN (COSTS OFF) SELECT f1.id FROM f1 WHERE NOT EXISTS (SELECT 1 FROM f2 WHERE f1.k = f2.k AND f1.v = f2.k)
ORDER BY f1.k NULLS FIRST;
SELECT f1.id FROM f1 WHERE NOT EXISTS (SELECT 1 FROM f2 WHERE f1.k = f2.k AND f1.v = f2.k) ORDER BY f1.k NULLS FIRST;
