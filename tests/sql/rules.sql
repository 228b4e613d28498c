-- Rules: RETURNING checks, non-INSTEAD rules, NOTHING actions, dropping a
-- rule (the relation keeps its has-rules flag), and a table turned into a
-- view by an ON SELECT rule unless it has indexes.
CREATE TABLE rt (a int, b varchar(20));
CREATE TABLE lg (a int, b varchar(10));
CREATE RULE r1 AS ON INSERT TO rt DO INSTEAD INSERT INTO lg VALUES (new.a, new.b) RETURNING lg.a, lg.b;
CREATE RULE r2 AS ON INSERT TO rt DO ALSO INSERT INTO lg VALUES (new.a, new.b) RETURNING lg.a;
CREATE RULE r3 AS ON INSERT TO rt DO INSTEAD UPDATE new SET a = 1;
CREATE RULE r4 AS ON UPDATE TO rt DO ALSO NOTHING;
SELECT rulename FROM vq_rewrite WHERE rulename = 'r4';
CREATE RULE r5 AS ON DELETE TO rt DO INSTEAD NOTHING;
SELECT relhasrules FROM vq_class WHERE relname = 'rt';
DROP RULE r5 ON rt;
SELECT relhasrules FROM vq_class WHERE relname = 'rt';
DROP RULE IF EXISTS r5 ON rt;
CREATE TABLE tv (a int);
CREATE RULE "_RETURN" AS ON SELECT TO tv DO INSTEAD SELECT 1::int AS a;
SELECT relkind FROM vq_class WHERE relname = 'tv';
CREATE TABLE tidx (a int);
CREATE INDEX tidx_a ON tidx (a);
CREATE RULE "_RETURN" AS ON SELECT TO tidx DO INSTEAD SELECT 1::int AS a;
