-- PL/vqSQL, which every new database has as a trusted language: an
-- ordinary role's DO and functions, blocks, variables, control flow,
-- queries with variables, RAISE, SELECT INTO, DO, the compile errors, and
-- the language dropped and made again from its template.
SELECT lanname, lanpltrusted, lanowner = 10 AS bootstrap_owner FROM vq_language WHERE lanname = 'plvqsql';
SELECT tmplname, tmpltrusted, tmplownercreate, tmpllibrary FROM vq_pltemplate;
CREATE ROLE pl_user;
SET ROLE pl_user;
DO $$ BEGIN RAISE NOTICE 'hi'; END $$;
CREATE FUNCTION user_plus(a int) RETURNS int AS $$ BEGIN RETURN a + 1; END $$ LANGUAGE plvqsql;
SELECT user_plus(41);
DROP FUNCTION user_plus(int);
RESET ROLE;
CREATE TABLE t (id int, name text);
INSERT INTO t VALUES (1, 'one'), (2, 'two'), (3, 'three');
-- declarations with defaults, constants and NOT NULL; nested blocks shadow names
CREATE FUNCTION scopes(a int) RETURNS text AS $$
DECLARE
  x int := a * 2;
  k CONSTANT text DEFAULT 'k';
  n numeric NOT NULL = 1.5;
BEGIN
  DECLARE
    x text := 'inner';
  BEGIN
    RAISE NOTICE 'inner x is %, a is %', x, a;
  END;
  RETURN x || k || n;
END
$$ LANGUAGE plvqsql;
SELECT scopes(21);
-- IF/ELSIF/ELSE, WHILE and integer FOR (with REVERSE)
CREATE FUNCTION classify(v int) RETURNS text AS $$
BEGIN
  IF v < 0 THEN
    RETURN 'negative';
  ELSIF v = 0 THEN
    RETURN 'zero';
  ELSIF v IS NULL THEN
    RETURN 'unknown';
  ELSE
    RETURN 'positive';
  END IF;
END
$$ LANGUAGE plvqsql;
SELECT v, classify(v) FROM (VALUES (-5), (0), (7), (NULL)) AS s(v);
CREATE FUNCTION loops(n int) RETURNS text AS $$
DECLARE
  acc text := '';
  i int := 0;
BEGIN
  WHILE i < n LOOP
    i := i + 1;
    acc := acc || i;
  END LOOP;
  FOR j IN REVERSE n .. 1 LOOP
    acc := acc || '-' || j;
  END LOOP;
  FOR j IN 3 .. 2 LOOP
    acc := 'never';
  END LOOP;
  RETURN acc;
END
$$ LANGUAGE plvqsql;
SELECT loops(3), loops(0);
-- SELECT INTO variables and a record, FOUND, PERFORM
CREATE FUNCTION lookup(want int) RETURNS text AS $$
DECLARE
  nm text;
  i int;
  r record;
BEGIN
  SELECT name, id INTO nm, i FROM t WHERE id = want;
  IF NOT found THEN
    RETURN 'missing ' || want;
  END IF;
  SELECT * INTO r FROM t WHERE id = want;
  PERFORM 1 FROM t WHERE id > want;
  RETURN nm || ':' || i || ':' || found;
END
$$ LANGUAGE plvqsql;
SELECT lookup(1), lookup(3), lookup(9);
-- a variable wins over a column of that name; qualified names and strings are left alone
CREATE FUNCTION same_name(id int, name text) RETURNS int AS $$
DECLARE
  total int;
BEGIN
  SELECT count(*) INTO total FROM t WHERE t.name = name OR 'name' = 'x' OR t.id = id + 100;
  RETURN total;
END
$$ LANGUAGE plvqsql;
SELECT same_name(4, 'two'), same_name(0, 'none');
-- an unnamed argument is $1
CREATE FUNCTION twice(int) RETURNS int AS $$ BEGIN RETURN $1 * 2; END $$ LANGUAGE plvqsql;
SELECT twice(21);
-- DO blocks run in the language too
DO $$
DECLARE
  s int := 0;
BEGIN
  FOR i IN 1 .. 10 LOOP
    s := s + i;
  END LOOP;
  RAISE NOTICE 'sum %, 100%% done', s;
END
$$ LANGUAGE plvqsql;
-- run-time errors, with the statement's line in the context
CREATE FUNCTION no_return() RETURNS int AS $$ BEGIN PERFORM 1; END $$ LANGUAGE plvqsql;
SELECT no_return();
CREATE FUNCTION null_into_not_null() RETURNS int AS $$
DECLARE
  v int NOT NULL := 1;
BEGIN
  v := NULL;
  RETURN v;
END
$$ LANGUAGE plvqsql;
SELECT null_into_not_null();
CREATE FUNCTION divide(a int, b int) RETURNS int AS $$
BEGIN
  RETURN a / b;
END
$$ LANGUAGE plvqsql;
SELECT divide(1, 0);
CREATE FUNCTION too_many() RETURNS int AS $$
DECLARE v int;
BEGIN
  SELECT id INTO v FROM t;
  v := (SELECT id FROM t);
  RETURN v;
END
$$ LANGUAGE plvqsql;
SELECT too_many();
-- compile errors at CREATE FUNCTION
CREATE FUNCTION bad1() RETURNS int AS $$ BEGIN RETRUN 1; END $$ LANGUAGE plvqsql;
CREATE FUNCTION bad2() RETURNS int AS $$ DECLARE c CONSTANT int := 1; BEGIN c := 2; RETURN c; END $$ LANGUAGE plvqsql;
CREATE FUNCTION bad3() RETURNS void AS $$ BEGIN RETURN 1; END $$ LANGUAGE plvqsql;
CREATE FUNCTION bad4() RETURNS int AS $$ BEGIN IF true THEN RETURN 1; END $$ LANGUAGE plvqsql;
CREATE FUNCTION bad5() RETURNS int AS $$ DECLARE v nosuchtype; BEGIN RETURN 1; END $$ LANGUAGE plvqsql;
-- a replaced body is compiled again
CREATE OR REPLACE FUNCTION twice(int) RETURNS int AS $$ BEGIN RETURN $1 * 3; END $$ LANGUAGE plvqsql;
SELECT twice(21);
-- dropped, the language is made again from its template, trusted as before
DROP LANGUAGE plvqsql CASCADE;
DO $$ BEGIN RAISE NOTICE 'gone'; END $$;
CREATE LANGUAGE plvqsql;
SELECT lanpltrusted FROM vq_language WHERE lanname = 'plvqsql';
SET ROLE pl_user;
DO $$ BEGIN RAISE NOTICE 'back'; END $$;
RESET ROLE;
-- a database's owner who is no superuser may make it again too, but nobody else
CREATE DATABASE pl_db OWNER pl_user;
\c pl_db
DROP LANGUAGE plvqsql;
CREATE ROLE pl_other;
SET ROLE pl_other;
CREATE LANGUAGE plvqsql;
SET ROLE pl_user;
CREATE LANGUAGE plvqsql;
DO $$ BEGIN RAISE NOTICE 'made by the owner'; END $$;
RESET ROLE;
