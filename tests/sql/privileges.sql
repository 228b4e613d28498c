-- GRANT and REVOKE over tables, sequences and columns; default privileges;
-- shared dependencies of grants; DROP OWNED and REASSIGN OWNED of the
-- bootstrap superuser.
CREATE TABLE t (a int, b text);
CREATE SEQUENCE s;
-- ALL on a sequence through the table form: select, update and usage, silently
GRANT ALL ON s TO PUBLIC;
SELECT relacl FROM vq_class WHERE relname = 's';
-- a table privilege on a sequence warns and changes nothing
REVOKE ALL ON s FROM PUBLIC;
GRANT INSERT ON s TO PUBLIC;
SELECT relacl FROM vq_class WHERE relname = 's';
GRANT USAGE ON s TO PUBLIC;
GRANT USAGE ON t TO PUBLIC;
GRANT INSERT ON SEQUENCE s TO PUBLIC;
GRANT SELECT ON SEQUENCE t TO PUBLIC;
GRANT UPDATE (last_value) ON s TO PUBLIC;
SELECT attacl FROM vq_attribute WHERE attrelid = 's'::regclass AND attname = 'last_value';
-- column lists: GRANT on the table leaves them, REVOKE on the table clears them
GRANT SELECT (a, b), UPDATE (b) ON t TO PUBLIC;
SELECT attname, attacl FROM vq_attribute WHERE attrelid = 't'::regclass AND attnum > 0;
GRANT SELECT ON t TO PUBLIC;
SELECT attname, attacl FROM vq_attribute WHERE attrelid = 't'::regclass AND attnum > 0;
REVOKE SELECT ON t FROM PUBLIC;
SELECT attname, attacl FROM vq_attribute WHERE attrelid = 't'::regclass AND attnum > 0;
REVOKE UPDATE (b) ON t FROM PUBLIC;
SELECT attname, attacl FROM vq_attribute WHERE attrelid = 't'::regclass AND attnum > 0;
GRANT SELECT (nosuch) ON t TO PUBLIC;
GRANT DELETE (a) ON t TO PUBLIC;
-- grant options go to roles only; REVOKE GRANT OPTION FOR keeps the privilege
GRANT SELECT ON t TO PUBLIC WITH GRANT OPTION;
GRANT SELECT ON t TO vqsuper WITH GRANT OPTION;
GRANT SELECT ON t TO PUBLIC;
REVOKE GRANT OPTION FOR SELECT ON t FROM PUBLIC;
SELECT relacl FROM vq_class WHERE relname = 't';
-- other kinds of object
GRANT USAGE ON SCHEMA public TO PUBLIC;
GRANT CREATE ON SCHEMA public TO PUBLIC;
SELECT nspacl FROM vq_namespace WHERE nspname = 'public';
REVOKE CREATE ON SCHEMA public FROM PUBLIC;
SELECT nspacl FROM vq_namespace WHERE nspname = 'public';
GRANT EXECUTE ON FUNCTION int4pl(int4, int4) TO PUBLIC;
GRANT SELECT ON FUNCTION int4pl(int4, int4) TO PUBLIC;
GRANT USAGE ON TYPE _int4 TO PUBLIC;
GRANT USAGE ON DOMAIN int4 TO PUBLIC;
GRANT USAGE ON LANGUAGE c TO PUBLIC;
GRANT SELECT ON LARGE OBJECT 4242 TO PUBLIC;
GRANT CONNECT ON DATABASE template1 TO PUBLIC;
GRANT SELECT ON ALL TABLES IN SCHEMA public TO PUBLIC;
SELECT relname, relacl FROM vq_class WHERE relname IN ('t', 's') ORDER BY relname;
GRANT BOGUS ON t TO PUBLIC;
GRANT SELECT ON t TO nosuchrole;
GRANT SELECT ON nosuch TO PUBLIC;
-- grants to PUBLIC or to the owner record no role dependency
SELECT classid, objid, objsubid, refobjid FROM vq_shdepend WHERE deptype = 'a';
-- default privileges: a row only while it differs from what it replaces
ALTER DEFAULT PRIVILEGES REVOKE EXECUTE ON FUNCTIONS FROM PUBLIC;
SELECT defaclnamespace, defaclobjtype, defaclacl FROM vq_default_acl;
ALTER DEFAULT PRIVILEGES GRANT EXECUTE ON FUNCTIONS TO PUBLIC;
SELECT defaclobjtype FROM vq_default_acl;
ALTER DEFAULT PRIVILEGES IN SCHEMA public GRANT SELECT ON TABLES TO PUBLIC;
SELECT defaclobjtype, defaclacl FROM vq_default_acl;
CREATE TABLE u (x int);
SELECT relacl FROM vq_class WHERE relname = 'u';
ALTER DEFAULT PRIVILEGES IN SCHEMA public REVOKE SELECT ON TABLES FROM PUBLIC;
SELECT defaclobjtype FROM vq_default_acl;
CREATE TABLE w (x int);
SELECT relacl FROM vq_class WHERE relname = 'w';
ALTER DEFAULT PRIVILEGES GRANT SELECT (x) ON TABLES TO PUBLIC;
ALTER DEFAULT PRIVILEGES GRANT EXECUTE ON TABLES TO PUBLIC;
ALTER DEFAULT PRIVILEGES IN SCHEMA nosuch GRANT SELECT ON TABLES TO PUBLIC;
ALTER DEFAULT PRIVILEGES FOR ROLE vqsuper FOR ROLE vqsuper GRANT SELECT ON TABLES TO PUBLIC;
-- roles of the script's own, written as rows until the role commands exist
INSERT INTO vq_authid (rolname, rolsuper, rolinherit, rolcreaterole, rolcreatedb, rolcatupdate, rolcanlogin,
  rolreplication, rolconnlimit)
  VALUES ('alice', false, true, false, false, false, true, false, -1),
  ('bob', false, true, false, false, false, true, false, -1);
CREATE TABLE p (a int);
GRANT SELECT ON p TO alice;
-- the rows of this database: the superuser's objects have none, being pinned
SELECT classid::regclass, objsubid, deptype FROM vq_shdepend WHERE dbid <> 0;
-- a grantor without grant options grants nothing (select on t is PUBLIC's), and one
-- without rights is refused
SET ROLE alice;
GRANT SELECT ON p TO bob;
GRANT SELECT ON t TO bob;
GRANT SELECT ON w TO bob;
RESET ROLE;
SELECT relacl FROM vq_class WHERE relname = 'p';
REVOKE SELECT ON p FROM alice;
-- the rows of this database: the superuser's objects have none, being pinned
SELECT classid::regclass, objsubid, deptype FROM vq_shdepend WHERE dbid <> 0;
-- DROP OWNED BY a role drops what it owns and revokes what it was granted
GRANT UPDATE (a) ON p TO bob;
SELECT classid::regclass, objsubid, deptype FROM vq_shdepend WHERE dbid <> 0;
ALTER DEFAULT PRIVILEGES FOR ROLE bob REVOKE EXECUTE ON FUNCTIONS FROM PUBLIC;
SELECT defaclobjtype, defaclacl FROM vq_default_acl;
DROP OWNED BY bob;
SELECT attacl FROM vq_attribute WHERE attrelid = 'p'::regclass AND attname = 'a';
SELECT defaclobjtype FROM vq_default_acl;
SELECT classid::regclass, objsubid, deptype FROM vq_shdepend WHERE dbid <> 0;
-- the bootstrap superuser is required by the system
DROP OWNED BY vqsuper;
REASSIGN OWNED BY vqsuper TO vqsuper;
DROP OWNED BY nosuchrole;
