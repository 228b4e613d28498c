-- Definition texts of functions and the sequence behind a serial column
CREATE FUNCTION f(a int, b int DEFAULT 1, VARIADIC c int[] DEFAULT '{}') RETURNS int
  LANGUAGE sql AS 'SELECT $1 + $2';
SELECT vq_get_function_arguments('f'::regproc) AS args,
  vq_get_function_identity_arguments('f'::regproc) AS identity,
  vq_get_function_result('f'::regproc) AS result;
CREATE FUNCTION tf(n int, OUT m int, INOUT k text) RETURNS record LANGUAGE sql AS 'SELECT $1, $2';
SELECT vq_get_function_arguments('tf'::regproc), vq_get_function_identity_arguments('tf'::regproc);
CREATE FUNCTION rt(p int) RETURNS TABLE(x integer, y text) LANGUAGE sql AS 'SELECT $1, ''a''::text';
SELECT vq_get_function_result('rt'::regproc), vq_get_function_arguments('rt'::regproc);
CREATE FUNCTION so() RETURNS SETOF int LANGUAGE sql AS 'SELECT 1';
SELECT vq_get_function_result('so'::regproc);
SELECT vq_get_functiondef('rt'::regproc);
-- options only off their defaults; settings; the body's dollar quote
CREATE FUNCTION g(int) RETURNS int LANGUAGE sql IMMUTABLE STRICT COST 5
  SET search_path = 'a; b', public SET work_mem = '64MB' AS 'SELECT $1';
SELECT vq_get_functiondef('g'::regproc);
CREATE FUNCTION h() RETURNS SETOF text LANGUAGE sql STABLE SECURITY DEFINER ROWS 7 COST 100
  AS $$SELECT '$function' UNION ALL SELECT '$functionx'$$;
SELECT vq_get_functiondef('h'::regproc);
CREATE FUNCTION h2() RETURNS SETOF text LANGUAGE sql ROWS 1000 LEAKPROOF AS 'SELECT 1::text';
SELECT vq_get_functiondef('h2'::regproc);
-- a function of language internal at cost 1
SELECT vq_get_functiondef('int4pl'::regproc);
-- the setting reads back as the same search path
CREATE FUNCTION show_path() RETURNS text LANGUAGE sql SET search_path = 'a; b', public
  AS 'SELECT current_setting(''search_path'')';
SELECT show_path();
SELECT vq_get_functiondef('show_path'::regproc);
-- the printed command, run under another name, makes the same setting
CREATE OR REPLACE FUNCTION public.show_path2()
 RETURNS text
 LANGUAGE sql
 SET search_path TO "a; b", public
AS $function$SELECT current_setting('search_path')$function$;
SELECT show_path2();
SELECT a.proconfig = b.proconfig AS same_setting FROM vq_proc a, vq_proc b
  WHERE a.proname = 'show_path' AND b.proname = 'show_path2';
-- an aggregate has no function text
SELECT vq_get_functiondef('max(integer)'::regprocedure);
SELECT vq_get_functiondef(0);
-- the sequence behind a serial column: the table name folds, the column name does not
CREATE TABLE s (a serial, b int);
SELECT vq_get_serial_sequence('S', 'a'), vq_get_serial_sequence('public.s', 'b');
SELECT vq_get_serial_sequence('s', 'A');
SELECT vq_get_serial_sequence('nosuch', 'a');
-- a trigger prints its events, columns, condition and quoted arguments in order
CREATE FUNCTION tr() RETURNS trigger AS 'vq_test_plugin', 'trigger_recorder' LANGUAGE c;
CREATE TABLE tt (a int, b int, c text);
CREATE TRIGGER trg BEFORE UPDATE OF a, b ON tt FOR EACH ROW
  WHEN (old.a IS DISTINCT FROM new.a) EXECUTE PROCEDURE tr('x', 'it''s');
CREATE TRIGGER tri AFTER INSERT OR UPDATE OF c ON tt FOR EACH ROW WHEN (new.c <> 'z') EXECUTE PROCEDURE tr('1');
CREATE TRIGGER trs AFTER DELETE OR TRUNCATE ON tt EXECUTE PROCEDURE tr();
SELECT tgname, vq_get_triggerdef(oid) FROM vq_trigger WHERE tgrelid = 'tt'::regclass ORDER BY tgname;
SELECT vq_get_triggerdef(oid, true) FROM vq_trigger WHERE tgname = 'trg';
SELECT vq_get_triggerdef(0) IS NULL AS missing;
SELECT vq_get_functiondef('tr'::regproc);
-- constraint texts
CREATE TABLE ct (a int CHECK (a > 0) NO INHERIT, b int UNIQUE DEFERRABLE INITIALLY DEFERRED,
  c int PRIMARY KEY, CONSTRAINT c2 CHECK (b <> a AND c IS NOT NULL));
ALTER TABLE ct ADD CONSTRAINT nv CHECK (b < 100) NOT VALID;
SELECT conname, vq_get_constraintdef(oid) FROM vq_constraint WHERE conrelid = 'ct'::regclass ORDER BY conname;
CREATE DOMAIN pos AS int CHECK (VALUE > 0);
SELECT vq_get_constraintdef(oid) FROM vq_constraint WHERE contypid = 'pos'::regtype;
SELECT vq_get_constraintdef(oid, true) FROM vq_constraint WHERE conname = 'c2';
SELECT vq_get_constraintdef(0) IS NULL AS missing;
