-- Column names in view and rule texts after their tables changed, the alias lists they need,
-- and expressions whose text depends on what the names resolve to now
-- a table column given a new name prints under it and needs no alias list
CREATE TABLE t (a int, b int, c int);
CREATE VIEW v1 AS SELECT a, b FROM t;
ALTER TABLE t RENAME COLUMN b TO bb;
ALTER TABLE t DROP COLUMN c;
SELECT vq_get_viewdef('v1'::regclass);
-- a column renamed onto the name a USING join merges: suffixed, with the alias list
CREATE TABLE j1 (id int, a int);
CREATE TABLE j2 (id int, b int);
CREATE VIEW vu AS SELECT * FROM j1 JOIN j2 USING (id);
ALTER TABLE j1 RENAME COLUMN id TO ident;
ALTER TABLE j1 RENAME COLUMN a TO id;
SELECT vq_get_viewdef('vu'::regclass);
SELECT * FROM vu;
-- a column added later takes a unique name in the alias list; a 63-byte name is cut to fit
CREATE TABLE n1 (x int);
CREATE VIEW vn AS SELECT * FROM n1 AS q(y);
ALTER TABLE n1 ADD COLUMN y int;
CREATE VIEW vlong AS SELECT * FROM n1 AS q(ccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc);
ALTER TABLE n1 ADD COLUMN ccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc int;
SELECT vq_get_viewdef('vn'::regclass);
SELECT vq_get_viewdef('vlong'::regclass);
-- two unnamed USING joins both merging id, one of them FULL: the names must differ across the level
CREATE TABLE j3 (id int, c int);
CREATE TABLE j4 (id int, d int);
CREATE VIEW vfull AS SELECT j1.ident, j2.b, j3.c, j4.d FROM j1 FULL JOIN j2 USING (id), j3 JOIN j4 USING (id);
SELECT vq_get_viewdef('vfull'::regclass);
-- the user's alias of a merged column names it; a function in FROM always lists its columns
CREATE VIEW vj AS SELECT k, jj.b FROM (j3 JOIN j4 USING (id)) AS jj(k, b) ;
SELECT vq_get_viewdef('vj'::regclass);
CREATE VIEW vf AS SELECT g FROM generate_series(1, 3) g;
SELECT vq_get_viewdef('vf'::regclass);
-- fields of a sub-select's or WITH query's rows
CREATE VIEW vr AS SELECT (q).y, (q).x + 1 AS x1 FROM (SELECT 1 AS x, 2 AS y) q;
SELECT vq_get_viewdef('vr'::regclass);
SELECT * FROM vr;
CREATE VIEW vw AS WITH w AS (SELECT 3 AS p, 4 AS q) SELECT (w).q FROM w;
SELECT vq_get_viewdef('vw'::regclass);
-- VARIADIC: always over a real array type, as written over "any"
CREATE FUNCTION vsum(VARIADIC a int[]) RETURNS int AS 'SELECT $1[1] + $1[2]' LANGUAGE sql;
CREATE VIEW vv AS SELECT vsum(1, 2) AS x, vsum(VARIADIC ARRAY[3, 4]) AS y, concat('a', 'b') AS z,
  concat(VARIADIC ARRAY['c', 'd']) AS w;
SELECT vq_get_viewdef('vv'::regclass);
SELECT * FROM vv;
-- a function name is qualified once the bare name would find another function
CREATE SCHEMA s1;
CREATE FUNCTION fn(int) RETURNS int AS 'SELECT $1' LANGUAGE sql;
CREATE FUNCTION s1.fn(int) RETURNS int AS 'SELECT -$1' LANGUAGE sql;
CREATE VIEW vfn AS SELECT fn(a) AS f FROM t;
SELECT vq_get_viewdef('vfn'::regclass);
SET search_path = s1, public;
SELECT vq_get_viewdef('vfn'::regclass);
RESET search_path;
-- an aggregate's ORDER BY
CREATE VIEW vagg AS SELECT string_agg(a::text, ',' ORDER BY a DESC) AS l FROM t;
SELECT vq_get_viewdef('vagg'::regclass);
-- field and element assignments in rule actions
CREATE TYPE pair AS (p int, q int);
CREATE TABLE ct (id int, pr pair, arr int[]);
CREATE TABLE src (id int, v int);
CREATE RULE ri AS ON INSERT TO src DO ALSO INSERT INTO ct (id, pr.p, arr[2]) VALUES (new.id, new.v, new.v);
CREATE RULE ru AS ON UPDATE TO src DO ALSO UPDATE ct SET pr.q = new.v, arr[1] = new.v WHERE id = new.id;
CREATE RULE rd AS ON DELETE TO src DO ALSO INSERT INTO ct (id, arr[1]) VALUES (old.id, 1), (old.id, 2);
SELECT rulename, vq_get_ruledef(oid) FROM vq_rewrite WHERE ev_class = 'src'::regclass ORDER BY rulename;
INSERT INTO src VALUES (1, 10);
UPDATE src SET v = 20;
DELETE FROM src;
SELECT * FROM ct ORDER BY id, arr;
-- a rule's actions follow a renamed column
CREATE TABLE tr (a int, b int);
CREATE RULE rr AS ON UPDATE TO tr DO ALSO INSERT INTO tr SELECT new.a, old.b WHERE new.b > old.a;
ALTER TABLE tr RENAME COLUMN b TO c;
SELECT vq_get_ruledef(oid) FROM vq_rewrite WHERE rulename = 'rr';
-- an exclusion constraint's text
CREATE TABLE ex (a int, b int, EXCLUDE USING btree (a WITH =, b WITH =) WHERE (a > 0));
SELECT vq_get_constraintdef(oid) FROM vq_constraint WHERE conrelid = 'ex'::regclass;
-- a multi-byte character at the cut is dropped whole (in a database of a multi-byte encoding)
CREATE DATABASE mb ENCODING 'UTF8' TEMPLATE template0;
\c mb
CREATE TABLE n2 (x int);
CREATE VIEW vmb AS SELECT * FROM n2 AS q(ccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccéc);
ALTER TABLE n2 ADD COLUMN ccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccéc int;
SELECT vq_get_viewdef('vmb'::regclass);
