--
-- Ordered paths over append relations whose members are append relations
-- in their turn: an inheritance tree under a UNION ALL, a UNION ALL under a
-- UNION ALL, views of them, three levels deep.  A member with an index
-- gives the UNION ALL a sorted path (Merge Append), so every member of a
-- member needs the sort key translated to its own columns.  Each case runs
-- on small tables and on empty ones; the answer is the rows in order.
--
CREATE FUNCTION try(text) RETURNS text AS 'vq_test_plugin', 'vq_test_try' LANGUAGE c STRICT;
CREATE FUNCTION rows_of(q text) RETURNS text
  AS $$ SELECT array_to_string(xpath('//row/*/text()', query_to_xml(q, true, false, '')), ',') $$ LANGUAGE sql;
CREATE TABLE t1 (a int); CREATE INDEX ON t1 (a);
CREATE TABLE p (a int); CREATE TABLE c () INHERITS (p); CREATE TABLE gc () INHERITS (c);
INSERT INTO t1 VALUES (1), (3); INSERT INTO c VALUES (2); INSERT INTO gc VALUES (4);
CREATE TABLE e1 (a int); CREATE INDEX ON e1 (a);
CREATE TABLE ep (a int); CREATE TABLE ec () INHERITS (ep);
CREATE VIEW tp AS SELECT a FROM t1 UNION ALL SELECT a FROM p;
CREATE VIEW ee AS SELECT a FROM e1 UNION ALL SELECT a FROM ep;
CREATE TABLE ao_cases (k int, what text, q text);
INSERT INTO ao_cases VALUES
 (1, 'ORDER BY', 'SELECT a FROM (SELECT a FROM t1 UNION ALL SELECT a FROM p) u ORDER BY a'),
 (2, 'ORDER BY, tree first', 'SELECT a FROM (SELECT a FROM p UNION ALL SELECT a FROM t1) u ORDER BY a'),
 (3, 'ORDER BY DESC, LIMIT', 'SELECT a FROM (SELECT a FROM t1 UNION ALL SELECT a FROM p) u ORDER BY a DESC LIMIT 3'),
 (4, 'max and min', 'SELECT max(a), min(a) FROM (SELECT a FROM t1 UNION ALL SELECT a FROM p) u'),
 (5, 'with a restriction', 'SELECT a FROM (SELECT a FROM t1 UNION ALL SELECT a FROM p) u WHERE a > 1 ORDER BY a'),
 (6, 'DISTINCT', 'SELECT DISTINCT a FROM (SELECT a FROM t1 UNION ALL SELECT a FROM p UNION ALL SELECT a FROM t1) u ORDER BY a'),
 (7, 'GROUP BY', 'SELECT a, count(*) FROM (SELECT a FROM t1 UNION ALL SELECT a FROM p UNION ALL SELECT a FROM t1) u GROUP BY a ORDER BY a'),
 (8, 'window', 'SELECT a, row_number() OVER (ORDER BY a) FROM (SELECT a FROM t1 UNION ALL SELECT a FROM p) u'),
 (9, 'view, ORDER BY', 'SELECT a FROM tp ORDER BY a'),
 (10, 'view, LIMIT', 'SELECT a FROM tp ORDER BY a LIMIT 2'),
 (11, 'view, max', 'SELECT max(a) FROM tp'),
 (12, 'UNION ALL under UNION ALL', 'SELECT a FROM (SELECT a FROM t1 UNION ALL SELECT a FROM (SELECT a FROM p UNION ALL SELECT a + 10 FROM t1) x) u ORDER BY a'),
 (13, 'three levels', 'SELECT a FROM (SELECT a FROM t1 UNION ALL SELECT a FROM (SELECT a FROM p UNION ALL SELECT a FROM (SELECT a FROM t1 UNION ALL SELECT a FROM p) y) x) u ORDER BY a'),
 (14, 'three levels, max', 'SELECT max(a) FROM (SELECT a FROM t1 UNION ALL SELECT a FROM (SELECT a FROM p UNION ALL SELECT a FROM (SELECT a FROM t1 UNION ALL SELECT a FROM p) y) x) u'),
 (15, 'view in a UNION ALL', 'SELECT a FROM (SELECT a FROM tp UNION ALL SELECT a FROM p) u ORDER BY a LIMIT 4'),
 (16, 'empty tables, ORDER BY', 'SELECT a FROM (SELECT a FROM e1 UNION ALL SELECT a FROM ep) u ORDER BY a'),
 (17, 'empty tables, max', 'SELECT max(a) FROM ee'),
 (18, 'empty tables, LIMIT', 'SELECT a FROM ee ORDER BY a LIMIT 1');
CREATE TABLE ao_outcome AS SELECT k, what, q, try(q) AS outcome FROM ao_cases;
SELECT k, what, outcome, CASE WHEN outcome = 'ok' THEN rows_of(q) END AS answer FROM ao_outcome ORDER BY k;
-- the same under merge joins, the sorted union on either side
SET enable_hashjoin = off;
SET enable_nestloop = off;
INSERT INTO ao_cases VALUES
 (19, 'merge join', 'SELECT u.a, t1.a FROM (SELECT a FROM t1 UNION ALL SELECT a FROM p) u JOIN t1 ON u.a = t1.a ORDER BY 1'),
 (20, 'merge join, view', 'SELECT v.a, t1.a FROM t1 LEFT JOIN tp v ON v.a = t1.a ORDER BY 1'),
 (21, 'merge full join, three levels', 'SELECT u.a, coalesce(t1.a, 0) FROM (SELECT a FROM t1 UNION ALL SELECT a FROM (SELECT a FROM p UNION ALL SELECT a FROM (SELECT a FROM t1 UNION ALL SELECT a FROM p) y) x) u FULL JOIN t1 ON u.a = t1.a ORDER BY 1, 2');
CREATE TABLE ao_join_outcome AS SELECT k, what, q, try(q) AS outcome FROM ao_cases WHERE k > 18;
SELECT k, what, outcome, CASE WHEN outcome = 'ok' THEN rows_of(q) END AS answer FROM ao_join_outcome ORDER BY k;
RESET enable_hashjoin;
RESET enable_nestloop;
-- the plan: each member of the tree gets its own Sort under the Merge Append
EXPLAIN (COSTS OFF) SELECT a FROM (SELECT a FROM t1 UNION ALL SELECT a FROM p) u ORDER BY a;
SELECT a FROM (SELECT a FROM t1 UNION ALL SELECT a FROM p) u ORDER BY a;
