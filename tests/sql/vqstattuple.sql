-- Tuple-level and index statistics (the plug-in vqstattuple, declared the
-- way its script does).  try answers ok or "SQLSTATE: message".
CREATE FUNCTION try(text) RETURNS text AS 'vq_test_plugin', 'vq_test_try' LANGUAGE c STRICT;
CREATE FUNCTION vqstattuple(IN relname text,
    OUT table_len int8, OUT tuple_count int8, OUT tuple_len int8, OUT tuple_percent float8,
    OUT dead_tuple_count int8, OUT dead_tuple_len int8, OUT dead_tuple_percent float8,
    OUT free_space int8, OUT free_percent float8)
AS 'vqstattuple', 'vqstattuple' LANGUAGE c STRICT;
CREATE FUNCTION vqstattuplebyid(IN reloid oid,
    OUT table_len int8, OUT tuple_count int8, OUT tuple_len int8, OUT tuple_percent float8,
    OUT dead_tuple_count int8, OUT dead_tuple_len int8, OUT dead_tuple_percent float8,
    OUT free_space int8, OUT free_percent float8)
AS 'vqstattuple', 'vqstattuplebyid' LANGUAGE c STRICT;
CREATE FUNCTION vqstatindex(IN relname text,
    OUT version int4, OUT tree_level int4, OUT index_size int8, OUT root_block_no int8,
    OUT internal_pages int8, OUT leaf_pages int8, OUT empty_pages int8, OUT deleted_pages int8,
    OUT avg_leaf_density float8, OUT leaf_fragmentation float8)
AS 'vqstattuple', 'vqstatindex' LANGUAGE c STRICT;
CREATE FUNCTION vq_relpages(IN relname text) RETURNS int8
AS 'vqstattuple', 'vq_relpages' LANGUAGE c STRICT;
CREATE FUNCTION vqstatginindex(IN relname regclass,
    OUT version int4, OUT pending_pages int4, OUT pending_tuples int8)
AS 'vqstattuple', 'vqstatginindex' LANGUAGE c STRICT;
-- An empty table: no blocks, every percentage 0.
CREATE TABLE t (a int, b text);
SELECT * FROM vqstattuple('t');
SELECT vq_relpages('t');
-- Live rows, then dead ones until vacuum takes them away.
INSERT INTO t SELECT i, repeat('x', 100) FROM generate_series(1, 300) i;
SELECT table_len, tuple_count, tuple_len, dead_tuple_count, tuple_percent > 50 AS mostly_live
  FROM vqstattuple('public.t');
DELETE FROM t WHERE a > 100;
SELECT table_len, tuple_count, dead_tuple_count, dead_tuple_len FROM vqstattuple('t');
SELECT (s.*) = (b.*) AS same_by_oid FROM vqstattuple('t') s, vqstattuplebyid('t'::regclass) b;
VACUUM t;
SELECT table_len, tuple_count, dead_tuple_count, dead_tuple_len FROM vqstattuple('t');
-- Blocks without tuples still count their free space: after vacuum the
-- second and later blocks of u hold nothing but the last row.
CREATE TABLE u (a int, b text);
INSERT INTO u SELECT i, repeat('y', 200) FROM generate_series(1, 100) i;
DELETE FROM u WHERE a BETWEEN 20 AND 99;
VACUUM u;
SELECT vq_relpages('u') AS blocks, tuple_count, free_space > (vq_relpages('u') - 1) * 8000 AS empty_blocks_counted
  FROM vqstattuple('u');
-- Indexes: block 0 is never measured, but it is part of the length.
CREATE TABLE ix (a int);
CREATE INDEX ix_b ON ix (a);
SELECT index_size, root_block_no, leaf_pages, avg_leaf_density, leaf_fragmentation FROM vqstatindex('ix_b');
INSERT INTO ix SELECT generate_series(1, 100);
SELECT version, tree_level, index_size, internal_pages, leaf_pages, empty_pages, deleted_pages,
       leaf_fragmentation, avg_leaf_density > 0 AS dense
  FROM vqstatindex('ix_b');
SELECT table_len, tuple_count, dead_tuple_count FROM vqstattuple('ix_b');
INSERT INTO ix SELECT generate_series(1, 5000);
SELECT tree_level, internal_pages, leaf_pages > 1 AS several_leaves, index_size = vq_relpages('ix_b') * 8192 AS sized
  FROM vqstatindex('ix_b');
CREATE INDEX ix_h ON ix USING hash (a);
SELECT tuple_count, table_len = vq_relpages('ix_h') * 8192 AS sized FROM vqstattuple('ix_h');
CREATE TABLE g (p point);
-- 50 points fit in the GiST root (block 0, not measured); 3000 do not.
INSERT INTO g SELECT point(i, i) FROM generate_series(1, 50) i;
CREATE INDEX g_i ON g USING gist (p);
SELECT tuple_count, dead_tuple_count FROM vqstattuple('g_i');
INSERT INTO g SELECT point(i, -i) FROM generate_series(1, 3000) i;
SELECT tuple_count, dead_tuple_count, table_len = vq_relpages('g_i') * 8192 AS sized FROM vqstattuple('g_i');
-- A sequence is measured like a table.
CREATE SEQUENCE sq;
SELECT table_len, tuple_count FROM vqstattuple('sq');
-- Refusals.
CREATE VIEW v AS SELECT 1 AS x;
CREATE TYPE comp AS (x int, y int);
CREATE ROLE stat_user;
CREATE TABLE refusal (n int, stmt text);
INSERT INTO refusal VALUES
 (1, 'SELECT * FROM vqstattuple(''v'')'),
 (2, 'SELECT * FROM vqstattuple(''comp'')'),
 (3, 'SELECT * FROM vqstattuple(''no_such'')'),
 (4, 'SELECT * FROM vqstatindex(''ix_h'')'),
 (5, 'SELECT * FROM vqstatindex(''t'')'),
 (6, 'SELECT * FROM vqstattuplebyid(0)');
SELECT n, try(stmt) FROM refusal ORDER BY n;
GRANT SELECT ON refusal TO stat_user;
SET ROLE stat_user;
SELECT try('SELECT * FROM vqstattuple(''t'')') AS tuple, try('SELECT * FROM vqstatindex(''ix_b'')') AS index,
       try('SELECT vq_relpages(''t'')') AS pages, try('SELECT * FROM vqstattuplebyid(''t''::regclass)') AS byid;
RESET ROLE;
-- GIN: the pending list as the metapage counts it, and what the other
-- functions refuse: GIN and SP-GiST indexes, foreign tables.
CREATE TABLE arr (a int[]);
CREATE INDEX arr_gin ON arr USING gin (a) WITH (fastupdate = on);
SELECT * FROM vqstatginindex('arr_gin');
INSERT INTO arr SELECT ARRAY[i, i + 1] FROM generate_series(1, 200) i;
SELECT version, pending_pages > 0 AS has_pages, pending_tuples FROM vqstatginindex('arr_gin');
VACUUM arr;
SELECT * FROM vqstatginindex('arr_gin');
CREATE TABLE pts (p point);
CREATE INDEX pts_spg ON pts USING spgist (p);
CREATE FOREIGN DATA WRAPPER stat_fdw;
CREATE SERVER stat_srv FOREIGN DATA WRAPPER stat_fdw;
CREATE FOREIGN TABLE stat_ft (a int) SERVER stat_srv;
CREATE TABLE refusal2 (n int, stmt text);
INSERT INTO refusal2 VALUES
 (1, 'SELECT * FROM vqstattuple(''arr_gin'')'),
 (2, 'SELECT * FROM vqstattuple(''pts_spg'')'),
 (3, 'SELECT * FROM vqstattuple(''stat_ft'')'),
 (4, 'SELECT * FROM vqstatginindex(''ix_b'')'),
 (5, 'SELECT * FROM vqstatindex(''arr_gin'')');
SELECT n, try(stmt) FROM refusal2 ORDER BY n;
SET ROLE stat_user;
SELECT try('SELECT * FROM vqstatginindex(''arr_gin'')') AS gin;
RESET ROLE;
