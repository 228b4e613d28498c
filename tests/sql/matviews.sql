--
-- Materialized views: creation with and without data, the populated flag,
-- REFRESH (new file, rows of the base table as they are now, WITH NO DATA),
-- and the refusals.
--
\set VERBOSITY verbose
CREATE TABLE src (id int, grp int);
INSERT INTO src VALUES (1, 1), (2, 1), (3, 2);
CREATE MATERIALIZED VIEW m AS SELECT id, grp * 10 AS g10 FROM src WHERE grp < 3 WITH NO DATA;
SELECT relkind, relispopulated FROM vq_class WHERE relname = 'm';
SELECT rulename, ev_type, is_instead FROM vq_rewrite WHERE ev_class = 'm'::regclass;
SELECT * FROM m;
CREATE TEMP TABLE files AS SELECT relfilenode FROM vq_class WHERE relname = 'm';
REFRESH MATERIALIZED VIEW m;
SELECT relispopulated FROM vq_class WHERE relname = 'm';
SELECT * FROM m ORDER BY id;
SELECT c.relfilenode <> f.relfilenode AS new_file FROM vq_class c, files f WHERE c.relname = 'm';
-- the view keeps its rows until the next refresh, which reads the base table anew
INSERT INTO src VALUES (4, 2), (5, 7);
SELECT * FROM m ORDER BY id;
REFRESH MATERIALIZED VIEW m;
SELECT * FROM m ORDER BY id;
-- an index of the view is rebuilt on the new contents
CREATE INDEX m_id ON m (id);
UPDATE src SET grp = 1 WHERE id = 5;
REFRESH MATERIALIZED VIEW m;
SET enable_seqscan = off;
EXPLAIN (COSTS OFF) SELECT g10 FROM m WHERE id = 5;
SELECT g10 FROM m WHERE id = 5;
RESET enable_seqscan;
-- WITH NO DATA empties the view and marks it unpopulated again
REFRESH MATERIALIZED VIEW m WITH NO DATA;
SELECT relispopulated FROM vq_class WHERE relname = 'm';
SELECT * FROM m;
-- a refresh rolled back leaves the old contents and the flag
REFRESH MATERIALIZED VIEW m;
BEGIN;
REFRESH MATERIALIZED VIEW m WITH NO DATA;
ROLLBACK;
SELECT relispopulated FROM vq_class WHERE relname = 'm';
SELECT id FROM m ORDER BY id;
-- created with data: populated at once
CREATE MATERIALIZED VIEW m2 AS SELECT id FROM src WHERE id > 2;
SELECT relispopulated FROM vq_class WHERE relname = 'm2';
SELECT * FROM m2 ORDER BY id;
-- the refusals
REFRESH MATERIALIZED VIEW src;
REFRESH MATERIALIZED VIEW nosuch;
CREATE MATERIALIZED VIEW m2 AS SELECT 1 AS one;
CREATE MATERIALIZED VIEW m3 (a, b) AS SELECT 1 AS one;
SELECT relname FROM vq_class WHERE relname = 'm3';
DROP MATERIALIZED VIEW m;
SELECT relname FROM vq_class WHERE relname IN ('m', 'm_id');
