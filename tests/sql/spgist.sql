-- SP-GiST indexes: every strategy of the point classes (quad tree and k-d
-- tree), of the text radix tree (byte-wise and under a collation) and of
-- the range class answers as a sequential scan does, through index,
-- bitmap and index-only scans.
SET enable_seqscan = on;
SET enable_indexscan = on;
SET enable_bitmapscan = on;

-- Deleted rows leave the index through VACUUM, which reports what is left
-- (first, while nothing else runs in the database).
CREATE TABLE vpts (id int, p point);
INSERT INTO vpts SELECT i, point(i % 71, i % 89) FROM generate_series(1, 2000) i;
CREATE INDEX vpts_p ON vpts USING spgist (p);
DELETE FROM vpts WHERE id % 4 = 0;
\set VERBOSITY terse
VACUUM VERBOSE vpts;
\set VERBOSITY default
SELECT count(*) FROM vpts WHERE p <@ box '(70,88),(0,0)';

-- Points from fixed arithmetic, 500 copies of one point, points 0.5e-6
-- around (500,500), points with a NaN coordinate and nulls.
CREATE TABLE pts (id int, p point);
INSERT INTO pts
SELECT i, point((i * 7919 % 1000)::float8, (i * 104729 % 997)::float8) FROM generate_series(1, 3000) i;
INSERT INTO pts SELECT 3000 + i, point(250, 250) FROM generate_series(1, 500) i;
INSERT INTO pts
SELECT 3500 + i, point(500 + 0.5e-6 * (i % 3 - 1), 500 - 0.5e-6 * (i % 2)) FROM generate_series(1, 50) i;
INSERT INTO pts VALUES (4000, point('NaN'::float8, 3)), (4001, point(5, 'NaN'::float8)),
    (4002, point('NaN'::float8, 'NaN'::float8)), (4003, NULL), (4004, NULL);
CREATE INDEX pts_quad ON pts USING spgist (p);
CREATE TABLE kpts AS SELECT * FROM pts;
CREATE INDEX kpts_kd ON kpts USING spgist (p kd_point_ops);
-- A NaN point inserted into a built index, under both classes.
INSERT INTO pts VALUES (4005, point('NaN'::float8, 700));
INSERT INTO kpts VALUES (4005, point('NaN'::float8, 700));

CREATE VIEW point_cases AS
          SELECT 'quad <<'::text AS op, id FROM pts WHERE p << point '(100,0)'
UNION ALL SELECT 'quad >>', id FROM pts WHERE p >> point '(900,0)'
UNION ALL SELECT 'quad <^', id FROM pts WHERE p <^ point '(0,80)'
UNION ALL SELECT 'quad >^', id FROM pts WHERE p >^ point '(0,920)'
UNION ALL SELECT 'quad ~=', id FROM pts WHERE p ~= point '(500,500)'
UNION ALL SELECT 'quad ~= same', id FROM pts WHERE p ~= point '(250,250)'
UNION ALL SELECT 'quad <@', id FROM pts WHERE p <@ box '(600,600),(400,400)'
UNION ALL SELECT 'quad <@ right', id FROM pts WHERE p <@ box '(990,700),(800,100)'
UNION ALL SELECT 'quad is null', id FROM pts WHERE p IS NULL
UNION ALL SELECT 'quad not null', id FROM pts WHERE p IS NOT NULL AND p <^ point '(0,30)'
UNION ALL SELECT 'kd <<', id FROM kpts WHERE p << point '(100,0)'
UNION ALL SELECT 'kd >>', id FROM kpts WHERE p >> point '(900,0)'
UNION ALL SELECT 'kd <^', id FROM kpts WHERE p <^ point '(0,80)'
UNION ALL SELECT 'kd >^', id FROM kpts WHERE p >^ point '(0,920)'
UNION ALL SELECT 'kd ~=', id FROM kpts WHERE p ~= point '(500,500)'
UNION ALL SELECT 'kd ~= same', id FROM kpts WHERE p ~= point '(250,250)'
UNION ALL SELECT 'kd <@', id FROM kpts WHERE p <@ box '(600,600),(400,400)'
UNION ALL SELECT 'kd <@ right', id FROM kpts WHERE p <@ box '(990,700),(800,100)'
UNION ALL SELECT 'kd is null', id FROM kpts WHERE p IS NULL;

-- Text with shared prefixes, empty strings, one long value and values
-- that differ only after 200 bytes; one index byte-wise, one under a
-- collation that is not the byte order.
CREATE COLLATION spg_coll (LC_COLLATE = 'C.utf8', LC_CTYPE = 'C.utf8');
CREATE TABLE words (id int, t text, tc text COLLATE spg_coll);
INSERT INTO words
SELECT i, w, w FROM (
    SELECT i, CASE i % 7
               WHEN 0 THEN ''
               WHEN 1 THEN 'ab' || (i * 7919 % 500)::text
               WHEN 2 THEN 'abd' || (i % 40)::text
               WHEN 3 THEN repeat('x', 200) || (i % 30)::text
               WHEN 4 THEN chr(65 + i % 26) || chr(97 + i * 7 % 26) || (i % 9)::text
               WHEN 5 THEN 'abc'
               ELSE 'q' || repeat(chr(97 + i % 5), i % 13)
             END AS w
    FROM generate_series(1, 3500) i) s;
INSERT INTO words VALUES (3501, repeat('long', 5000), repeat('long', 5000)), (3502, NULL, NULL);
CREATE INDEX words_t ON words USING spgist (t);
CREATE INDEX words_tc ON words USING spgist (tc);

CREATE VIEW text_cases AS
          SELECT 'byte ~<~'::text AS op, id FROM words WHERE t ~<~ 'abd1'
UNION ALL SELECT 'byte ~<=~', id FROM words WHERE t ~<=~ 'abc'
UNION ALL SELECT 'byte =', id FROM words WHERE t = 'abc'
UNION ALL SELECT 'byte = empty', id FROM words WHERE t = ''
UNION ALL SELECT 'byte = long', id FROM words WHERE t = repeat('long', 5000)
UNION ALL SELECT 'byte = x', id FROM words WHERE t = repeat('x', 200) || '17'
UNION ALL SELECT 'byte ~>=~', id FROM words WHERE t ~>=~ 'qd'
UNION ALL SELECT 'byte ~>~', id FROM words WHERE t ~>~ 'abd3'
UNION ALL SELECT 'c <', id FROM words WHERE t < 'Ab'
UNION ALL SELECT 'c <=', id FROM words WHERE t <= 'ab2'
UNION ALL SELECT 'c >=', id FROM words WHERE t >= 'x'
UNION ALL SELECT 'c >', id FROM words WHERE t > 'qcc'
UNION ALL SELECT 'coll <', id FROM words WHERE tc < 'Ab'
UNION ALL SELECT 'coll <=', id FROM words WHERE tc <= 'ab2'
UNION ALL SELECT 'coll =', id FROM words WHERE tc = 'abd7'
UNION ALL SELECT 'coll >=', id FROM words WHERE tc >= 'x'
UNION ALL SELECT 'coll >', id FROM words WHERE tc > 'qcc'
UNION ALL SELECT 'like prefix', id FROM words WHERE t LIKE 'abd1%'
UNION ALL SELECT 'like exact', id FROM words WHERE t LIKE 'abc'
UNION ALL SELECT 'regex prefix', id FROM words WHERE t ~ '^ab4'
UNION ALL SELECT 'coll like prefix', id FROM words WHERE tc LIKE 'ab1%';

-- 4,000 ranges from fixed arithmetic (5% empty, 2% half-infinite) and 50
-- query ranges, the first empty and the second unbounded.
CREATE TABLE rngs (id int, r int4range);
INSERT INTO rngs
SELECT i, CASE WHEN i % 20 = 0 THEN 'empty'::int4range
               WHEN i % 50 = 1 THEN int4range(NULL, i * 7919 % 10000)
               WHEN i % 50 = 3 THEN int4range(i * 7919 % 10000, NULL)
               ELSE int4range(i * 7919 % 10000, i * 7919 % 10000 + i * 104729 % 200 + 1) END
FROM generate_series(1, 4000) i;
CREATE INDEX rngs_r ON rngs USING spgist (r);
CREATE TABLE qs (qid int, q int4range, e int);
INSERT INTO qs
SELECT j, CASE WHEN j = 1 THEN 'empty'::int4range
               WHEN j = 2 THEN int4range(NULL, NULL)
               ELSE int4range(j * 197 % 10000, j * 197 % 10000 + j * 37 % 400 + 1) END,
       j * 211 % 10000
FROM generate_series(1, 50) j;
ANALYZE pts; ANALYZE kpts; ANALYZE words; ANALYZE rngs; ANALYZE qs;

CREATE VIEW range_cases AS
          SELECT '<<'::text AS op, qid, id FROM qs, rngs WHERE r << q
UNION ALL SELECT '&<', qid, id FROM qs, rngs WHERE r &< q
UNION ALL SELECT '&&', qid, id FROM qs, rngs WHERE r && q
UNION ALL SELECT '&>', qid, id FROM qs, rngs WHERE r &> q
UNION ALL SELECT '>>', qid, id FROM qs, rngs WHERE r >> q
UNION ALL SELECT '-|-', qid, id FROM qs, rngs WHERE r -|- q
UNION ALL SELECT '@>', qid, id FROM qs, rngs WHERE r @> q
UNION ALL SELECT '<@', qid, id FROM qs, rngs WHERE r <@ q
UNION ALL SELECT '@> elem', qid, id FROM qs, rngs WHERE r @> e
UNION ALL SELECT '=', qid, id FROM qs, rngs WHERE r = q;

-- The plans use the indexes.
SET enable_seqscan = off;
EXPLAIN (COSTS OFF) SELECT id FROM pts WHERE p <@ box '(600,600),(400,400)';
EXPLAIN (COSTS OFF) SELECT id FROM words WHERE tc < 'Ab';
EXPLAIN (COSTS OFF) SELECT qid, id FROM qs, rngs WHERE r && q;
SET enable_bitmapscan = off;
EXPLAIN (COSTS OFF) SELECT id FROM kpts WHERE p >> point '(900,0)';

-- Index scans, bitmap scans and the sequential scan give the same rows.
CREATE TABLE via_index AS SELECT * FROM point_cases UNION ALL SELECT * FROM text_cases;
CREATE TABLE rvia_index AS SELECT op, qid, count(*) AS n, sum(id) AS s FROM range_cases GROUP BY op, qid;
SET enable_indexscan = off;
SET enable_bitmapscan = on;
CREATE TABLE via_bitmap AS SELECT * FROM point_cases UNION ALL SELECT * FROM text_cases;
CREATE TABLE rvia_bitmap AS SELECT op, qid, count(*) AS n, sum(id) AS s FROM range_cases GROUP BY op, qid;
SET enable_seqscan = on;
SET enable_bitmapscan = off;
CREATE TABLE via_seq AS SELECT * FROM point_cases UNION ALL SELECT * FROM text_cases;
CREATE TABLE rvia_seq AS SELECT op, qid, count(*) AS n, sum(id) AS s FROM range_cases GROUP BY op, qid;
RESET enable_indexscan;
RESET enable_bitmapscan;

SELECT op, count(*) FROM via_seq GROUP BY op ORDER BY op;
SELECT op, sum(n) AS rows, count(*) AS queries FROM rvia_seq GROUP BY op ORDER BY op;
SELECT 'index extra' AS d, count(*) FROM (SELECT * FROM via_index EXCEPT ALL SELECT * FROM via_seq) x
UNION ALL SELECT 'index missing', count(*) FROM (SELECT * FROM via_seq EXCEPT ALL SELECT * FROM via_index) x
UNION ALL SELECT 'bitmap extra', count(*) FROM (SELECT * FROM via_bitmap EXCEPT ALL SELECT * FROM via_seq) x
UNION ALL SELECT 'bitmap missing', count(*) FROM (SELECT * FROM via_seq EXCEPT ALL SELECT * FROM via_bitmap) x
UNION ALL SELECT 'range index differs', count(*) FROM (SELECT * FROM rvia_index FULL JOIN rvia_seq q USING (op, qid) WHERE rvia_index.n IS DISTINCT FROM q.n OR rvia_index.s IS DISTINCT FROM q.s) x
UNION ALL SELECT 'range bitmap differs', count(*) FROM (SELECT * FROM rvia_bitmap FULL JOIN rvia_seq q USING (op, qid) WHERE rvia_bitmap.n IS DISTINCT FROM q.n OR rvia_bitmap.s IS DISTINCT FROM q.s) x;

-- Index-only scans return the indexed values as the table holds them.
VACUUM pts; VACUUM words; VACUUM rngs;
SET enable_seqscan = off;
SET enable_bitmapscan = off;
EXPLAIN (COSTS OFF) SELECT p FROM pts WHERE p <@ box '(600,600),(400,400)';
EXPLAIN (COSTS OFF) SELECT t FROM words WHERE t ~>=~ 'qd';
EXPLAIN (COSTS OFF) SELECT r FROM rngs WHERE r && int4range(100, 300);
-- a pattern with a fixed prefix scans the prefix's range; an exact one is =
EXPLAIN (COSTS OFF) SELECT t FROM words WHERE t LIKE 'abd1%';
EXPLAIN (COSTS OFF) SELECT t FROM words WHERE t ~ '^abd1';
EXPLAIN (COSTS OFF) SELECT t FROM words WHERE t LIKE 'abc';
EXPLAIN (COSTS OFF) SELECT tc FROM words WHERE tc LIKE 'ab1%';
CREATE TABLE only_index AS
          SELECT 'p'::text AS k, p::text AS v FROM pts WHERE p <@ box '(600,600),(400,400)'
UNION ALL SELECT 't', t FROM words WHERE t ~>=~ 'qd'
UNION ALL SELECT 't empty', t FROM words WHERE t = ''
UNION ALL SELECT 't long', md5(t) FROM words WHERE t = repeat('long', 5000)
UNION ALL SELECT 'r', r::text FROM rngs WHERE r && int4range(100, 300);
RESET enable_seqscan;
RESET enable_bitmapscan;
SET enable_indexscan = off;
CREATE TABLE only_heap AS
          SELECT 'p'::text AS k, p::text AS v FROM pts WHERE p <@ box '(600,600),(400,400)'
UNION ALL SELECT 't', t FROM words WHERE t ~>=~ 'qd'
UNION ALL SELECT 't empty', t FROM words WHERE t = ''
UNION ALL SELECT 't long', md5(t) FROM words WHERE t = repeat('long', 5000)
UNION ALL SELECT 'r', r::text FROM rngs WHERE r && int4range(100, 300);
RESET enable_indexscan;
SELECT k, count(*) FROM only_heap GROUP BY k ORDER BY k;
SELECT count(*) AS differences FROM
    ((SELECT * FROM only_index EXCEPT ALL SELECT * FROM only_heap)
     UNION ALL (SELECT * FROM only_heap EXCEPT ALL SELECT * FROM only_index)) x;

-- After VACUUM the index still answers as the table does.
DELETE FROM pts WHERE id % 3 = 0;
DELETE FROM words WHERE id % 2 = 0;
VACUUM pts; VACUUM words;
SET enable_seqscan = off;
SET enable_bitmapscan = off;
SELECT count(*) FROM pts WHERE p <@ box '(1000,1000),(0,0)';
SELECT count(*) FROM words WHERE t ~>=~ '';
RESET enable_seqscan;
RESET enable_bitmapscan;
SELECT count(*) FROM pts WHERE p <@ box '(1000,1000),(0,0)';
SELECT count(*) FROM words WHERE t ~>=~ '';

-- The fill factor option: 10 is the least, and a packed index still answers.
CREATE INDEX bad_ff ON pts USING spgist (p) WITH (fillfactor = 5);
CREATE INDEX ff ON kpts USING spgist (p) WITH (fillfactor = 10);
SELECT count(*) FROM kpts WHERE p ~= point '(250,250)';
