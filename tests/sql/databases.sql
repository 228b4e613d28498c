\set VERBOSITY verbose
-- DROP, RENAME and ALTER DATABASE: templates and the connected database
-- stay, names stay unique, options and settings are stored, a move to the
-- same tablespace does nothing, and ownership gives the owner's rights.
DROP DATABASE template1;
DROP DATABASE IF EXISTS nosuch;
DROP DATABASE nosuch;
CREATE DATABASE d;
ALTER DATABASE d RENAME TO template1;
ALTER DATABASE nosuch RENAME TO x;
ALTER DATABASE template1 RENAME TO x;
ALTER DATABASE d RENAME TO e;
SELECT datname FROM vq_database ORDER BY 1;
-- options
ALTER DATABASE e CONNECTION LIMIT -2;
ALTER DATABASE e CONNECTION LIMIT 7 CONNECTION LIMIT 8;
ALTER DATABASE e CONNECTION LIMIT 7;
SELECT datconnlimit FROM vq_database WHERE datname = 'e';
ALTER DATABASE e CONNECTION LIMIT -1;
SELECT datconnlimit FROM vq_database WHERE datname = 'e';
ALTER DATABASE nosuch CONNECTION LIMIT 1;
ALTER DATABASE e SET work_mem = '2MB';
ALTER DATABASE nosuch SET work_mem = '2MB';
SELECT setrole, setconfig FROM vq_db_role_setting;
-- moves: refused in a block and to vq_global; to the tablespace it has, nothing happens
BEGIN;
ALTER DATABASE e SET TABLESPACE vq_default;
ROLLBACK;
ALTER DATABASE e SET TABLESPACE vq_global;
ALTER DATABASE e SET TABLESPACE nosuch;
ALTER DATABASE e SET TABLESPACE vq_default;
SELECT datname, dattablespace FROM vq_database WHERE datname = 'e';
-- the owner's rights: options and settings, but no rename without CREATEDB
CREATE ROLE r;
CREATE ROLE s CREATEDB;
SET ROLE r;
ALTER DATABASE e CONNECTION LIMIT 3;
ALTER DATABASE e OWNER TO r;
RESET ROLE;
ALTER DATABASE e OWNER TO r;
ALTER DATABASE e OWNER TO nosuch;
SET ROLE r;
ALTER DATABASE e CONNECTION LIMIT 3;
ALTER DATABASE e RESET work_mem;
ALTER DATABASE e RENAME TO f;
ALTER DATABASE e OWNER TO r;
ALTER DATABASE e OWNER TO s;
DROP DATABASE template1;
RESET ROLE;
SELECT datconnlimit FROM vq_database WHERE datname = 'e';
SELECT setconfig FROM vq_db_role_setting;
DROP ROLE r;
ALTER DATABASE e OWNER TO s;
SET ROLE s;
ALTER DATABASE e RENAME TO f;
RESET ROLE;
DROP ROLE r;
-- a drop takes the row, the stored settings and the owner's dependency
ALTER DATABASE f SET work_mem = '3MB';
DROP DATABASE f;
SELECT datname FROM vq_database ORDER BY 1;
SELECT setconfig FROM vq_db_role_setting;
DROP ROLE s;
DROP DATABASE f;
DROP DATABASE IF EXISTS f;
