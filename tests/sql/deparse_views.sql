-- The text of views and rules as vq_get_viewdef and vq_get_ruledef print it
CREATE TABLE t (a int, b int);
CREATE VIEW v AS SELECT a, b FROM t WHERE a > 1;
SELECT vq_get_viewdef('v'::regclass);
SELECT vq_get_viewdef('v');
SELECT vq_get_viewdef('v'::regclass, true);
SELECT vq_get_viewdef('v', true);
SELECT vq_get_viewdef('t'::regclass);
SELECT vq_get_viewdef(0);
SELECT vq_get_ruledef(0);
-- a view column given a new name prints AS with that name; a table column too
ALTER TABLE v RENAME COLUMN b TO bb;
ALTER TABLE t RENAME COLUMN a TO aa;
SELECT vq_get_viewdef('v'::regclass);
-- the wrap column: never, before every item, past column 80
CREATE VIEW vw AS SELECT aa AS first_column_name, b AS second_column_name, aa + b AS third_column_name,
  CASE WHEN aa > b THEN aa ELSE b END AS larger, aa * 2 AS doubled FROM t;
SELECT vq_get_viewdef('vw'::regclass, -1);
SELECT vq_get_viewdef('vw'::regclass, 0);
SELECT vq_get_viewdef('vw'::regclass, 80);
-- parentheses: every operator's without the pretty flag, only those precedence needs with it
CREATE VIEW vp AS SELECT aa + b * 2 AS x1, (aa + b) * 2 AS x2, aa - (b - 1) AS x3, (aa - b) - 1 AS x4,
  NOT (aa > 1 AND b < 2 OR aa IS NULL) AS x5 FROM t;
SELECT vq_get_viewdef('vp'::regclass, false);
SELECT vq_get_viewdef('vp'::regclass, true);
-- expressions, joins, sub-selects
CREATE TABLE u (id int, x text);
CREATE VIEW v2 AS SELECT t.aa + 1 AS n, u.x, CASE WHEN u.x IS NULL THEN 'none' ELSE u.x END AS label
  FROM t JOIN u ON u.id = t.aa LEFT JOIN u u2 USING (id, x)
  WHERE t.b IN (SELECT id FROM u WHERE x <> 'q') AND EXISTS (SELECT 1 FROM u WHERE u.id = t.b)
  ORDER BY 1 DESC, u.x NULLS FIRST LIMIT ALL;
SELECT vq_get_viewdef('v2'::regclass);
CREATE VIEW v3 AS SELECT b, count(*) AS c, max(aa) FROM t GROUP BY b HAVING count(*) > 1 OFFSET 2 LIMIT 5;
SELECT vq_get_viewdef('v3'::regclass);
-- set operations: a left operand of another kind keeps its parentheses, ORDER BY prints column numbers
CREATE VIEW v4 AS (SELECT aa FROM t UNION SELECT b FROM t) INTERSECT SELECT id FROM u ORDER BY 1;
SELECT vq_get_viewdef('v4'::regclass);
CREATE VIEW v5 AS SELECT aa FROM t UNION ALL SELECT b FROM t UNION ALL SELECT id FROM u;
SELECT vq_get_viewdef('v5'::regclass);
CREATE VIEW v6 AS SELECT * FROM (VALUES (1, 'one'), (2, 'two')) AS w(k, name);
SELECT vq_get_viewdef('v6'::regclass);
CREATE VIEW v7 AS WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 3),
  s AS (SELECT 2 AS m) SELECT DISTINCT n, m FROM r, s;
SELECT vq_get_viewdef('v7'::regclass);
-- window calls: an inline window, a named one with a frame
CREATE VIEW v9 AS SELECT aa, rank() OVER (PARTITION BY b ORDER BY aa DESC), sum(aa) OVER w AS running
  FROM t WINDOW w AS (ORDER BY aa ROWS BETWEEN 1 PRECEDING AND CURRENT ROW);
SELECT vq_get_viewdef('v9'::regclass);
-- a view over a view, a whole-row reference, a sub-query in FROM with its alias
CREATE VIEW v8 AS SELECT q.aa, v.* FROM (SELECT aa FROM t) q, v;
SELECT vq_get_viewdef('v8'::regclass);
-- the view's text reads back into a view of the same rows
CREATE VIEW v2_again AS SELECT t.aa + 1 AS n, u.x, CASE WHEN u.x IS NULL THEN 'none' ELSE u.x END AS label
  FROM t JOIN u ON u.id = t.aa LEFT JOIN u u2 USING (id, x)
  WHERE t.b IN (SELECT id FROM u WHERE x <> 'q') AND EXISTS (SELECT 1 FROM u WHERE u.id = t.b)
  ORDER BY 1 DESC, u.x NULLS FIRST LIMIT ALL;
SELECT vq_get_viewdef('v2'::regclass) = vq_get_viewdef('v2_again'::regclass) AS same_text;
-- rules: a condition over new, NOTHING, two actions, a multi-row INSERT
CREATE TABLE log (a int, note text);
CREATE RULE r1 AS ON INSERT TO t WHERE new.aa > 100 DO INSTEAD NOTHING;
CREATE RULE r2 AS ON UPDATE TO t DO ALSO (INSERT INTO log VALUES (old.aa, 'old'); INSERT INTO log VALUES (new.aa, 'new'));
CREATE RULE r3 AS ON DELETE TO t DO INSERT INTO log VALUES (1, 'a'), (2, 'b');
CREATE RULE r4 AS ON INSERT TO u DO INSTEAD UPDATE log SET note = new.x WHERE a = new.id RETURNING a, note;
CREATE RULE r5 AS ON DELETE TO u DO INSTEAD (DELETE FROM log WHERE a = old.id; NOTIFY u_gone);
SELECT rulename, vq_get_ruledef(oid) FROM vq_rewrite WHERE rulename LIKE 'r_' ORDER BY rulename;
SELECT vq_get_ruledef(oid) FROM vq_rewrite WHERE ev_class = 'v'::regclass;
SELECT vq_get_ruledef(oid, true) FROM vq_rewrite WHERE rulename = 'r1';
-- the catalog's views of definitions
SELECT definition FROM vq_views WHERE viewname = 'vq_roles';
SELECT indexdef FROM vq_indexes WHERE indexname = 'vq_class_oid_index';
SELECT schemaname, tablename, rulename FROM vq_rules ORDER BY rulename;
SELECT viewname, definition FROM vq_views WHERE viewname = 'v';
-- the printed text makes a view that prints the same
CREATE VIEW roles_again AS SELECT vq_authid.rolname,
    vq_authid.rolsuper,
    vq_authid.rolinherit,
    vq_authid.rolcreaterole,
    vq_authid.rolcreatedb,
    vq_authid.rolcatupdate,
    vq_authid.rolcanlogin,
    vq_authid.rolreplication,
    vq_authid.rolconnlimit,
    '********'::text AS rolpassword,
    vq_authid.rolvaliduntil,
    s.setconfig AS rolconfig,
    vq_authid.oid
   FROM (vq_authid
     LEFT JOIN vq_db_role_setting s ON (((vq_authid.oid = s.setrole) AND (s.setdatabase = (0)::oid))));
SELECT a.definition = b.definition AS same_text FROM vq_views a, vq_views b
  WHERE a.viewname = 'vq_roles' AND b.viewname = 'roles_again';
