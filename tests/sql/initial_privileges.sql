\set VERBOSITY verbose
-- What every role may do in a new cluster: look up names in vq_catalog,
-- read the catalogs but the private ones, create tables in public and
-- write public as XML.  The password digests, the user mappings' options,
-- the statistics and the contents of large objects stay the superuser's.
SELECT nspname, nspacl FROM vq_namespace ORDER BY nspname;
SELECT relname, relacl FROM vq_class
  WHERE relname IN ('vq_class', 'vq_proc', 'vq_database', 'vq_largeobject_metadata', 'vq_authid', 'vq_user_mapping',
                    'vq_statistic', 'vq_largeobject')
  ORDER BY relname;
-- the system views keep their own grants
SELECT relname, relacl FROM vq_class WHERE relkind = 'v' AND relnamespace = 11 ORDER BY relname;
CREATE ROLE plain LOGIN;
SET SESSION AUTHORIZATION plain;
SELECT current_user, has_schema_privilege('vq_catalog', 'USAGE') AS catalog_usage,
  has_schema_privilege('public', 'CREATE') AS public_create, has_schema_privilege('vq_toast', 'USAGE') AS toast_usage;
-- the catalog tables a plain role may not read: just the private ones
SELECT c.relname FROM vq_class c JOIN vq_namespace n ON n.oid = c.relnamespace
  WHERE n.nspname = 'vq_catalog' AND c.relkind = 'r' AND NOT has_table_privilege(c.oid, 'SELECT')
  ORDER BY c.relname;
SELECT count(*) > 0 AS reads_types FROM vq_type;
SELECT relname, relkind FROM vq_class WHERE relname = 'vq_proc';
SELECT rolname, rolpassword FROM vq_roles WHERE rolname = 'plain';
SELECT count(*) AS large_objects FROM vq_largeobject_metadata;
SELECT rolname FROM vq_authid;
SELECT * FROM vq_statistic;
SELECT * FROM vq_user_mapping;
SELECT * FROM vq_largeobject;
SELECT * FROM vq_shadow;
-- public is everyone's to create in
CREATE TABLE mine (a int, b text);
INSERT INTO mine VALUES (1, 'one'), (2, NULL);
SELECT schema_to_xml('public', true, false, '');
SELECT n.nspname, c.relname, c.relowner = (SELECT oid FROM vq_roles WHERE rolname = 'plain') AS own
  FROM vq_class c JOIN vq_namespace n ON n.oid = c.relnamespace WHERE c.relname = 'mine';
-- vq_catalog is not
CREATE TABLE vq_catalog.notmine (a int);
RESET SESSION AUTHORIZATION;
-- the rights come from the lists: without CREATE on public the same role is refused
REVOKE CREATE ON SCHEMA public FROM PUBLIC;
SET SESSION AUTHORIZATION plain;
CREATE TABLE public.second (a int);
RESET SESSION AUTHORIZATION;
