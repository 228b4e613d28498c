-- A semi, anti or outer join over a sub-select whose FROM is one explicit
-- join: the sub-select is pulled up as a one-item FROM list around that
-- join, and the join above must take the whole of it as its inner side.
-- Made with only part of it (n1 with n3, n2 joined later) the answer is
-- wrong; with a collapse limit of 1, which keeps the sub-select's join a
-- search of its own, no order is legal at all.  n3 rows with y 21 to 25
-- have x 1 to 5, the only ones n2 matches.
CREATE TABLE n1 (x int4, y int4);
CREATE TABLE n2 (x int4, y int4);
CREATE TABLE n3 (x int4, y int4);
INSERT INTO n1 SELECT g, g FROM generate_series(1, 20) g;
INSERT INTO n3 SELECT g % 20, g FROM generate_series(1, 40) g;
INSERT INTO n2 SELECT g, g FROM generate_series(21, 25) g;
ANALYZE n1;
ANALYZE n2;
ANALYZE n3;
CREATE VIEW shapes AS SELECT * FROM (VALUES
  ('IN, JOIN', (SELECT count(*) FROM n1 WHERE n1.x IN (SELECT n3.x FROM n3 JOIN n2 ON n3.y = n2.y)), 5),
  ('= ANY, JOIN', (SELECT count(*) FROM n1 WHERE n1.x = ANY (SELECT n3.x FROM n3 JOIN n2 ON n3.y = n2.y)), 5),
  ('IN, comma', (SELECT count(*) FROM n1 WHERE n1.x IN (SELECT n3.x FROM n3, n2 WHERE n3.y = n2.y)), 5),
  ('IN, LEFT JOIN', (SELECT count(*) FROM n1 WHERE n1.x IN (SELECT n3.x FROM n3 LEFT JOIN n2 ON n3.y = n2.y)), 19),
  ('IN, FULL JOIN', (SELECT count(*) FROM n1 WHERE n1.x IN (SELECT n3.x FROM n3 FULL JOIN n2 ON n3.y = n2.y)), 19),
  ('IN, two JOINs', (SELECT count(*) FROM n1 WHERE n1.x IN
     (SELECT n3.x FROM n3 JOIN n2 ON n3.y = n2.y JOIN n1 m ON m.x = n3.x + 1)), 5),
  ('EXISTS, JOIN', (SELECT count(*) FROM n1 WHERE EXISTS
     (SELECT 1 FROM n3 JOIN n2 ON n3.y = n2.y WHERE n3.x = n1.x)), 5),
  ('EXISTS, sub-select', (SELECT count(*) FROM n1 WHERE EXISTS
     (SELECT 1 FROM (SELECT n3.x FROM n3 JOIN n2 ON n3.y = n2.y) s WHERE s.x = n1.x)), 5),
  ('NOT EXISTS, sub-select', (SELECT count(*) FROM n1 WHERE NOT EXISTS
     (SELECT 1 FROM (SELECT n3.x FROM n3 JOIN n2 ON n3.y = n2.y) s WHERE s.x = n1.x)), 15),
  ('LEFT JOIN, sub-select', (SELECT count(*) FROM n1 LEFT JOIN
     (SELECT n3.x FROM n3 JOIN n2 ON n3.y = n2.y) s ON n1.x = s.x), 20),
  ('LEFT JOIN, sub-select, matched', (SELECT count(s.x) FROM n1 LEFT JOIN
     (SELECT n3.x FROM n3 JOIN n2 ON n3.y = n2.y) s ON n1.x = s.x), 5)
) c(shape, got, want);
-- the collapse limits at their defaults
EXPLAIN (COSTS OFF) SELECT * FROM n1 WHERE n1.x IN (SELECT n3.x FROM n3 JOIN n2 ON n3.y = n2.y);
SELECT * FROM shapes;
-- nested loops only: a semi join made below n2 would keep the first n3 row
SET enable_hashjoin = off;
SET enable_mergejoin = off;
SELECT * FROM shapes;
RESET enable_hashjoin;
RESET enable_mergejoin;
-- the written join order
SET join_collapse_limit = 1;
EXPLAIN (COSTS OFF) SELECT * FROM n1 WHERE n1.x IN (SELECT n3.x FROM n3 JOIN n2 ON n3.y = n2.y);
EXPLAIN (COSTS OFF) SELECT * FROM n1 LEFT JOIN (SELECT n3.x FROM n3 JOIN n2 ON n3.y = n2.y) s ON n1.x = s.x;
SELECT * FROM shapes;
RESET join_collapse_limit;
SET from_collapse_limit = 1;
EXPLAIN (COSTS OFF) SELECT * FROM n1 WHERE n1.x IN (SELECT n3.x FROM n3 JOIN n2 ON n3.y = n2.y);
SELECT * FROM shapes;
SET join_collapse_limit = 1;
SELECT * FROM shapes;
