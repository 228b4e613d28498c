--
-- Chains of joins on one column: which join puts out which column, and that
-- every way of running the joins still answers the same
--
-- Each join of a chain of one-row VALUES puts out only the columns the
-- joins above it compare: the first relation's, and the one the next
-- clause names.
EXPLAIN (VERBOSE, COSTS OFF)
SELECT count(*) FROM (VALUES (1)) a0(x) JOIN (VALUES (1)) a1(x) ON a0.x = a1.x
  JOIN (VALUES (1)) a2(x) ON a1.x = a2.x JOIN (VALUES (1)) a3(x) ON a2.x = a3.x
  JOIN (VALUES (1)) a4(x) ON a3.x = a4.x;
EXPLAIN (VERBOSE, COSTS OFF)
SELECT a2.x FROM (VALUES (1)) a0(x) JOIN (VALUES (1)) a1(x) ON a0.x = a1.x
  JOIN (VALUES (1)) a2(x) ON a0.x = a2.x JOIN (VALUES (1)) a3(x) ON a0.x = a3.x;
SELECT a2.x, a0.x FROM (VALUES (1), (2)) a0(x) JOIN (VALUES (2), (1), (2)) a1(x) ON a0.x = a1.x
  JOIN (VALUES (2), (3)) a2(x) ON a1.x = a2.x JOIN (VALUES (2), (2)) a3(x) ON a2.x = a3.x;

-- Tables without indexes (their joins pair the first member of each side),
-- the same rows in tables with an index each (parameterised inner scans),
-- and an int8 column.
CREATE TABLE n1(x int, tag text);
CREATE TABLE n2(x int, tag text);
CREATE TABLE n3(x int, tag text);
CREATE TABLE n4(x int, tag text);
INSERT INTO n1 VALUES (1, 'a'), (2, 'b'), (3, 'c'), (4, 'd');
INSERT INTO n2 VALUES (2, 'e'), (3, 'f'), (4, 'g'), (5, 'h');
INSERT INTO n3 VALUES (3, 'i'), (4, 'j'), (5, 'k'), (6, 'l');
INSERT INTO n4 VALUES (1, 'm'), (3, 'n'), (4, 'o'), (4, 'p');
CREATE TABLE i1 AS SELECT * FROM n1;
CREATE TABLE i2 AS SELECT * FROM n2;
CREATE TABLE i3 AS SELECT * FROM n3;
CREATE TABLE i4 AS SELECT * FROM n4;
CREATE INDEX i1_x ON i1(x);
CREATE INDEX i2_x ON i2(x);
CREATE INDEX i3_x ON i3(x);
CREATE INDEX i4_x ON i4(x);
CREATE TABLE b8(x int8);
INSERT INTO b8 VALUES (3), (4), (7);
ANALYZE n1; ANALYZE n2; ANALYZE n3; ANALYZE n4;
ANALYZE i1; ANALYZE i2; ANALYZE i3; ANALYZE i4; ANALYZE b8;

-- The shapes, one view each; every way of joining below must give the rows
-- the first (default) run gives.
CREATE TABLE shapes(id int, shape text);
CREATE TABLE answers(setting text, id int, line text);
INSERT INTO shapes VALUES (1, 'n1 n2 n3 n4, no index');
CREATE VIEW q1 AS SELECT concat_ws('|', n3.tag, n1.tag, n4.tag) FROM n1 JOIN n2 ON n1.x = n2.x JOIN n3 ON n2.x = n3.x JOIN n4 ON n3.x = n4.x;
INSERT INTO shapes VALUES (2, 'the other way round');
CREATE VIEW q2 AS SELECT concat_ws('|', n4.tag, n2.x) FROM n4 JOIN n3 ON n4.x = n3.x JOIN n2 ON n3.x = n2.x JOIN n1 ON n2.x = n1.x;
INSERT INTO shapes VALUES (3, 'an index each');
CREATE VIEW q3 AS SELECT concat_ws('|', i3.tag, i1.tag, i4.tag) FROM i1 JOIN i2 ON i1.x = i2.x JOIN i3 ON i2.x = i3.x JOIN i4 ON i3.x = i4.x;
INSERT INTO shapes VALUES (4, 'indexes on some');
CREATE VIEW q4 AS SELECT concat_ws('|', n2.tag, i3.tag, n4.x) FROM n1 JOIN i2 ON n1.x = i2.x JOIN n2 ON i2.x = n2.x JOIN i3 ON n2.x = i3.x JOIN n4 ON i3.x = n4.x;
INSERT INTO shapes VALUES (5, 'a left join first');
CREATE VIEW q5 AS SELECT concat_ws('|', n1.tag, n2.tag, n3.tag) FROM n1 LEFT JOIN n2 ON n1.x = n2.x JOIN n3 ON n1.x = n3.x;
INSERT INTO shapes VALUES (6, 'a left join inside');
CREATE VIEW q6 AS SELECT concat_ws('|', n1.tag, n2.tag, n3.tag, n4.tag) FROM n1 JOIN n2 ON n1.x = n2.x LEFT JOIN n3 ON n2.x = n3.x JOIN n4 ON n1.x = n4.x;
INSERT INTO shapes VALUES (7, 'a full join');
CREATE VIEW q7 AS SELECT concat_ws('|', n1.tag, n2.tag, n3.tag) FROM n1 FULL JOIN n2 ON n1.x = n2.x JOIN n3 ON n3.x = n2.x;
INSERT INTO shapes VALUES (8, 'an expression member');
CREATE VIEW q8 AS SELECT concat_ws('|', n1.tag, n3.tag, n4.tag) FROM n1 JOIN n2 ON n1.x = n2.x JOIN n3 ON n2.x + 0 = n3.x JOIN n4 ON n3.x = n4.x;
INSERT INTO shapes VALUES (9, 'a member of two relations');
CREATE VIEW q9 AS SELECT concat_ws('|', n1.tag, n3.tag) FROM n1 JOIN n2 ON n1.x = n2.x JOIN n3 ON n3.x * 2 = n1.x + n2.x;
INSERT INTO shapes VALUES (10, 'a constant');
CREATE VIEW q10 AS SELECT concat_ws('|', n1.tag, n3.tag, n4.tag) FROM n1 JOIN n2 ON n1.x = n2.x JOIN n3 ON n2.x = n3.x JOIN n4 ON n3.x = n4.x WHERE n2.x = 4;
INSERT INTO shapes VALUES (11, 'int4 and int8');
CREATE VIEW q11 AS SELECT concat_ws('|', n1.tag, n2.tag, b8.x) FROM n1 JOIN b8 ON n1.x = b8.x JOIN n2 ON b8.x = n2.x JOIN n3 ON n2.x = n3.x;
INSERT INTO shapes VALUES (12, 'a semi-join over a join');
CREATE VIEW q12 AS SELECT n1.tag FROM n1 WHERE n1.x IN (SELECT n2.x FROM n3 JOIN n2 ON n3.x = n2.x);
INSERT INTO shapes VALUES (13, 'a sub-select in the chain');
CREATE VIEW q13 AS SELECT concat_ws('|', n1.tag, s.t) FROM n1 JOIN (SELECT n3.x, n2.tag || n3.tag FROM n2 JOIN n3 ON n3.x = n2.x) s(x, t) ON s.x = n1.x JOIN n4 ON n4.x = s.x;
INSERT INTO shapes VALUES (14, 'a lateral reference');
CREATE VIEW q14 AS SELECT concat_ws('|', i1.tag, l.tag) FROM i1 JOIN n2 ON i1.x = n2.x, LATERAL (SELECT n3.tag FROM n3 WHERE n3.x = n2.x AND n3.x = i1.x) l;
INSERT INTO shapes VALUES (15, 'members out of relation order, indexes');
CREATE VIEW q15 AS SELECT concat_ws('|', i1.tag, i2.tag, i3.tag, i4.tag) FROM i2 JOIN i3 ON i2.x = i3.x JOIN i1 ON i1.x = i3.x JOIN i4 ON i4.x = i2.x;
INSERT INTO shapes VALUES (16, 'members out of relation order');
CREATE VIEW q16 AS SELECT concat_ws('|', n1.tag, n2.tag, n3.tag, n4.tag) FROM n2 JOIN n3 ON n2.x = n3.x JOIN n1 ON n1.x = n3.x JOIN n4 ON n4.x = n2.x;
INSERT INTO shapes VALUES (17, 'a class beside a left join');
CREATE VIEW q17 AS SELECT concat_ws('|', n1.tag, n2.tag, n3.tag) FROM (n2 JOIN n3 ON n2.x = n3.x) LEFT JOIN n1 ON n1.x = n3.x;
INSERT INTO shapes VALUES (18, 'a class beside a full join');
CREATE VIEW q18 AS SELECT concat_ws('|', n1.tag, n2.tag, n3.tag, n4.tag) FROM (n2 JOIN n3 ON n2.x = n3.x JOIN n4 ON n4.x = n2.x) FULL JOIN n1 ON n1.x = n4.x;

-- default
INSERT INTO answers SELECT 'default', 1, line FROM q1 AS q(line);
INSERT INTO answers SELECT 'default', 2, line FROM q2 AS q(line);
INSERT INTO answers SELECT 'default', 3, line FROM q3 AS q(line);
INSERT INTO answers SELECT 'default', 4, line FROM q4 AS q(line);
INSERT INTO answers SELECT 'default', 5, line FROM q5 AS q(line);
INSERT INTO answers SELECT 'default', 6, line FROM q6 AS q(line);
INSERT INTO answers SELECT 'default', 7, line FROM q7 AS q(line);
INSERT INTO answers SELECT 'default', 8, line FROM q8 AS q(line);
INSERT INTO answers SELECT 'default', 9, line FROM q9 AS q(line);
INSERT INTO answers SELECT 'default', 10, line FROM q10 AS q(line);
INSERT INTO answers SELECT 'default', 11, line FROM q11 AS q(line);
INSERT INTO answers SELECT 'default', 12, line FROM q12 AS q(line);
INSERT INTO answers SELECT 'default', 13, line FROM q13 AS q(line);
INSERT INTO answers SELECT 'default', 14, line FROM q14 AS q(line);
INSERT INTO answers SELECT 'default', 15, line FROM q15 AS q(line);
INSERT INTO answers SELECT 'default', 16, line FROM q16 AS q(line);
INSERT INTO answers SELECT 'default', 17, line FROM q17 AS q(line);
INSERT INTO answers SELECT 'default', 18, line FROM q18 AS q(line);
SET enable_hashjoin = off;
SET enable_mergejoin = off;
-- nested loops
INSERT INTO answers SELECT 'nested loops', 1, line FROM q1 AS q(line);
INSERT INTO answers SELECT 'nested loops', 2, line FROM q2 AS q(line);
INSERT INTO answers SELECT 'nested loops', 3, line FROM q3 AS q(line);
INSERT INTO answers SELECT 'nested loops', 4, line FROM q4 AS q(line);
INSERT INTO answers SELECT 'nested loops', 5, line FROM q5 AS q(line);
INSERT INTO answers SELECT 'nested loops', 6, line FROM q6 AS q(line);
INSERT INTO answers SELECT 'nested loops', 7, line FROM q7 AS q(line);
INSERT INTO answers SELECT 'nested loops', 8, line FROM q8 AS q(line);
INSERT INTO answers SELECT 'nested loops', 9, line FROM q9 AS q(line);
INSERT INTO answers SELECT 'nested loops', 10, line FROM q10 AS q(line);
INSERT INTO answers SELECT 'nested loops', 11, line FROM q11 AS q(line);
INSERT INTO answers SELECT 'nested loops', 12, line FROM q12 AS q(line);
INSERT INTO answers SELECT 'nested loops', 13, line FROM q13 AS q(line);
INSERT INTO answers SELECT 'nested loops', 14, line FROM q14 AS q(line);
INSERT INTO answers SELECT 'nested loops', 15, line FROM q15 AS q(line);
INSERT INTO answers SELECT 'nested loops', 16, line FROM q16 AS q(line);
INSERT INTO answers SELECT 'nested loops', 17, line FROM q17 AS q(line);
INSERT INTO answers SELECT 'nested loops', 18, line FROM q18 AS q(line);
SET enable_seqscan = off;
SET enable_bitmapscan = off;
SET enable_material = off;
-- nested loops over indexes
INSERT INTO answers SELECT 'nested loops over indexes', 1, line FROM q1 AS q(line);
INSERT INTO answers SELECT 'nested loops over indexes', 2, line FROM q2 AS q(line);
INSERT INTO answers SELECT 'nested loops over indexes', 3, line FROM q3 AS q(line);
INSERT INTO answers SELECT 'nested loops over indexes', 4, line FROM q4 AS q(line);
INSERT INTO answers SELECT 'nested loops over indexes', 5, line FROM q5 AS q(line);
INSERT INTO answers SELECT 'nested loops over indexes', 6, line FROM q6 AS q(line);
INSERT INTO answers SELECT 'nested loops over indexes', 7, line FROM q7 AS q(line);
INSERT INTO answers SELECT 'nested loops over indexes', 8, line FROM q8 AS q(line);
INSERT INTO answers SELECT 'nested loops over indexes', 9, line FROM q9 AS q(line);
INSERT INTO answers SELECT 'nested loops over indexes', 10, line FROM q10 AS q(line);
INSERT INTO answers SELECT 'nested loops over indexes', 11, line FROM q11 AS q(line);
INSERT INTO answers SELECT 'nested loops over indexes', 12, line FROM q12 AS q(line);
INSERT INTO answers SELECT 'nested loops over indexes', 13, line FROM q13 AS q(line);
INSERT INTO answers SELECT 'nested loops over indexes', 14, line FROM q14 AS q(line);
INSERT INTO answers SELECT 'nested loops over indexes', 15, line FROM q15 AS q(line);
INSERT INTO answers SELECT 'nested loops over indexes', 16, line FROM q16 AS q(line);
INSERT INTO answers SELECT 'nested loops over indexes', 17, line FROM q17 AS q(line);
INSERT INTO answers SELECT 'nested loops over indexes', 18, line FROM q18 AS q(line);
RESET enable_seqscan;
RESET enable_bitmapscan;
RESET enable_material;
SET enable_nestloop = off;
SET enable_mergejoin = on;
-- merge joins
INSERT INTO answers SELECT 'merge joins', 1, line FROM q1 AS q(line);
INSERT INTO answers SELECT 'merge joins', 2, line FROM q2 AS q(line);
INSERT INTO answers SELECT 'merge joins', 3, line FROM q3 AS q(line);
INSERT INTO answers SELECT 'merge joins', 4, line FROM q4 AS q(line);
INSERT INTO answers SELECT 'merge joins', 5, line FROM q5 AS q(line);
INSERT INTO answers SELECT 'merge joins', 6, line FROM q6 AS q(line);
INSERT INTO answers SELECT 'merge joins', 7, line FROM q7 AS q(line);
INSERT INTO answers SELECT 'merge joins', 8, line FROM q8 AS q(line);
INSERT INTO answers SELECT 'merge joins', 9, line FROM q9 AS q(line);
INSERT INTO answers SELECT 'merge joins', 10, line FROM q10 AS q(line);
INSERT INTO answers SELECT 'merge joins', 11, line FROM q11 AS q(line);
INSERT INTO answers SELECT 'merge joins', 12, line FROM q12 AS q(line);
INSERT INTO answers SELECT 'merge joins', 13, line FROM q13 AS q(line);
INSERT INTO answers SELECT 'merge joins', 14, line FROM q14 AS q(line);
INSERT INTO answers SELECT 'merge joins', 15, line FROM q15 AS q(line);
INSERT INTO answers SELECT 'merge joins', 16, line FROM q16 AS q(line);
INSERT INTO answers SELECT 'merge joins', 17, line FROM q17 AS q(line);
INSERT INTO answers SELECT 'merge joins', 18, line FROM q18 AS q(line);
SET enable_mergejoin = off;
SET enable_hashjoin = on;
-- hash joins
INSERT INTO answers SELECT 'hash joins', 1, line FROM q1 AS q(line);
INSERT INTO answers SELECT 'hash joins', 2, line FROM q2 AS q(line);
INSERT INTO answers SELECT 'hash joins', 3, line FROM q3 AS q(line);
INSERT INTO answers SELECT 'hash joins', 4, line FROM q4 AS q(line);
INSERT INTO answers SELECT 'hash joins', 5, line FROM q5 AS q(line);
INSERT INTO answers SELECT 'hash joins', 6, line FROM q6 AS q(line);
INSERT INTO answers SELECT 'hash joins', 7, line FROM q7 AS q(line);
INSERT INTO answers SELECT 'hash joins', 8, line FROM q8 AS q(line);
INSERT INTO answers SELECT 'hash joins', 9, line FROM q9 AS q(line);
INSERT INTO answers SELECT 'hash joins', 10, line FROM q10 AS q(line);
INSERT INTO answers SELECT 'hash joins', 11, line FROM q11 AS q(line);
INSERT INTO answers SELECT 'hash joins', 12, line FROM q12 AS q(line);
INSERT INTO answers SELECT 'hash joins', 13, line FROM q13 AS q(line);
INSERT INTO answers SELECT 'hash joins', 14, line FROM q14 AS q(line);
INSERT INTO answers SELECT 'hash joins', 15, line FROM q15 AS q(line);
INSERT INTO answers SELECT 'hash joins', 16, line FROM q16 AS q(line);
INSERT INTO answers SELECT 'hash joins', 17, line FROM q17 AS q(line);
INSERT INTO answers SELECT 'hash joins', 18, line FROM q18 AS q(line);
RESET enable_nestloop;
RESET enable_mergejoin;
RESET enable_hashjoin;
SET geqo_threshold = 2;
-- generic search
INSERT INTO answers SELECT 'generic search', 1, line FROM q1 AS q(line);
INSERT INTO answers SELECT 'generic search', 2, line FROM q2 AS q(line);
INSERT INTO answers SELECT 'generic search', 3, line FROM q3 AS q(line);
INSERT INTO answers SELECT 'generic search', 4, line FROM q4 AS q(line);
INSERT INTO answers SELECT 'generic search', 5, line FROM q5 AS q(line);
INSERT INTO answers SELECT 'generic search', 6, line FROM q6 AS q(line);
INSERT INTO answers SELECT 'generic search', 7, line FROM q7 AS q(line);
INSERT INTO answers SELECT 'generic search', 8, line FROM q8 AS q(line);
INSERT INTO answers SELECT 'generic search', 9, line FROM q9 AS q(line);
INSERT INTO answers SELECT 'generic search', 10, line FROM q10 AS q(line);
INSERT INTO answers SELECT 'generic search', 11, line FROM q11 AS q(line);
INSERT INTO answers SELECT 'generic search', 12, line FROM q12 AS q(line);
INSERT INTO answers SELECT 'generic search', 13, line FROM q13 AS q(line);
INSERT INTO answers SELECT 'generic search', 14, line FROM q14 AS q(line);
INSERT INTO answers SELECT 'generic search', 15, line FROM q15 AS q(line);
INSERT INTO answers SELECT 'generic search', 16, line FROM q16 AS q(line);
INSERT INTO answers SELECT 'generic search', 17, line FROM q17 AS q(line);
INSERT INTO answers SELECT 'generic search', 18, line FROM q18 AS q(line);
RESET geqo_threshold;
SET join_collapse_limit = 1;
-- joins as written (all but the semi-join)
INSERT INTO answers SELECT 'joins as written', 1, line FROM q1 AS q(line);
INSERT INTO answers SELECT 'joins as written', 2, line FROM q2 AS q(line);
INSERT INTO answers SELECT 'joins as written', 3, line FROM q3 AS q(line);
INSERT INTO answers SELECT 'joins as written', 4, line FROM q4 AS q(line);
INSERT INTO answers SELECT 'joins as written', 5, line FROM q5 AS q(line);
INSERT INTO answers SELECT 'joins as written', 6, line FROM q6 AS q(line);
INSERT INTO answers SELECT 'joins as written', 7, line FROM q7 AS q(line);
INSERT INTO answers SELECT 'joins as written', 8, line FROM q8 AS q(line);
INSERT INTO answers SELECT 'joins as written', 9, line FROM q9 AS q(line);
INSERT INTO answers SELECT 'joins as written', 10, line FROM q10 AS q(line);
INSERT INTO answers SELECT 'joins as written', 11, line FROM q11 AS q(line);
INSERT INTO answers SELECT 'joins as written', 13, line FROM q13 AS q(line);
INSERT INTO answers SELECT 'joins as written', 14, line FROM q14 AS q(line);
INSERT INTO answers SELECT 'joins as written', 15, line FROM q15 AS q(line);
INSERT INTO answers SELECT 'joins as written', 16, line FROM q16 AS q(line);
INSERT INTO answers SELECT 'joins as written', 17, line FROM q17 AS q(line);
INSERT INTO answers SELECT 'joins as written', 18, line FROM q18 AS q(line);
RESET join_collapse_limit;

SELECT s.id, s.shape, a.line FROM answers a JOIN shapes s ON s.id = a.id
WHERE a.setting = 'default' ORDER BY s.id, a.line;

-- every setting gave the default's rows, no more, no fewer
SELECT a.setting, a.id, count(*) FROM answers a
WHERE a.setting <> 'default' AND
  (SELECT count(*) FROM answers d WHERE d.setting = 'default' AND d.id = a.id AND d.line = a.line) <>
  (SELECT count(*) FROM answers o WHERE o.setting = a.setting AND o.id = a.id AND o.line = a.line)
GROUP BY a.setting, a.id ORDER BY 1, 2;
-- and as many rows (the joins-as-written run left one shape of two rows out)
SELECT setting, count(*) FROM answers GROUP BY setting ORDER BY setting;

-- The plans of some of the runs above: parameterised inner index scans,
-- and merge joins sorting on the column a narrowed input puts out.
SET enable_hashjoin = off;
SET enable_mergejoin = off;
SET enable_seqscan = off;
SET enable_bitmapscan = off;
SET enable_material = off;
EXPLAIN (COSTS OFF) SELECT * FROM q3;
RESET enable_seqscan;
RESET enable_bitmapscan;
RESET enable_material;
SET enable_nestloop = off;
SET enable_mergejoin = on;
EXPLAIN (VERBOSE, COSTS OFF) SELECT * FROM q1;
RESET enable_nestloop;
RESET enable_hashjoin;
RESET enable_mergejoin;

-- A view over a join keeps working when a column of the join that it does
-- not use is dropped: the join's stored column list gets a hole there, the
-- columns after it keep their places.
CREATE TABLE d1(a int, b int, c text);
CREATE TABLE d2(a int, y int, z text);
INSERT INTO d1 VALUES (1, 10, 'one'), (2, 20, 'two');
INSERT INTO d2 VALUES (2, 200, 'deux'), (3, 300, 'trois');
CREATE VIEW dv AS SELECT j.c, j.z, j.a FROM (d1 FULL JOIN d2 USING (a)) j;
SELECT * FROM dv ORDER BY a;
ALTER TABLE d1 DROP COLUMN b;
ALTER TABLE d2 DROP COLUMN y;
SELECT * FROM dv ORDER BY a;
SELECT j.* FROM (d1 JOIN d2 USING (a)) j;
