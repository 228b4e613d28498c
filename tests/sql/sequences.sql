-- A new sequence counts 1, 2, 3; bounds, cycling, setval, ALTER, ownership.
CREATE SEQUENCE s MAXVALUE 3;
SELECT nextval('s');
SELECT nextval('s');
SELECT nextval('s');
SELECT nextval('s');
SELECT currval('s');
CREATE SEQUENCE c MAXVALUE 3 CYCLE;
SELECT nextval('c'), nextval('c'), nextval('c'), nextval('c');
CREATE SEQUENCE d INCREMENT -1;
SELECT nextval('d'), nextval('d');
CREATE SEQUENCE m MINVALUE 5;
SELECT nextval('m');
CREATE SEQUENCE top START 9223372036854775806;
SELECT nextval('top'), nextval('top');
SELECT nextval('top');
-- setval
CREATE SEQUENCE v;
SELECT setval('v', 10);
SELECT nextval('v');
SELECT setval('v', 10, false);
SELECT nextval('v');
SELECT lastval();
SELECT setval('v', 0);
SELECT currval('m');
CREATE SEQUENCE never;
SELECT currval('never');
-- ALTER SEQUENCE narrowing the bounds past the current value
CREATE SEQUENCE a;
SELECT setval('a', 5);
ALTER SEQUENCE a MINVALUE 100;
ALTER SEQUENCE a RESTART WITH 200 MINVALUE 100;
ALTER SEQUENCE a START 100 RESTART WITH 200 MINVALUE 100;
SELECT nextval('a');
ALTER SEQUENCE IF EXISTS missing INCREMENT 2;
SELECT vq_sequence_parameters('a'::regclass);
-- option checks
CREATE SEQUENCE bad INCREMENT 0;
CREATE SEQUENCE bad MINVALUE 10 MAXVALUE 5;
CREATE SEQUENCE bad START 0;
CREATE SEQUENCE bad CACHE 0;
CREATE SEQUENCE bad CACHE 2 CACHE 3;
CREATE UNLOGGED SEQUENCE bad;
CREATE TABLE notseq (x int);
SELECT nextval('notseq');
-- rolled-back transactions keep the values they took
BEGIN;
SELECT nextval('v');
ROLLBACK;
SELECT nextval('v');
-- a serial column owns its sequence
CREATE TABLE t (id serial, name text);
SELECT refobjsubid, deptype FROM vq_depend
  WHERE objid = 't_id_seq'::regclass AND refobjid = 't'::regclass;
SELECT nextval('t_id_seq'), nextval('t_id_seq');
SELECT relname, relkind FROM vq_class WHERE relname = 't_id_seq';
ALTER SEQUENCE t_id_seq OWNED BY nothing;
DROP TABLE t;
SELECT relname FROM vq_class WHERE relname = 't_id_seq';
-- OWNED BY a table column, then NONE
CREATE TABLE o (c int);
CREATE SEQUENCE os OWNED BY o.c;
ALTER SEQUENCE os OWNED BY NONE;
DROP TABLE o;
SELECT relname FROM vq_class WHERE relname = 'os';
CREATE SEQUENCE os2 OWNED BY notseq.nosuch;
-- TRUNCATE ... RESTART IDENTITY puts the owned sequence back; a rollback undoes that
CREATE TABLE r (id serial);
SELECT nextval('r_id_seq'), nextval('r_id_seq');
BEGIN;
TRUNCATE r RESTART IDENTITY;
SELECT nextval('r_id_seq');
ROLLBACK;
SELECT nextval('r_id_seq');
TRUNCATE r RESTART IDENTITY;
SELECT nextval('r_id_seq');
-- a read-only transaction takes values only from temporary sequences
CREATE TEMP SEQUENCE ts;
BEGIN READ ONLY;
SELECT nextval('ts');
SELECT nextval('v');
ROLLBACK;
-- OWNED BY a table of another schema
CREATE SCHEMA sc;
CREATE TABLE sc.x (c int);
CREATE SEQUENCE os3 OWNED BY sc.x.c;
CREATE SEQUENCE os4 OWNED BY nosuchtable.c;
-- lastval once its sequence is gone
SELECT nextval('c');
DROP SEQUENCE c;
SELECT lastval();
