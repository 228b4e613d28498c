--
-- Index scans: rows loaded out of key order are found, and returned in
-- key order, through the index (no sort node runs); rows changed, deleted
-- or loaded by a rolled-back COPY are found as they are now, never as
-- they were, though old entries stay in the index; lookups in the
-- catalogs answer as before.
--
CREATE TABLE e (k int4, v int4, f bool, s text);
CREATE INDEX e_k ON e (k);
CREATE INDEX e_s ON e (s text_pattern_ops);
COPY e FROM STDIN;
10	100	t	xyz10
9	90	f	xyz9
8	80	t	xyz8
7	70	f	xyz7
6	60	t	xyz6
5	50	f	abc5
4	40	t	abc4
3	30	f	abc3
2	20	t	abc2
1	10	f	abc1
\.
SELECT k FROM e WHERE k BETWEEN 3 AND 6 ORDER BY k;
SELECT k, v FROM e WHERE k = 7;
SELECT k FROM e WHERE k BETWEEN 8 AND 20 ORDER BY k DESC;
SELECT k FROM e WHERE k = 11;
SELECT k FROM e WHERE k IS NULL;
SELECT k, s FROM e WHERE s LIKE 'abc4%';
-- changes through the index: a heap-only update keeps the key's entry,
-- a changed key is found under its new value only, and a deleted row is
-- never returned though its entry remains
UPDATE e SET v = v + 1 WHERE k = 7 RETURNING k, v;
DELETE FROM e WHERE k = 8 RETURNING k;
SELECT k, v FROM e WHERE k = 7;
SELECT k FROM e WHERE k = 8;
UPDATE e SET k = 70 WHERE k = 7 RETURNING k, v;
SELECT k, v FROM e WHERE k = 7;
SELECT k, v FROM e WHERE k = 70;
SELECT k FROM e WHERE k BETWEEN 6 AND 9 ORDER BY k;
-- a rolled-back load leaves index entries whose rows are never returned
BEGIN;
COPY e FROM STDIN;
20	200	t	abc20
21	210	f	abc21
\.
SELECT k FROM e WHERE k BETWEEN 19 AND 22 ORDER BY k;
ROLLBACK;
SELECT k FROM e WHERE k BETWEEN 19 AND 22 ORDER BY k;
SELECT k, s FROM e WHERE s LIKE 'abc2%';
-- catalog lookups by name
SELECT relname FROM vq_class WHERE relname = 'vq_type';
SELECT typname, typlen FROM vq_type WHERE typname = 'int4';
SELECT relname FROM vq_class WHERE relname = 'no_such_relation';
-- an array condition is searched by the index itself, each key once, in key order
SET enable_seqscan = off;
SET enable_bitmapscan = off;
SELECT k, v FROM e WHERE k = ANY('{9, 2, 5, 2, NULL}');
RESET enable_bitmapscan;
RESET enable_seqscan;
SELECT k FROM e WHERE k = ANY('{}') ORDER BY k;
SELECT k FROM e WHERE k < 4 AND k = ANY('{3, 1, 17}') ORDER BY k;
-- a regular-expression match anchored at the start, and a subnet match,
-- search their indexes by the range of keys the pattern or subnet allows
SET enable_seqscan = off;
SET enable_bitmapscan = off;
EXPLAIN (COSTS OFF) SELECT k, s FROM e WHERE s ~ '^abc[23]';
SELECT k, s FROM e WHERE s ~ '^abc[23]' ORDER BY k;
CREATE TABLE hosts (a inet);
CREATE INDEX hosts_a ON hosts (a);
INSERT INTO hosts VALUES ('10.1.2.3'), ('10.1.9.9'), ('10.2.0.1'), ('192.168.0.1');
EXPLAIN (COSTS OFF) SELECT a FROM hosts WHERE a << '10.1.0.0/16';
SELECT a FROM hosts WHERE a << '10.1.0.0/16' ORDER BY a;
SELECT a FROM hosts WHERE a <<= '10.2.0.0/16' ORDER BY a;
RESET enable_bitmapscan;
RESET enable_seqscan;
DROP TABLE hosts;
