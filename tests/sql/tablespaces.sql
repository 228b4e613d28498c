\set VERBOSITY verbose
-- CREATE, ALTER and DROP TABLESPACE on what needs no directory: the checks
-- of a location (quotes, absolute paths, existence), reserved and
-- taken names, the built-in tablespaces, options, owners and rights.
-- (Tablespaces with real directories: tests/cli/tablespaces_server.py.)
CREATE TABLESPACE t LOCATION 'relative/dir';
CREATE TABLESPACE t LOCATION 'C:/x';
CREATE TABLESPACE t LOCATION '\x';
CREATE TABLESPACE t LOCATION '/tmp/it''s';
CREATE TABLESPACE t LOCATION '/nonexistent/vq_tablespace';
CREATE TABLESPACE vq_t LOCATION '/nonexistent/vq_tablespace';
CREATE TABLESPACE vq_default LOCATION '/nonexistent/vq_tablespace';
CREATE TABLESPACE t OWNER nosuch LOCATION '/nonexistent/vq_tablespace';
BEGIN;
CREATE TABLESPACE t LOCATION '/nonexistent/vq_tablespace';
ROLLBACK;
SELECT spcname FROM vq_tablespace ORDER BY 1;
-- DROP
DROP TABLESPACE vq_default;
DROP TABLESPACE vq_global;
DROP TABLESPACE nosuch;
DROP TABLESPACE IF EXISTS nosuch;
BEGIN;
DROP TABLESPACE IF EXISTS nosuch;
ROLLBACK;
-- options: SET merges, RESET of every option leaves null
ALTER TABLESPACE vq_default SET (seq_page_cost = 2);
ALTER TABLESPACE vq_default SET (random_page_cost = 3.5, seq_page_cost = 1.5);
SELECT spcoptions FROM vq_tablespace WHERE spcname = 'vq_default';
ALTER TABLESPACE vq_default RESET (seq_page_cost);
SELECT spcoptions FROM vq_tablespace WHERE spcname = 'vq_default';
ALTER TABLESPACE vq_default RESET (random_page_cost);
SELECT spcoptions IS NULL AS no_options FROM vq_tablespace WHERE spcname = 'vq_default';
ALTER TABLESPACE vq_default SET (fillfactor = 50);
ALTER TABLESPACE nosuch SET (seq_page_cost = 2);
-- rename: missing, reserved and taken names
ALTER TABLESPACE nosuch RENAME TO t;
ALTER TABLESPACE vq_default RENAME TO vq_other;
ALTER TABLESPACE vq_default RENAME TO vq_global;
-- owners and rights
CREATE ROLE r;
CREATE ROLE s;
SET ROLE r;
CREATE TABLESPACE t LOCATION '/nonexistent/vq_tablespace';
ALTER TABLESPACE vq_default SET (seq_page_cost = 2);
ALTER TABLESPACE vq_default RENAME TO t;
ALTER TABLESPACE vq_default OWNER TO r;
DROP TABLESPACE vq_default;
RESET ROLE;
ALTER TABLESPACE vq_default OWNER TO r;
SELECT spcname, rolname FROM vq_tablespace JOIN vq_authid a ON a.oid = spcowner ORDER BY 1;
SET ROLE r;
ALTER TABLESPACE vq_default SET (seq_page_cost = 2);
ALTER TABLESPACE vq_default RESET (seq_page_cost);
ALTER TABLESPACE vq_default OWNER TO s;
DROP TABLESPACE vq_default;
RESET ROLE;
DROP ROLE r;
ALTER TABLESPACE vq_default OWNER TO nosuch;
ALTER TABLESPACE nosuch OWNER TO r;
ALTER TABLESPACE vq_default OWNER TO vqsuper;
DROP ROLE r;
SELECT spcname, rolname FROM vq_tablespace JOIN vq_authid a ON a.oid = spcowner ORDER BY 1;
-- databases: TABLESPACE of CREATE DATABASE and moves
CREATE DATABASE d TABLESPACE nosuch;
CREATE DATABASE d TABLESPACE vq_global;
CREATE DATABASE d TABLESPACE vq_default;
SELECT datname, dattablespace FROM vq_database WHERE datname = 'd';
ALTER DATABASE d SET TABLESPACE nosuch;
DROP DATABASE d;
-- a rename leaves the OID (last: no name with the reserved prefix comes back)
ALTER TABLESPACE vq_default RENAME TO main_space;
ALTER TABLESPACE vq_global RENAME TO main_space;
SELECT oid, spcname FROM vq_tablespace ORDER BY 1;
