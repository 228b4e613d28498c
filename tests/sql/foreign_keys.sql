-- the basic check on both sides
CREATE TABLE p(id int PRIMARY KEY);
CREATE TABLE c(pid int CONSTRAINT fk REFERENCES p);
INSERT INTO c VALUES (1);
INSERT INTO c VALUES (NULL);
INSERT INTO p VALUES (1);
INSERT INTO c VALUES (1);
DELETE FROM p;
UPDATE p SET id = id RETURNING id;
UPDATE p SET id = 2;
UPDATE c SET pid = 3;
UPDATE c SET pid = pid WHERE pid = 1 RETURNING pid;
SELECT tgname LIKE 'RI_ConstraintTrigger_%' AS internal, tgfoid::regproc, tgisinternal, tgdeferrable
  FROM vq_trigger WHERE tgconstraint = (SELECT oid FROM vq_constraint WHERE conname = 'fk') ORDER BY 2::text;
SELECT conname, contype, confupdtype, confdeltype, confmatchtype, convalidated, conkey, confkey
  FROM vq_constraint WHERE conname = 'fk';

-- refused definitions leave no constraint behind
\set VERBOSITY verbose
CREATE VIEW pv AS SELECT * FROM p;
CREATE TEMP TABLE tp(id int PRIMARY KEY);
CREATE TABLE q(id int UNIQUE);
CREATE TABLE pd(id int PRIMARY KEY DEFERRABLE);
CREATE TABLE pt(k text PRIMARY KEY);
CREATE TABLE pp(a int, b int, PRIMARY KEY (a, b));
CREATE TABLE d(x int);
ALTER TABLE d ADD CONSTRAINT r1 FOREIGN KEY (x) REFERENCES pv;
ALTER TABLE d ADD CONSTRAINT r2 FOREIGN KEY (x) REFERENCES tp;
ALTER TABLE d ADD CONSTRAINT r3 FOREIGN KEY (x) REFERENCES q;
ALTER TABLE d ADD CONSTRAINT r4 FOREIGN KEY (x) REFERENCES pd;
ALTER TABLE d ADD CONSTRAINT r5 FOREIGN KEY (x,x,x,x,x,x,x,x,x,x,x,x,x,x,x,x,x,x,x,x,x,x,x,x,x,x,x,x,x,x,x,x,x) REFERENCES p;
ALTER TABLE d ADD CONSTRAINT r6 FOREIGN KEY (x) REFERENCES pp;
ALTER TABLE d ADD CONSTRAINT r7 FOREIGN KEY (x) REFERENCES pt;
ALTER TABLE d ADD CONSTRAINT r8 FOREIGN KEY (x) REFERENCES q (nosuch);
ALTER TABLE d ADD CONSTRAINT r9 FOREIGN KEY (x) REFERENCES pp (a);
ALTER TABLE d ADD CONSTRAINT fk FOREIGN KEY (x) REFERENCES p;
SELECT count(*) FROM vq_constraint WHERE conrelid = 'd'::regclass;
CREATE TABLE e(x text REFERENCES p);
SELECT relname FROM vq_class WHERE relname = 'e';
-- a unique constraint serves when the columns are named, in any order
ALTER TABLE d ADD FOREIGN KEY (x) REFERENCES q (id);
CREATE TABLE d2(b int, a int, FOREIGN KEY (b, a) REFERENCES pp (b, a));
CREATE TABLE d3(x bigint REFERENCES p);
SELECT conname FROM vq_constraint WHERE contype = 'f' AND conrelid IN ('d'::regclass, 'd2'::regclass, 'd3'::regclass) ORDER BY 1;
INSERT INTO d3 VALUES (1);
INSERT INTO d3 VALUES (5000000000);
\set VERBOSITY default

-- the check of existing rows
CREATE TABLE c3(x int);
INSERT INTO c3 VALUES (5);
ALTER TABLE c3 ADD CONSTRAINT fk3 FOREIGN KEY (x) REFERENCES p;
ALTER TABLE c3 ADD CONSTRAINT fk3 FOREIGN KEY (x) REFERENCES p NOT VALID;
SELECT convalidated FROM vq_constraint WHERE conname = 'fk3';
INSERT INTO c3 VALUES (6);
ALTER TABLE c3 VALIDATE CONSTRAINT fk3;
INSERT INTO p VALUES (5);
ALTER TABLE c3 VALIDATE CONSTRAINT fk3;
SELECT convalidated FROM vq_constraint WHERE conname = 'fk3';
-- without SELECT on the key columns the rows are checked one by one
CREATE ROLE fk_owner;
CREATE TABLE c4(x int);
INSERT INTO c4 VALUES (7);
ALTER TABLE c4 OWNER TO fk_owner;
GRANT REFERENCES ON p TO fk_owner;
SET ROLE fk_owner;
ALTER TABLE c4 ADD CONSTRAINT fk4 FOREIGN KEY (x) REFERENCES p;
RESET ROLE;
INSERT INTO p VALUES (7);
SET ROLE fk_owner;
ALTER TABLE c4 ADD CONSTRAINT fk4 FOREIGN KEY (x) REFERENCES p;
RESET ROLE;
-- the key is not shown to a user who may not read it
CREATE ROLE fk_writer;
GRANT INSERT ON c4 TO fk_writer;
SET ROLE fk_writer;
INSERT INTO c4 VALUES (8);
RESET ROLE;
GRANT SELECT (x) ON c4 TO fk_writer;
SET ROLE fk_writer;
INSERT INTO c4 VALUES (8);
RESET ROLE;
-- MATCH FULL
CREATE TABLE c5(a int, b int);
INSERT INTO c5 VALUES (1, NULL);
ALTER TABLE c5 ADD FOREIGN KEY (a, b) REFERENCES pp MATCH FULL;
ALTER TABLE c5 ADD FOREIGN KEY (a, b) REFERENCES pp MATCH SIMPLE;
INSERT INTO c5 VALUES (NULL, 2), (NULL, NULL);
CREATE TABLE c6(a int, b int, FOREIGN KEY (a, b) REFERENCES pp MATCH FULL);
INSERT INTO c6 VALUES (NULL, NULL);
INSERT INTO c6 VALUES (1, NULL);

-- actions
CREATE TABLE k(a int, b int, v text, PRIMARY KEY (a, b));
INSERT INTO k VALUES (1, 1, 'one'), (2, 2, 'two'), (3, 3, 'three');
CREATE TABLE kc(a int, b int, FOREIGN KEY (a, b) REFERENCES k ON UPDATE CASCADE ON DELETE CASCADE);
CREATE TABLE kn(a int, b int, FOREIGN KEY (a, b) REFERENCES k ON UPDATE SET NULL ON DELETE SET NULL);
CREATE TABLE kd(a int DEFAULT 3, b int DEFAULT 3, FOREIGN KEY (a, b) REFERENCES k ON UPDATE SET DEFAULT ON DELETE SET DEFAULT);
CREATE TABLE kr(a int, b int, FOREIGN KEY (a, b) REFERENCES k ON UPDATE RESTRICT ON DELETE RESTRICT);
INSERT INTO kc VALUES (1, 1), (2, 2);
INSERT INTO kn VALUES (1, 1), (2, 2);
INSERT INTO kd VALUES (1, 1), (2, 2);
UPDATE k SET v = 'uno' WHERE a = 1;
UPDATE k SET a = 10, b = 11 WHERE a = 1;
SELECT * FROM kc ORDER BY a;
SELECT * FROM kn ORDER BY a;
SELECT * FROM kd ORDER BY a;
DELETE FROM k WHERE a = 2;
SELECT * FROM kc ORDER BY a;
SELECT * FROM kn ORDER BY a NULLS LAST;
SELECT * FROM kd ORDER BY a;
-- a default that is the removed key is still a reference to it
DELETE FROM k WHERE a = 3;
INSERT INTO kr VALUES (10, 11);
UPDATE k SET v = 'ten' WHERE a = 10;
UPDATE k SET b = 12 WHERE a = 10;
DELETE FROM k WHERE a = 10;
-- NO ACTION sees the key put back before it is checked; RESTRICT does not
CREATE TABLE na(id int REFERENCES p ON DELETE NO ACTION DEFERRABLE INITIALLY DEFERRED);
CREATE TABLE re(id int REFERENCES p ON DELETE RESTRICT);
INSERT INTO p VALUES (70);
INSERT INTO na VALUES (70);
BEGIN;
DELETE FROM p WHERE id = 70;
INSERT INTO p VALUES (70);
COMMIT;
BEGIN;
DELETE FROM p WHERE id = 70;
COMMIT;
DELETE FROM na;
INSERT INTO re VALUES (70);
BEGIN;
DELETE FROM p WHERE id = 70;
ROLLBACK;
-- deferred checks
CREATE TABLE df(id int REFERENCES p DEFERRABLE INITIALLY DEFERRED);
BEGIN;
INSERT INTO df VALUES (99);
SELECT count(*) FROM df;
COMMIT;
BEGIN;
INSERT INTO df VALUES (99);
SET CONSTRAINTS ALL IMMEDIATE;
ROLLBACK;
BEGIN;
INSERT INTO df VALUES (98);
DELETE FROM df;
COMMIT;

-- the user switch ends with a failing cascaded statement
CREATE TABLE g1(id int PRIMARY KEY);
CREATE TABLE g2(id int PRIMARY KEY REFERENCES g1 ON DELETE CASCADE);
CREATE TABLE g3(id int REFERENCES g2);
INSERT INTO g1 VALUES (1);
INSERT INTO g2 VALUES (1);
INSERT INTO g3 VALUES (1);
CREATE ROLE fk_deleter;
GRANT SELECT, DELETE ON g1 TO fk_deleter;
SET ROLE fk_deleter;
DELETE FROM g1;
SELECT current_user;
RESET ROLE;
DELETE FROM g3;
DELETE FROM g1;
SELECT (SELECT count(*) FROM g1) AS g1, (SELECT count(*) FROM g2) AS g2;

-- the trigger functions refuse other calls
\set VERBOSITY verbose
CREATE TABLE w(id int);
CREATE TRIGGER w1 BEFORE INSERT ON w FOR EACH ROW EXECUTE PROCEDURE "RI_FKey_check_ins"();
INSERT INTO w VALUES (1);
DROP TRIGGER w1 ON w;
CREATE TRIGGER w2 AFTER INSERT ON w EXECUTE PROCEDURE "RI_FKey_check_ins"();
INSERT INTO w VALUES (1);
DROP TRIGGER w2 ON w;
CREATE TRIGGER w3 AFTER INSERT ON w FOR EACH ROW EXECUTE PROCEDURE "RI_FKey_noaction_del"();
INSERT INTO w VALUES (1);
DROP TRIGGER w3 ON w;
CREATE TRIGGER w4 AFTER INSERT ON w FOR EACH ROW EXECUTE PROCEDURE "RI_FKey_check_ins"();
INSERT INTO w VALUES (1);
DROP TRIGGER w4 ON w;
CREATE TRIGGER w5 AFTER INSERT ON w FOR EACH ROW EXECUTE PROCEDURE suppress_redundant_updates_trigger();
INSERT INTO w VALUES (1);
DROP TRIGGER w5 ON w;
CREATE TRIGGER w6 AFTER UPDATE ON w FOR EACH ROW EXECUTE PROCEDURE suppress_redundant_updates_trigger();
UPDATE w SET id = 2;
DROP TRIGGER w6 ON w;
CREATE TRIGGER w7 BEFORE UPDATE ON w EXECUTE PROCEDURE suppress_redundant_updates_trigger();
UPDATE w SET id = 2;
DROP TRIGGER w7 ON w;
\set VERBOSITY default
-- the internal triggers stay with their owner
CREATE ROLE fk_tabowner;
CREATE TABLE oc(id int REFERENCES p);
ALTER TABLE oc OWNER TO fk_tabowner;
SET ROLE fk_tabowner;
ALTER TABLE oc ENABLE TRIGGER ALL;
ALTER TABLE oc ENABLE TRIGGER USER;
RESET ROLE;

-- redundant-update suppression
CREATE TABLE s(id int, v numeric, n text);
INSERT INTO s VALUES (1, 1.0, NULL), (2, 2.5, 'x');
CREATE TRIGGER s_same BEFORE UPDATE ON s FOR EACH ROW EXECUTE PROCEDURE suppress_redundant_updates_trigger();
UPDATE s SET id = id, v = v RETURNING id;
UPDATE s SET n = NULL WHERE id = 1 RETURNING id;
UPDATE s SET v = 1.00 WHERE id = 1 RETURNING id, v;
UPDATE s SET n = 'y' WHERE id = 1 RETURNING id, n;
CREATE TABLE so(v int) WITH OIDS;
INSERT INTO so VALUES (1);
CREATE TRIGGER so_same BEFORE UPDATE ON so FOR EACH ROW EXECUTE PROCEDURE suppress_redundant_updates_trigger();
UPDATE so SET v = v RETURNING v;

-- a renamed constraint and a changed referenced table are seen at once
ALTER TABLE c RENAME CONSTRAINT fk TO fk_renamed;
INSERT INTO c VALUES (42);
ALTER TABLE p ADD COLUMN extra int;
DELETE FROM p WHERE id = 1;
-- quoting of names
CREATE TABLE "Odd ""P"""("Key" int PRIMARY KEY);
CREATE TABLE "Odd C"("Ref" int REFERENCES "Odd ""P""" ON DELETE CASCADE);
INSERT INTO "Odd C" VALUES (1);
INSERT INTO "Odd ""P""" VALUES (1);
INSERT INTO "Odd C" VALUES (1);
DELETE FROM "Odd ""P""";
SELECT count(*) FROM "Odd C";
-- text keys of different collations
CREATE TABLE tp1(k text COLLATE "C" PRIMARY KEY);
CREATE TABLE tc1(k text COLLATE "POSIX");
INSERT INTO tc1 VALUES ('a');
ALTER TABLE tc1 ADD FOREIGN KEY (k) REFERENCES tp1;
INSERT INTO tp1 VALUES ('a');
ALTER TABLE tc1 ADD FOREIGN KEY (k) REFERENCES tp1;
-- dropping the referenced table needs CASCADE
DROP TABLE tp1;
DROP TABLE tp1 CASCADE;
INSERT INTO tc1 VALUES ('zz');
-- a column type change re-creates the foreign keys over the column
CREATE TABLE tx(id int PRIMARY KEY, note int);
CREATE TABLE ty(a int REFERENCES tx ON DELETE CASCADE DEFERRABLE, b int, other int);
INSERT INTO tx VALUES (1, 0), (2, 0);
INSERT INTO ty VALUES (1, 1, 1);
ALTER TABLE ty ALTER COLUMN a TYPE bigint;
ALTER TABLE tx ALTER COLUMN id TYPE bigint;
ALTER TABLE ty ALTER COLUMN other TYPE text;
ALTER TABLE tx ALTER COLUMN note TYPE bigint;
SELECT conname, condeferrable, confdeltype, convalidated, atttypid::regtype
  FROM vq_constraint JOIN vq_attribute ON attrelid = conrelid AND attnum = conkey[1]
  WHERE conrelid = 'ty'::regclass;
INSERT INTO ty VALUES (3, 1, 1);
DELETE FROM tx WHERE id = 1;
SELECT * FROM ty;
ALTER TABLE ty ALTER COLUMN a TYPE text;
-- called as a function
SELECT "RI_FKey_check_ins"();
-- a table that references itself
CREATE TABLE tree(id int PRIMARY KEY, up int REFERENCES tree ON DELETE CASCADE);
INSERT INTO tree VALUES (1, NULL), (2, 1), (3, 2), (4, NULL);
INSERT INTO tree VALUES (5, 9);
DELETE FROM tree WHERE id = 1;
SELECT * FROM tree;
UPDATE tree SET up = 77 WHERE id = 4;
UPDATE tree SET up = id WHERE id = 4;
CREATE TABLE tree2(id int PRIMARY KEY, up int);
INSERT INTO tree2 VALUES (1, 1), (2, 8);
ALTER TABLE tree2 ADD FOREIGN KEY (up) REFERENCES tree2;
