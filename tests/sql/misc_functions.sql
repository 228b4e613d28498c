\set VERBOSITY verbose
-- The small information and administration functions: the connected
-- database and statement, the version text, the keyword list, the type and
-- collation of an argument, updatability, the tablespace listings, and the
-- rights and answers of reload, rotation, cancel and terminate.
SELECT current_database() AS db, current_catalog AS catalog, vq_typeof(current_database()) AS type;
SELECT current_query() AS running;
SELECT left(version(), 27) = 'Vortaq 9.3.12, compiled by ' AS head, right(version(), 8) = ', 64-bit' AS tail, length(version()) > 35 AS names_compiler;
-- keywords: 401 rows in the table's order, one per category shown
SELECT * FROM vq_get_keywords() LIMIT 3;
SELECT word FROM vq_get_keywords() OFFSET 399;
SELECT * FROM vq_get_keywords() WHERE word IN ('abort', 'between', 'authorization', 'all', 'select');
SELECT vq_typeof(catcode) AS catcode_type FROM vq_get_keywords() LIMIT 1;
-- types, also of nulls and untyped literals
SELECT vq_typeof(NULL::int4) AS a, vq_typeof(1) AS b, vq_typeof(1.5) AS c, vq_typeof('x') AS d, vq_typeof(NULL) AS e, vq_typeof(ARRAY[1]) AS f, vq_typeof('x'::varchar(3)) AS g;
-- collations
CREATE TABLE t (a text COLLATE "POSIX", b int, c text);
INSERT INTO t VALUES ('x', 1, 'y');
SELECT vq_collation_for(a) AS a, vq_collation_for(c) AS c, vq_collation_for(c COLLATE "C") AS c_c, vq_collation_for(NULL::text) AS null_text FROM t;
SELECT vq_collation_for('x') AS untyped, vq_collation_for('x' COLLATE "POSIX") AS untyped_posix;
SELECT vq_collation_for('x'::name);
SELECT vq_collation_for(1);
SELECT vq_collation_for(b) FROM t;
SELECT vq_collation_for(ARRAY['x']);
-- updatability: bits 1 << command (update 4, insert 8, delete 16)
CREATE VIEW v AS SELECT a, b FROM t;
CREATE VIEW v_distinct AS SELECT DISTINCT b FROM t;
CREATE VIEW v_expr AS SELECT b + 1 AS b1, c FROM t;
SELECT vq_relation_is_updatable('t'::regclass, false) AS t, vq_relation_is_updatable('v'::regclass, false) AS v, vq_relation_is_updatable('v_distinct'::regclass, true) AS v_distinct, vq_relation_is_updatable('v_expr'::regclass, false) AS v_expr, vq_relation_is_updatable(0, false) AS none;
SELECT vq_column_is_updatable('t'::regclass, 1::int2, false) AS t1, vq_column_is_updatable('t'::regclass, 0::int2, false) AS t0, vq_column_is_updatable('t'::regclass, -1::int2, false) AS system, vq_column_is_updatable('v'::regclass, 2::int2, false) AS v2, vq_column_is_updatable('v_distinct'::regclass, 1::int2, false) AS vd1, vq_column_is_updatable(0, 1::int2, false) AS none;
-- tablespaces: the databases with files in the default one, none in the global one
CREATE DATABASE misc_db;
SELECT d.datname FROM vq_tablespace_databases(1663) AS s(db) JOIN vq_database d ON d.oid = s.db ORDER BY 1;
SELECT * FROM vq_tablespace_databases(1664);
SELECT * FROM vq_tablespace_databases(12345);
SELECT vq_tablespace_location(0) = '' AS own, vq_tablespace_location(1663) = '' AS default, vq_tablespace_location(1664) = '' AS global;
SELECT vq_tablespace_location(12345);
-- reload and rotation: superusers only; the log collector is off here
SELECT vq_rotate_logfile();
SELECT vq_reload_conf();
SELECT vq_cancel_backend(999999), vq_terminate_backend(999999);
CREATE ROLE misc_user;
SET ROLE misc_user;
SELECT vq_reload_conf();
SELECT vq_rotate_logfile();
-- the session's process runs as the superuser that connected, not as misc_user
SELECT vq_cancel_backend(vq_backend_pid());
SELECT vq_terminate_backend(vq_backend_pid());
SELECT vq_cancel_backend(999999);
RESET ROLE;
SELECT vq_cancel_backend(NULL) IS NULL AS strict;
