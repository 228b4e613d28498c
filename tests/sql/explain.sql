-- EXPLAIN: options, the four formats, node kinds that plan today
CREATE TABLE t (a int, b text);
EXPLAIN (COSTS OFF) SELECT 1;
EXPLAIN (FORMAT JSON, COSTS OFF) SELECT 1;
EXPLAIN (FORMAT XML, COSTS OFF) SELECT 1;
EXPLAIN (FORMAT YAML, COSTS OFF) SELECT 1;
EXPLAIN (COSTS OFF) SELECT * FROM t WHERE a = 1;
EXPLAIN SELECT * FROM t;
EXPLAIN (FORMAT JSON) SELECT * FROM t;
EXPLAIN (COSTS OFF) SELECT * FROM t x WHERE a = ANY ('{1,2}') OR (b)::int4 = 3 OR (a + 1 > 2 AND NOT b = 'x');
EXPLAIN (COSTS OFF) SELECT * FROM t WHERE a::int8 = 5 AND length(b) > 1 AND b IS NULL;
EXPLAIN (COSTS OFF, VERBOSE) SELECT a, b FROM t x WHERE b = 'q';
-- a scan emits what is needed above it; below a gating Result, every column
EXPLAIN (COSTS OFF, VERBOSE) SELECT b FROM t x WHERE a = 1;
EXPLAIN (COSTS OFF, VERBOSE) SELECT b FROM t x WHERE a = 1 AND now() IS NOT NULL;
EXPLAIN (FORMAT JSON, COSTS OFF, VERBOSE) SELECT a, b FROM t WHERE b < '<x>';
EXPLAIN (FORMAT XML, COSTS OFF, VERBOSE) SELECT a, b FROM t WHERE b < '<x>';
EXPLAIN (FORMAT YAML, COSTS OFF, VERBOSE) SELECT a, b FROM t WHERE b < '<x>';
EXPLAIN (COSTS OFF) VALUES (1), (2);
EXPLAIN (COSTS OFF, FORMAT JSON) VALUES (1), (2);
EXPLAIN (COSTS OFF) SELECT 1 WHERE false;
EXPLAIN (COSTS OFF, FORMAT YAML) SELECT 1 WHERE false;
-- Limit, function scans, row locks and table modification with their members
EXPLAIN (COSTS OFF) SELECT * FROM t LIMIT 1;
EXPLAIN (COSTS OFF) SELECT * FROM generate_series(1, 3) g;
EXPLAIN (COSTS OFF, VERBOSE) SELECT * FROM generate_series(1, 3) g WHERE g > 1;
EXPLAIN (COSTS OFF) SELECT * FROM t FOR UPDATE;
EXPLAIN (COSTS OFF) UPDATE t SET b = 'q' WHERE a = 1;
EXPLAIN (COSTS OFF) DELETE FROM t WHERE a = 1;
EXPLAIN (COSTS OFF, FORMAT JSON) DELETE FROM t WHERE a = 1;
-- index scans: forward, backward, index-only, with a filter beside the index condition
CREATE INDEX t_a_idx ON t (a);
SET enable_seqscan = off;
SET enable_bitmapscan = off;
EXPLAIN (COSTS OFF) SELECT * FROM t WHERE a = 1;
EXPLAIN (COSTS OFF) SELECT * FROM t WHERE a > 1 AND b = 'x';
EXPLAIN (COSTS OFF) SELECT * FROM t WHERE a < 5 ORDER BY a DESC;
EXPLAIN (COSTS OFF, FORMAT JSON) SELECT * FROM t WHERE a < 5 ORDER BY a DESC;
EXPLAIN (COSTS OFF) SELECT a FROM t WHERE a = 1;
RESET enable_bitmapscan;
-- bitmap scans: the heap scan rechecks the index conditions, an OR is a BitmapOr
EXPLAIN (COSTS OFF) SELECT * FROM t WHERE a > 1 AND b = 'x';
EXPLAIN (COSTS OFF, FORMAT JSON) SELECT * FROM t WHERE a = 1 OR a = 3;
RESET enable_seqscan;
-- the last FORMAT wins and sets the column type
EXPLAIN (FORMAT XML, FORMAT JSON, COSTS OFF) SELECT 1;
-- option errors
EXPLAIN (TIMING) SELECT 1;
EXPLAIN (BUFFERS) SELECT 1;
EXPLAIN (FORMAT csv) SELECT 1;
EXPLAIN (COLOUR) SELECT 1;
-- rewritten statements: a NOTIFY instead, nothing instead
CREATE RULE r AS ON INSERT TO t DO INSTEAD NOTIFY c;
EXPLAIN INSERT INTO t VALUES (1);
EXPLAIN (FORMAT XML) INSERT INTO t VALUES (1);
CREATE TABLE u (a int);
CREATE RULE r2 AS ON INSERT TO u DO INSTEAD NOTHING;
EXPLAIN INSERT INTO u VALUES (1);
EXPLAIN (FORMAT JSON) INSERT INTO u VALUES (1);
-- prepared statements
PREPARE p(int) AS SELECT $1;
EXECUTE p(7);
EXECUTE p(1, 2);
PREPARE p AS SELECT 1;
EXECUTE nosuch;
EXECUTE p(now());
EXECUTE p('abc');
PREPARE q AS SELECT $1, $2 + 1;
-- a PREPAREd text may number parameters past what the protocol's Bind
-- carries: $65536 exists, and it is the unused $1 that has no type
PREPARE big AS SELECT $65536::int;
PREPARE toobig AS SELECT $536870912::int;
SELECT (vq_prepared_statement()).name, (vq_prepared_statement()).parameter_types, (vq_prepared_statement()).from_sql;
PREPARE pt(int, text) AS SELECT * FROM t WHERE a = $1 AND b = $2;
EXPLAIN (COSTS OFF) EXECUTE p(1);
EXPLAIN (COSTS OFF) EXECUTE pt(1, 'x');
DEALLOCATE p;
EXECUTE p(1);
DEALLOCATE p;
DEALLOCATE ALL;
SELECT (vq_prepared_statement()).name;
-- the SQL text kept beside the trees of defaults and checks
CREATE TABLE dd (a int DEFAULT 1 + 2, b text CHECK (b <> 'x' AND length(b) < 5), c numeric DEFAULT -1.5, e int8 DEFAULT 7 CHECK (e IS NOT NULL));
SELECT adnum, adsrc FROM vq_attrdef WHERE adrelid = 'dd'::regclass;
SELECT conname, consrc FROM vq_constraint WHERE conrelid = 'dd'::regclass AND conname = 'dd_b_check';
SELECT conname, consrc FROM vq_constraint WHERE conrelid = 'dd'::regclass AND conname = 'dd_e_check';
