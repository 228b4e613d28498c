--
-- Untyped literals that are fields of anonymous rows: wherever the row is
-- made (a row constructor, VALUES, a sub-select, an array, a set
-- operation, a WITH query, a view, a function returning record) the field
-- is text, as the literal is in a select list, so that it can be compared,
-- concatenated and handed to functions.  A column of type unknown (a view
-- of a bare literal) converts through its text.  A row column of a set
-- operation whose members give different fields has no fields that can be
-- named.
--
\set VERBOSITY verbose
CREATE FUNCTION try(text) RETURNS text AS 'vq_test_plugin', 'vq_test_try' LANGUAGE c STRICT;
CREATE FUNCTION rows_of(q text) RETURNS text
  AS $$ SELECT (xpath('//r/text()', query_to_xml(q, true, false, '')))[1]::text $$ LANGUAGE sql;
-- the first value of the query, or its error
CREATE FUNCTION answer(q text) RETURNS text
  AS $$ SELECT CASE WHEN try(q) = 'ok' THEN rows_of(q) ELSE try(q) END $$ LANGUAGE sql;
CREATE VIEW rl_view AS SELECT (v.r).f2 AS f FROM (VALUES (ROW(1, 'v'))) v(r);
CREATE VIEW rl_union AS SELECT (x).f2 AS f FROM (SELECT ROW(1, 'v') AS x UNION SELECT ROW(1, 'v')) s;
CREATE FUNCTION rl_func() RETURNS record LANGUAGE sql AS $$ SELECT ROW(1, 'v') $$;
CREATE FUNCTION rl_setof() RETURNS SETOF record LANGUAGE sql
  AS $$ SELECT ROW(1, 'v') UNION ALL SELECT ROW(2, 'w') $$;
CREATE FUNCTION rl_pl() RETURNS record LANGUAGE plvqsql AS $$ BEGIN RETURN ROW(1, 'v'); END $$;
-- Each case yields the field 'v' as f; each use is applied to it.
CREATE TABLE rl_cases (k int, what text, q text);
INSERT INTO rl_cases VALUES
 (1, 'row constructor', 'SELECT $u FROM (SELECT (ROW(1, ''v'')).f2 AS f) s'),
 (2, 'row constructor behind a fence', 'SELECT $u FROM (SELECT (ROW(1, ''v'')).f2 AS f OFFSET 0) s'),
 (3, 'VALUES', 'SELECT $u FROM (SELECT (v.r).f2 AS f FROM (VALUES (ROW(1, ''v''))) v(r)) s'),
 (4, 'VALUES of rows typed and untyped', 'SELECT $u FROM (SELECT (v.r).f2 AS f FROM (VALUES (ROW(1, ''v'')), (ROW(2, ''w''::text))) v(r) WHERE (v.r).f1 = 1) s'),
 (5, 'sub-select', 'SELECT $u FROM (SELECT (s.r).f2 AS f FROM (SELECT ROW(1, ''v'') AS r) s) t'),
 (6, 'sub-select behind a fence', 'SELECT $u FROM (SELECT (s.r).f2 AS f FROM (SELECT ROW(1, ''v'') AS r OFFSET 0) s) t'),
 (7, 'scalar sub-select', 'SELECT $u FROM (SELECT (x).f2 AS f FROM (SELECT (SELECT ROW(1, ''v'')) AS x) s) t'),
 (8, 'array element', 'SELECT $u FROM (SELECT ((ARRAY[ROW(1, ''v'')])[1]).f2 AS f) s'),
 (9, 'ARRAY sub-select', 'SELECT $u FROM (SELECT ((ARRAY(SELECT ROW(1, ''v'')))[1]).f2 AS f) s'),
 (10, 'row inside a row', 'SELECT $u FROM (SELECT ((s.r).f2).f2 AS f FROM (SELECT ROW(0, ROW(1, ''v'')) AS r) s) t'),
 (11, 'CASE', 'SELECT $u FROM (SELECT (CASE WHEN k > 0 THEN ROW(1, ''v'') ELSE ROW(2, ''w'') END).f2 AS f FROM (VALUES (1)) t(k)) s'),
 (12, 'COALESCE', 'SELECT $u FROM (SELECT (COALESCE(NULL, ROW(1, ''v''))).f2 AS f) s'),
 (13, 'UNION', 'SELECT $u FROM (SELECT (x).f2 AS f FROM (SELECT ROW(1, ''v'') AS x UNION SELECT ROW(1, ''v'')) s) t'),
 (14, 'UNION ALL', 'SELECT $u FROM (SELECT (x).f2 AS f FROM (SELECT ROW(1, ''v'') AS x UNION ALL SELECT ROW(2, ''w'') ORDER BY 1) s LIMIT 1) t'),
 (15, 'INTERSECT', 'SELECT $u FROM (SELECT (x).f2 AS f FROM (SELECT ROW(1, ''v'') AS x INTERSECT SELECT ROW(1, ''v'')) s) t'),
 (16, 'EXCEPT', 'SELECT $u FROM (SELECT (x).f2 AS f FROM (SELECT ROW(1, ''v'') AS x EXCEPT SELECT ROW(1, ''w'')) s) t'),
 (17, 'WITH query', 'WITH w AS (SELECT ROW(1, ''v'') AS r) SELECT $u FROM (SELECT (r).f2 AS f FROM w) s'),
 (18, 'WITH query of a UNION', 'WITH w AS (SELECT ROW(1, ''v'') AS r UNION SELECT ROW(1, ''v'')) SELECT $u FROM (SELECT (r).f2 AS f FROM w) s'),
 (19, 'recursive WITH query', 'WITH RECURSIVE w(n, r) AS (SELECT 1, ROW(1, ''v'') UNION ALL SELECT n + 1, r FROM w WHERE n < 3) SELECT $u FROM (SELECT (r).f2 AS f FROM w WHERE n = 3) s'),
 (20, 'view of a field', 'SELECT $u FROM rl_view'),
 (21, 'view of a UNION', 'SELECT $u FROM rl_union'),
 (22, 'SQL function returning record', 'SELECT $u FROM (SELECT y AS f FROM rl_func() AS t(x int, y text)) s'),
 (23, 'SQL function returning a set', 'SELECT $u FROM (SELECT y AS f FROM rl_setof() AS t(x int, y text) WHERE x = 1) s'),
 (24, 'plvqsql function returning record', 'SELECT $u FROM (SELECT y AS f FROM rl_pl() AS t(x int, y text)) s');
CREATE TABLE rl_uses (u int, expr text);
INSERT INTO rl_uses VALUES (1, 'vq_typeof(f)'), (2, 'f = ''v'''), (3, 'f || ''x'''), (4, 'upper(f)'),
 (5, 'f IN (''v'', ''w'')'), (6, 'f < ''w''');
SELECT k, what, string_agg(answer(replace(q, '$u', expr || ' AS r')), ' | ' ORDER BY u) AS answers
  FROM rl_cases, rl_uses GROUP BY k, what ORDER BY k;
-- as written by a user
SELECT vq_typeof((v.r).f2) FROM (VALUES (ROW(1, 'v'))) v(r);
SELECT (ROW(1,'v')).f2 = 'v';
SELECT (v.r).f2 = 'v' FROM (VALUES (ROW(1, 'v'))) v(r);
SELECT upper((x).f2) FROM (SELECT (SELECT ROW(1, 'z')) AS x) s;
SELECT ((ARRAY[ROW(1,'a')])[1]).f2 || 'b';
SELECT (x).f2 FROM (SELECT ROW(1,'z') AS x UNION SELECT ROW(1,'z')) s;
CREATE VIEW rv AS SELECT (v.r).f2 AS f FROM (VALUES (ROW(1, 'v'))) v(r);
SELECT f || 'x' FROM rv;
SELECT r = ROW(1, 'v'), r < ROW(1, 'w') FROM (VALUES (ROW(1, 'v'))) v(r);
SELECT DISTINCT r FROM (VALUES (ROW(1, 'v')), (ROW(1, 'v'))) v(r);
SELECT ROW(1, 'v') AS r UNION SELECT ROW(1, 'v') ORDER BY 1;
SELECT vq_get_viewdef('rl_union'::regclass, true);
-- a column of type unknown, as a view stored with one has it
CREATE VIEW rl_unknown AS SELECT 'v' AS f;
SELECT f || 'x', upper(f), f = 'v', f IN ('v', 'w'), f::text FROM rl_unknown;
SELECT f FROM rl_unknown UNION SELECT 'a' ORDER BY 1;
SELECT f FROM rl_unknown UNION ALL SELECT 'a'::text;
SELECT DISTINCT f FROM rl_unknown ORDER BY f;
SELECT (ROW(1, f)).f2 || 'x' FROM rl_unknown;
SELECT f::int FROM (SELECT '12'::unknown AS f) s;
SELECT f::date FROM (SELECT 'nonsense'::unknown AS f) s;
-- members of a set operation whose rows differ: the fields cannot be named
SELECT (s.r).f1 FROM (SELECT ROW(1,'a') AS r UNION ALL SELECT ROW(2.5,'b')) s;
SELECT (s.r).f1 FROM (SELECT ROW(1,'a') AS r UNION ALL SELECT ROW(2.5,'b') LIMIT 1) s;
WITH w AS (SELECT ROW(1,'a') AS r UNION ALL SELECT ROW(2.5,'b')) SELECT (r).f1 FROM w;
SELECT (s.r).f1 FROM (SELECT ROW(1,'a') AS r UNION ALL (SELECT ROW(2,'b') UNION SELECT ROW(3.5, 'c'))) s;
SELECT ((SELECT ROW(1,'a') UNION ALL SELECT ROW(2.5,'b') LIMIT 1)).f1;
SELECT (s.r).* FROM (SELECT ROW(1,'a') AS r UNION ALL SELECT ROW(2.5,'b')) s;
SELECT (v.r).f1 FROM (VALUES (ROW(1,'a')), (ROW(2.5,'b'))) v(r);
SELECT (CASE WHEN k > 1 THEN ROW(1,'a') ELSE ROW(2.5,'b') END).f1 FROM (VALUES (2)) v(k);
-- the rows themselves are still fine
SELECT r FROM (SELECT ROW(1,'a') AS r UNION ALL SELECT ROW(2.5,'b')) s ORDER BY r::text;
-- members that agree, and a null member
SELECT (s.r).f1 FROM (SELECT ROW(1,'a') AS r UNION ALL (SELECT ROW(2,'b') UNION SELECT ROW(3, 'c'))) s ORDER BY 1;
SELECT (s.r).f2 FROM (SELECT ROW(1,'a') AS r UNION ALL SELECT NULL) s ORDER BY 1;
WITH RECURSIVE w(n, r) AS (SELECT 1, ROW(1,'a') UNION ALL SELECT n+1, ROW(n+1, 'b') FROM w WHERE n < 3)
  SELECT n, (r).f2 || 'x' FROM w ORDER BY n;
-- fields named through the plan
EXPLAIN (VERBOSE, COSTS OFF) SELECT (s.r).f1 FROM (SELECT ROW(1,'b') AS r OFFSET 0) s;
EXPLAIN VERBOSE SELECT (s.r).f1 FROM (SELECT ROW(1,'b') AS r OFFSET 0) s;
EXPLAIN (VERBOSE, COSTS OFF) SELECT ((s.r).f2).f1 FROM (SELECT ROW(1, ROW(2,'b')) AS r OFFSET 0) s;
EXPLAIN (VERBOSE, COSTS OFF) WITH w AS (SELECT ROW(1,'a') AS r) SELECT (w.r).f1, (x.r).f2 FROM w, w x;
EXPLAIN (VERBOSE, COSTS OFF) WITH w AS (SELECT ROW(1,'a') AS r UNION ALL SELECT ROW(2,'b')) SELECT (r).f2 FROM w;
