--
-- ALTER TABLE on a relation as a whole: RENAME CONSTRAINT, storage options,
-- the clustering index, triggers and rules switched on and off, SET SCHEMA
-- and SET TABLESPACE.
--
\set VERBOSITY verbose
-- a primary key renamed as a constraint renames its index; a check constraint alone
CREATE TABLE k (a int PRIMARY KEY, b int CONSTRAINT b_pos CHECK (b > 0));
ALTER TABLE k RENAME CONSTRAINT k_pkey TO k_key;
SELECT conname, contype FROM vq_constraint WHERE conrelid = 'k'::regclass ORDER BY conname;
SELECT c.relname FROM vq_index i JOIN vq_class c ON c.oid = i.indexrelid WHERE i.indrelid = 'k'::regclass;
ALTER TABLE k RENAME CONSTRAINT b_pos TO b_positive;
SELECT conname FROM vq_constraint WHERE conrelid = 'k'::regclass ORDER BY conname;
ALTER TABLE k RENAME CONSTRAINT nosuch TO x;
ALTER TABLE k RENAME CONSTRAINT b_positive TO k_key;
INSERT INTO k VALUES (1, 0);
-- a check constraint of a parent is renamed in its children too, never in a child alone
CREATE TABLE par (a int CONSTRAINT a_pos CHECK (a > 0));
CREATE TABLE chi () INHERITS (par);
ALTER TABLE chi RENAME CONSTRAINT a_pos TO a_p;
ALTER TABLE ONLY par RENAME CONSTRAINT a_pos TO a_p;
ALTER TABLE par RENAME CONSTRAINT a_pos TO a_p;
SELECT c.relname, n.conname FROM vq_constraint n JOIN vq_class c ON c.oid = n.conrelid
  WHERE c.relname IN ('par', 'chi') ORDER BY 1;
-- storage options: the plain ones on the table, toast.* on its TOAST table
CREATE TABLE o (a int, b text);
ALTER TABLE o SET (fillfactor = 50, toast.autovacuum_enabled = false);
SELECT reloptions FROM vq_class WHERE relname = 'o';
SELECT t.reloptions FROM vq_class c JOIN vq_class t ON t.oid = c.reltoastrelid WHERE c.relname = 'o';
ALTER TABLE o SET (autovacuum_enabled = true);
SELECT reloptions FROM vq_class WHERE relname = 'o';
ALTER TABLE o RESET (fillfactor, toast.autovacuum_enabled);
SELECT reloptions FROM vq_class WHERE relname = 'o';
SELECT t.reloptions FROM vq_class c JOIN vq_class t ON t.oid = c.reltoastrelid WHERE c.relname = 'o';
ALTER TABLE o SET (nosuch = 1);
ALTER TABLE o SET (oops.fillfactor = 50);
CREATE INDEX o_a ON o (a);
ALTER INDEX o_a SET (fillfactor = 70);
SELECT reloptions FROM vq_class WHERE relname = 'o_a';
CREATE SEQUENCE sq;
ALTER TABLE sq SET (fillfactor = 70);
-- the clustering index
ALTER TABLE o CLUSTER ON o_a;
SELECT indisclustered FROM vq_index WHERE indexrelid = 'o_a'::regclass;
ALTER TABLE o CLUSTER ON nosuch;
ALTER TABLE o SET WITHOUT CLUSTER;
SELECT indisclustered FROM vq_index WHERE indexrelid = 'o_a'::regclass;
-- triggers: a name not there, and the whole set of a table without any
ALTER TABLE o ENABLE TRIGGER x;
ALTER TABLE o DISABLE TRIGGER x;
ALTER TABLE o DISABLE TRIGGER ALL;
ALTER TABLE o ENABLE TRIGGER USER;
-- with a user trigger and an internal one (rows written by hand): USER leaves the internal one alone
INSERT INTO vq_trigger VALUES ('o'::regclass, 'user_trg', 0, 0, 'O', false, 0, 0, 0, false, false, 0, '', '', NULL),
  ('o'::regclass, 'internal_trg', 0, 0, 'O', true, 0, 0, 0, false, false, 0, '', '', NULL);
ALTER TABLE o DISABLE TRIGGER USER;
SELECT tgname, tgenabled FROM vq_trigger WHERE tgrelid = 'o'::regclass ORDER BY tgname;
ALTER TABLE o DISABLE TRIGGER ALL;
SELECT tgname, tgenabled FROM vq_trigger WHERE tgrelid = 'o'::regclass ORDER BY tgname;
ALTER TABLE o ENABLE ALWAYS TRIGGER user_trg;
ALTER TABLE o ENABLE REPLICA TRIGGER internal_trg;
SELECT tgname, tgenabled FROM vq_trigger WHERE tgrelid = 'o'::regclass ORDER BY tgname;
ALTER TABLE o ENABLE TRIGGER ALL;
SELECT tgname, tgenabled FROM vq_trigger WHERE tgrelid = 'o'::regclass ORDER BY tgname;
DELETE FROM vq_trigger WHERE tgrelid = 'o'::regclass;
-- an internal trigger is for the superuser only
CREATE ROLE trg_owner;
GRANT USAGE ON SCHEMA public TO trg_owner;
CREATE TABLE tr (a int);
ALTER TABLE tr OWNER TO trg_owner;
INSERT INTO vq_trigger VALUES ('tr'::regclass, 'user_trg', 0, 0, 'O', false, 0, 0, 0, false, false, 0, '', '', NULL),
  ('tr'::regclass, 'internal_trg', 0, 0, 'O', true, 0, 0, 0, false, false, 0, '', '', NULL);
SET ROLE trg_owner;
ALTER TABLE tr DISABLE TRIGGER internal_trg;
ALTER TABLE tr DISABLE TRIGGER user_trg;
ALTER TABLE tr DISABLE TRIGGER USER;
RESET ROLE;
SELECT tgname, tgenabled FROM vq_trigger WHERE tgrelid = 'tr'::regclass ORDER BY tgname;
-- rules: the firing letter of a rule
CREATE TABLE log (a int);
CREATE RULE o_log AS ON INSERT TO o DO ALSO INSERT INTO log VALUES (new.a);
ALTER TABLE o DISABLE RULE o_log;
SELECT ev_enabled FROM vq_rewrite WHERE rulename = 'o_log';
INSERT INTO o VALUES (1, 'x');
SELECT a FROM log;
ALTER TABLE o ENABLE ALWAYS RULE o_log;
SELECT ev_enabled FROM vq_rewrite WHERE rulename = 'o_log';
ALTER TABLE o ENABLE REPLICA RULE o_log;
SELECT ev_enabled FROM vq_rewrite WHERE rulename = 'o_log';
ALTER TABLE o ENABLE RULE o_log;
SELECT ev_enabled FROM vq_rewrite WHERE rulename = 'o_log';
INSERT INTO o VALUES (2, 'y');
SELECT a FROM log;
ALTER TABLE o ENABLE RULE nosuch;
-- SET SCHEMA moves the table with its row type, indexes, serial sequence and constraints
CREATE SCHEMA s;
CREATE TABLE m (id serial PRIMARY KEY, v int CONSTRAINT v_pos CHECK (v > 0));
INSERT INTO m (v) VALUES (5);
ALTER TABLE m SET SCHEMA s;
SELECT c.relname, c.relkind, n.nspname FROM vq_class c JOIN vq_namespace n ON n.oid = c.relnamespace
  WHERE c.relname IN ('m', 'm_pkey', 'm_id_seq') ORDER BY 1;
SELECT t.typname, n.nspname FROM vq_type t JOIN vq_namespace n ON n.oid = t.typnamespace
  WHERE t.typname IN ('m', '_m') ORDER BY 1;
SELECT c.conname, n.nspname FROM vq_constraint c JOIN vq_namespace n ON n.oid = c.connamespace
  WHERE c.conrelid = 's.m'::regclass ORDER BY 1;
SELECT * FROM m;
INSERT INTO s.m (v) VALUES (6);
SELECT * FROM s.m ORDER BY id;
ALTER SEQUENCE s.m_id_seq SET SCHEMA public;
ALTER TABLE s.m SET SCHEMA s;
CREATE TABLE m (x int);
ALTER TABLE m SET SCHEMA s;
ALTER TABLE m SET SCHEMA nosuch;
ALTER TABLE IF EXISTS nosuch SET SCHEMA s;
ALTER VIEW m SET SCHEMA s;
CREATE VIEW mv AS SELECT * FROM s.m;
ALTER VIEW mv SET SCHEMA s;
SELECT * FROM s.mv ORDER BY id;
-- SET TABLESPACE: the refusals, and the database's own tablespace changes nothing
CREATE TABLE ts (a int);
INSERT INTO ts VALUES (1);
CREATE TEMP TABLE ts_file AS SELECT relfilenode FROM vq_class WHERE relname = 'ts';
ALTER TABLE ts SET TABLESPACE vq_global;
ALTER TABLE ts SET TABLESPACE nosuch;
ALTER TABLE ts SET TABLESPACE vq_default, SET TABLESPACE vq_default;
ALTER TABLE ts SET TABLESPACE vq_default;
SELECT c.reltablespace, c.relfilenode = f.relfilenode AS same_file FROM vq_class c, ts_file f WHERE c.relname = 'ts';
ALTER TABLE vq_class SET TABLESPACE vq_default;
ALTER TABLE ts SET TABLESPACE vq_default, ADD COLUMN b int DEFAULT 7;
SELECT c.reltablespace, c.relfilenode = f.relfilenode AS same_file FROM vq_class c, ts_file f WHERE c.relname = 'ts';
SELECT * FROM ts;
