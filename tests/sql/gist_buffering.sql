-- A buffered GiST build (buffers attached to inner pages, spilled to a
-- temporary file) makes an index that answers as one built by single
-- inserts.
CREATE TABLE gbuf (id int, b box);
INSERT INTO gbuf
SELECT i, box(point(x, y), point(x + i % 7, y + i % 5))
FROM (SELECT i, (i::int8 * 7919 % 100003)::float8 / 100 AS x, (i::int8 * 104729 % 99991)::float8 / 100 AS y
      FROM generate_series(1, 200000) i) s;
SET maintenance_work_mem = '2MB';
SET client_min_messages = debug1;
CREATE INDEX gbuf_on ON gbuf USING gist (b) WITH (buffering = on);
RESET client_min_messages;
CREATE INDEX gbuf_off ON gbuf USING gist (b) WITH (buffering = off);
RESET maintenance_work_mem;
CREATE FUNCTION gist_check(regclass) RETURNS text
    AS 'vq_test_plugin', 'vq_test_gist_check' LANGUAGE c STRICT;
SELECT gist_check('gbuf_on') AS buffered, gist_check('gbuf_off') AS plain;

CREATE TABLE q (qid int, qb box);
INSERT INTO q SELECT j, box(point(j * 37 % 1000, j * 53 % 1000), point(j * 37 % 1000 + j % 20, j * 53 % 1000 + j % 30))
FROM generate_series(1, 40) j;
SET enable_seqscan = off;
SET enable_bitmapscan = off;
DROP INDEX gbuf_off;
CREATE TABLE via_on AS SELECT qid, id FROM q JOIN gbuf ON b && qb;
EXPLAIN (COSTS OFF) SELECT qid, id FROM q JOIN gbuf ON b && qb;
SET enable_indexscan = off;
SET enable_seqscan = on;
CREATE TABLE via_seq AS SELECT qid, id FROM q JOIN gbuf ON b && qb;
SELECT count(*) AS matches FROM via_seq;
SELECT count(*) AS extra FROM (SELECT * FROM via_on EXCEPT ALL SELECT * FROM via_seq) d;
SELECT count(*) AS missing FROM (SELECT * FROM via_seq EXCEPT ALL SELECT * FROM via_on) d;
