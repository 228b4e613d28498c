--
-- CREATE VIEW: columns from the query or the alias list, the stored rule,
-- temporary views, rows read and changed through a view.
--
CREATE TABLE base (id int PRIMARY KEY, grp int, val text);
INSERT INTO base VALUES (1, 1, 'a'), (2, 1, 'b'), (3, 2, 'c');
CREATE VIEW v (a, b) AS SELECT 1;
CREATE VIEW v AS SELECT 1 INTO x;
CREATE UNLOGGED VIEW u AS SELECT 1 AS one;
CREATE VIEW sv AS SELECT id, val FROM base WHERE grp = 1;
SELECT * FROM sv ORDER BY id;
SELECT attname, atttypid::regtype FROM vq_attribute WHERE attrelid = 'sv'::regclass AND attnum > 0 ORDER BY attnum;
SELECT relkind, relpersistence FROM vq_class WHERE relname = 'sv';
SELECT rulename, ev_type, is_instead FROM vq_rewrite WHERE ev_class = 'sv'::regclass;
-- aliases name the columns; an alias list may be shorter than the columns
CREATE VIEW av (x) AS SELECT id, val FROM base;
SELECT attname FROM vq_attribute WHERE attrelid = 'av'::regclass AND attnum > 0 ORDER BY attnum;
SELECT * FROM av ORDER BY x;
-- a view's own conditions combine with the outer query's
SELECT val FROM sv WHERE id > 1;
-- a view over a temporary table is temporary
CREATE TEMP TABLE tt (a int);
CREATE VIEW tv AS SELECT a FROM tt;
SELECT relpersistence FROM vq_class WHERE relname = 'tv';
-- an update through a simple view changes the base row
UPDATE sv SET val = 'changed' WHERE id = 2;
SELECT * FROM base ORDER BY id;
-- a name already taken, and replacement of an existing view
CREATE VIEW sv AS SELECT 1 AS one;
CREATE OR REPLACE VIEW sv AS SELECT id, val FROM base;
CREATE OR REPLACE VIEW newv AS SELECT 1 AS one;
SELECT * FROM newv;
DROP VIEW newv;
SELECT * FROM newv;
-- CREATE TABLE AS and SELECT INTO make a table from the result
CREATE TABLE t2 (a, b) AS SELECT 1;
SELECT relname FROM vq_class WHERE relname = 't2';
CREATE TABLE t2 (a) AS SELECT id, val FROM base WHERE grp = 1;
SELECT * FROM t2 ORDER BY a;
SELECT attname, atttypid::regtype FROM vq_attribute WHERE attrelid = 't2'::regclass AND attnum > 0 ORDER BY attnum;
SELECT id INTO t3 FROM base WHERE id > 1;
SELECT * FROM t3 ORDER BY id;
CREATE TABLE t4 AS SELECT * FROM base WITH NO DATA;
SELECT * FROM t4;
CREATE TABLE t2 AS SELECT 1 AS x;
PREPARE ins AS INSERT INTO base VALUES (9, 9, 'z');
CREATE TABLE t5 AS EXECUTE ins;
PREPARE sel (int) AS SELECT id FROM base WHERE id = $1;
CREATE TABLE t5 AS EXECUTE sel (3);
SELECT * FROM t5;
CREATE MATERIALIZED VIEW m AS SELECT 1 AS one WITH NO DATA;
SELECT * FROM m;
-- a replacing view may add columns at the end, and change nothing else
CREATE OR REPLACE VIEW sv AS SELECT id, val, grp FROM base WHERE grp = 1;
SELECT * FROM sv ORDER BY id;
SELECT attname FROM vq_attribute WHERE attrelid = 'sv'::regclass AND attnum > 0 ORDER BY attnum;
CREATE OR REPLACE VIEW sv AS SELECT id, val FROM base;
CREATE OR REPLACE VIEW sv AS SELECT id, val AS v, grp FROM base;
CREATE OR REPLACE VIEW sv AS SELECT id, grp AS val, grp FROM base;
CREATE OR REPLACE VIEW sv AS SELECT id, val, grp::int8 AS grp FROM base;
CREATE OR REPLACE VIEW base AS SELECT 1 AS id;
SELECT * FROM sv ORDER BY id;
