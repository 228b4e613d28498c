\set VERBOSITY verbose
-- a binary-compatible change keeps the table's and the index's files
CREATE TABLE t (a varchar(10), b int);
CREATE INDEX t_a ON t (a);
INSERT INTO t VALUES ('one', 1), ('two', 2);
CREATE TABLE files AS SELECT relname, relfilenode FROM vq_class WHERE relname IN ('t', 't_a');
ALTER TABLE t ALTER a TYPE text;
SELECT f.relname, c.relfilenode = f.relfilenode AS same_file
  FROM files f JOIN vq_class c ON c.relname = f.relname ORDER BY 1;
SELECT atttypid::regtype, atttypmod FROM vq_attribute WHERE attrelid = 't'::regclass AND attname = 'a';
SELECT a FROM t WHERE a = 'two';
-- int to bigint rewrites; the index keeps its name and uniqueness, the check its name
DROP TABLE files;
CREATE TABLE k (id int CONSTRAINT k_pos CHECK (id > 0), v text);
CREATE UNIQUE INDEX k_id ON k (id);
ALTER TABLE k ADD CONSTRAINT k_pk PRIMARY KEY (v);
INSERT INTO k VALUES (1, 'a'), (2, 'b');
CREATE TABLE before AS SELECT relname, relfilenode FROM vq_class WHERE relname IN ('k', 'k_id', 'k_pk');
CREATE TABLE before_con AS
  SELECT conname, contype, convalidated, consrc FROM vq_constraint WHERE conrelid = 'k'::regclass;
ALTER TABLE k ALTER id TYPE bigint;
SELECT b.relname, b.relfilenode = c.relfilenode AS same_file FROM before b JOIN vq_class c ON c.relname = b.relname
  ORDER BY 1;
SELECT c.relname, i.indisunique, i.indisprimary FROM vq_index i JOIN vq_class c ON c.oid = i.indexrelid
  WHERE i.indrelid = 'k'::regclass ORDER BY 1;
SELECT b.conname, b.contype = c.contype AS same_type, b.convalidated = c.convalidated AS same_validity, c.consrc
  FROM before_con b JOIN vq_constraint c ON c.conname = b.conname AND c.conrelid = 'k'::regclass ORDER BY 1;
SELECT attname, atttypid::regtype, attlen FROM vq_attribute WHERE attrelid = 'k'::regclass AND attnum > 0 ORDER BY attnum;
SELECT i.indkey, o.opcname FROM vq_index i JOIN vq_opclass o ON o.oid = i.indclass[0]
  WHERE i.indexrelid = 'k_id'::regclass;
INSERT INTO k VALUES (1, 'c');
INSERT INTO k VALUES (0, 'd');
INSERT INTO k VALUES (3000000000, 'e');
SELECT * FROM k WHERE id = 3000000000;
SELECT * FROM k ORDER BY id;
-- a stored row that the new type refuses fails the whole statement
CREATE TABLE s (a text);
INSERT INTO s VALUES ('12'), ('x');
ALTER TABLE s ALTER a TYPE int;
ALTER TABLE s ALTER a TYPE int USING a::int;
DELETE FROM s WHERE a = 'x';
ALTER TABLE s ALTER a TYPE int USING a::int;
SELECT a + 1 AS next FROM s;
-- refusals
ALTER TABLE s ALTER a TYPE bigint, ALTER a TYPE numeric;
ALTER TABLE s ALTER nosuch TYPE int;
ALTER TABLE s ALTER a TYPE int USING a * 2, ALTER a SET NOT NULL;
SELECT a FROM s;
CREATE VIEW v AS SELECT a FROM s;
ALTER TABLE s ALTER a TYPE bigint;
CREATE TABLE p (a int);
CREATE TABLE c1 () INHERITS (p);
ALTER TABLE c1 ALTER a TYPE bigint;
ALTER TABLE ONLY p ALTER a TYPE bigint;
ALTER TABLE p ALTER a TYPE bigint;
SELECT attrelid::regclass, atttypid::regtype FROM vq_attribute
  WHERE attrelid IN ('p'::regclass, 'c1'::regclass) AND attname = 'a' ORDER BY 1;
-- a default is converted with the column
CREATE TABLE d (a int DEFAULT 7, b int);
ALTER TABLE d ALTER a TYPE text;
INSERT INTO d (b) VALUES (1);
SELECT a || '!' AS a, b FROM d;
-- a key on the changed column is rebuilt as a key; a compatible change keeps its file
CREATE TABLE kp (id int PRIMARY KEY, code varchar(5) CONSTRAINT kp_code UNIQUE);
INSERT INTO kp VALUES (1, 'a'), (2, 'b');
CREATE TABLE kp_files AS SELECT relname, relfilenode FROM vq_class WHERE relname IN ('kp_pkey', 'kp_code');
ALTER TABLE kp ALTER code TYPE text;
SELECT f.relname, c.relfilenode = f.relfilenode AS same_file
  FROM kp_files f JOIN vq_class c ON c.relname = f.relname ORDER BY 1;
ALTER TABLE kp ALTER id TYPE bigint;
SELECT conname, contype FROM vq_constraint WHERE conrelid = 'kp'::regclass ORDER BY 1;
INSERT INTO kp VALUES (2, 'c');
INSERT INTO kp VALUES (3, 'a');
-- the inherited copy of a CHECK constraint comes back with its parent's
CREATE TABLE pc (a int CHECK (a > 0));
CREATE TABLE pc1 () INHERITS (pc);
ALTER TABLE pc ALTER a TYPE bigint;
SELECT conrelid::regclass, conname, conislocal, coninheritcount FROM vq_constraint
  WHERE conrelid IN ('pc'::regclass, 'pc1'::regclass) ORDER BY 1;
INSERT INTO pc1 VALUES (0);
