--
-- TID scans: a restriction that fixes the tuple ids to read (ctid compared
-- with constants, or WHERE CURRENT OF a cursor) is read by a Tid Scan,
-- which tests only those conditions itself and the rest as its Filter.
-- Every query also runs with the index, bitmap and TID scans off and
-- returns the same rows.
--
CREATE TABLE p (a int, b int, c int);
INSERT INTO p SELECT i, i % 7 - 2, i % 100 FROM generate_series(1, 1000) i;
CREATE INDEX p_a_pos ON p (a) WHERE b > 0;
CREATE INDEX p_c ON p (c);
CREATE INDEX p_ca ON p (c, a);
ANALYZE p;
-- the ctid on either side of the equality
EXPLAIN (COSTS OFF) SELECT * FROM p WHERE '(0,1)' = ctid;
SELECT * FROM p WHERE '(0,1)' = ctid;
EXPLAIN (COSTS OFF) SELECT * FROM p WHERE ctid = '(0,3)';
SELECT * FROM p WHERE ctid = '(0,3)';
-- an array of tuple ids, with the ctid on the left only
EXPLAIN (COSTS OFF) SELECT * FROM p WHERE ctid = ANY ('{"(0,1)","(0,2)"}');
SELECT * FROM p WHERE ctid = ANY ('{"(0,1)","(0,2)"}') ORDER BY a;
SELECT * FROM p WHERE '(0,1)' = ANY (ARRAY[ctid]);
-- only the ctid condition is the scan's own; the rest is its Filter
EXPLAIN (COSTS OFF) SELECT * FROM p WHERE a = 5 AND ctid = '(0,1)';
SELECT * FROM p WHERE a = 5 AND ctid = '(0,1)';
SELECT * FROM p WHERE a = 1 AND ctid = '(0,1)';
-- an OR of tuple ids is one scan with both; an arm without one gives none
EXPLAIN (COSTS OFF) SELECT * FROM p WHERE ctid = '(0,1)' OR ctid = '(0,2)';
SELECT * FROM p WHERE ctid = '(0,1)' OR ctid = '(0,2)' ORDER BY a;
EXPLAIN (COSTS OFF) SELECT * FROM p WHERE ctid = '(0,1)' OR a = 5;
SELECT * FROM p WHERE ctid = '(0,1)' OR a = 5 ORDER BY a;
-- a tuple id that does not exist returns nothing
SELECT * FROM p WHERE ctid = '(1000,1)';
-- an OR join clause whose every arm restricts p gives p an OR restriction
-- of its own; one with an arm that restricts only q gives p nothing
CREATE TABLE q (x int, y int);
INSERT INTO q SELECT i, i % 10 FROM generate_series(1, 100) i;
ANALYZE q;
EXPLAIN (COSTS OFF) SELECT p.a, p.c, q.y FROM p, q
  WHERE p.c = q.x AND ((p.a = 1 AND q.y = 2) OR (p.a = 3 AND q.y = 4));
SELECT p.a, p.c, q.y FROM p, q
  WHERE p.c = q.x AND ((p.a = 1 AND q.y = 1) OR (p.a = 3 AND q.y = 3)) ORDER BY p.a;
EXPLAIN (COSTS OFF) SELECT p.a, p.c, q.y FROM p, q
  WHERE p.c = q.x AND p.a < 30 AND ((p.a = 1 AND q.y = 1) OR q.y = 4);
SELECT p.a, p.c, q.y FROM p, q
  WHERE p.c = q.x AND p.a < 30 AND ((p.a = 1 AND q.y = 1) OR q.y = 4) ORDER BY p.a;
-- the same rows with the index, bitmap and TID scans off
SET enable_indexscan = off;
SET enable_bitmapscan = off;
SET enable_tidscan = off;
EXPLAIN (COSTS OFF) SELECT * FROM p WHERE '(0,1)' = ctid;
SELECT * FROM p WHERE '(0,1)' = ctid;
SELECT * FROM p WHERE ctid = '(0,3)';
SELECT * FROM p WHERE ctid = ANY ('{"(0,1)","(0,2)"}') ORDER BY a;
SELECT * FROM p WHERE '(0,1)' = ANY (ARRAY[ctid]);
SELECT * FROM p WHERE a = 5 AND ctid = '(0,1)';
SELECT * FROM p WHERE a = 1 AND ctid = '(0,1)';
SELECT * FROM p WHERE ctid = '(0,1)' OR ctid = '(0,2)' ORDER BY a;
SELECT * FROM p WHERE ctid = '(0,1)' OR a = 5 ORDER BY a;
SELECT p.a, p.c, q.y FROM p, q
  WHERE p.c = q.x AND ((p.a = 1 AND q.y = 1) OR (p.a = 3 AND q.y = 3)) ORDER BY p.a;
SELECT p.a, p.c, q.y FROM p, q
  WHERE p.c = q.x AND p.a < 30 AND ((p.a = 1 AND q.y = 1) OR q.y = 4) ORDER BY p.a;
RESET enable_indexscan;
RESET enable_bitmapscan;
RESET enable_tidscan;
-- WHERE CURRENT OF a cursor over the table reads the cursor's row
BEGIN;
DECLARE cur CURSOR FOR SELECT a, b FROM p WHERE a > 997;
FETCH 1 FROM cur;
UPDATE p SET b = 100 WHERE CURRENT OF cur RETURNING a, b;
ROLLBACK;
