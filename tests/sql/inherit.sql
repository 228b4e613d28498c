-- inheritance: a parent is read, updated and deleted with its children
CREATE TABLE parent (a int);
CREATE TABLE child1 () INHERITS (parent);
CREATE TABLE child2 (extra text) INHERITS (parent);
INSERT INTO parent VALUES (1);
INSERT INTO child1 VALUES (2);
INSERT INTO child2 VALUES (3, 'x');
SELECT tableoid::regclass, a FROM parent ORDER BY a;
SELECT a FROM ONLY parent;
UPDATE parent SET a = a * 10 WHERE a > 1;
SELECT tableoid::regclass, a FROM parent ORDER BY a;
SELECT a, extra FROM child2;
SELECT a FROM parent WHERE a > 5 ORDER BY a;
SELECT p.a FROM parent p JOIN child1 c ON c.a = p.a;
UPDATE parent SET a = a + 1 RETURNING tableoid::regclass, a;
DELETE FROM parent WHERE a = 31;
SELECT tableoid::regclass, a FROM parent ORDER BY a;
DELETE FROM ONLY parent;
SELECT tableoid::regclass, a FROM parent ORDER BY a;
-- a child whose columns are in another order than the parent's
CREATE TABLE rb (b text);
CREATE TABLE rp (a int, b text);
CREATE TABLE rc (c int) INHERITS (rb, rp);
INSERT INTO rp VALUES (1, 'p');
INSERT INTO rc VALUES ('c', 2, 5);
UPDATE rp SET b = b || '!', a = a + 100;
SELECT tableoid::regclass, a, b FROM rp ORDER BY a;
SELECT b, a, c FROM rc;
SELECT tableoid::regclass, * FROM rb ORDER BY b;
-- a parent without rows of its own; a filter that reaches every member
DELETE FROM rp WHERE a = 101;
SELECT tableoid::regclass, * FROM rp WHERE b LIKE 'c%';
-- row locks on an inheritance set
SELECT a FROM parent ORDER BY a FOR UPDATE;
-- ORDER BY over the members: each member is sorted or merged
INSERT INTO parent VALUES (5);
INSERT INTO child2 VALUES (7, 'y'), (3, 'z');
CREATE INDEX ON child1 (a);
SELECT a FROM parent ORDER BY a;
SELECT a FROM parent ORDER BY a DESC LIMIT 2;
-- whole rows of the parent's type, from members of other row types
SELECT p FROM parent p ORDER BY a;
SELECT p.*, p.tableoid::regclass FROM parent p WHERE p = ROW(7)::parent;
-- a modification of the set joined to a subquery and to a UNION ALL
UPDATE parent SET a = a + s.x FROM (SELECT 21 AS y, 100 AS x UNION ALL SELECT 5, 1000) s WHERE parent.a = s.y;
SELECT tableoid::regclass, a FROM parent ORDER BY a;
DELETE FROM parent USING child2 c WHERE parent.a = c.a AND c.a < 5 RETURNING parent.tableoid::regclass, parent.a;
-- the subquery stays one (its LIMIT): each member's plan gets a copy of it
UPDATE parent SET a = -a FROM (SELECT a AS m FROM child1 LIMIT 1) q WHERE a < q.m;
SELECT tableoid::regclass, a FROM parent ORDER BY a;
-- a member's own filter and the other members' rows
SELECT a FROM parent WHERE a > 0 UNION ALL SELECT a FROM child1 ORDER BY 1;
-- the plan: the sort key over the Append names the parent's column
EXPLAIN (COSTS OFF) SELECT a FROM parent ORDER BY a;
EXPLAIN (COSTS OFF) UPDATE parent SET a = a + 1 WHERE a > 0;
