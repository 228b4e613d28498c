-- Shell types: a name alone reserves it; a second one is refused.
CREATE TYPE s;
CREATE TYPE s;
SELECT typname, typisdefined, typtype FROM vq_type WHERE typname = 's';
-- An enum completes the shell, keeping its identifier.
CREATE TEMP TABLE shell_oid AS SELECT oid FROM vq_type WHERE typname = 's';
CREATE TYPE s AS ENUM ('only');
SELECT typtype, typisdefined, oid = (SELECT oid FROM shell_oid) AS same_oid FROM vq_type WHERE typname = 's';

-- Enums: labels in order, a label added in the middle, sorting and max/min.
CREATE TYPE mood AS ENUM ('sad', 'happy');
SELECT typname, typtype, typcategory, typlen, typbyval, typalign, typstorage
  FROM vq_type WHERE typname IN ('mood', '_mood') ORDER BY typname;
SELECT a.typname, e.typname AS element, a.typcategory, a.typalign, a.typstorage, a.typdelim
  FROM vq_type a JOIN vq_type e ON a.typelem = e.oid AND e.typarray = a.oid WHERE e.typname = 'mood';
ALTER TYPE mood ADD VALUE 'ok' BEFORE 'happy';
CREATE TABLE feelings (m mood);
INSERT INTO feelings VALUES ('happy'), ('sad'), ('ok');
SELECT m FROM feelings ORDER BY m;
SELECT max(m), min(m) FROM feelings;
SELECT m FROM feelings WHERE m > 'sad' ORDER BY m DESC;
SELECT 'ok'::mood = 'ok'::mood AS eq, 'ok'::mood <> 'sad'::mood AS ne,
       'sad'::mood <= 'ok'::mood AS le, 'happy'::mood >= 'ok'::mood AS ge;
SELECT enumlabel FROM vq_enum WHERE enumtypid = 'mood'::regtype ORDER BY enumsortorder;
ALTER TYPE mood ADD VALUE 'ok';
ALTER TYPE mood ADD VALUE IF NOT EXISTS 'ok';
ALTER TYPE mood ADD VALUE 'calm' AFTER 'nope';
ALTER TYPE mood ADD VALUE 'elated' AFTER 'happy';
SELECT enumlabel FROM vq_enum WHERE enumtypid = 'mood'::regtype ORDER BY enumsortorder;
CREATE TYPE mood AS ENUM ('x');
-- Labels are at most 63 bytes.
CREATE TYPE toolong AS ENUM ('a234567890123456789012345678901234567890123456789012345678901234');
ALTER TYPE mood ADD VALUE 'a234567890123456789012345678901234567890123456789012345678901234';
-- ADD VALUE to an enum made before the block is refused inside the block;
-- an enum made in the same block takes new labels there.
BEGIN;
ALTER TYPE mood ADD VALUE 'tense';
ROLLBACK;
BEGIN;
CREATE TYPE colour AS ENUM ('red');
ALTER TYPE colour ADD VALUE 'blue';
SELECT 'blue'::colour > 'red'::colour AS later;
COMMIT;
ALTER TYPE int4 ADD VALUE 'x';

-- Composite types: a relation of kind 'c' and its row type.
CREATE TYPE pair AS (a int, b text);
SELECT ROW(1, 'x')::pair;
SELECT (ROW(2, 'y')::pair).b;
SELECT relkind, relnatts FROM vq_class WHERE relname = 'pair';
SELECT t.typtype, t.typcategory, a.typcategory AS array_category
  FROM vq_type t JOIN vq_type a ON a.oid = t.typarray WHERE t.typname = 'pair';
CREATE TYPE pair AS (c int);
CREATE TABLE pairs (p pair);
INSERT INTO pairs VALUES (ROW(3, 'z'));
SELECT p, (p).a FROM pairs;
-- A new type may take the name of an automatic array type, which moves to
-- the next free name.
CREATE TYPE _mood AS ENUM ('grey');
SELECT t.typname, a.typname AS array_name FROM vq_type t JOIN vq_type a ON a.oid = t.typarray
  WHERE t.typname IN ('mood', '_mood') ORDER BY t.typname;
CREATE TYPE _pair AS (n int);
SELECT a.typname FROM vq_type t JOIN vq_type a ON a.oid = t.typarray WHERE t.typname = 'pair';
-- Dropping an enum takes its labels with it.
DROP TYPE colour;
SELECT count(*) FROM vq_enum e WHERE NOT EXISTS (SELECT 1 FROM vq_type t WHERE t.oid = e.enumtypid);

-- Ranges: the range row, the array type and the two constructors.
CREATE TYPE fr AS RANGE (subtype = float8);
SELECT fr(1, 2);
SELECT fr(1, 2, '[]'), fr(NULL, 3);
SELECT '[1.5,4)'::fr @> 2.0::float8 AS contains;
SELECT rngsubtype::regtype, rngsubopc <> 0 AS has_opclass, rngcollation, rngcanonical, rngsubdiff
  FROM vq_range WHERE rngtypid = 'fr'::regtype;
SELECT t.typtype, t.typcategory, t.typalign, t.typstorage, a.typname AS array_name, a.typalign AS array_align
  FROM vq_type t JOIN vq_type a ON a.oid = t.typarray WHERE t.typname = 'fr';
SELECT proname, pronargs, proisstrict, provolatile, prosrc FROM vq_proc WHERE proname = 'fr' ORDER BY pronargs;
CREATE TYPE ir AS RANGE (subtype = int4);
SELECT t.typalign, a.typalign AS array_align FROM vq_type t JOIN vq_type a ON a.oid = t.typarray
  WHERE t.typname = 'ir';
CREATE TYPE tr AS RANGE (subtype = text, collation = "C");
SELECT c.collname FROM vq_range r JOIN vq_collation c ON c.oid = r.rngcollation WHERE r.rngtypid = 'tr'::regtype;
CREATE TYPE tr2 AS RANGE (subtype = text);
SELECT c.collname FROM vq_range r JOIN vq_collation c ON c.oid = r.rngcollation WHERE r.rngtypid = 'tr2'::regtype;
CREATE TYPE nr AS RANGE (subtype = int4, collation = "C");
CREATE TYPE nr AS RANGE (collation = "C");
CREATE TYPE nr AS RANGE (subtype = int4, subtype = int8);
CREATE TYPE nr AS RANGE (subtype = int4, flavour = 1);
CREATE TYPE nr AS RANGE (subtype = anyelement);
CREATE TYPE nr AS RANGE (subtype = int4, subtype_opclass = text_ops);
CREATE TYPE nr AS RANGE (subtype = int4, subtype_diff = nosuch);
CREATE TYPE nr AS RANGE (subtype = int4, subtype_diff = int4pl);
CREATE TYPE nr AS RANGE (subtype = float8, subtype_diff = float8mi);
SELECT rngsubdiff::regproc FROM vq_range WHERE rngtypid = 'nr'::regtype;
CREATE TYPE fr AS RANGE (subtype = int4);
-- The constructors go with the type, never alone.
DROP FUNCTION fr(float8, float8);
DROP TYPE fr;
SELECT count(*) FROM vq_proc WHERE proname = 'fr';
SELECT count(*) FROM vq_range r WHERE NOT EXISTS (SELECT 1 FROM vq_type t WHERE t.oid = r.rngtypid);
-- A range completes a shell of its name.
CREATE TYPE sr;
CREATE TYPE sr AS RANGE (subtype = int8);
SELECT typtype, typisdefined FROM vq_type WHERE typname = 'sr';

-- Base types: the options are read and checked before the functions.
CREATE TYPE b1 (input = nosuch_in, output = nosuch_out, input = nosuch_in);
CREATE TYPE b1 (input = nosuch_in, output = nosuch_out, flavour = sweet);
CREATE TYPE b2 (output = textout);
CREATE TYPE b2 (input = textin);
CREATE TYPE b2 (input = textin, output = textout, typmod_out = varcharout);
CREATE TYPE b2 (input = textin, output = textout, category = 'é');
CREATE TYPE b2 (input = textin, output = textout, alignment = quad);
CREATE TYPE b2 (input = textin, output = textout, storage = squeezed);
CREATE TYPE b2 (input = textin, output = textout, element = anyelement);
CREATE TYPE b2 (input = textin, output = textout, Alignment = DOUBLE, storage = Main, category = 'Zebra');
CREATE TYPE b2 (input = int4in, output = int4out);
CREATE TYPE b2 (input = textin, output = nosuch_out);
SELECT count(*) FROM vq_type WHERE typname = 'b2';

-- A base type end to end: its routines come from the test plug-in, the
-- input routine's result making the shell the type then completes.
CREATE FUNCTION twoints_in(cstring) RETURNS twoints AS 'vq_test_plugin', 'vq_test_pair_in' LANGUAGE c IMMUTABLE STRICT;
CREATE FUNCTION twoints_out(twoints) RETURNS cstring AS 'vq_test_plugin', 'vq_test_pair_out' LANGUAGE c IMMUTABLE STRICT;
CREATE TYPE twoints (input = twoints_in, output = twoints_out, internallength = 8, alignment = int4);
SELECT typlen, typbyval, typalign, typisdefined, typinput, typoutput FROM vq_type WHERE typname = 'twoints';
CREATE TEMP TABLE pairs (p twoints);
INSERT INTO pairs VALUES ('(1,2)'), (' ( -3 , 4 ) ');
SELECT p FROM pairs;
SELECT '(1,)'::twoints;
SELECT ARRAY['(5,6)'::twoints, '(7,8)'] AS arr;
