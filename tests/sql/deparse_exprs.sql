-- Expression text as EXPLAIN, stored defaults and index definitions show it
CREATE TABLE t (a int, b int, s text, f float8, n numeric);
CREATE TABLE t_1 (a int);
-- relation aliases: a repeated relation gets the first free suffix
EXPLAIN (COSTS OFF) SELECT * FROM t, (SELECT a FROM t OFFSET 0) x, (SELECT a FROM t OFFSET 0) y;
-- a user alias t_1 takes that name, so the relation t_1 becomes t_1_1
EXPLAIN (COSTS OFF) SELECT * FROM t, t t_1, (SELECT a FROM t_1 OFFSET 0) x;
-- a colliding 63-byte name is cut to fit the suffix
CREATE TABLE aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa (a int);
EXPLAIN (COSTS OFF) SELECT * FROM aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa,
  (SELECT a FROM aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa OFFSET 0) x;
-- expression kinds
EXPLAIN (COSTS OFF) SELECT * FROM t
  WHERE CASE a WHEN 1 THEN 'one' WHEN 2 THEN 'two' ELSE s END = 'x'
    AND CASE WHEN b > 0 THEN a ELSE NULL END IS NOT NULL;
EXPLAIN (COSTS OFF) SELECT * FROM t
  WHERE COALESCE(a, b, 0) = NULLIF(b, 3) AND GREATEST(a, b) < LEAST(a, 7) AND a IS DISTINCT FROM b;
EXPLAIN (COSTS OFF) SELECT * FROM t
  WHERE (a > 0) IS TRUE AND (b > 0) IS NOT UNKNOWN AND ARRAY[a, b] <> ARRAY[]::int[] AND (ARRAY[a, b])[1] = 1;
EXPLAIN (COSTS OFF) SELECT * FROM t WHERE ROW(a, b) = ROW(1, 2) OR ROW(a, b) < ROW(3, 4);
EXPLAIN (COSTS OFF) SELECT * FROM t WHERE a = ANY (ARRAY[1, 2]) AND b <> ALL ('{3,4}');
EXPLAIN (COSTS OFF) SELECT * FROM t WHERE '(0,1)' = ANY (ARRAY[ctid]);
-- constants: which carry a cast, signs in parentheses
EXPLAIN (COSTS OFF) SELECT * FROM t
  WHERE a > -42 AND n > 4.2 AND n <> 42 AND f <> 'NaN' AND s <> 'abc' AND b > 42::int8
    AND n <> 4.2::numeric(5,1) AND s <> 'abc'::varchar(3) AND (a > 0) <> true;
-- stored defaults read back through vq_get_expr
CREATE TABLE dd (a int DEFAULT -1, b text DEFAULT 'x' || 'y', c int[] DEFAULT ARRAY[1, 2],
  d bool DEFAULT CASE WHEN now() IS NULL THEN false ELSE true END);
SELECT adnum, vq_get_expr(adbin::text, adrelid) FROM vq_attrdef WHERE adrelid = 'dd'::regclass ORDER BY adnum;
SELECT vq_get_expr(adbin::text, 0) FROM vq_attrdef WHERE adrelid = 'dd'::regclass AND adnum = 1;
SELECT vq_get_expr(adbin::text, adrelid, true) FROM vq_attrdef WHERE adrelid = 'dd'::regclass AND adnum = 2;
-- the stored tree reaches vq_get_expr without a cast written out, also in
-- the form a dump's catalog reader sends: qualified names, a search path
-- of its own, in a read-only repeatable-read transaction
BEGIN;
SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY;
SET search_path = public, vq_catalog;
SELECT adnum, vq_catalog.vq_get_expr(adbin, adrelid) AS adsrc FROM vq_catalog.vq_attrdef
  WHERE adrelid = 'dd'::regclass::vq_catalog.oid AND adnum < 4 ORDER BY adnum;
SELECT vq_get_expr(adbin, adrelid, true) FROM vq_attrdef WHERE adrelid = 'dd'::regclass AND adnum = 2;
COMMIT;
RESET search_path;
-- index definitions
CREATE TABLE t2 (a int, b int, s text);
CREATE INDEX i1 ON t2 (lower(s));
CREATE INDEX i2 ON t2 ((a + b) DESC);
CREATE UNIQUE INDEX i3 ON t2 (a, b DESC NULLS LAST, s) WHERE a > 0;
CREATE INDEX i4 ON t2 USING hash (b);
SELECT vq_get_indexdef('i1'::regclass);
SELECT vq_get_indexdef('i2'::regclass);
SELECT vq_get_indexdef('i3'::regclass);
SELECT vq_get_indexdef('i4'::regclass);
SELECT vq_get_indexdef('i3'::regclass, 2, false) AS col2,
  vq_get_indexdef('i3'::regclass, 4, false) AS past_keys,
  vq_get_indexdef('i2'::regclass, 1, true) AS expr;
SELECT vq_get_indexdef(0) IS NULL AS missing;
-- a unique violation names the key expression
CREATE UNIQUE INDEX i5 ON t2 (lower(s), a);
INSERT INTO t2 VALUES (1, 1, 'X'), (1, 2, 'x');
-- a stored tree reads as text: concatenated with an untyped literal, compared
SELECT adnum, length(adbin || 'x') = length(adbin::text) + 1 AS cat,
  adbin = adbin::text AS eq, 'x' || adbin LIKE 'x{%' AS prefix
  FROM vq_attrdef WHERE adrelid = 'dd'::regclass ORDER BY adnum;
-- a tree that names relations its context does not hold is refused as a
-- wrong argument: a rule's qualification over OLD and NEW, a check
-- constraint printed without its table
CREATE FUNCTION try(text) RETURNS text AS 'vq_test_plugin', 'vq_test_try' LANGUAGE c STRICT;
CREATE TABLE rr (a int, b int CHECK (b > a));
CREATE RULE rr_upd AS ON UPDATE TO rr WHERE new.a <> old.a DO INSTEAD NOTHING;
CREATE RULE rr_ins AS ON INSERT TO rr WHERE new.b > 0 DO ALSO NOTHING;
CREATE RULE rr_del AS ON DELETE TO rr WHERE old.b > 0 DO ALSO NOTHING;
SELECT rulename,
  try('SELECT vq_get_expr(ev_qual, ev_class) FROM vq_rewrite WHERE rulename = ' || quote_literal(rulename)) AS own,
  try('SELECT vq_get_expr(ev_qual, 0) FROM vq_rewrite WHERE rulename = ' || quote_literal(rulename)) AS none
  FROM vq_rewrite WHERE ev_class = 'rr'::regclass ORDER BY rulename;
SELECT vq_get_expr(ev_qual, ev_class) FROM vq_rewrite WHERE rulename = 'rr_del';
SELECT vq_get_expr(conbin, conrelid) AS own,
  try('SELECT vq_get_expr(conbin, 0) FROM vq_constraint WHERE conrelid = ''rr''::regclass') AS none
  FROM vq_constraint WHERE conrelid = 'rr'::regclass;
DROP TABLE rr;
DROP FUNCTION try(text);
