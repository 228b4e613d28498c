-- Restrictions that name no column of their level over append relations,
-- outer joins reduced by a clause over an array operation, and outer joins
-- above a full join.  Each case is a query whose WHERE clause is $P; every
-- case is checked against its own reformulations: the same query with
-- OFFSET 0 fences (which keep the planner from pushing or flattening),
-- the same query under other join and scan settings, and the WHERE clause
-- split three ways (p, NOT p, p IS NULL), whose counts add up to the
-- count of the query without it.
CREATE TABLE u1 (a int, b int);
CREATE TABLE u2 (a int, b int);
CREATE TABLE uempty (a int);
INSERT INTO u1 VALUES (1, 10), (2, NULL), (3, 30);
INSERT INTO u2 VALUES (2, 20), (4, NULL);
CREATE VIEW uv AS SELECT a, b FROM u1 UNION ALL SELECT a, b FROM u2;
CREATE TABLE par (a int, b int);
CREATE TABLE ch1 () INHERITS (par);
CREATE TABLE ch2 () INHERITS (par);
INSERT INTO par VALUES (1, 1), (2, NULL);
INSERT INTO ch1 VALUES (2, 2), (3, 3);
INSERT INTO ch2 VALUES (4, NULL);
CREATE TABLE l1 (a int, arr int4[]);
CREATE TABLE l2 (b int, barr int4[]);
INSERT INTO l1 VALUES (-44, '{}'), (1, '{1}'), (2, NULL), (3, '{3,NULL}');
INSERT INTO l2 VALUES (1, '{}'), (3, '{5}'), (NULL, '{1}');
CREATE TABLE k0 (c0 int, c1 int, c3 int);
CREATE TABLE k1 (c0 int, c1 int, c3 int);
INSERT INTO k1 VALUES (1, 1, NULL), (2, 1, 0), (NULL, 2, 1), (3, NULL, NULL), (1, 3, 1);
ANALYZE;
-- The rows a query gives as one sorted text (each row as its record's text,
-- whatever its columns are called), and their number.
CREATE FUNCTION rows_of(q text) RETURNS text AS $$
  SELECT coalesce(string_agg(r::text, ' ' ORDER BY r::text), '')
  FROM unnest(xpath('/table/row/r/text()', query_to_xml('SELECT x::text AS r FROM (' || q || ') x', true, false, ''))) r
$$ LANGUAGE sql;
CREATE FUNCTION count_of(q text) RETURNS int AS $$
  SELECT coalesce(array_length(xpath('/table/row', query_to_xml(q, true, false, '')), 1), 0)
$$ LANGUAGE sql;
CREATE TABLE cases (fault text, name text, q text, fenced text, p text);
INSERT INTO cases VALUES
  ('append', 'union all, false', 'SELECT a, b FROM (SELECT a, b FROM u1 UNION ALL SELECT a, b FROM u2) s WHERE $P',
   'SELECT a, b FROM (SELECT a, b FROM u1 UNION ALL SELECT a, b FROM u2 OFFSET 0) s WHERE $P', 'false'),
  ('append', 'union all, null', 'SELECT a, b FROM (SELECT a, b FROM u1 UNION ALL SELECT a, b FROM u2) s WHERE $P',
   'SELECT a, b FROM (SELECT a, b FROM u1 UNION ALL SELECT a, b FROM u2 OFFSET 0) s WHERE $P', 'null::bool'),
  ('append', 'union all, exists on an empty table', 'SELECT a, b FROM (SELECT a, b FROM u1 UNION ALL SELECT a, b FROM u2) s WHERE $P',
   'SELECT a, b FROM (SELECT a, b FROM u1 UNION ALL SELECT a, b FROM u2 OFFSET 0) s WHERE $P',
   'EXISTS (SELECT 1 FROM uempty)'),
  ('append', 'union all with a sub-select member, current_user',
   'SELECT a, b FROM (SELECT a, b FROM u1 UNION ALL (SELECT a, b FROM u2 ORDER BY a LIMIT 1)) s WHERE $P',
   'SELECT a, b FROM (SELECT a, b FROM u1 UNION ALL (SELECT a, b FROM u2 ORDER BY a LIMIT 1) OFFSET 0) s WHERE $P',
   'current_user = ''nobody'' OR NOT EXISTS (SELECT 1 FROM u2)'),
  ('append', 'view, scalar sub-select and a column', 'SELECT a, b FROM uv WHERE $P',
   'SELECT a, b FROM (SELECT * FROM uv OFFSET 0) s WHERE $P', '(SELECT count(*) FROM uempty) = 0 AND b > 15'),
  ('append', 'view, current_user', 'SELECT a, b FROM uv WHERE $P',
   'SELECT a, b FROM (SELECT * FROM uv OFFSET 0) s WHERE $P', 'current_user = ''nobody'''),
  ('append', 'view, current_user of the session', 'SELECT a, b FROM uv WHERE $P',
   'SELECT a, b FROM (SELECT * FROM uv OFFSET 0) s WHERE $P', 'current_user = ''vqsuper'' OR a = 1'),
  ('append', 'inheritance, exists on an empty table', 'SELECT a, b FROM par WHERE $P',
   'SELECT a, b FROM (SELECT a, b FROM par OFFSET 0) s WHERE $P', 'EXISTS (SELECT 1 FROM uempty) OR a < 0'),
  ('append', 'inheritance, current_user', 'SELECT a, b FROM par WHERE $P',
   'SELECT a, b FROM (SELECT a, b FROM par OFFSET 0) s WHERE $P', 'current_user = ''nobody'''),
  ('append', 'inheritance, HAVING without aggregates', 'SELECT a FROM par GROUP BY a HAVING $P',
   'SELECT a FROM (SELECT a FROM par OFFSET 0) s GROUP BY a HAVING $P', '(SELECT count(*) FROM uempty) > 0'),
  ('append', 'inheritance, constant and column', 'SELECT a, b FROM par WHERE $P',
   'SELECT a, b FROM (SELECT a, b FROM par OFFSET 0) s WHERE $P', 'b IS NULL AND 1 = 2'),
  ('array', '= ANY of an empty constant, IS FALSE', 'SELECT a, b FROM l1 LEFT JOIN l2 ON a = b WHERE $P',
   'SELECT a, b FROM (SELECT a, b FROM l1 LEFT JOIN l2 ON a = b OFFSET 0) j WHERE $P', '(b = ANY (''{}''::int4[])) IS FALSE'),
  ('array', '= ANY of an empty constant, IS NOT UNKNOWN', 'SELECT a, b FROM l1 LEFT JOIN l2 ON a = b WHERE $P',
   'SELECT a, b FROM (SELECT a, b FROM l1 LEFT JOIN l2 ON a = b OFFSET 0) j WHERE $P',
   '(b = ANY (''{}''::int4[])) IS NOT UNKNOWN'),
  ('array', '= ANY of an array column, IS FALSE', 'SELECT a, b FROM l1 LEFT JOIN l2 ON a = b WHERE $P',
   'SELECT a, b FROM (SELECT a, b, arr FROM l1 LEFT JOIN l2 ON a = b OFFSET 0) j WHERE $P', '(b = ANY (arr)) IS FALSE'),
  ('array', '<> ALL of an empty constant, NOT', 'SELECT a, b FROM l1 LEFT JOIN l2 ON a = b WHERE $P',
   'SELECT a, b FROM (SELECT a, b FROM l1 LEFT JOIN l2 ON a = b OFFSET 0) j WHERE $P', 'NOT (b <> ALL (''{}''::int4[]))'),
  ('array', '= ANY of a non-empty constant, IS FALSE', 'SELECT a, b FROM l1 LEFT JOIN l2 ON a = b WHERE $P',
   'SELECT a, b FROM (SELECT a, b FROM l1 LEFT JOIN l2 ON a = b OFFSET 0) j WHERE $P', '(b = ANY (''{3,7}''::int4[])) IS FALSE'),
  ('array', '= ANY of ARRAY[...], IS NOT UNKNOWN', 'SELECT a, b FROM l1 LEFT JOIN l2 ON a = b WHERE $P',
   'SELECT a, b FROM (SELECT a, b FROM l1 LEFT JOIN l2 ON a = b OFFSET 0) j WHERE $P', '(b = ANY (ARRAY[a, 3])) IS NOT UNKNOWN'),
  ('array', '= ANY at the top level', 'SELECT a, b FROM l1 LEFT JOIN l2 ON a = b WHERE $P',
   'SELECT a, b FROM (SELECT a, b FROM l1 LEFT JOIN l2 ON a = b OFFSET 0) j WHERE $P', 'b = ANY (''{1,3}''::int4[])'),
  ('full', 'IS NULL of the right side (empty)',
   'SELECT a2.c0 FROM k0 a2 LEFT JOIN (k0 a0 FULL JOIN k0 a1 ON a0.c1 = a1.c0) ON a1.c3 IS NULL WHERE $P',
   'SELECT a2.c0 FROM k0 a2 LEFT JOIN (SELECT a0.c3 AS x3, a1.c3 FROM k0 a0 FULL JOIN k0 a1 ON a0.c1 = a1.c0 OFFSET 0) f ON f.c3 IS NULL WHERE $P',
   'a2.c0 > 1'),
  ('full', 'IS NULL of the right side',
   'SELECT a2.c0, a1.c0 FROM k1 a2 LEFT JOIN (k1 a0 FULL JOIN k1 a1 ON a0.c1 = a1.c0) ON a1.c3 IS NULL WHERE $P',
   'SELECT a2.c0, f.c0 FROM k1 a2 LEFT JOIN (SELECT a1.c0, a1.c3 FROM k1 a0 FULL JOIN k1 a1 ON a0.c1 = a1.c0 OFFSET 0) f ON f.c3 IS NULL WHERE $P',
   'a2.c0 > 1'),
  ('full', 'coalesce of the right side',
   'SELECT a2.c0, a0.c0 FROM k1 a2 LEFT JOIN (k1 a0 FULL JOIN k1 a1 ON a0.c1 = a1.c0) ON coalesce(a1.c3, 0) = 1 WHERE $P',
   'SELECT a2.c0, f.c0 FROM k1 a2 LEFT JOIN (SELECT a0.c0, a1.c3 FROM k1 a0 FULL JOIN k1 a1 ON a0.c1 = a1.c0 OFFSET 0) f ON coalesce(f.c3, 0) = 1 WHERE $P',
   'a2.c1 IS NULL'),
  ('full', 'IS NOT DISTINCT FROM the left side',
   'SELECT a2.c0, a0.c3 FROM k1 a2 LEFT JOIN (k1 a0 FULL JOIN k1 a1 ON a0.c1 = a1.c0) ON a2.c1 IS NOT DISTINCT FROM a0.c3 WHERE $P',
   'SELECT a2.c0, f.c3 FROM k1 a2 LEFT JOIN (SELECT a0.c3 FROM k1 a0 FULL JOIN k1 a1 ON a0.c1 = a1.c0 OFFSET 0) f ON a2.c1 IS NOT DISTINCT FROM f.c3 WHERE $P',
   'a2.c0 = 1'),
  ('full', 'strict clause on the left side',
   'SELECT a2.c0, a0.c0 FROM k1 a2 LEFT JOIN (k1 a0 FULL JOIN k1 a1 ON a0.c1 = a1.c0) ON a2.c1 = a0.c0 WHERE $P',
   'SELECT a2.c0, f.c0 FROM k1 a2 LEFT JOIN (SELECT a0.c0 FROM k1 a0 FULL JOIN k1 a1 ON a0.c1 = a1.c0 OFFSET 0) f ON a2.c1 = f.c0 WHERE $P',
   'a2.c0 > 1'),
  ('full', 'strict clause on both sides',
   'SELECT a2.c0, a1.c0 FROM k1 a2 LEFT JOIN (k1 a0 FULL JOIN k1 a1 ON a0.c1 = a1.c0) ON a2.c0 = a0.c0 + a1.c0 WHERE $P',
   'SELECT a2.c0, f.c1 FROM k1 a2 LEFT JOIN (SELECT a0.c0 AS c0, a1.c0 AS c1 FROM k1 a0 FULL JOIN k1 a1 ON a0.c1 = a1.c0 OFFSET 0) f ON a2.c0 = f.c0 + f.c1 WHERE $P',
   'a2.c0 < 3'),
  ('full', 'written as a right join',
   'SELECT a2.c0, a1.c3 FROM (k1 a0 FULL JOIN k1 a1 ON a0.c1 = a1.c0) RIGHT JOIN k1 a2 ON a1.c3 IS NULL WHERE $P',
   'SELECT a2.c0, f.c3 FROM (SELECT a1.c3 FROM k1 a0 FULL JOIN k1 a1 ON a0.c1 = a1.c0 OFFSET 0) f RIGHT JOIN k1 a2 ON f.c3 IS NULL WHERE $P',
   'a2.c3 = 1'),
  ('full', 'full join on the left, non-strict clause',
   'SELECT a0.c0, a2.c0 FROM (k1 a0 FULL JOIN k1 a1 ON a0.c1 = a1.c0) LEFT JOIN k1 a2 ON coalesce(a1.c3, -1) = a2.c3 WHERE $P',
   'SELECT f.c0, a2.c0 FROM (SELECT a0.c0, a1.c3 FROM k1 a0 FULL JOIN k1 a1 ON a0.c1 = a1.c0 OFFSET 0) f LEFT JOIN k1 a2 ON coalesce(f.c3, -1) = a2.c3 WHERE $P',
   'a2.c0 IS NOT NULL'),
  ('full', 'a full join inside a full join',
   'SELECT a3.c0, a1.c0 FROM k1 a3 LEFT JOIN ((k1 a0 FULL JOIN k1 a1 ON a0.c1 = a1.c0) FULL JOIN k1 a2 ON a0.c3 = a2.c3) ON a1.c3 IS NULL WHERE $P',
   'SELECT a3.c0, f.c0 FROM k1 a3 LEFT JOIN (SELECT a1.c0, a1.c3 FROM (k1 a0 FULL JOIN k1 a1 ON a0.c1 = a1.c0) FULL JOIN k1 a2 ON a0.c3 = a2.c3 OFFSET 0) f ON f.c3 IS NULL WHERE $P',
   'a3.c3 IS NULL'),
  ('full', 'a correlated IN above',
   'SELECT a2.c0 FROM k1 a2 LEFT JOIN (k1 a0 FULL JOIN k1 a1 ON a0.c1 = a1.c0) ON a1.c3 IS NULL WHERE a2.c1 IN (SELECT c1 FROM k1 x WHERE x.c0 = a2.c0) AND $P',
   'SELECT a2.c0 FROM k1 a2 LEFT JOIN (SELECT a1.c3 FROM k1 a0 FULL JOIN k1 a1 ON a0.c1 = a1.c0 OFFSET 0) f ON f.c3 IS NULL WHERE a2.c1 IN (SELECT c1 FROM k1 x WHERE x.c0 = a2.c0) AND $P',
   'a2.c0 >= 1');
-- Each case: the rows with p, and whether the fenced form agrees and the split adds up.
CREATE VIEW checked AS
  SELECT fault, name,
         count_of(replace(q, '$P', p)) AS n,
         rows_of(replace(q, '$P', p)) = rows_of(replace(fenced, '$P', p)) AS fenced_same,
         count_of(replace(q, '$P', p)) + count_of(replace(q, '$P', 'NOT (' || p || ')')) +
           count_of(replace(q, '$P', '(' || p || ') IS NULL')) = count_of(replace(q, '$P', 'true')) AS split_adds_up
  FROM cases;
CREATE TABLE baseline AS SELECT * FROM checked;
SELECT * FROM baseline ORDER BY fault, name;
-- the same answers with other join methods, scans, aggregation and join order
CREATE VIEW differences AS
  SELECT c.fault, c.name, c.n, c.fenced_same, c.split_adds_up
  FROM checked c JOIN baseline b USING (fault, name)
  WHERE c.n <> b.n OR NOT c.fenced_same OR NOT c.split_adds_up;
SET enable_hashjoin = off;
SET enable_mergejoin = off;
SELECT * FROM differences;
SET enable_nestloop = off;
SET enable_mergejoin = on;
SET enable_seqscan = off;
SET enable_hashagg = off;
SELECT * FROM differences;
RESET ALL;
SET join_collapse_limit = 1;
SET from_collapse_limit = 1;
SELECT * FROM differences;
RESET ALL;
-- a parameter that names no column, in a prepared statement over the tree
PREPARE param_count(int) AS SELECT count(*) FROM par WHERE $1 = 0;
EXECUTE param_count(5);
EXECUTE param_count(0);
PREPARE param_union(int) AS SELECT count(*) FROM uv WHERE $1 = 0 AND a > 1;
EXECUTE param_union(5);
EXECUTE param_union(0);
-- each member scan is gated by the clause; a member whose clauses fold to false is left out
EXPLAIN (COSTS OFF) SELECT count(*) FROM par WHERE current_user = 'nobody';
EXPLAIN (COSTS OFF) SELECT * FROM (SELECT a FROM u1 UNION ALL SELECT a FROM u2) s WHERE false;
EXPLAIN (COSTS OFF) SELECT * FROM uv WHERE EXISTS (SELECT 1 FROM uempty) AND a > 1;
-- the left join stays a left join under IS FALSE of = ANY over an empty array
SELECT a, b FROM l1 LEFT JOIN l2 ON a = b WHERE (b = ANY ('{}'::int4[])) IS FALSE ORDER BY a;
EXPLAIN (COSTS OFF) SELECT a, b FROM l1 LEFT JOIN l2 ON a = b WHERE (b = ANY ('{}'::int4[])) IS FALSE;
-- a non-empty array proves the right side non-null: the join becomes inner
EXPLAIN (COSTS OFF) SELECT a, b FROM l1 LEFT JOIN l2 ON a = b WHERE (b = ANY ('{3,7}'::int4[])) IS FALSE;
-- the upper left join takes in both sides of the full join
EXPLAIN (COSTS OFF) SELECT count(*) FROM k0 a2 LEFT JOIN (k0 a0 FULL JOIN k0 a1 ON a0.c1 = a1.c0) ON a1.c3 IS NULL;
