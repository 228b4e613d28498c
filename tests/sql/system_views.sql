--
-- The system views every database gets at cluster creation: the roles and
-- users, tables, settings (with the rule that makes an UPDATE set a
-- setting) and open cursors; and the role name by OID that they use.
--
\set VERBOSITY verbose
SELECT rolname, rolsuper FROM vq_roles WHERE rolname = current_user;
SELECT rolname, rolcanlogin, rolpassword FROM vq_roles WHERE oid = 10;
CREATE ROLE grp;
CREATE ROLE usr LOGIN PASSWORD 'secret';
SELECT rolname, rolcanlogin FROM vq_roles WHERE rolname IN ('grp', 'usr') ORDER BY 1;
SELECT usename, usesuper, passwd LIKE 'md5%' AS md5 FROM vq_shadow WHERE usename = 'usr';
SELECT usename, usesuper, passwd FROM vq_user WHERE usename IN ('usr', 'grp') ORDER BY 1;
SELECT groname FROM vq_group WHERE groname = 'grp';
-- the stored passwords are for the superuser only
SET ROLE usr;
SELECT name FROM vq_settings WHERE name = 'extra_float_digits';
SELECT name FROM vq_cursors;
SELECT tablename FROM vq_tables WHERE tablename = 'vq_class';
SELECT groname FROM vq_group WHERE groname = 'grp';
SELECT rolname, rolpassword FROM vq_roles WHERE rolname = 'usr';
SELECT usename FROM vq_shadow;
SELECT usename, passwd FROM vq_user WHERE usename = 'usr';
RESET ROLE;
-- tables, with owner, tablespace and the flags
CREATE TABLE tab (a int PRIMARY KEY);
ALTER TABLE tab OWNER TO usr;
CREATE RULE tab_r AS ON DELETE TO tab DO INSTEAD NOTHING;
SELECT * FROM vq_tables WHERE tablename = 'tab';
SELECT tablename, tableowner FROM vq_tables WHERE schemaname = 'vq_catalog' AND tablename IN ('vq_class', 'vq_authid') ORDER BY 1;
SELECT tablename FROM vq_tables WHERE tablename IN ('vq_roles', 'vq_settings');
SELECT c.relname, n.nspname FROM vq_class c JOIN vq_namespace n ON n.oid = c.relnamespace
  WHERE c.relname IN ('vq_roles', 'vq_shadow', 'vq_user', 'vq_group', 'vq_tables', 'vq_settings', 'vq_cursors') ORDER BY 1;
SELECT vq_get_userbyid(10) = current_user AS install_role, vq_get_userbyid(12345);
-- settings: read, and an UPDATE sets the value for the session
SELECT name, setting, context, vartype FROM vq_settings WHERE name = 'extra_float_digits';
UPDATE vq_settings SET setting = '3' WHERE name = 'extra_float_digits';
SHOW extra_float_digits;
SELECT setting FROM vq_settings WHERE name = 'extra_float_digits';
UPDATE vq_settings SET setting = 'nonsense' WHERE name = 'extra_float_digits';
UPDATE vq_settings SET setting = '1' WHERE name = 'nosuch';
SHOW extra_float_digits;
-- open cursors
BEGIN;
DECLARE c1 CURSOR FOR SELECT 1;
DECLARE c2 SCROLL CURSOR WITH HOLD FOR SELECT 2;
SELECT name, statement, is_holdable, is_binary, is_scrollable FROM vq_cursors ORDER BY name;
COMMIT;
SELECT name, is_holdable FROM vq_cursors;
CLOSE c2;
SELECT name FROM vq_cursors;
