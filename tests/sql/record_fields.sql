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
 (15, 'function without a column list', '(s.r).f2', 'FROM (SELECT anon() AS r) s');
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
