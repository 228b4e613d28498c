--
-- Field selection on values of anonymous row type: a row constructor names
-- its fields f1, f2, ... (or a sub-select's column list names them), a
-- function returning record gets its fields from a column list or its
-- output parameters.  A field that does not exist is the unknown-field
-- error; a record whose fields nobody names cannot be read.
--
\set VERBOSITY verbose
CREATE FUNCTION try(text) RETURNS text AS 'vq_test_plugin', 'vq_test_try' LANGUAGE c STRICT;
CREATE FUNCTION rows_of(q text) RETURNS text
  AS $$ SELECT (xpath('//r/text()', query_to_xml(q, true, false, '')))[1]::text $$ LANGUAGE sql;
CREATE FUNCTION anon() RETURNS record LANGUAGE sql AS $$ SELECT 1, 'b'::text $$;
CREATE FUNCTION outs(OUT x int4, OUT y text) LANGUAGE sql AS $$ SELECT 2, 'c'::text $$;
CREATE TABLE rf_cases (k int, what text, expr text, from_clause text);
INSERT INTO rf_cases VALUES
 (1, 'row constructor', '(ROW(1, ''a'')).f2', ''),
 (2, 'row constructor, first field', '(ROW(1, ''a'')).f1 + 1', ''),
 (3, 'row constructor, missing field', '(ROW(1, ''a'')).f3', ''),
 (4, 'sub-select column', '(s.r).f2', 'FROM (SELECT ROW(1, ''a'') AS r) s'),
 (5, 'sub-select column, fenced', '(s.r).f2', 'FROM (SELECT ROW(1, ''a'') AS r OFFSET 0) s'),
 (6, 'sub-select column, missing field', '(s.r).f3', 'FROM (SELECT ROW(1, ''a'') AS r) s'),
 (7, 'two levels of sub-select', '(t.r).f1', 'FROM (SELECT s.r FROM (SELECT ROW(7, ''a'') AS r) s) t'),
 (8, 'WITH query column', '(w.r).f2', 'FROM (WITH q AS (SELECT ROW(1, ''w'') AS r) SELECT r FROM q) w'),
 (9, 'WITH query column, top level', '(q.r).f1', 'FROM q'),
 (10, 'function with a column list', '(t).y', 'FROM anon() AS t(x int4, y text)'),
 (11, 'its row through a sub-select', '(s.r).y', 'FROM (SELECT t AS r FROM anon() AS t(x int4, y text)) s'),
 (12, 'its row, missing field', '(s.r).z', 'FROM (SELECT t AS r FROM anon() AS t(x int4, y text)) s'),
 (13, 'function with output parameters', '(outs()).y', ''),
 (14, 'its result through a sub-select', '(s.r).y', 'FROM (SELECT outs() AS r) s'),
 (15, 'function without a column list', '(s.r).f2', 'FROM (SELECT anon() AS r) s'),
 (16, 'VALUES column', '(v.r).f2', 'FROM (VALUES (ROW(1, ''v''))) v(r)'),
 (17, 'VALUES column, rows that agree', '(v.r).f2', 'FROM (VALUES (ROW(1, ''v''::text)), (NULL), (ROW(2, ''w''::text))) v(r) ORDER BY 1 DESC'),
 (18, 'VALUES column, rows that differ', '(v.r).f2', 'FROM (VALUES (ROW(1, ''v'')), (ROW(2, 3))) v(r)'),
 (19, 'VALUES column, missing field', '(v.r).f3', 'FROM (VALUES (ROW(1, ''v''))) v(r)'),
 (20, 'VALUES column through a join', '(j.r).f2', 'FROM ((VALUES (ROW(1, ''j''))) v(r) CROSS JOIN (VALUES (1)) u(k)) j'),
 (21, 'VALUES column through a WITH query', '(w2.r).f1', 'FROM (WITH w AS (VALUES (ROW(8, ''c''))) SELECT column1 AS r FROM w) w2'),
 (22, 'scalar sub-select', '((SELECT ROW(1, ''z''))).f2', ''),
 (23, 'scalar sub-select in a sub-select column', '(s.x).f2', 'FROM (SELECT (SELECT ROW(1, ''z'')) AS x) s'),
 (24, 'scalar sub-select of a function, no list', '((SELECT anon())).f2', ''),
 (25, 'array element', '((ARRAY[ROW(1, ''a'')])[1]).f2', ''),
 (26, 'array element, missing field', '((ARRAY[ROW(1, ''a'')])[1]).f3', ''),
 (27, 'element of a two-dimensional array', '((ARRAY[[ROW(1, ''m'')], [ROW(2, ''n'')]])[2][1]).f2', ''),
 (28, 'element of an ARRAY sub-select', '((ARRAY(SELECT ROW(g, ''e'' || g) FROM generate_series(1, 3) g))[2]).f2', ''),
 (29, 'array element in a sub-select column', '((s.a)[1]).f1', 'FROM (SELECT ARRAY[ROW(4, ''a''), ROW(5, ''b'')] AS a) s'),
 (30, 'row inside a row', '((s.r).f2).f1', 'FROM (SELECT ROW(1, ROW(2, ''b'')) AS r) s'),
 (31, 'row inside a row, written out', '((ROW(1, ROW(2, ''b''))).f2).f2', ''),
 (32, 'row inside a row, missing field', '((s.r).f2).f3', 'FROM (SELECT ROW(1, ROW(2, ''b'')) AS r) s'),
 (33, 'row inside a row inside a row', '(((s.r).f1).f2).f1', 'FROM (SELECT ROW(ROW(0, ROW(6, ''x''))) AS r OFFSET 0) s'),
 (34, 'CASE whose branches agree', '(CASE WHEN k > 1 THEN ROW(1, ''c'') ELSE ROW(2, ''d'') END).f2', 'FROM (VALUES (2)) v(k)'),
 (35, 'CASE whose branches differ', '(CASE WHEN k > 1 THEN ROW(1, ''c'') ELSE ROW(2) END).f2', 'FROM (VALUES (2)) v(k)'),
 (36, 'COALESCE', '(COALESCE(NULL, ROW(1, ''d''))).f2', '');
CREATE VIEW rf_query AS
 SELECT k, what, format('WITH q AS (SELECT ROW(5, ''t'') AS r) SELECT %s AS r %s', expr, from_clause) AS q
 FROM rf_cases;
CREATE TABLE rf_outcome AS SELECT k, what, q, try(q) AS outcome FROM rf_query;
SELECT k, what, outcome, CASE WHEN outcome = 'ok' THEN rows_of(q) END AS value FROM rf_outcome ORDER BY k;
-- as written by a user, and in a view that is printed back
SELECT (s.r).f2 FROM (SELECT ROW(1, 'a') AS r) s;
SELECT (s.r).f3 FROM (SELECT ROW(1, 'a') AS r) s;
CREATE VIEW rf_view AS SELECT (s.r).f2 AS v FROM (SELECT ROW(1, 'a'::text) AS r) s;
SELECT * FROM rf_view;
SELECT vq_get_viewdef('rf_view'::regclass, true);
-- the new shapes as written by a user, expanded with *, and printed back
SELECT (v.r).f2 FROM (VALUES (ROW(1, 'v'))) v(r);
SELECT (x).f2 FROM (SELECT (SELECT ROW(1, 'z')) AS x) s;
SELECT ((ARRAY[ROW(1,'a')])[1]).f2;
SELECT ((s.r).f2).f1 FROM (SELECT ROW(1, ROW(2,'b')) AS r) s;
SELECT (v.r).* FROM (VALUES (ROW(1, 'v'))) v(r);
SELECT ((s.r).f2).* FROM (SELECT ROW(1, ROW(2,'b')) AS r) s;
CREATE VIEW rf_view2 AS
 SELECT (v.r).f2 AS a, (s.x).f2 AS b, ((ARRAY[ROW(1, 'a'::text)])[1]).f2 AS c, ((t.r).f2).f1 AS d
 FROM (VALUES (ROW(1, 'v'::text))) v(r), (SELECT (SELECT ROW(1, 'z'::text)) AS x) s,
      (SELECT ROW(1, ROW(2, 'b'::text)) AS r) t;
SELECT * FROM rf_view2;
SELECT vq_get_viewdef('rf_view2'::regclass, true);
EXPLAIN (VERBOSE, COSTS OFF) SELECT (v.r).f2 FROM (VALUES (ROW(1, 'v')), (ROW(2, 'w'))) v(r);
