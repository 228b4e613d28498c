--
-- VACUUM, ANALYZE, CLUSTER and VACUUM FULL: what they report, and what
-- they leave in the catalogs.  Rows are loaded with COPY from a program.
--
\set VERBOSITY terse
CREATE TABLE vt (a int4);
COPY vt FROM PROGRAM 'seq 1 10000';
CREATE INDEX vt_a ON vt (a);
-- the progress report of a table with an index
VACUUM VERBOSE vt;
SELECT relpages, reltuples, relallvisible FROM vq_class WHERE relname = 'vt';
SELECT relpages, reltuples FROM vq_class WHERE relname = 'vt_a';
-- every page is all-visible now (a run of more than 32 such pages): the
-- second run reads none and keeps the counts
VACUUM VERBOSE vt;
SELECT relpages, reltuples, relallvisible FROM vq_class WHERE relname = 'vt';
-- dead rows: a table without an index is cleaned in the first pass, and
-- when every row is gone the empty pages are given back
CREATE TABLE dt (a int4);
INSERT INTO dt SELECT generate_series(1, 22600);
SELECT relpages FROM vq_class WHERE relname = 'dt';
VACUUM dt;
SELECT relpages FROM vq_class WHERE relname = 'dt';
DELETE FROM dt;
VACUUM VERBOSE dt;
SELECT relpages, reltuples, relallvisible FROM vq_class WHERE relname = 'dt';
-- with an index, an index pass, then the heap pass
CREATE TABLE dx (a int4);
INSERT INTO dx SELECT generate_series(1, 2000);
CREATE INDEX dx_a ON dx (a);
DELETE FROM dx WHERE a % 2 = 0;
VACUUM VERBOSE dx;
SELECT relpages, reltuples FROM vq_class WHERE relname = 'dx';
SELECT relpages, reltuples FROM vq_class WHERE relname = 'dx_a';
SELECT a FROM dx WHERE a < 10;
-- a whole-table scan moves relfrozenxid; it never goes backwards
SELECT relfrozenxid AS frozen_before FROM vq_class WHERE relname = 'vt' \gset
VACUUM FREEZE vt;
SELECT relfrozenxid::text::int8 > :'frozen_before'::text::int8 AS moved FROM vq_class WHERE relname = 'vt';
-- and the database's horizon follows once every table is frozen
SELECT datfrozenxid AS db_before FROM vq_database WHERE datname = 'template1' \gset
VACUUM FREEZE;
SELECT datfrozenxid::text::int8 > :'db_before'::text::int8 AS moved FROM vq_database WHERE datname = 'template1';
-- not in a transaction block; only tables
BEGIN;
VACUUM vt;
ROLLBACK;
VACUUM vt_a;
CREATE SEQUENCE vs;
VACUUM ANALYZE vs;
ANALYZE vs;
-- ANALYZE: a table smaller than the sample is read whole and counted exactly
COPY vt FROM PROGRAM 'seq 1 10 1000';
ANALYZE VERBOSE vt;
SELECT reltuples FROM vq_class WHERE relname = 'vt';
SELECT staattnum, stainherit, stanullfrac, stawidth, stadistinct, stakind1, stakind2, stakind3
  FROM vq_statistic WHERE starelid = 'vt'::regclass;
ANALYZE vt (nope);
-- ANALYZE of one table inside a block runs in the block
BEGIN;
ANALYZE vt;
COMMIT;
-- CLUSTER
CREATE TABLE ct (a int4);
COPY ct FROM PROGRAM 'seq 10 -1 1';
CREATE INDEX ct_a ON ct (a);
CLUSTER ct;
SELECT relfilenode AS file_before FROM vq_class WHERE relname = 'ct' \gset
CLUSTER ct USING ct_a;
SELECT relfilenode <> :file_before AS new_file FROM vq_class WHERE relname = 'ct';
SELECT indexrelid::regclass FROM vq_index WHERE indisclustered AND indrelid = 'ct'::regclass;
SELECT a FROM ct;
-- By a sort of a sequential scan when fetching the rows through the index
-- would cost more (here: the cache is taken to be too small for the
-- table), else through the index.
CREATE TABLE cs (a int4);
COPY cs FROM PROGRAM 'seq 3000 -1 1';
CREATE INDEX cs_a ON cs (a);
SET effective_cache_size = '16kB';
CLUSTER VERBOSE cs USING cs_a;
RESET effective_cache_size;
SELECT a FROM cs LIMIT 3;
CLUSTER VERBOSE cs;
SELECT a FROM cs LIMIT 3;
-- the sort computes the keys of an expression index
CREATE INDEX cs_neg ON cs ((-a));
SET effective_cache_size = '16kB';
CLUSTER VERBOSE cs USING cs_neg;
RESET effective_cache_size;
SELECT a FROM cs LIMIT 3;
BEGIN;
CLUSTER;
ROLLBACK;
CLUSTER;
-- VACUUM FULL, of a shared catalog too
VACUUM FULL vt;
SELECT relpages > 0 AS has_pages, reltuples FROM vq_class WHERE relname = 'vt';
VACUUM FULL vq_database;
SELECT datname FROM vq_database WHERE datname = 'template1';
