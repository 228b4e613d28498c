-- joins of two and three tables with NULL keys and duplicates, each join method
CREATE TABLE j1 (i int, t text);
CREATE TABLE j2 (i int, k int);
CREATE TABLE j3 (k int, u text);
INSERT INTO j1 VALUES (1, 'one'), (2, 'two'), (3, 'three'), (NULL, 'null');
INSERT INTO j2 VALUES (1, -1), (2, 2), (2, 4), (5, -5), (NULL, 0);
INSERT INTO j3 VALUES (-1, 'minus one'), (4, 'four'), (4, 'vier'), (NULL, 'none');
ANALYZE j1;
ANALYZE j2;
ANALYZE j3;
CREATE INDEX j1_i ON j1 (i);
CREATE INDEX j2_i ON j2 (i);
-- merge joins run over index scans only: no sorted input needs a Sort here
SET enable_sort = off;
-- the same queries under each method: hash join, then nested loop, then merge join
SELECT t, k FROM j1 JOIN j2 USING (i);
SELECT t, k FROM j1 JOIN j2 ON j1.i = j2.i WHERE k > 0;
SELECT t, k FROM j1 LEFT JOIN j2 USING (i);
SELECT t, k FROM j1 LEFT JOIN j2 ON j1.i = j2.i AND j2.k > 0;
SELECT t, k FROM j1 LEFT JOIN j2 ON j1.i = j2.i WHERE j2.k IS NULL;
SELECT t, k FROM j1 FULL JOIN j2 ON j1.i = j2.i;
SELECT j1.t, j2.k, j3.u FROM j1 JOIN j2 ON j1.i = j2.i JOIN j3 ON j2.k = j3.k;
SELECT j1.t, j2.k, j3.u FROM j1 JOIN j2 ON j1.i = j2.i LEFT JOIN j3 ON j2.k = j3.k;
SELECT j1.t, j2.k FROM j1, j2 WHERE j1.i = 1 AND j2.k < 0;
SELECT * FROM j1 LEFT JOIN (SELECT i, 1 AS one FROM j2) s USING (i);
-- six relations in a chain: every level of the search, bushy joins from level four on
SELECT a.t, f.k FROM j1 a JOIN j1 b USING (i) JOIN j1 c USING (i) JOIN j2 d USING (i) JOIN j1 e USING (i) JOIN j2 f ON f.k = d.k;
EXPLAIN (COSTS OFF) SELECT t, k FROM j1 JOIN j2 USING (i);
EXPLAIN (COSTS OFF) SELECT t, k FROM j1 LEFT JOIN j2 ON j1.i = j2.i AND j2.k > 0 WHERE j1.t <> 'x' AND (j2.k IS NULL OR j2.k > 1);
EXPLAIN (COSTS OFF) SELECT t, k FROM j1 FULL JOIN j2 ON j1.i = j2.i;
EXPLAIN (COSTS OFF) SELECT j1.t, j2.k, j3.u FROM j1 JOIN j2 ON j1.i = j2.i JOIN j3 ON j2.k = j3.k;
SET enable_hashjoin = off;
SET enable_mergejoin = off;
EXPLAIN (COSTS OFF) SELECT t, k FROM j1 JOIN j2 USING (i);
SELECT t, k FROM j1 JOIN j2 USING (i);
SELECT t, k FROM j1 JOIN j2 ON j1.i = j2.i WHERE k > 0;
SELECT t, k FROM j1 LEFT JOIN j2 USING (i);
SELECT t, k FROM j1 LEFT JOIN j2 ON j1.i = j2.i AND j2.k > 0;
SELECT t, k FROM j1 LEFT JOIN j2 ON j1.i = j2.i WHERE j2.k IS NULL;
SELECT t, k FROM j1 FULL JOIN j2 ON j1.i = j2.i;
SELECT j1.t, j2.k, j3.u FROM j1 JOIN j2 ON j1.i = j2.i JOIN j3 ON j2.k = j3.k;
SELECT j1.t, j2.k, j3.u FROM j1 JOIN j2 ON j1.i = j2.i LEFT JOIN j3 ON j2.k = j3.k;
SELECT * FROM j1 LEFT JOIN (SELECT i, 1 AS one FROM j2) s USING (i);
SET enable_material = off;
EXPLAIN (COSTS OFF) SELECT t, k FROM j1 JOIN j2 USING (i);
RESET enable_material;
-- lateral references: the inner side reads the current outer row through a nested-loop parameter
EXPLAIN (COSTS OFF) SELECT j3.u, g FROM j3, LATERAL generate_series(1, j3.k) g;
SELECT j3.u, g FROM j3, LATERAL generate_series(1, j3.k) g;
SELECT t, s.k FROM j1, LATERAL (SELECT k FROM j2 WHERE j2.i = j1.i AND j2.k > 0) s;
SELECT t, s.k, s.kk FROM j1 LEFT JOIN LATERAL (SELECT k, k + j1.i AS kk FROM j2 WHERE j2.i = j1.i) s ON true;
SET enable_nestloop = off;
SET enable_mergejoin = on;
EXPLAIN (COSTS OFF) SELECT t, k FROM j1 JOIN j2 USING (i);
EXPLAIN (COSTS OFF) SELECT t, k FROM j1 LEFT JOIN j2 USING (i);
SELECT t, k FROM j1 JOIN j2 USING (i);
SELECT t, k FROM j1 LEFT JOIN j2 USING (i);
SELECT t, k FROM j1 FULL JOIN j2 ON j1.i = j2.i;
SELECT * FROM j1 LEFT JOIN (SELECT i, 1 AS one FROM j2) s USING (i);
-- a full join needs a merge- or hash-joinable condition
SELECT t, k FROM j1 FULL JOIN j2 ON j1.i < j2.i;
RESET ALL;
-- UPDATE ... FROM reaching one row twice changes it once; DELETE ... USING
BEGIN;
UPDATE j1 SET t = t || '!' FROM j2 WHERE j1.i = j2.i;
SELECT t FROM j1 WHERE i IS NOT NULL;
DELETE FROM j1 USING j2 WHERE j1.i = j2.i AND j2.k > 3;
SELECT t FROM j1;
ROLLBACK;
-- strict calls of two columns: null when either column is, within a row and across a join
CREATE TEMP TABLE jc (a int, b int, c int8);
INSERT INTO jc VALUES (1, 1, 1), (1, 2, 2), (NULL, 1, 3), (2, NULL, NULL), (NULL, NULL, 5), (3, 3, 3);
SELECT a, b, a = b AS eq, a < b AS lt, (a = b) IS NULL AS unknown FROM jc ORDER BY c NULLS FIRST, a;
SELECT count(*) FROM jc WHERE a = b;
SET enable_nestloop = off;
SET enable_mergejoin = off;
EXPLAIN (COSTS OFF) SELECT x.c, y.c FROM jc x JOIN jc y ON x.a = y.b AND x.c < y.c;
SELECT x.c, y.c FROM jc x JOIN jc y ON x.a = y.b ORDER BY 1 NULLS FIRST, 2 NULLS FIRST;
SELECT x.c, y.c FROM jc x JOIN jc y ON x.a = y.b AND x.c < y.c ORDER BY 1, 2;
RESET ALL;
DROP TABLE jc;
-- hash joins of int4 against int8 keys: equal values meet at the limits of
-- int4 and of int8, and across the sign; nulls and values outside int4 meet nothing
CREATE TEMP TABLE jh4 (k int4);
CREATE TEMP TABLE jh8 (k int8);
INSERT INTO jh4 VALUES (-2147483648), (-1), (0), (1), (2147483647), (NULL);
INSERT INTO jh8 VALUES (-2147483648), (-1), (0), (1), (2147483647), (NULL),
  (2147483648), (-2147483649), (4294967295), (-4294967296),
  (9223372036854775807), (-9223372036854775808);
SET enable_nestloop = off;
SET enable_mergejoin = off;
EXPLAIN (COSTS OFF) SELECT a.k, b.k FROM jh4 a JOIN jh8 b ON a.k = b.k;
SELECT a.k, b.k FROM jh4 a JOIN jh8 b ON a.k = b.k ORDER BY 1;
SELECT a.k, b.k FROM jh8 a JOIN jh8 b ON a.k = b.k ORDER BY 1;
SELECT b.k FROM jh8 b WHERE b.k NOT IN (SELECT k FROM jh4 WHERE k IS NOT NULL) ORDER BY 1 NULLS FIRST;
RESET ALL;
DROP TABLE jh4, jh8;
