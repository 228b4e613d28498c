-- What PL/vqSQL's subset leaves out is refused when a function is made or a
-- DO block compiled, with 0A000 and the name of what was refused: trigger,
-- event trigger and set-returning functions (whether or not bodies are
-- checked), and the statements of the full language and of SQL that it does
-- not run.  A misspelt statement stays a syntax error.  try answers ok or
-- "SQLSTATE: message" of the statement it runs.
CREATE FUNCTION try(text) RETURNS text AS 'vq_test_plugin', 'vq_test_try' LANGUAGE c STRICT;
CREATE TABLE t (id int);
-- functions of kinds the subset has not
SELECT n, what, try(stmt) FROM (VALUES
  (1, 'trigger', 'CREATE FUNCTION f_trig() RETURNS trigger AS $$ BEGIN RETURN NULL; END $$ LANGUAGE plvqsql'),
  (2, 'event trigger', 'CREATE FUNCTION f_evt() RETURNS event_trigger AS $$ BEGIN RETURN; END $$ LANGUAGE plvqsql'),
  (3, 'set of int', 'CREATE FUNCTION f_set() RETURNS SETOF int AS $$ BEGIN RETURN 1; END $$ LANGUAGE plvqsql'),
  (4, 'table', 'CREATE FUNCTION f_tab() RETURNS TABLE (a int) AS $$ BEGIN RETURN; END $$ LANGUAGE plvqsql'),
  (5, 'replaced by a trigger', 'CREATE OR REPLACE FUNCTION f_ok() RETURNS trigger AS $$ BEGIN RETURN NULL; END $$ LANGUAGE plvqsql'),
  (6, 'plain', 'CREATE FUNCTION f_ok() RETURNS int AS $$ BEGIN RETURN 1; END $$ LANGUAGE plvqsql')
) AS c(n, what, stmt) ORDER BY n;
SET check_function_bodies = off;
CREATE FUNCTION f_trig() RETURNS trigger AS $$ BEGIN RETURN NULL; END $$ LANGUAGE plvqsql;
CREATE FUNCTION f_evt() RETURNS event_trigger AS $$ BEGIN RETURN; END $$ LANGUAGE plvqsql;
RESET check_function_bodies;
-- nothing was made that a trigger could use, and the table takes rows
SELECT proname FROM vq_proc WHERE proname LIKE 'f\_%' ORDER BY proname;
CREATE TRIGGER tr BEFORE INSERT ON t FOR EACH ROW EXECUTE PROCEDURE f_trig();
INSERT INTO t VALUES (1);
-- statements outside the subset, in DO blocks
SELECT n, what, try('DO $$ ' || body || ' $$') FROM (VALUES
  (1, 'INSERT', 'BEGIN INSERT INTO t VALUES (2); END'),
  (2, 'UPDATE', 'BEGIN UPDATE t SET id = 3; END'),
  (3, 'DELETE', 'BEGIN DELETE FROM t; END'),
  (4, 'EXECUTE', 'BEGIN EXECUTE ''SELECT 1''; END'),
  (5, 'a bare LOOP', 'BEGIN LOOP EXIT; END LOOP; END'),
  (6, 'NULL', 'BEGIN NULL; END'),
  (7, 'EXIT', 'DECLARE i int := 0; BEGIN WHILE true LOOP EXIT; END LOOP; END'),
  (8, 'CONTINUE', 'BEGIN FOR i IN 1..2 LOOP CONTINUE; END LOOP; END'),
  (9, 'CASE', 'BEGIN CASE WHEN true THEN RAISE NOTICE ''x''; END CASE; END'),
  (10, 'FOREACH', 'DECLARE x int; BEGIN FOREACH x IN ARRAY ARRAY[1] LOOP END LOOP; END'),
  (11, 'OPEN', 'DECLARE c refcursor; BEGIN OPEN c FOR SELECT 1; END'),
  (12, 'FETCH', 'DECLARE c refcursor; x int; BEGIN FETCH c INTO x; END'),
  (13, 'CLOSE', 'DECLARE c refcursor; BEGIN CLOSE c; END'),
  (14, 'GET DIAGNOSTICS', 'DECLARE n int; BEGIN GET DIAGNOSTICS n = ROW_COUNT; END'),
  (15, 'ASSERT', 'BEGIN ASSERT true; END'),
  (16, 'CREATE TABLE', 'BEGIN CREATE TABLE u (a int); END'),
  (17, 'DROP TABLE', 'BEGIN DROP TABLE t; END'),
  (18, 'ALTER TABLE', 'BEGIN ALTER TABLE t ADD COLUMN b int; END'),
  (19, 'TRUNCATE', 'BEGIN TRUNCATE t; END'),
  (20, 'GRANT', 'BEGIN GRANT SELECT ON t TO PUBLIC; END'),
  (21, 'COPY', 'BEGIN COPY t TO STDOUT; END'),
  (22, 'SET', 'BEGIN SET work_mem = ''1MB''; END'),
  (23, 'LOCK', 'BEGIN LOCK TABLE t; END'),
  (24, 'WITH', 'BEGIN WITH w AS (SELECT 1) INSERT INTO t SELECT 1; END'),
  (25, 'COMMIT', 'BEGIN COMMIT; END'),
  (26, 'an EXCEPTION clause', 'BEGIN PERFORM 1; EXCEPTION WHEN others THEN RAISE NOTICE ''x''; END'),
  (27, 'RAISE EXCEPTION', 'BEGIN RAISE EXCEPTION ''boom''; END'),
  (28, 'RAISE with no level', 'BEGIN RAISE ''boom''; END'),
  (29, 'FOR over a query', 'DECLARE r record; BEGIN FOR r IN SELECT 1 LOOP END LOOP; END'),
  (30, 'RETURN NEXT', 'BEGIN RETURN NEXT 1; END'),
  (31, 'RETURN QUERY', 'BEGIN RETURN QUERY SELECT 1; END'),
  (32, 'SELECT without INTO', 'BEGIN SELECT 1; END'),
  (33, 'a label', 'BEGIN <<l>> BEGIN END; END'),
  (34, 'nested in IF', 'BEGIN IF true THEN DELETE FROM t; END IF; END')
) AS c(n, what, body) ORDER BY n;
-- and in a function, refused when it is made
CREATE FUNCTION f_ins() RETURNS int AS $$ BEGIN INSERT INTO t VALUES (2); RETURN 1; END $$ LANGUAGE plvqsql;
-- real syntax errors stay syntax errors; the subset runs
SELECT n, what, try('DO $$ ' || body || ' $$') FROM (VALUES
  (1, 'misspelt statement', 'BEGIN INSRT INTO t VALUES (2); END'),
  (2, 'misspelt RAISE level', 'BEGIN RAISE NOTCE ''x''; END'),
  (3, 'END IF missing', 'BEGIN IF true THEN RAISE NOTICE ''x''; END'),
  (4, 'assignment to no variable', 'BEGIN update := 1; END'),
  (5, 'a variable named like a statement', 'DECLARE insert int; BEGIN insert := 1; RAISE NOTICE ''%'', insert; END'),
  (6, 'the subset', 'DECLARE v int; BEGIN SELECT count(*) INTO v FROM t; PERFORM 1; IF v = 1 THEN RAISE NOTICE ''one''; END IF; END')
) AS c(n, what, body) ORDER BY n;
SELECT count(*) FROM t;
