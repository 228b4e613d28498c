--
-- ALTER TYPE and ALTER DOMAIN ... RENAME TO, OWNER TO and SET SCHEMA;
-- ALTER TYPE on the attributes of a composite type with typed tables.
--
\set VERBOSITY verbose
CREATE SCHEMA s;
CREATE ROLE vq_typeowner;
CREATE ROLE vq_other;
-- a table's row type changes only through ALTER TABLE
CREATE TABLE tr (a int);
ALTER TYPE tr RENAME TO tr2;
ALTER TYPE tr OWNER TO vq_other;
ALTER TYPE tr SET SCHEMA s;
-- its automatic array type neither
ALTER TYPE _tr RENAME TO x;
ALTER TYPE _tr OWNER TO vq_other;
ALTER TYPE _tr SET SCHEMA s;
-- ALTER DOMAIN on a type that is not a domain: the rename quotes the name
ALTER DOMAIN tr RENAME TO x;
ALTER DOMAIN int4 OWNER TO vq_other;
ALTER DOMAIN int4 SET SCHEMA s;
ALTER TYPE nosuch RENAME TO x;
ALTER TYPE nosuch OWNER TO vq_other;
ALTER TYPE nosuch SET SCHEMA s;
-- ALTER TABLE carries the row type and its array along
ALTER TABLE tr RENAME TO tr2;
ALTER TABLE tr2 OWNER TO vq_typeowner;
ALTER TABLE tr2 SET SCHEMA s;
SELECT t.typname, n.nspname, r.rolname FROM vq_type t JOIN vq_namespace n ON n.oid = t.typnamespace
  JOIN vq_authid r ON r.oid = t.typowner WHERE t.typname IN ('tr2', '_tr2') ORDER BY 1;
