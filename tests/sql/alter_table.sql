--
-- ALTER TABLE: passes in their order, column sub-commands, recursion
-- through inheritance, the NOT NULL verification scan, kind checks.
--
CREATE TABLE t (a int, b text);
INSERT INTO t VALUES (1, 'one'), (2, NULL);
-- drops run before additions, whatever the written order
ALTER TABLE t ADD COLUMN c int, DROP COLUMN c;
ALTER TABLE t ADD COLUMN c int, ADD COLUMN c int;
ALTER TABLE t ADD COLUMN a int;
ALTER TABLE t ADD COLUMN xmin int;
-- a new column without a default changes only the catalog: no scan, no rewrite
SET client_min_messages = debug1;
ALTER TABLE t ADD COLUMN c int;
RESET client_min_messages;
SELECT * FROM t ORDER BY a;
ALTER TABLE t DROP COLUMN c;
ALTER TABLE t DROP COLUMN IF EXISTS c;
ALTER TABLE t DROP COLUMN xmin;
SELECT * FROM t ORDER BY a;
-- defaults apply to rows inserted later
ALTER TABLE t ALTER COLUMN b SET DEFAULT 'dflt';
INSERT INTO t (a) VALUES (3);
ALTER TABLE t ALTER COLUMN b DROP DEFAULT;
INSERT INTO t (a) VALUES (4);
SELECT * FROM t ORDER BY a;
-- SET NOT NULL tests the stored rows
CREATE TABLE n (a int);
INSERT INTO n VALUES (1), (NULL);
SET client_min_messages = debug1;
ALTER TABLE n ALTER COLUMN a SET NOT NULL;
RESET client_min_messages;
DELETE FROM n WHERE a IS NULL;
ALTER TABLE n ALTER COLUMN a SET NOT NULL;
INSERT INTO n VALUES (NULL);
ALTER TABLE n ALTER COLUMN a DROP NOT NULL;
INSERT INTO n VALUES (NULL);
SELECT a FROM n ORDER BY a;
ALTER TABLE n ALTER COLUMN nosuch SET NOT NULL;
ALTER TABLE n ALTER COLUMN ctid DROP NOT NULL;
-- a primary key column keeps its NOT NULL
CREATE TABLE pk (id int PRIMARY KEY);
ALTER TABLE pk ALTER COLUMN id DROP NOT NULL;
-- statistics target and storage
ALTER TABLE t ALTER COLUMN a SET STATISTICS 20000;
ALTER TABLE t ALTER COLUMN a SET STATISTICS -2;
ALTER TABLE t ALTER COLUMN b SET STATISTICS 50;
SELECT attname, attstattarget FROM vq_attribute WHERE attrelid = 't'::regclass AND attnum > 0 ORDER BY attnum;
ALTER TABLE t ALTER COLUMN a SET STORAGE EXTERNAL;
ALTER TABLE t ALTER COLUMN b SET STORAGE main;
ALTER TABLE t ALTER COLUMN b SET STORAGE sideways;
SELECT attname, attstorage FROM vq_attribute WHERE attrelid = 't'::regclass AND attnum > 0 ORDER BY attnum;
-- inheritance: additions reach every child; ONLY refuses when there are children
CREATE TABLE par (a int);
CREATE TABLE chi () INHERITS (par);
ALTER TABLE ONLY par ADD COLUMN c int;
ALTER TABLE par ADD COLUMN c int;
SELECT attname, attinhcount, attislocal FROM vq_attribute WHERE attrelid = 'chi'::regclass AND attnum > 0 ORDER BY attnum;
ALTER TABLE chi DROP COLUMN c;
ALTER TABLE ONLY par DROP COLUMN c;
SELECT attname, attinhcount, attislocal FROM vq_attribute WHERE attrelid = 'chi'::regclass AND attnum > 0 ORDER BY attnum;
ALTER TABLE par ALTER COLUMN a SET NOT NULL;
SELECT attrelid::regclass, attnotnull FROM vq_attribute WHERE attname = 'a' AND attrelid IN ('par'::regclass, 'chi'::regclass) ORDER BY 1;
-- a default is written into every stored row by a rewrite into a new file
CREATE TABLE fn (f oid PRIMARY KEY);
INSERT INTO fn SELECT relfilenode FROM vq_class WHERE relname = 't';
ALTER TABLE t ADD COLUMN d int DEFAULT 0;
SELECT a, b, d FROM t ORDER BY a;
-- the key refuses the file number if it did not change
INSERT INTO fn SELECT relfilenode FROM vq_class WHERE relname = 't';
-- the rewrite tests every NOT NULL column; a failure leaves the table as it was
ALTER TABLE t ADD COLUMN e int NOT NULL;
ALTER TABLE t ADD COLUMN e int NOT NULL DEFAULT 7, ALTER COLUMN b SET NOT NULL;
SELECT a, b, d FROM t ORDER BY a;
DELETE FROM t WHERE b IS NULL;
ALTER TABLE t ADD COLUMN e int NOT NULL DEFAULT 7, ALTER COLUMN b SET NOT NULL;
SELECT * FROM t ORDER BY a;
-- a table whose row type another table stores cannot be rewritten
CREATE TABLE u (x t);
ALTER TABLE t ADD COLUMN f int DEFAULT 0;
ALTER TABLE t ADD COLUMN f int;
-- kind checks and sub-commands built later
ALTER TABLE pk_pkey ADD COLUMN y int;
ALTER SEQUENCE t OWNER TO someone;
ALTER TABLE t ENABLE TRIGGER x;
ALTER TABLE IF EXISTS nosuch ADD COLUMN a int;
ALTER TABLE vq_class ADD COLUMN a int;
-- the wrong-kind text of each target set, and of a set the texts do not name
CREATE VIEW kv AS SELECT 1 AS a;
CREATE SEQUENCE ks;
ALTER TABLE pk_pkey ENABLE TRIGGER x;
ALTER TABLE pk_pkey ALTER COLUMN id SET STORAGE plain;
ALTER TABLE kv SET TABLESPACE vq_default;
ALTER TABLE ks SET (fillfactor = 50);
ALTER TABLE t OPTIONS (a 'b');
ALTER TABLE kv ALTER COLUMN a SET NOT NULL;
ALTER TABLE kv ALTER COLUMN a SET (n_distinct = 1);
ALTER TABLE kv ALTER COLUMN a SET STATISTICS 10;
ALTER TABLE kv ADD COLUMN b int;
ALTER TABLE pk_pkey ALTER COLUMN id SET DEFAULT 1;
DROP VIEW kv;
DROP SEQUENCE ks;
-- renames: a column through the whole tree, never an inherited one alone
ALTER TABLE par RENAME COLUMN a TO aa;
SELECT attrelid::regclass, attname FROM vq_attribute WHERE attrelid IN ('par'::regclass, 'chi'::regclass) AND attnum = 1 ORDER BY 1;
ALTER TABLE chi RENAME COLUMN aa TO b;
ALTER TABLE ONLY par RENAME COLUMN aa TO b;
ALTER TABLE par RENAME COLUMN nosuch TO b;
ALTER TABLE par RENAME COLUMN ctid TO b;
ALTER TABLE n RENAME COLUMN a TO a2;
ALTER TABLE n RENAME COLUMN a2 TO xmax;
SELECT a2 FROM n ORDER BY a2;
ALTER TABLE n RENAME TO n2;
ALTER TABLE n2 RENAME TO t;
SELECT a2 FROM n2 ORDER BY a2;
SELECT typname FROM vq_type WHERE typname IN ('n', 'n2');
-- ALTER INDEX may name a table; an index behind a constraint renames the constraint
ALTER INDEX pk RENAME TO pk2;
ALTER TABLE pk_pkey RENAME TO pk_key2;
SELECT conname FROM vq_constraint WHERE conrelid = 'pk2'::regclass;
ALTER TABLE IF EXISTS nosuch RENAME TO x;
