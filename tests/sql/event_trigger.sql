-- Event triggers: CREATE and ALTER, the tag filter, the three events and
-- the dropped objects.  vq_test_try answers ok or the SQLSTATE and message.
SET search_path = public;
CREATE FUNCTION try(text) RETURNS text AS 'vq_test_plugin', 'vq_test_try' LANGUAGE c STRICT;
CREATE FUNCTION ev_record() RETURNS event_trigger AS 'vq_test_plugin', 'event_recorder' LANGUAGE c;
CREATE FUNCTION ev_refuse() RETURNS event_trigger AS 'vq_test_plugin', 'event_refuser' LANGUAGE c;
CREATE FUNCTION ev_dropped() RETURNS event_trigger AS 'vq_test_plugin', 'event_dropped_objects' LANGUAGE c;
CREATE FUNCTION ev_not_trigger() RETURNS int AS 'SELECT 1' LANGUAGE sql;
CREATE ROLE ev_user;
CREATE TEMP TABLE ev_cases (n int, note text, stmt text);
INSERT INTO ev_cases VALUES
 (1, 'upper-case event name', 'CREATE EVENT TRIGGER ev_bad ON "DDL_COMMAND_START" EXECUTE PROCEDURE ev_record()'),
 (2, 'unknown filter variable', 'CREATE EVENT TRIGGER ev_bad ON ddl_command_start WHEN flavour IN (''x'') EXECUTE PROCEDURE ev_record()'),
 (3, 'the filter twice', 'CREATE EVENT TRIGGER ev_bad ON ddl_command_start WHEN tag IN (''CREATE TABLE'') AND tag IN (''DROP TABLE'') EXECUTE PROCEDURE ev_record()'),
 (4, 'DROP DATABASE', 'CREATE EVENT TRIGGER ev_bad ON ddl_command_start WHEN tag IN (''DROP DATABASE'') EXECUTE PROCEDURE ev_record()'),
 (5, 'CREATE ROLE', 'CREATE EVENT TRIGGER ev_bad ON ddl_command_start WHEN tag IN (''CREATE ROLE'') EXECUTE PROCEDURE ev_record()'),
 (6, 'ALTER TABLESPACE', 'CREATE EVENT TRIGGER ev_bad ON ddl_command_start WHEN tag IN (''alter tablespace'') EXECUTE PROCEDURE ev_record()'),
 (7, 'CREATE EVENT TRIGGER', 'CREATE EVENT TRIGGER ev_bad ON ddl_command_start WHEN tag IN (''CREATE EVENT TRIGGER'') EXECUTE PROCEDURE ev_record()'),
 (8, 'GRANT', 'CREATE EVENT TRIGGER ev_bad ON ddl_command_start WHEN tag IN (''GRANT'') EXECUTE PROCEDURE ev_record()'),
 (9, 'CREATE NOTHING', 'CREATE EVENT TRIGGER ev_bad ON ddl_command_start WHEN tag IN (''CREATE NOTHING'') EXECUTE PROCEDURE ev_record()'),
 (10, 'a function of another result', 'CREATE EVENT TRIGGER ev_bad ON ddl_command_start EXECUTE PROCEDURE ev_not_trigger()'),
 (11, 'SELECT INTO and DROP OWNED', 'CREATE EVENT TRIGGER ev_whole ON ddl_command_start WHEN tag IN (''select into'', ''DROP OWNED'') EXECUTE PROCEDURE ev_record()'),
 (12, 'the name is taken', 'CREATE EVENT TRIGGER ev_whole ON ddl_command_end EXECUTE PROCEDURE ev_record()'),
 (13, 'a non-superuser', 'SET ROLE ev_user; CREATE EVENT TRIGGER ev_mine ON ddl_command_end EXECUTE PROCEDURE ev_record()');
SELECT n, note, try(stmt) AS outcome FROM ev_cases ORDER BY n;
DROP EVENT TRIGGER ev_whole;
-- a lower-case tag is stored upper-case and matched
CREATE EVENT TRIGGER ev_start ON ddl_command_start WHEN tag IN ('create table', 'DROP TABLE') EXECUTE PROCEDURE ev_record();
SELECT evtname, evtevent, evtenabled, evttags FROM vq_event_trigger;
CREATE TABLE ev_t (a int);
CREATE VIEW ev_v AS SELECT a FROM ev_t;
-- around DROP TABLE ... CASCADE: start, sql_drop with the objects newest first, end
CREATE EVENT TRIGGER ev_drop ON sql_drop EXECUTE PROCEDURE ev_record();
CREATE EVENT TRIGGER ev_end ON ddl_command_end WHEN tag IN ('DROP TABLE') EXECUTE PROCEDURE ev_record();
CREATE TEMP TABLE ev_temp (a int);
CREATE TABLE ev_t2 (a int);
DROP TABLE ev_t CASCADE;
-- temporary objects are not reported
DROP TABLE ev_temp, ev_t2;
-- outside sql_drop the dropped objects are refused
CREATE EVENT TRIGGER ev_misuse ON ddl_command_end WHEN tag IN ('CREATE SEQUENCE') EXECUTE PROCEDURE ev_dropped();
CREATE SEQUENCE ev_seq;
SELECT count(*) AS sequences FROM vq_class WHERE relname = 'ev_seq';
SELECT * FROM vq_event_trigger_dropped_objects();
DROP EVENT TRIGGER ev_misuse;
-- ENABLE REPLICA fires only under session_replication_role replica
ALTER EVENT TRIGGER ev_start ENABLE REPLICA;
SELECT evtenabled FROM vq_event_trigger WHERE evtname = 'ev_start';
CREATE TABLE ev_quiet (a int);
SET session_replication_role = replica;
CREATE TABLE ev_loud (a int);
RESET session_replication_role;
ALTER EVENT TRIGGER ev_start DISABLE;
CREATE TABLE ev_off (a int);
-- a trigger that raises aborts the command
CREATE EVENT TRIGGER ev_no ON ddl_command_start WHEN tag IN ('DROP TABLE') EXECUTE PROCEDURE ev_refuse();
DROP TABLE ev_quiet;
SELECT count(*) AS kept FROM vq_class WHERE relname = 'ev_quiet';
-- owner changes and renames of event triggers
ALTER EVENT TRIGGER ev_no OWNER TO ev_user;
ALTER EVENT TRIGGER ev_no RENAME TO ev_drop;
ALTER EVENT TRIGGER ev_no RENAME TO ev_refusing;
SELECT evtname FROM vq_event_trigger ORDER BY 1;
-- the function cannot go while a trigger uses it
DROP FUNCTION ev_refuse();
DROP EVENT TRIGGER ev_refusing;
DROP TABLE ev_quiet;
