-- RENAME, SET SCHEMA and OWNER TO through the generic routines, and DROP
-- of functions.  vq_test_try answers ok or the error's SQLSTATE and message.
SET search_path = public;
CREATE FUNCTION try(text) RETURNS text AS 'vq_test_plugin', 'vq_test_try' LANGUAGE c STRICT;
CREATE SCHEMA ag_s;
CREATE ROLE ag_user;
CREATE ROLE ag_other;
GRANT CREATE ON SCHEMA public TO ag_user;
GRANT CREATE, USAGE ON SCHEMA ag_s TO ag_user;
-- one object of each kind in public, and namesakes in ag_s and public
CREATE FUNCTION ag_f(int) RETURNS int AS 'SELECT $1' LANGUAGE sql;
CREATE FUNCTION ag_g(int) RETURNS int AS 'SELECT $1' LANGUAGE sql;
CREATE FUNCTION ag_s.ag_f(int) RETURNS int AS 'SELECT $1' LANGUAGE sql;
CREATE FUNCTION ag_step(int, int) RETURNS int AS 'SELECT $1 + $2' LANGUAGE sql;
CREATE AGGREGATE ag_agg (int) (sfunc = ag_step, stype = int);
CREATE AGGREGATE ag_s.ag_agg (int) (sfunc = ag_step, stype = int);
CREATE FUNCTION ag_lt(int, int) RETURNS boolean AS 'SELECT $1 < $2' LANGUAGE sql;
CREATE OPERATOR ### (leftarg = int, rightarg = int, procedure = ag_lt);
CREATE OPERATOR ag_s.### (leftarg = int, rightarg = int, procedure = ag_lt);
CREATE OPERATOR CLASS ag_ops FOR TYPE int USING btree AS OPERATOR 1 ###;
CREATE OPERATOR CLASS ag_ops2 FOR TYPE int USING btree AS OPERATOR 1 ###;
CREATE OPERATOR CLASS ag_s.ag_ops FOR TYPE int USING btree AS OPERATOR 1 ###;
CREATE OPERATOR FAMILY ag_fam USING btree;
CREATE OPERATOR FAMILY ag_s.ag_fam USING btree;
CREATE FUNCTION toy_handler() RETURNS opaque AS 'vq_test_plugin', 'vq_test_language_handler' LANGUAGE c;
CREATE LANGUAGE ag_toy HANDLER toy_handler;
CREATE LANGUAGE ag_toy2 HANDLER toy_handler;
CREATE CONVERSION ag_conv FOR 'LATIN1' TO 'UTF8' FROM local_to_utf8;
CREATE CONVERSION ag_conv2 FOR 'LATIN1' TO 'UTF8' FROM local_to_utf8;
CREATE CONVERSION ag_s.ag_conv FOR 'LATIN1' TO 'UTF8' FROM local_to_utf8;
CREATE COLLATION ag_coll FROM "C";
CREATE COLLATION ag_coll2 FROM "C";
CREATE COLLATION ag_s.ag_coll FROM "C";
CREATE TEMP TABLE ag_cases (n int, note text, stmt text);
INSERT INTO ag_cases VALUES
 (1, 'function: name taken', 'ALTER FUNCTION ag_f(int) RENAME TO ag_g'),
 (2, 'function: taken in the target schema', 'ALTER FUNCTION ag_f(int) SET SCHEMA ag_s'),
 (3, 'function: already in the schema', 'ALTER FUNCTION ag_f(int) SET SCHEMA public'),
 (4, 'function: a missing schema', 'ALTER FUNCTION ag_f(int) SET SCHEMA ag_nosuch'),
 (5, 'function: a missing owner', 'ALTER FUNCTION ag_f(int) OWNER TO ag_nosuch'),
 (10, 'aggregate: taken in the target schema', 'ALTER AGGREGATE ag_agg(int) SET SCHEMA ag_s'),
 (11, 'aggregate: rename', 'ALTER AGGREGATE ag_agg(int) RENAME TO ag_agg_renamed'),
 (12, 'aggregate: owner', 'ALTER AGGREGATE ag_agg_renamed(int) OWNER TO ag_other'),
 (20, 'operator: taken in the target schema', 'ALTER OPERATOR ### (int, int) SET SCHEMA ag_s'),
 (21, 'operator: owner', 'ALTER OPERATOR ### (int, int) OWNER TO ag_other'),
 (30, 'class: name taken', 'ALTER OPERATOR CLASS ag_ops USING btree RENAME TO ag_ops2'),
 (31, 'class: taken in the target schema', 'ALTER OPERATOR CLASS ag_ops USING btree SET SCHEMA ag_s'),
 (32, 'class: owner', 'ALTER OPERATOR CLASS ag_ops USING btree OWNER TO ag_other'),
 (40, 'family: taken in the target schema', 'ALTER OPERATOR FAMILY ag_fam USING btree SET SCHEMA ag_s'),
 (41, 'family: rename', 'ALTER OPERATOR FAMILY ag_fam USING btree RENAME TO ag_fam_renamed'),
 (50, 'language: name taken', 'ALTER LANGUAGE ag_toy RENAME TO ag_toy2'),
 (51, 'language: rename', 'ALTER LANGUAGE ag_toy2 RENAME TO ag_toy3'),
 (52, 'language: owner', 'ALTER LANGUAGE ag_toy OWNER TO ag_other'),
 (60, 'conversion: name taken', 'ALTER CONVERSION ag_conv RENAME TO ag_conv2'),
 (61, 'conversion: taken in the target schema', 'ALTER CONVERSION ag_conv SET SCHEMA ag_s'),
 (62, 'conversion: into the current schema', 'ALTER CONVERSION ag_conv SET SCHEMA public'),
 (63, 'conversion: out of the temporary schema rule', 'ALTER CONVERSION ag_conv SET SCHEMA vq_temp'),
 (70, 'collation: name taken', 'ALTER COLLATION ag_coll RENAME TO ag_coll2'),
 (71, 'collation: taken in the target schema', 'ALTER COLLATION ag_coll SET SCHEMA ag_s'),
 (72, 'collation: owner', 'ALTER COLLATION ag_coll OWNER TO ag_other');
SELECT n, note, try(stmt) AS outcome FROM ag_cases ORDER BY n;
SELECT p.proname, r.rolname FROM vq_proc p JOIN vq_authid r ON r.oid = p.proowner WHERE p.proname LIKE 'ag_agg%' ORDER BY 1, 2;
SELECT o.oprname, n.nspname, r.rolname FROM vq_operator o JOIN vq_namespace n ON n.oid = o.oprnamespace
  JOIN vq_authid r ON r.oid = o.oprowner WHERE o.oprname = '###' ORDER BY 2;
SELECT lanname, r.rolname FROM vq_language l JOIN vq_authid r ON r.oid = l.lanowner WHERE lanname LIKE 'ag_toy%' ORDER BY 1;
SELECT opfname FROM vq_opfamily WHERE opfname LIKE 'ag_fam%' ORDER BY 1;
-- moves that succeed: the object's schema and its dependency follow
ALTER FUNCTION ag_g(int) SET SCHEMA ag_s;
SELECT ag_s.ag_g(5);
ALTER CONVERSION ag_conv2 SET SCHEMA ag_s;
SELECT n.nspname FROM vq_conversion c JOIN vq_namespace n ON n.oid = c.connamespace WHERE conname = 'ag_conv2';
SELECT n.nspname FROM vq_depend d JOIN vq_namespace n ON n.oid = d.refobjid
 WHERE d.classid = 'vq_proc'::regclass AND d.objid = 'ag_s.ag_g(int)'::regprocedure AND d.refclassid = 'vq_namespace'::regclass;
-- a non-superuser
SET ROLE ag_user;
CREATE TEMP TABLE ag_user_cases (n int, note text, stmt text);
INSERT INTO ag_user_cases VALUES
 (1, 'not the owner: rename', 'ALTER FUNCTION ag_f(int) RENAME TO ag_h'),
 (2, 'not the owner: schema', 'ALTER FUNCTION ag_f(int) SET SCHEMA ag_s'),
 (3, 'not the owner: owner', 'ALTER FUNCTION ag_f(int) OWNER TO ag_user'),
 (4, 'owner to the current owner checks nothing', 'ALTER FUNCTION ag_f(int) OWNER TO vqsuper'),
 (5, 'no owner column: rename', 'ALTER TEXT SEARCH PARSER "default" RENAME TO ag_parser'),
 (6, 'own function: rename', 'CREATE FUNCTION ag_mine(int) RETURNS int AS ''SELECT 1'' LANGUAGE sql; ALTER FUNCTION ag_mine(int) RENAME TO ag_mine2'),
 (7, 'own function: to another owner', 'ALTER FUNCTION ag_mine2(int) OWNER TO ag_other');
SELECT n, note, try(stmt) AS outcome FROM ag_user_cases ORDER BY n;
RESET ROLE;
-- DROP FUNCTION: a missing one with IF EXISTS, and an aggregate
DROP FUNCTION IF EXISTS ag_missing(int, text);
DROP FUNCTION ag_agg_renamed(int);
SELECT count(*) AS aggregate_kept FROM vq_proc WHERE proname = 'ag_agg_renamed';
DROP AGGREGATE ag_agg_renamed(int);
-- a rule is renamed through its own routine
CREATE TABLE ag_rt (a int);
CREATE RULE ag_r AS ON INSERT TO ag_rt DO INSTEAD NOTHING;
ALTER RULE ag_r ON ag_rt RENAME TO ag_r2;
SELECT rulename FROM vq_rewrite WHERE ev_class = 'ag_rt'::regclass;
