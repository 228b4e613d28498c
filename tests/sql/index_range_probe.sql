--
-- The planner reads the live ends of a B-tree index when a constant falls
-- in the first or last histogram bucket (or beyond it) and when it
-- estimates a merge join.  For an index whose first column is an
-- expression the value is computed from the index row's table row.  Each
-- count is checked against the same query over the table fenced by
-- copies of the tables without indexes or statistics, where nothing is
-- probed.
--
CREATE FUNCTION rows_of(q text) RETURNS text
  AS $$ SELECT (xpath('//r/text()', query_to_xml(q, true, false, '')))[1]::text $$ LANGUAGE sql;
-- first column an expression; first column plain; an expression as a later column
CREATE TABLE rp_expr (s text, n int4);
INSERT INTO rp_expr SELECT 'v' || g, g FROM generate_series(1, 1000) g;
CREATE INDEX rp_expr_upper ON rp_expr ((upper(s)));
CREATE INDEX rp_expr_lower_n ON rp_expr ((lower(s)), n);
CREATE INDEX rp_expr_plus ON rp_expr ((n + 1));
CREATE TABLE rp_plain (s text, n int4);
INSERT INTO rp_plain SELECT 'v' || g, g FROM generate_series(1, 1000) g;
CREATE INDEX rp_plain_n ON rp_plain (n);
CREATE TABLE rp_later (s text, n int4);
INSERT INTO rp_later SELECT 'v' || g, g FROM generate_series(1, 1000) g;
CREATE INDEX rp_later_n_upper ON rp_later (n, (upper(s)));
-- a second table for the joins of two expression indexes
CREATE TABLE rp_other (s text);
INSERT INTO rp_other SELECT 'V' || g FROM generate_series(1, 1000, 3) g;
CREATE INDEX rp_other_upper ON rp_other ((upper(s)));
ANALYZE rp_expr;
ANALYZE rp_plain;
ANALYZE rp_later;
ANALYZE rp_other;
CREATE TABLE rp_cases (k int, what text, from_where text);
INSERT INTO rp_cases VALUES
 (1, 'expression, beyond the last bucket', 'rp_expr WHERE upper(s) > ''ZZZ'''),
 (2, 'expression, in the last bucket', 'rp_expr WHERE upper(s) >= ''V998'''),
 (3, 'expression, before the first bucket', 'rp_expr WHERE upper(s) < ''A'''),
 (4, 'expression, in the first bucket', 'rp_expr WHERE upper(s) <= ''V100'''),
 (5, 'expression, a middle bucket', 'rp_expr WHERE upper(s) < ''V5'''),
 (6, 'expression and a plain second column', 'rp_expr WHERE lower(s) > ''v998'''),
 (7, 'expression and a plain second column, first bucket', 'rp_expr WHERE lower(s) < ''v10'''),
 (8, 'arithmetic expression, both ends', 'rp_expr WHERE n + 1 > 999 OR n + 1 < 3'),
 (9, 'plain column, last bucket', 'rp_plain WHERE n > 998'),
 (10, 'plain column, first bucket', 'rp_plain WHERE n < 3'),
 (11, 'expression as a later column', 'rp_later WHERE upper(s) > ''V998'''),
 (12, 'plain first column before an expression', 'rp_later WHERE n > 998'),
 (13, 'join of two expression indexes', 'rp_expr a JOIN rp_other b ON upper(a.s) = upper(b.s)'),
 (14, 'join of two expression indexes, a bound', 'rp_expr a JOIN rp_other b ON upper(a.s) = upper(b.s) WHERE upper(b.s) > ''V990'''),
 (15, 'join of an expression index and a plain column', 'rp_expr a JOIN rp_plain b ON a.n + 1 = b.n');
CREATE TABLE rp_expr_bare AS SELECT * FROM rp_expr;
CREATE TABLE rp_plain_bare AS SELECT * FROM rp_plain;
CREATE TABLE rp_later_bare AS SELECT * FROM rp_later;
CREATE TABLE rp_other_bare AS SELECT * FROM rp_other;
CREATE TABLE rp_expected AS
 SELECT k, rows_of(format('SELECT count(*) AS r FROM %s', regexp_replace(from_where, '(rp_[a-z]+)', '\1_bare', 'g'))) AS r
 FROM rp_cases;
-- the counts at the default settings, with merge joins forced, and with
-- the index scans off
CREATE TABLE rp_got (setting text, k int, r text);
INSERT INTO rp_got SELECT 'default', k, rows_of(format('SELECT count(*) AS r FROM %s', from_where)) FROM rp_cases;
SET enable_hashjoin = off;
SET enable_nestloop = off;
INSERT INTO rp_got SELECT 'merge joins', k, rows_of(format('SELECT count(*) AS r FROM %s', from_where)) FROM rp_cases;
RESET enable_hashjoin;
RESET enable_nestloop;
SET enable_indexscan = off;
SET enable_bitmapscan = off;
INSERT INTO rp_got SELECT 'no index scans', k, rows_of(format('SELECT count(*) AS r FROM %s', from_where)) FROM rp_cases;
RESET enable_indexscan;
RESET enable_bitmapscan;
SELECT c.k, c.what, e.r AS expected, string_agg(DISTINCT g.r, ',') AS got, count(g.r) AS runs
FROM rp_cases c JOIN rp_expected e USING (k) LEFT JOIN rp_got g USING (k)
GROUP BY c.k, c.what, e.r ORDER BY c.k;
SELECT g.setting, g.k, g.r AS got, e.r AS expected FROM rp_got g JOIN rp_expected e USING (k)
WHERE g.r IS DISTINCT FROM e.r ORDER BY g.setting, g.k;
-- the estimate of a constant beyond the index's end is small, not the
-- histogram's default
EXPLAIN (COSTS OFF) SELECT count(*) FROM rp_expr WHERE upper(s) > 'ZZZ';
