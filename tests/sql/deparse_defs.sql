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
