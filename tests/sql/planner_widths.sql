-- The planner's row widths follow the column statistics: without them a
-- text column counts as the type's guess, after ANALYZE as its measured
-- average width, and the next ANALYZE's figures replace the first ones.
-- The same for a column past the sixteenth.
CREATE TABLE w (b text, c2 int, c3 int, c4 int, c5 int, c6 int, c7 int, c8 int, c9 int,
                c10 int, c11 int, c12 int, c13 int, c14 int, c15 int, c16 int, c17 int, r text);
INSERT INTO w (b, r) SELECT 'x', 'yy' FROM generate_series(1, 100);
EXPLAIN SELECT b FROM w;
EXPLAIN SELECT r FROM w;
ANALYZE w;
EXPLAIN SELECT b FROM w;
EXPLAIN SELECT r FROM w;
EXPLAIN SELECT b, c2, r FROM w;
UPDATE w SET b = repeat('x', 40), r = repeat('y', 60);
ANALYZE w;
EXPLAIN SELECT b FROM w;
EXPLAIN SELECT r FROM w;
EXPLAIN SELECT b, c2, r FROM w;
-- a table's own columns only: another table's statistics do not leak in
CREATE TABLE w2 (b text, r text);
EXPLAIN SELECT b, r FROM w2;
DROP TABLE w, w2;
