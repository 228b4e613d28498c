\set VERBOSITY verbose
-- INHERIT needs every column and CHECK constraint of the parent
CREATE TABLE p (a int NOT NULL, b text, CONSTRAINT p_pos CHECK (a > 0));
CREATE TABLE t (a int NOT NULL);
ALTER TABLE t INHERIT p;
ALTER TABLE t ADD COLUMN b varchar(3);
ALTER TABLE t INHERIT p;
ALTER TABLE t DROP COLUMN b;
ALTER TABLE t ADD COLUMN extra int, ADD COLUMN b text;
ALTER TABLE t INHERIT p;
ALTER TABLE t ADD CONSTRAINT p_pos CHECK (a > 1);
ALTER TABLE t INHERIT p;
ALTER TABLE t DROP CONSTRAINT p_pos;
ALTER TABLE t ADD CONSTRAINT p_pos CHECK (a > 0);
ALTER TABLE t INHERIT p;
SELECT inhrelid::regclass, inhparent::regclass, inhseqno FROM vq_inherits ORDER BY 1, 2;
SELECT attname, attislocal, attinhcount FROM vq_attribute
  WHERE attrelid = 't'::regclass AND attnum > 0 AND NOT attisdropped ORDER BY attnum;
SELECT conname, conislocal, coninheritcount FROM vq_constraint WHERE conrelid = 't'::regclass;
INSERT INTO t (a, b, extra) VALUES (4, 'four', 1);
SELECT * FROM p;
-- twice, and from a descendant
ALTER TABLE t INHERIT p;
ALTER TABLE p INHERIT t;
ALTER TABLE p INHERIT p;
-- NO INHERIT leaves the columns and constraints to the child
ALTER TABLE t NO INHERIT p;
ALTER TABLE t NO INHERIT p;
SELECT * FROM p;
SELECT inhrelid FROM vq_inherits;
SELECT attname, attislocal, attinhcount FROM vq_attribute
  WHERE attrelid = 't'::regclass AND attnum > 0 AND NOT attisdropped ORDER BY attnum;
SELECT conname, conislocal, coninheritcount FROM vq_constraint WHERE conrelid = 't'::regclass;
ALTER TABLE p DROP COLUMN b;
SELECT b FROM t;
DROP TABLE p;
SELECT a, extra FROM t;
-- OF takes only a stand-alone composite type; NOT OF only a typed table
ALTER TABLE t NOT OF;
CREATE TABLE q (a int, extra int, b text);
ALTER TABLE t OF q;
ALTER TABLE t OF int4;
SELECT reloftype FROM vq_class WHERE relname = 't';
