\set VERBOSITY verbose
-- a CHECK constraint refuses values on input and on assignment; NULL passes
CREATE DOMAIN pos AS int CHECK (VALUE > 0);
SELECT 0::pos;
SELECT 5::pos, NULL::pos IS NULL AS is_null;
CREATE TABLE t (x pos);
INSERT INTO t VALUES (3), (12), (NULL);
INSERT INTO t VALUES (-1);
UPDATE t SET x = 0 WHERE x = 3;
SELECT typname, typtype, typbasetype::regtype, typnotnull, typinput, typreceive, typarray, typlen, typbyval
  FROM vq_type WHERE typname = 'pos';
SELECT conname, contype, convalidated, consrc FROM vq_constraint WHERE contypid = 'pos'::regtype;
-- a new CHECK scans the stored values; NOT VALID skips the scan and VALIDATE scans
ALTER DOMAIN pos ADD CONSTRAINT pos_small CHECK (VALUE < 10);
ALTER DOMAIN pos ADD CONSTRAINT pos_small CHECK (VALUE < 10) NOT VALID;
SELECT conname, convalidated FROM vq_constraint WHERE contypid = 'pos'::regtype ORDER BY conname;
SELECT 11::pos;
ALTER DOMAIN pos VALIDATE CONSTRAINT pos_small;
DELETE FROM t WHERE x = 12;
ALTER DOMAIN pos VALIDATE CONSTRAINT pos_small;
SELECT conname, convalidated FROM vq_constraint WHERE contypid = 'pos'::regtype ORDER BY conname;
ALTER DOMAIN pos VALIDATE CONSTRAINT nosuch;
ALTER DOMAIN pos ADD CONSTRAINT pos_small CHECK (VALUE <> 5);
ALTER DOMAIN pos ADD CHECK (VALUE <> 7);
SELECT conname FROM vq_constraint WHERE contypid = 'pos'::regtype ORDER BY conname;
-- the failure of a scan leaves no constraint behind
ALTER DOMAIN pos ADD CONSTRAINT pos_tiny CHECK (VALUE < 2);
SELECT count(*) FROM vq_constraint WHERE conname = 'pos_tiny';
-- what a domain CHECK may not contain
ALTER DOMAIN pos ADD CHECK (VALUE < (SELECT 3));
ALTER DOMAIN pos ADD CHECK (x > 0);
ALTER DOMAIN pos ADD CHECK (VALUE + 1);
ALTER DOMAIN pos ADD UNIQUE (x);
ALTER DOMAIN pos ADD PRIMARY KEY (x);
-- DROP CONSTRAINT, IF EXISTS only notices
ALTER DOMAIN pos DROP CONSTRAINT pos_check1;
ALTER DOMAIN pos DROP CONSTRAINT pos_check1;
ALTER DOMAIN pos DROP CONSTRAINT IF EXISTS pos_check1;
SELECT conname FROM vq_constraint WHERE contypid = 'pos'::regtype ORDER BY conname;
SELECT 7::pos;
-- SET NOT NULL scans for nulls; when already set it does nothing
ALTER DOMAIN pos SET NOT NULL;
DELETE FROM t WHERE x IS NULL;
ALTER DOMAIN pos SET NOT NULL;
ALTER DOMAIN pos SET NOT NULL;
INSERT INTO t VALUES (NULL);
SELECT NULL::pos;
ALTER DOMAIN pos DROP NOT NULL;
INSERT INTO t VALUES (NULL);
SELECT x FROM t ORDER BY x;
-- defaults: the domain's default fills a column without one; DEFAULT NULL is no default
CREATE DOMAIN dflt AS int DEFAULT 42;
CREATE TABLE td (a int, b dflt);
INSERT INTO td (a) VALUES (1);
ALTER DOMAIN dflt SET DEFAULT 7;
INSERT INTO td (a) VALUES (2);
SELECT typdefault FROM vq_type WHERE typname = 'dflt';
ALTER DOMAIN dflt SET DEFAULT NULL;
SELECT typdefault IS NULL AS no_default, typdefaultbin IS NULL AS no_bin FROM vq_type WHERE typname = 'dflt';
ALTER DOMAIN dflt SET DEFAULT 8;
ALTER DOMAIN dflt DROP DEFAULT;
INSERT INTO td (a) VALUES (3);
SELECT a, b FROM td ORDER BY a;
ALTER DOMAIN dflt SET DEFAULT 'x';
-- a domain over a domain inherits its default; DEFAULT NULL drops it
ALTER DOMAIN dflt SET DEFAULT 9;
CREATE DOMAIN dflt2 AS dflt;
CREATE DOMAIN dflt3 AS dflt DEFAULT NULL;
CREATE DOMAIN dflt4 AS dflt DEFAULT 5;
SELECT typname, typdefault FROM vq_type WHERE typname IN ('dflt2', 'dflt3', 'dflt4') ORDER BY typname;
CREATE TABLE td2 (a int, b2 dflt2, b3 dflt3, b4 dflt4);
INSERT INTO td2 (a) VALUES (1);
SELECT * FROM td2;
CREATE DOMAIN dd AS int DEFAULT 1 DEFAULT 2;
-- NULL and NOT NULL
CREATE DOMAIN nn AS integer NULL NOT NULL;
CREATE DOMAIN nn AS integer NOT NULL NULL;
CREATE DOMAIN nn AS integer NOT NULL NOT NULL;
CREATE DOMAIN nl AS integer NULL NULL;
SELECT typname, typnotnull FROM vq_type WHERE typname IN ('nn', 'nl') ORDER BY typname;
SELECT NULL::nn;
-- constraint kinds a domain cannot have
CREATE DOMAIN bad AS int UNIQUE;
CREATE DOMAIN bad AS int PRIMARY KEY;
CREATE DOMAIN bad AS int REFERENCES t;
CREATE DOMAIN bad AS int CHECK (VALUE > 0) NO INHERIT;
CREATE DOMAIN bad AS int CHECK (VALUE > 0) DEFERRABLE;
-- base types: a domain over a domain runs the inner checks first; a pseudo-type is refused
CREATE DOMAIN small AS pos CHECK (VALUE < 5);
SELECT 0::small;
SELECT 12::small;
SELECT 7::small;
SELECT 4::small;
CREATE DOMAIN anyd AS anyelement;
CREATE DOMAIN pos AS int;
CREATE DOMAIN nosuchbase AS nosuchtype;
-- a column of a domain over the domain is checked by ADD CONSTRAINT and SET NOT NULL;
-- a view's column is not
DELETE FROM t WHERE x IS NULL;
CREATE TABLE ts (y small);
INSERT INTO ts VALUES (4), (NULL);
CREATE VIEW vs AS SELECT NULL::pos AS v;
ALTER DOMAIN pos ADD CONSTRAINT pos_four CHECK (VALUE < 4);
ALTER DOMAIN pos SET NOT NULL;
DELETE FROM ts WHERE y IS NULL;
ALTER DOMAIN pos SET NOT NULL;
SELECT * FROM vs;
ALTER DOMAIN pos DROP NOT NULL;
ALTER DOMAIN pos ADD CONSTRAINT pos_five CHECK (VALUE < 5);
SELECT conname FROM vq_constraint WHERE contypid = 'pos'::regtype ORDER BY conname;
DROP VIEW vs;
-- a row type holding the domain that a table column stores cannot be checked
CREATE TABLE rt (p pos);
CREATE TABLE tc (c rt);
ALTER DOMAIN pos ADD CONSTRAINT pos_big CHECK (VALUE < 100);
ALTER DOMAIN pos SET NOT NULL;
DROP TABLE tc;
ALTER DOMAIN pos ADD CONSTRAINT pos_big CHECK (VALUE < 100) NOT VALID;
ALTER DOMAIN pos DROP CONSTRAINT pos_big;
-- a composite type holding the domain is not read; once a table column stores it, it refuses
CREATE TYPE cp AS (v pos);
ALTER DOMAIN pos SET NOT NULL;
ALTER DOMAIN pos DROP NOT NULL;
CREATE TABLE tcp (c cp);
ALTER DOMAIN pos SET NOT NULL;
DROP TABLE tcp;
DROP TYPE cp;
-- a row type is no base type for a domain, an enum and a range are
CREATE DOMAIN rowdom AS rt;
CREATE TYPE pair AS (a int, b text);
CREATE DOMAIN pairdom AS pair;
CREATE TYPE mood AS ENUM ('sad', 'ok', 'happy');
CREATE DOMAIN glad AS mood CHECK (VALUE > 'sad');
SELECT 'ok'::glad;
SELECT 'sad'::glad;
CREATE DOMAIN nonempty AS int4range CHECK (VALUE <> 'empty');
SELECT int4range(1, 3)::nonempty;
SELECT int4range(3, 3)::nonempty;
-- a shell is completed by the domain; an automatic array type gives its name up
CREATE TYPE sh;
CREATE DOMAIN sh AS int CHECK (VALUE > 1);
SELECT typtype, typisdefined, typbasetype::regtype FROM vq_type WHERE typname = 'sh';
SELECT 1::sh;
CREATE DOMAIN _mood AS int;
SELECT t.typname, t.typtype, a.typname AS moved_array FROM vq_type t, vq_type a
  WHERE t.typname = '_mood' AND a.oid = (SELECT typarray FROM vq_type WHERE typname = 'mood');
-- a column of a domain over an enum
CREATE TABLE tm (m glad);
INSERT INTO tm VALUES ('happy');
ALTER DOMAIN glad ADD CONSTRAINT glad_not_happy CHECK (VALUE <> 'happy');
DROP TABLE rt;
-- collations
CREATE DOMAIN ctext AS text COLLATE "C";
SELECT typcollation = (SELECT oid FROM vq_collation WHERE collname = 'C') AS is_c FROM vq_type WHERE typname = 'ctext';
CREATE DOMAIN cint AS int COLLATE "C";
CREATE DOMAIN cnone AS text COLLATE nosuch;
-- modifiers and array bounds of the base type
CREATE DOMAIN vc AS varchar(3);
SELECT 'abcd'::vc;
SELECT typtypmod, typndims FROM vq_type WHERE typname = 'vc';
CREATE DOMAIN ia AS int[][];
SELECT typbasetype::regtype, typndims FROM vq_type WHERE typname = 'ia';
-- ALTER DOMAIN on what is not a domain, or not there
ALTER DOMAIN int4 SET NOT NULL;
ALTER DOMAIN nosuch SET NOT NULL;
-- ownership: only the owner alters a domain; the base type needs USAGE
CREATE ROLE dom_user;
REVOKE CREATE ON SCHEMA public FROM PUBLIC;
GRANT USAGE ON SCHEMA public TO dom_user;
SET ROLE dom_user;
ALTER DOMAIN pos DROP NOT NULL;
ALTER DOMAIN pos SET DEFAULT 1;
ALTER DOMAIN pos ADD CHECK (VALUE <> 3);
ALTER DOMAIN pos DROP CONSTRAINT pos_check;
ALTER DOMAIN pos VALIDATE CONSTRAINT pos_check;
ALTER DOMAIN pos RENAME CONSTRAINT pos_five TO pos_small;
CREATE DOMAIN mine AS pos;
RESET ROLE;
GRANT CREATE ON SCHEMA public TO dom_user;
REVOKE USAGE ON DOMAIN pos FROM PUBLIC;
SET ROLE dom_user;
CREATE DOMAIN mine AS pos;
RESET ROLE;
GRANT USAGE ON DOMAIN pos TO PUBLIC;
SET ROLE dom_user;
CREATE DOMAIN mine AS pos;
ALTER DOMAIN mine ADD CONSTRAINT mine_odd CHECK (VALUE % 2 = 1);
SELECT 2::mine;
SELECT 3::mine;
RESET ROLE;
SELECT t.typname, a.rolname FROM vq_type t JOIN vq_authid a ON a.oid = t.typowner WHERE t.typname = 'mine';
-- the owner renames a domain's constraint; it keeps checking under its new name
SET ROLE dom_user;
ALTER DOMAIN mine RENAME CONSTRAINT mine_odd TO mine_is_odd;
SELECT 4::mine;
RESET ROLE;
SELECT conname FROM vq_constraint WHERE contypid = 'mine'::regtype;
ALTER DOMAIN mine ADD CONSTRAINT mine_small CHECK (VALUE < 100);
ALTER DOMAIN mine RENAME CONSTRAINT mine_small TO mine_is_odd;
ALTER DOMAIN mine RENAME CONSTRAINT nosuch TO x;
ALTER DOMAIN int4 RENAME CONSTRAINT a TO b;
ALTER DOMAIN nosuch RENAME CONSTRAINT a TO b;
ALTER DOMAIN mine DROP CONSTRAINT mine_small;
-- a domain over a domain, or a column, keeps it from being dropped
DROP DOMAIN pos;
DROP DOMAIN small;
DROP TABLE ts;
DROP DOMAIN small;
DROP DOMAIN mine;
-- the default's dependencies follow SET and DROP DEFAULT
CREATE SEQUENCE sq;
ALTER DOMAIN dflt SET DEFAULT nextval('sq');
INSERT INTO td (a) VALUES (4);
SELECT a, b FROM td WHERE a = 4;
DROP SEQUENCE sq;
ALTER DOMAIN dflt DROP DEFAULT;
DROP SEQUENCE sq;
-- CASCADE drops the domains over it, the columns and the constraints
ALTER DOMAIN dflt4 ADD CONSTRAINT dflt4_check CHECK (VALUE > 0);
DROP DOMAIN dflt CASCADE;
SELECT count(*) FROM vq_type WHERE typname IN ('dflt', 'dflt2', 'dflt3', 'dflt4');
SELECT count(*) FROM vq_constraint WHERE conname = 'dflt4_check';
-- all of it is transactional
BEGIN;
ALTER DOMAIN pos SET NOT NULL;
ALTER DOMAIN pos DROP CONSTRAINT pos_five;
ALTER DOMAIN pos SET DEFAULT 2;
ROLLBACK;
SELECT typnotnull, typdefault FROM vq_type WHERE typname = 'pos';
SELECT conname FROM vq_constraint WHERE contypid = 'pos'::regtype ORDER BY conname;
