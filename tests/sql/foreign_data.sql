-- Foreign-data wrappers, servers, user mappings and foreign tables, and the
-- ALTER TABLE sub-commands of column options and the OID column.  The test
-- wrapper (tests/plugin/test_wrapper.cpp) scans the rows its table's
-- "rows" option gives; vq_test_try answers ok or "SQLSTATE: message".
CREATE FUNCTION try(text) RETURNS text AS 'vq_test_plugin', 'vq_test_try' LANGUAGE c STRICT;
CREATE FUNCTION test_fdw_handler() RETURNS fdw_handler AS 'vq_test_plugin', 'vq_test_fdw_handler' LANGUAGE c;
CREATE FUNCTION test_fdw_validator(text[], oid) RETURNS bool AS 'vq_test_plugin', 'vq_test_fdw_validator' LANGUAGE c;
CREATE FUNCTION not_a_handler() RETURNS int AS 'vq_test_plugin', 'vq_test_fdw_handler' LANGUAGE c;
CREATE FOREIGN DATA WRAPPER plain_w;
CREATE SERVER s FOREIGN DATA WRAPPER plain_w;
-- Option lists: the merge of ADD, SET and DROP, names compared exactly, a value split at its first "=".
CREATE TEMP TABLE option_cases (n int, note text, stmt text);
INSERT INTO option_cases VALUES
 (1, 'add, set and drop one option', 'ALTER SERVER s OPTIONS (ADD a ''1'', SET a ''2'', DROP a)'),
 (2, 'set of a missing option', 'ALTER SERVER s OPTIONS (SET b ''1'')'),
 (3, 'drop of a missing option', 'ALTER SERVER s OPTIONS (DROP b)'),
 (4, 'a name twice in CREATE', 'CREATE SERVER s2 FOREIGN DATA WRAPPER plain_w OPTIONS (a ''1'', a ''2'')'),
 (5, 'add of a present option', 'ALTER SERVER s OPTIONS (ADD k ''1'', k ''2'')'),
 (6, 'names differ by case', 'ALTER SERVER s OPTIONS ("A" ''upper'', a ''lower'')'),
 (7, 'a value with "="', 'ALTER SERVER s OPTIONS (conn ''host=h port=5'')'),
 (8, 'set keeps the place', 'ALTER SERVER s OPTIONS (SET "A" ''UPPER'')');
SELECT n, note, try(stmt) AS outcome, (SELECT srvoptions FROM vq_foreign_server WHERE srvname = 's') AS after
  FROM option_cases ORDER BY n;
SELECT option_name, option_value FROM vq_options_to_table((SELECT srvoptions FROM vq_foreign_server WHERE srvname = 's'));
-- The wrapper's functions, and who may create and alter wrappers.
CREATE ROLE fd_user;
CREATE ROLE fd_other;
CREATE TEMP TABLE wrapper_cases (n int, note text, stmt text);
INSERT INTO wrapper_cases VALUES
 (1, 'the name is taken', 'CREATE FOREIGN DATA WRAPPER plain_w'),
 (2, 'a handler of another type', 'CREATE FOREIGN DATA WRAPPER bad HANDLER not_a_handler'),
 (3, 'a missing validator', 'CREATE FOREIGN DATA WRAPPER bad VALIDATOR no_validator'),
 (4, 'two handlers', 'CREATE FOREIGN DATA WRAPPER bad HANDLER test_fdw_handler NO HANDLER'),
 (5, 'a missing wrapper', 'ALTER FOREIGN DATA WRAPPER nosuch OPTIONS (a ''1'')'),
 (6, 'a server of a missing wrapper', 'CREATE SERVER bad FOREIGN DATA WRAPPER nosuch'),
 (7, 'the server name is taken', 'CREATE SERVER s FOREIGN DATA WRAPPER plain_w');
SELECT n, note, try(stmt) AS outcome FROM wrapper_cases ORDER BY n;
SET SESSION AUTHORIZATION fd_user;
CREATE FOREIGN DATA WRAPPER mine;
ALTER FOREIGN DATA WRAPPER plain_w OPTIONS (a '1');
CREATE SERVER s_user FOREIGN DATA WRAPPER plain_w;
RESET SESSION AUTHORIZATION;
-- A handler change always warns, a validator change only when a validator is set.
ALTER FOREIGN DATA WRAPPER plain_w NO VALIDATOR;
ALTER FOREIGN DATA WRAPPER plain_w VALIDATOR test_fdw_validator;
ALTER FOREIGN DATA WRAPPER plain_w NO HANDLER OPTIONS (ADD x '1');
SELECT fdwname, fdwhandler, fdwvalidator::regproc, fdwoptions FROM vq_foreign_data_wrapper WHERE fdwname = 'plain_w';
CREATE VIEW wrapper_deps AS SELECT refclassid::regclass, refobjid::regproc, deptype FROM vq_depend
  WHERE classid = 'vq_foreign_data_wrapper'::regclass
    AND objid = (SELECT oid FROM vq_foreign_data_wrapper WHERE fdwname = 'plain_w');
SELECT * FROM wrapper_deps;
-- The validator sees the whole merged list (here 4 items) and refuses the option "refused".
ALTER SERVER s OPTIONS (refused 'yes');
ALTER FOREIGN DATA WRAPPER plain_w NO VALIDATOR;
SELECT * FROM wrapper_deps;
DROP VIEW wrapper_deps;
-- The owner of a wrapper is a superuser, also when the owner stays the same.
ALTER FOREIGN DATA WRAPPER plain_w OWNER TO fd_user;
SET SESSION AUTHORIZATION fd_user;
ALTER FOREIGN DATA WRAPPER plain_w OWNER TO vqsuper;
RESET SESSION AUTHORIZATION;
-- Server owners and versions.
ALTER SERVER s VERSION '1.0';
SELECT srvname, srvtype, srvversion FROM vq_foreign_server WHERE srvname = 's';
ALTER SERVER s VERSION NULL;
SELECT srvname, srvtype, srvversion FROM vq_foreign_server WHERE srvname = 's';
SET SESSION AUTHORIZATION fd_user;
ALTER SERVER s VERSION '2.0';
RESET SESSION AUTHORIZATION;
-- User mappings: a non-owner with USAGE may map current_user, but no other role and not PUBLIC.
CREATE SERVER s_usage FOREIGN DATA WRAPPER plain_w;
GRANT USAGE ON FOREIGN SERVER s_usage TO fd_user;
CREATE USER MAPPING FOR PUBLIC SERVER s_usage OPTIONS (user 'everyone', password 'common');
SET SESSION AUTHORIZATION fd_user;
CREATE USER MAPPING FOR current_user SERVER s_usage OPTIONS (user 'me', password 'secret');
CREATE USER MAPPING FOR PUBLIC SERVER s_usage;
CREATE USER MAPPING FOR fd_other SERVER s_usage;
CREATE USER MAPPING FOR current_user SERVER s;
CREATE USER MAPPING FOR current_user SERVER s_usage;
ALTER USER MAPPING FOR current_user SERVER s_usage OPTIONS (SET password 'changed');
ALTER USER MAPPING FOR PUBLIC SERVER s_usage OPTIONS (DROP password);
-- the view shows the options of the user's own mapping only
SELECT srvname, usename, umoptions FROM vq_user_mappings ORDER BY usename;
\deu+
RESET SESSION AUTHORIZATION;
\deu+
SELECT coalesce((SELECT rolname FROM vq_authid WHERE oid = umrole), 'public') AS role, umsrv = (SELECT oid FROM vq_foreign_server WHERE srvname = 's_usage') AS on_server, umoptions
  FROM vq_user_mapping ORDER BY 1;
CREATE TEMP TABLE mapping_cases (n int, note text, stmt text);
INSERT INTO mapping_cases VALUES
 (1, 'a mapping twice', 'CREATE USER MAPPING FOR fd_user SERVER s_usage'),
 (2, 'PUBLIC twice', 'CREATE USER MAPPING FOR PUBLIC SERVER s_usage'),
 (3, 'a missing role', 'CREATE USER MAPPING FOR nosuch SERVER s_usage'),
 (4, 'a missing server', 'CREATE USER MAPPING FOR fd_user SERVER nosuch'),
 (5, 'alter of a missing mapping', 'ALTER USER MAPPING FOR fd_other SERVER s_usage OPTIONS (a ''1'')'),
 (6, 'drop of a missing mapping', 'DROP USER MAPPING FOR fd_other SERVER s_usage'),
 (7, 'drop with a missing server', 'DROP USER MAPPING FOR fd_other SERVER nosuch'),
 (8, 'drop with a missing role', 'DROP USER MAPPING FOR nosuch SERVER s_usage');
SELECT n, note, try(stmt) AS outcome FROM mapping_cases ORDER BY n;
DROP USER MAPPING IF EXISTS FOR nosuch SERVER s_usage;
DROP USER MAPPING IF EXISTS FOR nosuch SERVER nosuch;
DROP USER MAPPING IF EXISTS FOR fd_other SERVER nosuch;
DROP USER MAPPING IF EXISTS FOR fd_other SERVER s_usage;
DROP USER MAPPING IF EXISTS FOR PUBLIC SERVER s;
SET SESSION AUTHORIZATION fd_user;
DROP USER MAPPING FOR PUBLIC SERVER s_usage;
DROP USER MAPPING FOR current_user SERVER s_usage;
RESET SESSION AUTHORIZATION;
SELECT count(*) AS mappings FROM vq_user_mapping;
-- A role with a mapping cannot go until the mapping has; DROP OWNED takes it.
CREATE USER MAPPING FOR fd_other SERVER s_usage;
DROP ROLE fd_other;
DROP OWNED BY fd_other;
DROP ROLE fd_other;
-- Foreign tables of the test wrapper.
CREATE FOREIGN DATA WRAPPER test_w HANDLER test_fdw_handler VALIDATOR test_fdw_validator;
CREATE SERVER ts FOREIGN DATA WRAPPER test_w;
CREATE FOREIGN TABLE ft (a int OPTIONS (colopt 'x'), b text) SERVER ts OPTIONS (rows '1,one;2,two;3,');
CREATE FOREIGN TABLE bad (a int) SERVER ts OPTIONS (other 'x');
SELECT * FROM ft;
SELECT b FROM ft WHERE a >= 2 ORDER BY a DESC;
EXPLAIN (COSTS OFF) SELECT * FROM ft WHERE a > 1;
CREATE TABLE local_t (a int, c text);
INSERT INTO local_t VALUES (1, 'x'), (3, 'z');
SELECT l.c, f.b FROM local_t l JOIN ft f ON f.a = l.a ORDER BY l.a;
SELECT (SELECT count(*) FROM ft f WHERE f.a < l.a) AS below FROM local_t l ORDER BY l.a;
SELECT tableoid::regclass, a FROM ft WHERE a = 1;
-- the terminal's descriptions of the objects
\dew+ test_w
\des+ ts
\det+
\d ft
-- ALTER FOREIGN TABLE ... OPTIONS and column OPTIONS are stored, and the scan follows them.
ALTER FOREIGN TABLE ft OPTIONS (SET rows '7,seven', ADD note 'n');
SELECT * FROM ft;
ALTER FOREIGN TABLE ft OPTIONS (DROP note, bogus 'x');
ALTER FOREIGN TABLE ft ALTER COLUMN a OPTIONS (SET colopt 'y', ADD other '1');
ALTER FOREIGN TABLE ft ALTER COLUMN b OPTIONS (ADD colopt 'b');
ALTER FOREIGN TABLE ft ALTER COLUMN b OPTIONS (DROP colopt);
ALTER FOREIGN TABLE ft ALTER COLUMN nosuch OPTIONS (ADD colopt 'b');
SELECT ftoptions FROM vq_foreign_table WHERE ftrelid = 'ft'::regclass;
SELECT attname, attfdwoptions FROM vq_attribute WHERE attrelid = 'ft'::regclass AND attnum > 0 ORDER BY attnum;
ALTER TABLE local_t OPTIONS (a '1');
-- A wrapper without a handler takes tables, and fails when one is first scanned.
CREATE SERVER s_nohandler FOREIGN DATA WRAPPER plain_w;
CREATE FOREIGN TABLE f_nohandler (a int) SERVER s_nohandler;
SELECT * FROM f_nohandler;
-- CREATE FOREIGN TABLE needs USAGE on the server.
GRANT USAGE ON SCHEMA public TO fd_user;
SET SESSION AUTHORIZATION fd_user;
CREATE FOREIGN TABLE f_denied (a int) SERVER ts;
RESET SESSION AUTHORIZATION;
-- Dependencies: the server keeps its tables, the wrapper its servers.
DROP SERVER ts;
DROP FOREIGN DATA WRAPPER test_w;
DROP SERVER ts CASCADE;
SELECT count(*) AS foreign_tables FROM vq_foreign_table;
DROP FOREIGN DATA WRAPPER plain_w CASCADE;
SELECT fdwname FROM vq_foreign_data_wrapper ORDER BY 1;
-- Column options of a table: SET stores them checked, RESET removes them.
CREATE TABLE col_t (a int, b text);
ALTER TABLE col_t ALTER COLUMN a SET (n_distinct = 5);
ALTER TABLE col_t ALTER COLUMN b SET (n_distinct_inherited = -0.5, n_distinct = 2);
SELECT attname, attoptions FROM vq_attribute WHERE attrelid = 'col_t'::regclass AND attnum > 0 ORDER BY attnum;
ALTER TABLE col_t ALTER COLUMN a SET (n_distinct = -2);
ALTER TABLE col_t ALTER COLUMN a SET (nosuch = 1);
ALTER TABLE col_t ALTER COLUMN a RESET (n_distinct = 1);
ALTER TABLE col_t ALTER COLUMN a RESET (n_distinct);
ALTER TABLE col_t ALTER COLUMN b RESET (n_distinct);
SELECT attname, attoptions FROM vq_attribute WHERE attrelid = 'col_t'::regclass AND attnum > 0 ORDER BY attnum;
ALTER TABLE col_t ALTER COLUMN oid SET (n_distinct = 1);
ALTER TABLE col_t ALTER COLUMN a OPTIONS (x '1');
-- SET WITH OIDS rewrites the table with an OID per row; a second one does nothing; SET WITHOUT OIDS rewrites it again.
CREATE TABLE wo (n int, t text);
INSERT INTO wo VALUES (1, 'a'), (2, 'b'), (3, NULL);
CREATE TABLE wo_child (extra int) INHERITS (wo);
INSERT INTO wo_child VALUES (4, 'd', 40);
CREATE TEMP TABLE files AS SELECT relname, relfilenode FROM vq_class WHERE relname IN ('wo', 'wo_child');
ALTER TABLE wo SET WITH OIDS;
SELECT c.relname, c.relhasoids, c.relfilenode <> f.relfilenode AS rewritten
  FROM vq_class c JOIN files f USING (relname) ORDER BY 1;
SELECT count(DISTINCT oid) AS oids, count(*) AS rows, count(CASE WHEN oid = 0 THEN 1 END) AS zero FROM wo;
SELECT attname, attnum, attnotnull, attinhcount FROM vq_attribute WHERE attrelid = 'wo_child'::regclass AND attnum < 0
  AND attname = 'oid';
UPDATE files f SET relfilenode = c.relfilenode FROM vq_class c WHERE c.relname = f.relname;
ALTER TABLE wo SET WITH OIDS;
SELECT c.relname, c.relfilenode <> f.relfilenode AS rewritten FROM vq_class c JOIN files f USING (relname) ORDER BY 1;
INSERT INTO wo VALUES (5, 'e');
SELECT count(DISTINCT oid) AS oids FROM wo;
CREATE UNIQUE INDEX wo_oid ON wo (oid);
ALTER TABLE wo_child SET WITHOUT OIDS;
ALTER TABLE wo SET WITHOUT OIDS;
-- the index on the OID column goes with it
SELECT count(*) AS oid_indexes FROM vq_class WHERE relname = 'wo_oid';
SELECT c.relname, c.relhasoids, c.relfilenode <> f.relfilenode AS rewritten
  FROM vq_class c JOIN files f USING (relname) ORDER BY 1;
SELECT * FROM wo ORDER BY n;
SELECT oid FROM wo;
ALTER TABLE wo SET WITHOUT OIDS;
CREATE VIEW wo_view AS SELECT 1 AS x;
ALTER TABLE wo_view SET WITH OIDS;
-- ONLY leaves the children their OID column, now their own.
CREATE TABLE w3 (a int) WITH OIDS;
CREATE TABLE w3c () INHERITS (w3);
ALTER TABLE ONLY w3 SET WITHOUT OIDS;
SELECT c.relname, c.relhasoids, a.attinhcount, a.attislocal FROM vq_class c
  LEFT JOIN vq_attribute a ON a.attrelid = c.oid AND a.attname = 'oid' WHERE c.relname IN ('w3', 'w3c') ORDER BY 1;
