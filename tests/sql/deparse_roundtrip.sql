-- The text the deparser writes for a view or rule, read again, makes the same stored tree
CREATE FUNCTION try(text) RETURNS text AS 'vq_test_plugin', 'vq_test_try' LANGUAGE c STRICT;
CREATE TABLE t (a int, b int, s text);
CREATE TABLE u (id int, x text);
CREATE TABLE log (a int, note text);
CREATE TYPE pair AS (p int, q int);
CREATE TABLE ct (id int, pr pair, arr int[]);
CREATE VIEW rt_select AS SELECT a, b + 1 AS c FROM t WHERE a > 1 AND s LIKE 'x%' ORDER BY b DESC, a LIMIT 5 OFFSET 1;
CREATE VIEW rt_join AS SELECT t.a, u.x, u2.id FROM t JOIN u ON u.id = t.a LEFT JOIN u u2 USING (id, x) CROSS JOIN log;
CREATE VIEW rt_sublink AS SELECT a FROM t
  WHERE b IN (SELECT id FROM u) AND EXISTS (SELECT 1 FROM u WHERE u.id = t.a) AND a < ALL (SELECT id FROM u);
CREATE VIEW rt_exprs AS SELECT CASE WHEN a > 0 THEN 'p' WHEN a < 0 THEN 'n' ELSE NULL END AS sign,
  CASE b WHEN 1 THEN 'one' ELSE 'many' END AS cnt, COALESCE(a, b, 0) AS co, NULLIF(a, 1) AS ni,
  GREATEST(a, b) AS gr, ARRAY[a, b] AS ar, (ARRAY[a, b])[1] AS el, a::numeric(5,1) AS nu, s::varchar(3) AS vc,
  ROW(a, b) < ROW(1, 2) AS rc, a IS DISTINCT FROM b AS di, -a AS neg, 4.2 AS num, 42::numeric AS num2,
  'lit'::text AS lit, NOT (a > 1 OR b IS NULL) AS bo, (a > 0) IS TRUE AS bt, a = ANY (ARRAY[1, 2]) AS sa,
  a + b * 2 - (a - b) AS ar2, concat(VARIADIC ARRAY['c', 'd']) AS va
  FROM t;
-- (the text gives every leaf of a set operation the result's column names, and an inner level never
-- reuses an outer level's alias, so these views are written the way the text reads)
CREATE VIEW rt_setop AS (SELECT a FROM t UNION SELECT id AS a FROM u) EXCEPT SELECT a FROM log ORDER BY 1;
CREATE VIEW rt_group AS SELECT b, count(*) AS n, max(a) AS m, string_agg(s, ',' ORDER BY s) AS l
  FROM t GROUP BY b HAVING count(*) > 1;
CREATE VIEW rt_window AS SELECT a, rank() OVER (PARTITION BY b ORDER BY a) AS r, sum(a) OVER w AS s
  FROM t WINDOW w AS (ORDER BY a ROWS BETWEEN 1 PRECEDING AND CURRENT ROW);
CREATE VIEW rt_with AS WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 3) SELECT rr.n FROM r rr;
CREATE VIEW rt_values AS SELECT w.k, w.name FROM (VALUES (1, 'one'), (2, 'two')) AS w(k, name);
-- (a merged column that is one input's column is written through that input)
CREATE VIEW rt_using AS SELECT u.id, u.x, t.s FROM u JOIN u AS u3 USING (id, x) JOIN t ON t.a = u.id;
CREATE VIEW rt_record AS SELECT (q).y AS f FROM (SELECT 1 AS x, 2 AS y) q;
CREATE RULE r_nothing AS ON INSERT TO t WHERE new.a > 100 DO INSTEAD NOTHING;
CREATE RULE r_two AS ON UPDATE TO t DO ALSO (INSERT INTO log VALUES (old.a, 'old'); INSERT INTO log VALUES (new.a, 'new'));
CREATE RULE r_rows AS ON DELETE TO t DO INSERT INTO log VALUES (1, 'a'), (2, 'b');
CREATE RULE r_update AS ON INSERT TO u DO INSTEAD UPDATE log SET note = new.x WHERE a = new.id RETURNING a, note;
CREATE RULE r_delete AS ON DELETE TO u DO INSTEAD (DELETE FROM log WHERE a = old.id; NOTIFY u_gone);
CREATE RULE r_fields AS ON INSERT TO log DO ALSO INSERT INTO ct (id, pr.p, arr[2]) VALUES (new.a, new.a, new.a);
CREATE RULE r_set AS ON UPDATE TO log DO ALSO UPDATE ct SET pr.q = new.a, arr[1] = new.a WHERE id = old.a;
-- the stored trees, their positions in the statement text left out
CREATE TABLE stored AS SELECT r.oid, c.relname, r.rulename,
    regexp_replace(r.ev_action::text, ':location -?[0-9]+', '', 'g') AS action,
    regexp_replace(r.ev_qual::text, ':location -?[0-9]+', '', 'g') AS qual,
    vq_get_ruledef(r.oid) AS ruledef, c.relkind = 'v' AS is_view
  FROM vq_rewrite r JOIN vq_class c ON c.oid = r.ev_class
  WHERE c.relname LIKE 'rt\_%' OR r.rulename LIKE 'r\_%';
SELECT count(*) FROM stored;
-- each view made again from its text, each rule dropped and made again from its text
SELECT relname, try('CREATE OR REPLACE VIEW ' || relname || ' AS ' || rtrim(vq_get_viewdef(relname::regclass), ';'))
  FROM stored WHERE is_view ORDER BY relname;
SELECT rulename, try('DROP RULE ' || rulename || ' ON ' || relname), try(rtrim(ruledef, ';'))
  FROM stored WHERE NOT is_view ORDER BY rulename;
SELECT s.relname, s.rulename, s.action = regexp_replace(r.ev_action::text, ':location -?[0-9]+', '', 'g') AS same_action,
    s.qual = regexp_replace(r.ev_qual::text, ':location -?[0-9]+', '', 'g') AS same_qual
  FROM stored s JOIN vq_rewrite r ON r.rulename = s.rulename JOIN vq_class c ON c.oid = r.ev_class AND c.relname = s.relname
  ORDER BY s.relname, s.rulename;
-- after the tables changed the trees cannot be the same (their entries carry the new names),
-- but the text read again prints the same text and gives the same rows
CREATE TABLE j1 (id int, a int);
CREATE TABLE j2 (id int, b int);
CREATE TABLE j3 (id int, c int);
CREATE TABLE j4 (id int, d int);
INSERT INTO j1 VALUES (1, 10), (2, 20);
INSERT INTO j2 VALUES (1, 100), (3, 300);
INSERT INTO j3 VALUES (1, 5);
INSERT INTO j4 VALUES (1, 6);
CREATE VIEW ch_using AS SELECT * FROM j1 JOIN j2 USING (id);
CREATE VIEW ch_full AS SELECT j1.a, j2.b, j3.c, j4.d FROM j1 FULL JOIN j2 USING (id), j3 JOIN j4 USING (id);
CREATE VIEW ch_added AS SELECT * FROM j3 AS q(y);
CREATE VIEW ch_func AS SELECT g FROM generate_series(1, 3) g;
ALTER TABLE j1 RENAME COLUMN id TO ident;
ALTER TABLE j1 RENAME COLUMN a TO id;
ALTER TABLE j3 ADD COLUMN y int;
CREATE TABLE changed AS SELECT relname, vq_get_viewdef(oid) AS def FROM vq_class WHERE relname LIKE 'ch\_%';
CREATE TABLE changed_rows AS SELECT 'ch_using' AS v, row(u.*)::text AS r FROM ch_using u
  UNION ALL SELECT 'ch_full', row(f.*)::text FROM ch_full f
  UNION ALL SELECT 'ch_added', row(a.*)::text FROM ch_added a
  UNION ALL SELECT 'ch_func', row(g.*)::text FROM ch_func g;
SELECT relname, try('CREATE OR REPLACE VIEW ' || relname || ' AS ' || rtrim(def, ';')) FROM changed ORDER BY relname;
SELECT c.relname, c.def = vq_get_viewdef(c.relname::regclass) AS same_text FROM changed c ORDER BY c.relname;
SELECT v, r FROM changed_rows
  EXCEPT (SELECT 'ch_using', row(u.*)::text FROM ch_using u
    UNION ALL SELECT 'ch_full', row(f.*)::text FROM ch_full f
    UNION ALL SELECT 'ch_added', row(a.*)::text FROM ch_added a
    UNION ALL SELECT 'ch_func', row(g.*)::text FROM ch_func g);
SELECT count(*) FROM changed_rows;
