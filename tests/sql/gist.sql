-- GiST indexes on the geometric types and ranges: every strategy answers
-- as a sequential scan does, through index scans and bitmap scans, and
-- nearest-neighbour ordering follows the distances.
SET enable_seqscan = on;
SET enable_indexscan = on;
SET enable_bitmapscan = on;

-- Shapes spread over a 1000 x 1000 square, from fixed arithmetic.
CREATE TABLE g (id int, b box, p point, c circle, poly polygon);
INSERT INTO g
SELECT i,
       box(point(x, y), point(x + w, y + h)),
       point(x, y),
       circle(point(x + w / 2, y + h / 2), w / 2),
       polygon(6, circle(point(x, y), h / 2 + 1))
FROM (SELECT i, (i * 7919 % 1000)::float8 AS x, (i * 104729 % 997)::float8 AS y,
             (i % 23 + 1)::float8 AS w, (i % 17 + 1)::float8 AS h
      FROM generate_series(1, 6000) i) s;
CREATE INDEX g_b ON g USING gist (b);
CREATE INDEX g_p ON g USING gist (p);
CREATE INDEX g_c ON g USING gist (c);
CREATE INDEX g_poly ON g USING gist (poly);
ANALYZE g;
CREATE FUNCTION gist_check(regclass) RETURNS text
    AS 'vq_test_plugin', 'vq_test_gist_check' LANGUAGE c STRICT;
SELECT gist_check('g_b'), gist_check('g_p'), gist_check('g_c'), gist_check('g_poly');

-- One branch per operator, each a restriction the planner can give an index.
CREATE VIEW box_cases AS
          SELECT '<<'::text AS op, id FROM g WHERE b << box '(300,300),(200,200)'
UNION ALL SELECT '&<', id FROM g WHERE b &< box '(300,300),(200,200)'
UNION ALL SELECT '&&', id FROM g WHERE b && box '(300,300),(200,200)'
UNION ALL SELECT '&>', id FROM g WHERE b &> box '(800,300),(700,200)'
UNION ALL SELECT '>>', id FROM g WHERE b >> box '(800,300),(700,200)'
UNION ALL SELECT '~=', id FROM g WHERE b ~= box '(921,46),(919,44)'
UNION ALL SELECT '@>', id FROM g WHERE b @> box '(505,505),(504,504)'
UNION ALL SELECT '<@', id FROM g WHERE b <@ box '(600,600),(400,400)'
UNION ALL SELECT '&<|', id FROM g WHERE b &<| box '(300,100),(200,50)'
UNION ALL SELECT '<<|', id FROM g WHERE b <<| box '(300,100),(200,50)'
UNION ALL SELECT '|>>', id FROM g WHERE b |>> box '(300,900),(200,850)'
UNION ALL SELECT '|&>', id FROM g WHERE b |&> box '(300,900),(200,850)'
UNION ALL SELECT 'circle &&', id FROM g WHERE c && circle '<(500,500),40>'
UNION ALL SELECT 'circle @>', id FROM g WHERE c @> circle '<(505,505),0.5>'
UNION ALL SELECT 'circle <@', id FROM g WHERE c <@ circle '<(500,500),80>'
UNION ALL SELECT 'circle <<', id FROM g WHERE c << circle '<(100,500),20>'
UNION ALL SELECT 'circle |>>', id FROM g WHERE c |>> circle '<(500,900),20>'
UNION ALL SELECT 'polygon &&', id FROM g WHERE poly && polygon '((400,400),(600,420),(500,600))'
UNION ALL SELECT 'polygon <@', id FROM g WHERE poly <@ polygon '((300,300),(700,300),(700,700),(300,700))'
UNION ALL SELECT 'polygon @>', id FROM g WHERE poly @> polygon '((500,500),(501,500),(500,501))'
UNION ALL SELECT 'polygon &<', id FROM g WHERE poly &< polygon '((100,100),(150,100),(150,150))'
UNION ALL SELECT 'point <<', id FROM g WHERE p << point '(100,0)'
UNION ALL SELECT 'point >>', id FROM g WHERE p >> point '(900,0)'
UNION ALL SELECT 'point <^', id FROM g WHERE p <^ point '(0,80)'
UNION ALL SELECT 'point >^', id FROM g WHERE p >^ point '(0,920)'
UNION ALL SELECT 'point ~=', id FROM g WHERE p ~= point '(919,44)'
UNION ALL SELECT 'point <@ box', id FROM g WHERE p <@ box '(600,600),(400,400)'
UNION ALL SELECT 'point <@ polygon', id FROM g WHERE p <@ polygon '((400,400),(600,420),(500,600))'
UNION ALL SELECT 'point <@ circle', id FROM g WHERE p <@ circle '<(500,500),100>';

EXPLAIN (COSTS OFF) SELECT id FROM g WHERE b && box '(300,300),(200,200)';
EXPLAIN (COSTS OFF) SELECT id FROM g WHERE p <@ circle '<(500,500),100>';

SET enable_seqscan = off;
SET enable_bitmapscan = off;
EXPLAIN (COSTS OFF) SELECT id FROM g WHERE b && box '(300,300),(200,200)';
EXPLAIN (COSTS OFF) SELECT id FROM g WHERE poly <@ polygon '((300,300),(700,300),(700,700),(300,700))';
CREATE TABLE via_index AS SELECT * FROM box_cases;
SET enable_indexscan = off;
SET enable_bitmapscan = on;
CREATE TABLE via_bitmap AS SELECT * FROM box_cases;
SET enable_seqscan = on;
SET enable_bitmapscan = off;
CREATE TABLE via_seq AS SELECT * FROM box_cases;
RESET enable_indexscan;
RESET enable_bitmapscan;

-- Row counts per case (each finds something), then the differences: none.
SELECT op, count(*) FROM via_seq GROUP BY op ORDER BY op;
SELECT 'index', count(*) FROM (SELECT * FROM via_index EXCEPT ALL SELECT * FROM via_seq) d
UNION ALL SELECT 'index missing', count(*) FROM (SELECT * FROM via_seq EXCEPT ALL SELECT * FROM via_index) d
UNION ALL SELECT 'bitmap', count(*) FROM (SELECT * FROM via_bitmap EXCEPT ALL SELECT * FROM via_seq) d
UNION ALL SELECT 'bitmap missing', count(*) FROM (SELECT * FROM via_seq EXCEPT ALL SELECT * FROM via_bitmap) d;

-- Nearest neighbours: the index order is the order of the distances.
SET enable_seqscan = off;
EXPLAIN (COSTS OFF) SELECT id FROM g ORDER BY p <-> point '(0,0)' LIMIT 10;
SELECT p, p <-> point '(0,0)' AS d FROM g ORDER BY p <-> point '(0,0)' LIMIT 10;
CREATE TABLE knn_index AS
SELECT row_number() OVER () AS n, d FROM (SELECT p <-> point '(333,777)' AS d FROM g ORDER BY p <-> point '(333,777)' LIMIT 500) s;
SET enable_seqscan = on;
SET enable_indexscan = off;
SET enable_bitmapscan = off;
CREATE TABLE knn_seq AS
SELECT row_number() OVER () AS n, d FROM (SELECT p <-> point '(333,777)' AS d FROM g ORDER BY p <-> point '(333,777)' LIMIT 500) s;
SELECT count(*) AS rows, sum(CASE WHEN i.d = s.d THEN 1 ELSE 0 END) AS same_distance
FROM knn_index i JOIN knn_seq s USING (n);
RESET enable_indexscan;
RESET enable_bitmapscan;

-- Rescanned with new points inside a nested loop: each gets its own nearest.
CREATE TABLE probes (k int, q point);
INSERT INTO probes VALUES (1, '(0,0)'), (2, '(1000,1000)'), (3, '(500,500)'), (4, '(0,1000)');
SET enable_seqscan = off;
EXPLAIN (COSTS OFF)
SELECT k, (SELECT g.p <-> probes.q FROM g ORDER BY g.p <-> probes.q LIMIT 1) FROM probes;
SELECT k, (SELECT g.p <-> probes.q FROM g ORDER BY g.p <-> probes.q LIMIT 1) AS nearest,
       (SELECT min(g.p <-> probes.q) FROM g) AS by_min
FROM probes ORDER BY k;
SET enable_seqscan = on;

-- A NaN coordinate sorts last instead of failing the scan.
INSERT INTO g (id, p) VALUES (-1, point '(NaN,5)');
SET enable_seqscan = off;
SELECT count(*), max(CASE WHEN n = 6001 THEN id END) AS last_id
FROM (SELECT id, row_number() OVER () AS n FROM (SELECT id FROM g ORDER BY p <-> point '(0,0)') s) t;
SET enable_seqscan = on;

-- Ranges: 20000 int4ranges (5% empty, 2% unbounded on one side) and 50 queries.
CREATE TABLE rt (id int, r int4range);
INSERT INTO rt
SELECT i, CASE WHEN i % 20 = 0 THEN 'empty'::int4range
               WHEN i % 50 = 1 THEN int4range(NULL, lo)
               WHEN i % 50 = 2 THEN int4range(lo, NULL)
               ELSE int4range(lo, lo + len) END
FROM (SELECT i, i * 7919 % 10007 AS lo, i * 31 % 97 + 1 AS len FROM generate_series(1, 20000) i) s;
CREATE INDEX rt_r ON rt USING gist (r);
SELECT gist_check('rt_r');
CREATE TABLE rq (qid int, q int4range, e int);
INSERT INTO rq
SELECT j, CASE WHEN j = 50 THEN 'empty'::int4range
               WHEN j = 49 THEN int4range(NULL, 300)
               ELSE int4range(j * 199 % 10007, j * 199 % 10007 + j * 13 % 400 + 1) END,
       j * 211 % 10007
FROM generate_series(1, 50) j;
ANALYZE rt;
CREATE VIEW range_cases AS
          SELECT '<<'::text AS op, qid, id FROM rq JOIN rt ON r << q
UNION ALL SELECT '&<', qid, id FROM rq JOIN rt ON r &< q
UNION ALL SELECT '&&', qid, id FROM rq JOIN rt ON r && q
UNION ALL SELECT '&>', qid, id FROM rq JOIN rt ON r &> q
UNION ALL SELECT '>>', qid, id FROM rq JOIN rt ON r >> q
UNION ALL SELECT '-|-', qid, id FROM rq JOIN rt ON r -|- q
UNION ALL SELECT '@>', qid, id FROM rq JOIN rt ON r @> q
UNION ALL SELECT '<@', qid, id FROM rq JOIN rt ON r <@ q
UNION ALL SELECT '@> elem', qid, id FROM rq JOIN rt ON r @> e
UNION ALL SELECT '=', qid, id FROM rq JOIN rt ON r = q;
SET enable_seqscan = off;
EXPLAIN (COSTS OFF) SELECT id FROM rt WHERE r && int4range(100, 200);
EXPLAIN (COSTS OFF) SELECT id FROM rt WHERE r @> 42;
SET enable_bitmapscan = off;
EXPLAIN (COSTS OFF) SELECT qid, id FROM rq JOIN rt ON r -|- q;
RESET enable_bitmapscan;
-- Each operator's matches as a count and a sum of (query, row) codes:
-- a row missing, extra or paired with the wrong query changes them.
CREATE TABLE rvia_index AS
SELECT op, count(*) AS n, sum(qid::int8 * 20011 + id) AS code FROM range_cases GROUP BY op;
SET enable_seqscan = on;
SET enable_indexscan = off;
SET enable_bitmapscan = off;
CREATE TABLE rvia_seq AS
SELECT op, count(*) AS n, sum(qid::int8 * 20011 + id) AS code FROM range_cases GROUP BY op;
RESET enable_indexscan;
RESET enable_bitmapscan;
SELECT op, n AS count FROM rvia_seq ORDER BY op;
SELECT count(*) AS differing FROM (SELECT * FROM rvia_index EXCEPT SELECT * FROM rvia_seq) d;
SELECT count(*) AS missing FROM (SELECT op FROM rvia_seq EXCEPT SELECT op FROM rvia_index) d;

-- Storage options.
CREATE INDEX g_bad ON g USING gist (b) WITH (buffering = maybe);
CREATE INDEX g_ff ON g USING gist (b) WITH (fillfactor = 5);
CREATE INDEX g_off ON g USING gist (b) WITH (buffering = off, fillfactor = 100);
DROP INDEX g_off;

-- Vacuum: deleted rows leave the index, and the emptied index takes new rows.
DELETE FROM g WHERE id % 2 = 0;
VACUUM g;
SET enable_seqscan = off;
SET enable_bitmapscan = off;
SELECT count(*) FROM g WHERE b && box '(1000,1000),(0,0)';
DELETE FROM g;
VACUUM g;
SELECT count(*) FROM g WHERE b && box '(1000,1000),(0,0)';
CREATE TABLE sizes AS SELECT vq_relation_size('g_b'::regclass, 'main') AS before;
INSERT INTO g (id, b)
SELECT i, box(point(i * 7919 % 1000, i * 104729 % 997), point(i * 7919 % 1000 + 1, i * 104729 % 997 + 1))
FROM generate_series(1, 3000) i;
SELECT count(*) FROM g WHERE b && box '(1000,1000),(0,0)';
SELECT vq_relation_size('g_b'::regclass, 'main') <= before AS pages_reused FROM sizes;
SELECT gist_check('g_b');
