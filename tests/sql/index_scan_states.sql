-- Index, index-only and bitmap scans whose target lists mix plain columns,
-- expressions, constants and whole rows, and an index scan whose index
-- condition holds a correlated sub-select: the rows and the plans shown.
CREATE TABLE t (id int PRIMARY KEY, name text, amount int);
INSERT INTO t SELECT g, 'name ' || g, g % 7 FROM generate_series(1, 2000) g;
CREATE INDEX t_amount ON t (amount);
CREATE TABLE o (k int, label text);
INSERT INTO o VALUES (3, 'three'), (1500, 'fifteen hundred'), (4000, 'missing'), (NULL, 'null');
ANALYZE t;
ANALYZE o;
SET enable_seqscan = off;
-- the same text twice: the second run is served by the kept plan
SELECT * FROM t WHERE id = 42;
SELECT * FROM t WHERE id = 42;
SELECT id + 1 AS next, name, 'x' AS c, amount * 2 AS twice FROM t WHERE id = 42;
SELECT t FROM t WHERE id = 43;
SELECT name, id FROM t WHERE id = 44;
SELECT id FROM t WHERE id BETWEEN 10 AND 12 ORDER BY id;
SELECT id * 10 AS tens, 1 AS one FROM t WHERE id BETWEEN 10 AND 12 ORDER BY id;
SET enable_indexscan = off;
EXPLAIN (COSTS OFF) SELECT id, amount + 1 AS more FROM t WHERE amount = 3 AND id < 30;
SELECT id, amount + 1 AS more FROM t WHERE amount = 3 AND id < 30 ORDER BY id;
RESET enable_indexscan;
-- a correlated sub-select as the index condition of the inner scan
SET enable_hashjoin = off;
SET enable_mergejoin = off;
SET enable_material = off;
EXPLAIN (COSTS OFF)
SELECT o.label, s.id, s.name FROM o, LATERAL (SELECT * FROM t WHERE t.id = (SELECT o.k)) s ORDER BY o.label;
SELECT o.label, s.id, s.name FROM o, LATERAL (SELECT * FROM t WHERE t.id = (SELECT o.k)) s ORDER BY o.label;
SELECT o.label, (SELECT t.name FROM t WHERE t.id = (SELECT o.k + 1)) AS next_name FROM o ORDER BY o.label;
