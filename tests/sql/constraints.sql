\set VERBOSITY verbose
-- ADD CHECK scans the stored rows; a NULL passes
CREATE TABLE c (a int, b text);
INSERT INTO c VALUES (0, 'zero');
ALTER TABLE c ADD CHECK (a > 0);
UPDATE c SET a = NULL;
ALTER TABLE c ADD CHECK (a > 0);
INSERT INTO c VALUES (-1, 'refused');
SELECT conname, contype, convalidated FROM vq_constraint WHERE conrelid = 'c'::regclass ORDER BY conname;
-- NOT VALID adds it unscanned; VALIDATE CONSTRAINT scans
INSERT INTO c VALUES (5, 'five');
UPDATE c SET a = 1 WHERE a IS NULL;
ALTER TABLE c ADD CONSTRAINT c_small CHECK (a < 3) NOT VALID;
SELECT conname, convalidated FROM vq_constraint WHERE conrelid = 'c'::regclass ORDER BY conname;
ALTER TABLE c VALIDATE CONSTRAINT c_small;
DELETE FROM c WHERE a = 5;
ALTER TABLE c VALIDATE CONSTRAINT c_small;
ALTER TABLE c VALIDATE CONSTRAINT c_small;
SELECT conname, convalidated FROM vq_constraint WHERE conrelid = 'c'::regclass ORDER BY conname;
ALTER TABLE c VALIDATE CONSTRAINT nosuch;
ALTER TABLE c DROP CONSTRAINT c_small;
ALTER TABLE c DROP CONSTRAINT c_small;
ALTER TABLE c DROP CONSTRAINT IF EXISTS c_small;
-- inherited CHECK constraints
DROP TABLE c;
CREATE TABLE c (a int);
CREATE TABLE c1 () INHERITS (c);
INSERT INTO c1 VALUES (0);
ALTER TABLE ONLY c ADD CHECK (a > 0);
ALTER TABLE c ADD CHECK (a > 0);
DELETE FROM c1;
ALTER TABLE ONLY c ADD CONSTRAINT c_own CHECK (a < 100) NO INHERIT;
ALTER TABLE c ADD CHECK (a > 0);
SELECT conrelid::regclass, conname, conislocal, coninheritcount FROM vq_constraint
  WHERE conrelid IN ('c'::regclass, 'c1'::regclass) ORDER BY 1, 2;
INSERT INTO c1 VALUES (0);
ALTER TABLE c1 DROP CONSTRAINT c_a_check;
ALTER TABLE c DROP CONSTRAINT c_a_check;
SELECT conrelid::regclass, conname FROM vq_constraint
  WHERE conrelid IN ('c'::regclass, 'c1'::regclass) ORDER BY 1, 2;
INSERT INTO c1 VALUES (0);
-- ONLY on the parent leaves the child's copy as its own
ALTER TABLE c ADD CHECK (a >= 0);
ALTER TABLE ONLY c DROP CONSTRAINT c_a_check;
SELECT conrelid::regclass, conname, conislocal, coninheritcount FROM vq_constraint
  WHERE conrelid IN ('c'::regclass, 'c1'::regclass) ORDER BY 1, 2;
ALTER TABLE c1 DROP CONSTRAINT c_a_check;
-- USING INDEX
CREATE TABLE u (k int, v text);
CREATE UNIQUE INDEX i ON u (k);
ALTER TABLE u ADD CONSTRAINT pk PRIMARY KEY USING INDEX i;
SELECT relname FROM vq_class WHERE oid = (SELECT conindid FROM vq_constraint WHERE conname = 'pk');
SELECT conname, contype FROM vq_constraint WHERE conrelid = 'u'::regclass;
INSERT INTO u VALUES (NULL, 'x');
INSERT INTO u VALUES (1, 'a');
INSERT INTO u VALUES (1, 'b');
ALTER TABLE u ADD UNIQUE (v);
INSERT INTO u VALUES (2, 'a');
ALTER TABLE u DROP CONSTRAINT u_v_key;
INSERT INTO u VALUES (2, 'a');
SELECT relname FROM vq_class WHERE relname = 'u_v_key';
-- a foreign key to the table, by CREATE TABLE and by ALTER TABLE
CREATE TABLE f (p int REFERENCES u);
SELECT relname FROM vq_class WHERE relname = 'f';
ALTER TABLE c ADD FOREIGN KEY (a) REFERENCES u;
