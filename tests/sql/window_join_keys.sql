--
-- Windows over joins whose keys are in one equivalence class across
-- integer and numeric types: a window key the class makes redundant is
-- dropped from the sort, and the remaining keys are compared with the
-- equality of the column the sort actually took.  Each case runs with hash,
-- merge and nested-loop joins forced and must give the rows of the same
-- window over the join fenced by OFFSET 0 (where no key is redundant).
--
-- the one-value result r of a query (a string_agg of its rows)
CREATE FUNCTION rows_of(q text) RETURNS text
  AS $$ SELECT (xpath('//r/text()', query_to_xml(q, true, false, '')))[1]::text $$ LANGUAGE sql;
CREATE FUNCTION try(text) RETURNS text AS 'vq_test_plugin', 'vq_test_try' LANGUAGE c STRICT;
-- the key types of the two sides
CREATE TABLE wk_types (n int, lt text, rt text);
INSERT INTO wk_types VALUES (1, 'int4', 'int8'), (2, 'int8', 'int4'), (3, 'int2', 'int4'), (4, 'int2', 'int8'),
 (5, 'int4', 'numeric'), (6, 'numeric', 'int8'), (7, 'int4', 'int4');
SELECT n, try(format('CREATE TABLE wl_%s (a %s, x int4)', n, lt)) AS left_table,
       try(format('CREATE TABLE wr_%s (b %s, y int4)', n, rt)) AS right_table,
       try(format('INSERT INTO wl_%s VALUES (1, 10), (1, 11), (2, 12), (3, 13), (NULL, 14)', n)) AS left_rows,
       try(format('INSERT INTO wr_%s VALUES (1, 20), (2, 21), (2, 22), (4, 23), (NULL, 24)', n)) AS right_rows
FROM wk_types ORDER BY n;
-- the windows: which key the join's class makes redundant
CREATE TABLE wk_windows (k int, win text, redundant text);
INSERT INTO wk_windows VALUES
 (1, 'rank() OVER (PARTITION BY b ORDER BY a)', 'order key'),
 (2, 'dense_rank() OVER (PARTITION BY b ORDER BY a, x)', 'first order key'),
 (3, 'row_number() OVER (PARTITION BY b ORDER BY a, x, y)', 'first order key'),
 (4, 'max(a) OVER (PARTITION BY b ORDER BY a, a)', 'both order keys'),
 (5, 'count(*) OVER (ORDER BY b, a)', 'second order key'),
 (6, 'sum(x) OVER (PARTITION BY b)', 'none'),
 (7, 'rank() OVER (PARTITION BY a ORDER BY b, y)', 'first order key'),
 (8, 'first_value(y) OVER (PARTITION BY a, b ORDER BY y)', 'second partition key'),
 (9, 'sum(y) OVER (ORDER BY x)', 'none');
-- the joins: inner, and a left join that a strict WHERE makes inner
CREATE TABLE wk_joins (j text, from_where text);
INSERT INTO wk_joins VALUES
 ('inner', 'wl_%1$s JOIN wr_%1$s ON a = b'),
 ('left made inner', 'wl_%1$s LEFT JOIN wr_%1$s ON a = b WHERE b > 0');
CREATE VIEW wk_cases AS
 SELECT t.n, t.lt, t.rt, w.k, w.redundant, j.j,
        format('SELECT string_agg(format(''%%s/%%s/%%s/%%s/%%s'', a, b, x, y, w), '' '' ORDER BY x, y) AS r '
               'FROM (SELECT a, b, x, y, %s AS w FROM %s) s', w.win, format(j.from_where, t.n)) AS q,
        format('SELECT string_agg(format(''%%s/%%s/%%s/%%s/%%s'', a, b, x, y, w), '' '' ORDER BY x, y) AS r '
               'FROM (SELECT a, b, x, y, %s AS w FROM (SELECT * FROM %s OFFSET 0) f) s',
               w.win, format(j.from_where, t.n)) AS fenced
 FROM wk_types t, wk_windows w, wk_joins j;
-- the fenced form at the default settings gives the expected rows
CREATE TABLE wk_expected AS SELECT n, k, j, rows_of(fenced) AS r FROM wk_cases;
SELECT count(*) AS cases, count(r) AS with_rows FROM wk_expected;
CREATE TABLE wk_got (method text, n int, k int, j text, r text);
-- merge joins (the windows read the join's order without a sort)
SET enable_hashjoin = off;
SET enable_nestloop = off;
EXPLAIN (COSTS OFF) SELECT row_number() OVER (PARTITION BY b ORDER BY a) FROM wl_1 JOIN wr_1 ON a = b;
SELECT a, b, row_number() OVER (PARTITION BY b ORDER BY a) FROM wl_1 JOIN wr_1 ON a = b ORDER BY x, y;
INSERT INTO wk_got SELECT 'merge', n, k, j, rows_of(q) FROM wk_cases;
-- hash joins
SET enable_mergejoin = off;
SET enable_hashjoin = on;
INSERT INTO wk_got SELECT 'hash', n, k, j, rows_of(q) FROM wk_cases;
-- nested loops
SET enable_hashjoin = off;
SET enable_nestloop = on;
INSERT INTO wk_got SELECT 'nested loop', n, k, j, rows_of(q) FROM wk_cases;
RESET enable_hashjoin;
RESET enable_mergejoin;
RESET enable_nestloop;
-- the default settings
INSERT INTO wk_got SELECT 'default', n, k, j, rows_of(q) FROM wk_cases;
-- every method gives the rows of the fenced form
SELECT method, count(*) AS cases FROM wk_got GROUP BY method ORDER BY method;
SELECT g.method, c.lt, c.rt, c.k, c.j, g.r AS got, e.r AS expected
FROM wk_got g JOIN wk_expected e USING (n, k, j) JOIN wk_cases c USING (n, k, j)
WHERE g.r IS DISTINCT FROM e.r
ORDER BY g.method, g.n, g.k, g.j;
-- the expected rows (a/b/x/y/window value), by window and join; they do
-- not depend on the key types
SELECT count(DISTINCT e.r) AS results_per_case, min(w.win) AS win, e.j, min(e.r) AS r
FROM wk_expected e JOIN wk_windows w USING (k)
GROUP BY e.k, e.j ORDER BY e.k, e.j;
