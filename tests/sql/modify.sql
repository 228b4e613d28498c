--
-- INSERT, UPDATE and DELETE: rows stored, changed and removed, RETURNING,
-- defaults, unique keys, constraints, sequences refused, rollback.
--
CREATE TABLE t (id int PRIMARY KEY, a text NOT NULL DEFAULT 'd');
INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, DEFAULT);
SELECT * FROM t;
-- one statement of many rows; the index finds each of them
INSERT INTO t VALUES (4, 'x'), (5, 'x'), (6, 'x'), (7, 'x'), (8, 'x'), (9, 'x'), (1001, 'x'), (1002, 'x'),
  (1003, 'x');
SELECT * FROM t WHERE id IN (3, 4, 1003, 1004);
DELETE FROM t WHERE id = 3 RETURNING *;
SELECT * FROM t WHERE id = 3;
-- the primary key refuses a duplicate, whichever statement makes it
UPDATE t SET id = 1 WHERE id = 2;
INSERT INTO t VALUES (2, 'again');
INSERT INTO t VALUES (NULL, 'no key');
UPDATE t SET a = NULL WHERE id = 1;
-- UPDATE changes the row in place of the old one; the index finds the new version
UPDATE t SET a = a || '!' WHERE id <= 2 RETURNING id, a;
SELECT * FROM t WHERE id = 2;
UPDATE t SET id = id + 2000 WHERE id = 1 RETURNING *;
SELECT * FROM t WHERE id = 1;
SELECT * FROM t WHERE id = 2001;
-- the new key has its index entry, the old one is free again
INSERT INTO t VALUES (2001, 'dup');
INSERT INTO t VALUES (1, 'again') RETURNING *;
UPDATE t SET a = 'y' WHERE id > 1000 RETURNING *;
-- RETURNING expressions over the new row
INSERT INTO t VALUES (5000, 'r') RETURNING id * 2 AS twice, upper(a);
DELETE FROM t WHERE id >= 5000 RETURNING id, a;
-- a sequence is no table
CREATE SEQUENCE s;
INSERT INTO s VALUES (1);
UPDATE s SET last_value = 5;
DELETE FROM s;
-- a rolled-back INSERT leaves nothing
BEGIN;
INSERT INTO t VALUES (7000, 'gone');
SELECT * FROM t WHERE id = 7000;
ROLLBACK;
SELECT * FROM t WHERE id = 7000;
-- CHECK constraints and a table WITH OIDS
CREATE TABLE c (n int CHECK (n > 0));
INSERT INTO c VALUES (1), (2);
INSERT INTO c VALUES (0);
UPDATE c SET n = n - 1;
SELECT * FROM c;
CREATE TABLE wo (n int) WITH OIDS;
INSERT INTO wo VALUES (1);
SELECT oid > 0 AS has_oid, n FROM wo;
-- DELETE of everything
DELETE FROM t WHERE id > 10;
DELETE FROM t RETURNING id;
SELECT * FROM t;
