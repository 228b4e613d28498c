-- sub-selects in expressions: initplans, correlated subplans, hashed IN
\set VERBOSITY verbose
SELECT x, x IN (SELECT y FROM (VALUES (1), (2), (NULL::int)) v(y)) FROM (VALUES (1), (3), (NULL::int)) u(x);
SELECT (SELECT 42), (SELECT 'a'::text) AS t;
SELECT (SELECT 1 WHERE false) IS NULL AS empty_is_null;
SELECT (SELECT 1 FROM (VALUES (1), (2)) v(a));
SELECT (SELECT 1 UNION ALL SELECT 2);
SELECT EXISTS (SELECT 1), EXISTS (SELECT 1 WHERE false);
SELECT ARRAY(SELECT g FROM generate_series(1, 4) g ORDER BY g DESC);
CREATE TABLE t (a int, b text);
INSERT INTO t VALUES (1, 'one'), (2, 'two'), (3, 'three'), (NULL, 'none');
CREATE TABLE u (a int, c int);
INSERT INTO u VALUES (1, 10), (1, 11), (3, 30), (4, 40);
-- correlated scalar and EXISTS sub-selects
SELECT a, (SELECT c FROM u WHERE u.a = t.a ORDER BY c DESC LIMIT 1) AS maxc FROM t ORDER BY a;
SELECT a, ARRAY(SELECT c FROM u WHERE u.a = t.a ORDER BY c) AS cs FROM t ORDER BY a;
SELECT a, EXISTS (SELECT 1 FROM u WHERE u.a = t.a) AS has_u, NOT EXISTS (SELECT 1 FROM u WHERE u.a = t.a) AS no_u FROM t ORDER BY a;
SELECT a FROM t WHERE EXISTS (SELECT 1 FROM u WHERE u.a = t.a) OR b = 'two' ORDER BY a;
SELECT a, a IN (SELECT a FROM u) AS in_u, a NOT IN (SELECT a FROM u) AS not_in_u FROM t ORDER BY a;
SELECT a, a = ANY (SELECT a FROM u WHERE c > 20) AS any_big, a < ALL (SELECT a FROM u) AS below_all FROM t ORDER BY a;
-- row comparisons
SELECT (1, 'one') = (SELECT a, b FROM t WHERE a = 1) AS row_eq;
SELECT a, b FROM t WHERE (a, b) = (SELECT 2, 'two'::text);
SELECT a, (a, a * 10) IN (SELECT a, c FROM u) AS pair_in_u FROM t ORDER BY a;
-- nested correlation two levels up
SELECT a, (SELECT (SELECT u.c FROM u WHERE u.a = t.a AND u.c > v.c ORDER BY u.c LIMIT 1) FROM (VALUES (10)) v(c)) AS n FROM t ORDER BY a;
-- sub-selects in an UPDATE
UPDATE t SET b = b || (SELECT '!' || c::text FROM u WHERE u.a = t.a ORDER BY c LIMIT 1) WHERE EXISTS (SELECT 1 FROM u WHERE u.a = t.a AND c >= 30) OR a IS NULL;
SELECT a, b FROM t ORDER BY a;
-- WITH queries
WITH w AS (SELECT 1 AS a) SELECT * FROM w, w w2;
-- an unreferenced item is not planned: its division by zero is never folded
WITH w AS (SELECT a FROM t WHERE a IS NOT NULL), unused AS (SELECT 1 / 0) SELECT a FROM w ORDER BY a;
WITH w AS (SELECT a, c FROM u) SELECT t.a, EXISTS (SELECT 1 FROM w WHERE w.a = t.a) FROM t ORDER BY t.a;
-- a WITH item read from a sub-select one level down, and from a subquery in FROM
WITH w AS (SELECT a, c FROM u) SELECT a, (SELECT c FROM w WHERE w.a = t.a ORDER BY c LIMIT 1) FROM t ORDER BY a;
WITH w AS (SELECT a, c FROM u) SELECT * FROM (SELECT a FROM w WHERE c > 20) s ORDER BY 1;
-- a data-modifying item runs although nothing reads it
WITH m AS (INSERT INTO u VALUES (9, 90)) SELECT 1 AS one;
SELECT a, c FROM u WHERE a = 9;
DELETE FROM u WHERE a = 9;
-- recursive WITH
WITH RECURSIVE r(n) AS (VALUES (1) UNION ALL SELECT n + 1 FROM r WHERE n < 5) SELECT n FROM r ORDER BY n DESC LIMIT 2;
WITH RECURSIVE r(n) AS (VALUES (1) UNION SELECT n % 3 + 1 FROM r) SELECT n FROM r ORDER BY n;
WITH RECURSIVE r(n) AS (VALUES (1) UNION ALL SELECT n + 1 FROM r WHERE n < 3) SELECT a.n, b.n FROM r a, r b WHERE a.n = b.n - 1 ORDER BY 1;
EXPLAIN (COSTS OFF) WITH RECURSIVE r(n) AS (VALUES (1) UNION ALL SELECT n + 1 FROM r WHERE n < 5) SELECT n FROM r;
WITH RECURSIVE r(m) AS (SELECT '1'::money UNION SELECT m + '1'::money FROM r WHERE m < '3'::money) SELECT * FROM r;
-- a recursive item read by a correlated subplan and by a hashed IN
WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 3) SELECT a, (SELECT n FROM r WHERE n = t.a) FROM t ORDER BY a;
WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 3) SELECT * FROM r WHERE n IN (SELECT n FROM r WHERE n > 1) OR n = 0;
-- sub-selects in LIMIT, VALUES, ORDER BY, CASE, INSERT and DELETE, and under a statement parameter
SELECT a FROM t ORDER BY a LIMIT (SELECT 2);
VALUES ((SELECT 1)), ((SELECT 2 WHERE false));
SELECT a FROM t ORDER BY (SELECT c FROM u WHERE u.a = t.a LIMIT 1), a;
SELECT a, CASE WHEN EXISTS (SELECT 1 FROM u WHERE u.a = t.a) THEN 'yes' ELSE 'no' END FROM t ORDER BY a;
INSERT INTO t VALUES ((SELECT s.seven FROM (SELECT 7 AS seven) s), 'seven');
DELETE FROM t WHERE NOT EXISTS (SELECT 1 FROM u WHERE u.a = t.a) AND a > 5;
SELECT a, b FROM t ORDER BY a;
PREPARE p(int) AS SELECT a FROM t WHERE a IN (SELECT a FROM u WHERE c > $1) OR a = 0 ORDER BY a;
EXECUTE p(15);
EXECUTE p(5);
-- plans
EXPLAIN (COSTS OFF) SELECT (SELECT a FROM t LIMIT 1);
EXPLAIN (COSTS OFF, VERBOSE) SELECT a, (SELECT c FROM u WHERE u.a = t.a AND u.c > t.a LIMIT 1) FROM t;
ANALYZE u;
EXPLAIN (COSTS OFF, VERBOSE) SELECT a, a IN (SELECT a FROM u) FROM t;
SET work_mem = 64;
CREATE TABLE big (a int);
INSERT INTO big SELECT g FROM generate_series(1, 5000) g;
ANALYZE big;
EXPLAIN (COSTS OFF, VERBOSE) SELECT a, a IN (SELECT a FROM big) FROM t;
SELECT a, a IN (SELECT a FROM big) AS in_big FROM t ORDER BY a;
RESET work_mem;
EXPLAIN (COSTS OFF) SELECT a FROM t WHERE EXISTS (SELECT 1 FROM u WHERE u.a = t.a) OR b = 'two';
EXPLAIN (COSTS OFF) SELECT * FROM t WHERE (a, b) = (SELECT 2, 'two'::text);
EXPLAIN (COSTS OFF) WITH w AS (SELECT 1 AS a), unused AS (SELECT 2) SELECT * FROM w, w w2;
