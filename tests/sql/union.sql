-- set operations: UNION, INTERSECT and EXCEPT, hashed and sorted
SELECT 1 UNION SELECT 2 UNION ALL SELECT 1 ORDER BY 1;
SELECT x FROM generate_series(1, 10) x EXCEPT SELECT x * 2 FROM generate_series(1, 10) x ORDER BY 1;
SET enable_hashagg = off;
SELECT x FROM generate_series(1, 10) x EXCEPT SELECT x * 2 FROM generate_series(1, 10) x ORDER BY 1;
SELECT x FROM generate_series(1, 6) x INTERSECT SELECT x FROM generate_series(4, 9) x ORDER BY 1;
SELECT 1 AS a UNION SELECT 2 UNION SELECT 1 ORDER BY a DESC;
RESET enable_hashagg;
SELECT x FROM generate_series(1, 6) x INTERSECT SELECT x FROM generate_series(4, 9) x ORDER BY 1;
-- ALL keeps duplicates: INTERSECT ALL the smaller count, EXCEPT ALL the difference
SELECT x FROM (VALUES (1), (1), (1), (2)) v(x) INTERSECT ALL SELECT x FROM (VALUES (1), (1), (3)) w(x) ORDER BY 1;
SELECT x FROM (VALUES (1), (1), (1), (2)) v(x) EXCEPT ALL SELECT x FROM (VALUES (1), (3)) w(x) ORDER BY 1;
SELECT x FROM (VALUES (1), (1), (2)) v(x) EXCEPT SELECT 2 ORDER BY 1;
-- nulls are equal to each other in duplicate removal
SET enable_hashagg = off;
SELECT NULL::int AS n UNION SELECT NULL::int UNION SELECT 1 ORDER BY 1;
RESET enable_hashagg;
-- column types: an untyped literal and a wider type, the names of the leftmost leaf
SELECT 'a' AS l UNION SELECT 'b'::text ORDER BY 1;
SELECT 1 AS small UNION ALL SELECT 2.5 ORDER BY 1;
SELECT 1 AS a, 'x'::text AS b UNION ALL SELECT 2, 'y' ORDER BY a;
-- UNION ALL in FROM and at the top, with a filter reaching each branch
CREATE TABLE u1 (a int, b text);
CREATE TABLE u2 (a int, b text);
INSERT INTO u1 VALUES (1, 'one'), (2, 'two'), (3, 'three');
INSERT INTO u2 VALUES (2, 'deux'), (4, 'quatre');
SELECT * FROM (SELECT a, b FROM u1 UNION ALL SELECT a, b FROM u2) s WHERE a >= 2 ORDER BY a, b;
SELECT a FROM u1 UNION ALL SELECT a FROM u2 ORDER BY 1 LIMIT 3;
SET enable_hashagg = off;
SELECT a FROM u1 UNION SELECT a FROM u2 ORDER BY 1;
SELECT a FROM u1 UNION (SELECT a FROM u2 UNION ALL SELECT 3) ORDER BY 1;
RESET enable_hashagg;
SELECT a FROM u1 INTERSECT SELECT a FROM u2;
SELECT * FROM (SELECT a FROM u1 UNION ALL SELECT a FROM u2 UNION ALL SELECT 7) s WHERE a > 2 ORDER BY 1;
SELECT * FROM (SELECT a, b FROM u1 UNION ALL SELECT a, b FROM u2) s WHERE s IS NOT NULL AND b LIKE 't%' ORDER BY 1;
SELECT s.a, u1.b FROM (SELECT a FROM u1 UNION ALL SELECT a FROM u2) s JOIN u1 ON u1.a = s.a ORDER BY 1;
-- a branch that stays a subquery of its own (its LIMIT): the filter is applied above it
SELECT * FROM (SELECT a, b FROM u1 UNION ALL (SELECT a, b FROM u2 ORDER BY a DESC LIMIT 1)) s WHERE a > 1 ORDER BY a;
-- branches of different types are not merged into one append relation, but still work
SELECT * FROM (SELECT a FROM u1 UNION ALL SELECT 2.5) s ORDER BY 1;
-- the plans: sorted duplicate removal over the Append of flagged inputs
SET enable_hashagg = off;
EXPLAIN (COSTS OFF) SELECT a, b FROM u1 EXCEPT SELECT a, b FROM u2;
RESET enable_hashagg;
EXPLAIN (COSTS OFF) SELECT a FROM u1 INTERSECT SELECT 2;
-- errors
SELECT a FROM u1 UNION SELECT a FROM u2 FOR UPDATE;
SELECT a FROM u1 UNION SELECT b FROM u2;
SELECT 1 UNION SELECT 1, 2;
