--
-- ALTER TYPE and ALTER DOMAIN ... RENAME TO, OWNER TO and SET SCHEMA;
-- ALTER TYPE on the attributes of a composite type with typed tables.
--
\set VERBOSITY verbose
CREATE SCHEMA s;
CREATE ROLE vq_typeowner;
CREATE ROLE vq_other;
-- a table's row type changes only through ALTER TABLE
CREATE TABLE tr (a int);
ALTER TYPE tr RENAME TO tr2;
ALTER TYPE tr OWNER TO vq_other;
ALTER TYPE tr SET SCHEMA s;
-- its automatic array type neither
ALTER TYPE _tr RENAME TO x;
ALTER TYPE _tr OWNER TO vq_other;
ALTER TYPE _tr SET SCHEMA s;
-- ALTER DOMAIN on a type that is not a domain: the rename quotes the name
ALTER DOMAIN tr RENAME TO x;
ALTER DOMAIN int4 OWNER TO vq_other;
ALTER DOMAIN int4 SET SCHEMA s;
ALTER TYPE nosuch RENAME TO x;
ALTER TYPE nosuch OWNER TO vq_other;
ALTER TYPE nosuch SET SCHEMA s;
-- ALTER TABLE carries the row type and its array along
ALTER TABLE tr RENAME TO tr2;
ALTER TABLE tr2 OWNER TO vq_typeowner;
ALTER TABLE tr2 SET SCHEMA s;
SELECT t.typname, n.nspname, r.rolname FROM vq_type t JOIN vq_namespace n ON n.oid = t.typnamespace
  JOIN vq_authid r ON r.oid = t.typowner WHERE t.typname IN ('tr2', '_tr2') ORDER BY 1;
-- an enum: its array type follows rename, owner and schema
CREATE TYPE mood AS ENUM ('sad', 'happy');
ALTER TYPE _mood RENAME TO x;
ALTER TYPE _mood OWNER TO vq_other;
ALTER TYPE _mood SET SCHEMA s;
CREATE TYPE s.mood AS ENUM ('glad');
ALTER TYPE mood SET SCHEMA s;
DROP TYPE s.mood;
ALTER TYPE mood RENAME TO feeling;
ALTER TYPE feeling OWNER TO vq_typeowner;
ALTER TYPE feeling SET SCHEMA s;
SELECT t.typname, n.nspname, r.rolname, e.typname AS elem FROM vq_type t
  JOIN vq_namespace n ON n.oid = t.typnamespace JOIN vq_authid r ON r.oid = t.typowner
  LEFT JOIN vq_type e ON e.oid = t.typelem
  WHERE t.typname IN ('mood', '_mood', 'feeling', '_feeling') ORDER BY 1;
SELECT 'happy'::s.feeling, ARRAY['sad', 'happy']::s.feeling[];
-- a rename into a name taken in the schema
CREATE TYPE s.taken_name AS ENUM ('a');
ALTER TYPE s.feeling RENAME TO taken_name;
-- a domain: ALTER DOMAIN and ALTER TYPE both reach it; its constraints move with it
CREATE DOMAIN pos AS int CONSTRAINT pos_check CHECK (VALUE > 0);
ALTER DOMAIN pos RENAME TO positive;
ALTER DOMAIN positive OWNER TO vq_typeowner;
ALTER DOMAIN positive SET SCHEMA s;
SELECT t.typname, n.nspname, r.rolname FROM vq_type t JOIN vq_namespace n ON n.oid = t.typnamespace
  JOIN vq_authid r ON r.oid = t.typowner WHERE t.typname IN ('pos', 'positive') ORDER BY 1;
SELECT c.conname, n.nspname FROM vq_constraint c JOIN vq_namespace n ON n.oid = c.connamespace
  WHERE c.contypid = 's.positive'::regtype;
SELECT 0::s.positive;
ALTER TYPE s.positive RENAME TO pos;
ALTER DOMAIN s.feeling RENAME TO x;
ALTER DOMAIN s.feeling OWNER TO vq_other;
ALTER DOMAIN s.feeling SET SCHEMA public;
-- a composite type: rename, owner and schema change its relation and array type too
CREATE TYPE pair AS (a int, b text);
ALTER TYPE pair RENAME TO couple;
SELECT c.relname, c.relkind FROM vq_class c JOIN vq_type t ON t.typrelid = c.oid WHERE t.typname = 'couple';
SELECT typname FROM vq_type WHERE typname IN ('pair', '_pair', 'couple', '_couple') ORDER BY 1;
SELECT ROW(1, 'x')::couple;
ALTER TYPE couple OWNER TO vq_typeowner;
CREATE VIEW couple_owners AS
  SELECT t.typname::text AS object, r.rolname FROM vq_type t JOIN vq_authid r ON r.oid = t.typowner
    WHERE t.typname IN ('couple', '_couple')
  UNION ALL
  SELECT 'relation', r.rolname FROM vq_class c JOIN vq_authid r ON r.oid = c.relowner
    WHERE c.relname = 'couple' AND c.relkind = 'c';
SELECT * FROM couple_owners ORDER BY 1;
ALTER TYPE couple SET SCHEMA s;
SELECT t.typname, n.nspname FROM vq_type t JOIN vq_namespace n ON n.oid = t.typnamespace
  WHERE t.typname IN ('couple', '_couple') ORDER BY 1;
SELECT n.nspname FROM vq_class c JOIN vq_namespace n ON n.oid = c.relnamespace WHERE c.relname = 'couple';
SELECT ROW(2, 'y')::s.couple;
ALTER TYPE s.couple SET SCHEMA s;
-- a type of the same name in the target schema
CREATE TYPE couple AS (x int);
ALTER TYPE couple SET SCHEMA s;
-- a composite type's rename into a name taken by a relation of its schema
CREATE TABLE taken (a int);
ALTER TYPE couple RENAME TO taken;
DROP TYPE couple;
-- OWNER TO the current owner does nothing and checks nothing
CREATE ROLE vq_third;
GRANT USAGE ON SCHEMA s TO PUBLIC;
SET SESSION AUTHORIZATION vq_other;
ALTER TYPE s.couple OWNER TO vq_typeowner;
-- a non-superuser must own the type, be a member of the new owner and that one needs CREATE on the schema
ALTER TYPE s.couple OWNER TO vq_other;
RESET SESSION AUTHORIZATION;
GRANT vq_other TO vq_typeowner;
SET SESSION AUTHORIZATION vq_typeowner;
ALTER TYPE s.couple OWNER TO vq_third;
ALTER TYPE s.couple OWNER TO vq_other;
RESET SESSION AUTHORIZATION;
GRANT CREATE ON SCHEMA s TO vq_other;
SET SESSION AUTHORIZATION vq_typeowner;
ALTER TYPE s.couple OWNER TO vq_other;
RESET SESSION AUTHORIZATION;
SELECT * FROM couple_owners ORDER BY 1;
-- REASSIGN OWNED hands a composite type over with its relation and array type
REASSIGN OWNED BY vq_other TO vq_typeowner;
SELECT * FROM couple_owners ORDER BY 1;
SELECT count(*) FROM vq_shdepend d JOIN vq_authid r ON r.oid = d.refobjid
  WHERE d.objid = 's.couple'::regtype AND d.deptype = 'o' AND r.rolname = 'vq_typeowner';
-- typed tables: OF and NOT OF
CREATE TYPE person AS (name text, age int);
CREATE TABLE people OF person;
SELECT reloftype = 'person'::regtype FROM vq_class WHERE relname = 'people';
CREATE TABLE staff (name text, age int);
ALTER TABLE staff OF person;
SELECT reloftype = 'person'::regtype FROM vq_class WHERE relname = 'staff';
CREATE TABLE swapped (age int, name text);
ALTER TABLE swapped OF person;
ALTER TABLE staff NOT OF;
SELECT reloftype FROM vq_class WHERE relname = 'staff';
ALTER TABLE staff NOT OF;
ALTER TABLE staff OF person;
-- OF compares the columns in order, skipping dropped ones
CREATE TABLE dropped (name text, gone int, age int);
ALTER TABLE dropped DROP COLUMN gone;
ALTER TABLE dropped OF person;
SELECT reloftype = 'person'::regtype FROM vq_class WHERE relname = 'dropped';
ALTER TABLE dropped NOT OF;
CREATE TABLE short (name text);
ALTER TABLE short OF person;
CREATE TABLE long (name text, age int, extra int);
ALTER TABLE long OF person;
CREATE TABLE other_type (name text, age bigint);
ALTER TABLE other_type OF person;
CREATE TABLE parent_t (name text, age int);
CREATE TABLE child_t () INHERITS (parent_t);
ALTER TABLE child_t OF person;
ALTER TABLE staff INHERIT parent_t;
ALTER TABLE staff OF s.tr2;
-- CREATE TABLE ... OF with column options
CREATE TABLE adults OF person (age WITH OPTIONS NOT NULL CHECK (age >= 18));
INSERT INTO adults VALUES ('bob', 17);
INSERT INTO adults VALUES ('bob', NULL);
INSERT INTO adults VALUES ('bob', 40);
DROP TABLE adults;
-- ALTER TABLE names no composite type
ALTER TABLE person ADD COLUMN x int;
-- attribute changes need CASCADE while typed tables exist
INSERT INTO people VALUES ('ann', 30);
ALTER TYPE person ADD ATTRIBUTE email text;
ALTER TYPE person ADD ATTRIBUTE email text RESTRICT;
ALTER TYPE person ADD ATTRIBUTE email text CASCADE;
SELECT c.relname, a.attname FROM vq_attribute a JOIN vq_class c ON c.oid = a.attrelid
  WHERE c.relname IN ('person', 'people', 'staff') AND a.attnum > 0 AND NOT a.attisdropped ORDER BY 1, a.attnum;
SELECT * FROM people;
ALTER TYPE person ALTER ATTRIBUTE age TYPE bigint;
ALTER TYPE person ALTER ATTRIBUTE age TYPE bigint CASCADE;
SELECT c.relname, format_type(a.atttypid, a.atttypmod) FROM vq_attribute a JOIN vq_class c ON c.oid = a.attrelid
  WHERE c.relname IN ('person', 'people', 'staff') AND a.attname = 'age' ORDER BY 1;
ALTER TYPE person RENAME ATTRIBUTE email TO mail;
ALTER TYPE person RENAME ATTRIBUTE email TO mail CASCADE;
ALTER TYPE person DROP ATTRIBUTE mail;
ALTER TYPE person DROP ATTRIBUTE mail CASCADE;
SELECT c.relname, a.attname FROM vq_attribute a JOIN vq_class c ON c.oid = a.attrelid
  WHERE c.relname IN ('person', 'people', 'staff') AND a.attnum > 0 AND NOT a.attisdropped ORDER BY 1, a.attnum;
SELECT * FROM people;
-- a typed table's own columns are changed only through its type
ALTER TABLE people ADD COLUMN x int;
ALTER TABLE people DROP COLUMN age;
ALTER TABLE people RENAME COLUMN age TO years;
-- a composite type stored in a table column keeps its attribute types
CREATE TABLE holder (p person);
ALTER TYPE person ALTER ATTRIBUTE age TYPE int CASCADE;
DROP TABLE holder;
-- without typed tables no CASCADE is needed
CREATE TYPE lone AS (a int);
ALTER TYPE lone ADD ATTRIBUTE b text;
ALTER TYPE lone RENAME ATTRIBUTE b TO c;
ALTER TYPE lone DROP ATTRIBUTE a;
SELECT ROW('z')::lone;
