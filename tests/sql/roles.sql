\set VERBOSITY verbose
-- Roles: the login default of each statement kind, passwords in their
-- stored forms, the rights of CREATE, ALTER, RENAME and DROP ROLE, and
-- membership with its loop test.
CREATE ROLE r1;
CREATE USER u1;
CREATE GROUP g1;
SELECT rolname, rolcanlogin, rolinherit, rolsuper, rolcatupdate, rolconnlimit, rolpassword, rolvaliduntil
  FROM vq_authid WHERE rolname IN ('r1', 'u1', 'g1') ORDER BY rolname;
CREATE ROLE r1;
CREATE ROLE public;
CREATE ROLE none;
CREATE ROLE "Public" LOGIN;
SELECT rolname, rolcanlogin FROM vq_authid WHERE rolname = 'Public';
-- passwords: MD5 of password and role name by default, the text with UNENCRYPTED,
-- an MD5 form as given either way
CREATE USER u PASSWORD 'x';
SELECT rolpassword = 'md5' || md5('xu') AS md5_salted_with_name FROM vq_authid WHERE rolname = 'u';
CREATE USER plain UNENCRYPTED PASSWORD 'secret';
CREATE USER given UNENCRYPTED PASSWORD 'md5012345678901234567890123456789ab';
SET password_encryption = off;
CREATE USER off1 PASSWORD 'p1';
CREATE USER on1 ENCRYPTED PASSWORD 'p1';
RESET password_encryption;
SELECT rolname, rolpassword, rolpassword = 'md5' || md5('p1on1') AS on1_md5 FROM vq_authid
  WHERE rolname IN ('plain', 'given', 'off1', 'on1') ORDER BY rolname;
-- a rename clears an MD5 password (its salt was the old name) and keeps a plain one
ALTER ROLE u RENAME TO w;
ALTER ROLE plain RENAME TO plain2;
SELECT rolname, rolpassword FROM vq_authid WHERE rolname IN ('w', 'plain2') ORDER BY rolname;
ALTER ROLE w PASSWORD 'y';
SELECT rolpassword = 'md5' || md5('yw') AS salted_with_new_name FROM vq_authid WHERE rolname = 'w';
ALTER ROLE w PASSWORD NULL;
SELECT rolpassword IS NULL AS cleared FROM vq_authid WHERE rolname = 'w';
ALTER ROLE w RENAME TO u1;
ALTER ROLE w RENAME TO public;
ALTER ROLE nosuch RENAME TO x;
ALTER ROLE vqsuper RENAME TO x;
-- options
CREATE ROLE c1 CONNECTION LIMIT -2;
CREATE ROLE c1 CONNECTION LIMIT -1 VALID UNTIL '2030-01-02 03:04:05+00';
SELECT rolconnlimit, rolvaliduntil = '2030-01-02 03:04:05+00'::timestamptz AS valid FROM vq_authid WHERE rolname = 'c1';
ALTER ROLE c1 CONNECTION LIMIT -2;
ALTER ROLE c1 CONNECTION LIMIT 5 CREATEDB;
SELECT rolconnlimit, rolcreatedb, rolvaliduntil IS NOT NULL AS valid_kept FROM vq_authid WHERE rolname = 'c1';
CREATE ROLE c2 PASSWORD 'a' PASSWORD 'b';
CREATE ROLE c2 PASSWORD 'a' UNENCRYPTED PASSWORD 'b';
CREATE ROLE c2 LOGIN NOLOGIN;
CREATE ROLE c2 SYSID 42;
ALTER ROLE nosuch LOGIN;
-- rights: who may create, alter, rename and drop roles
CREATE ROLE plainrole LOGIN;
CREATE ROLE creator CREATEROLE;
SET ROLE plainrole;
CREATE ROLE x1;
ALTER ROLE r1 LOGIN;
ALTER ROLE plainrole PASSWORD 'own';
ALTER ROLE plainrole PASSWORD 'own' VALID UNTIL '2031-01-01';
ALTER ROLE r1 PASSWORD 'other';
ALTER ROLE r1 RENAME TO r9;
DROP ROLE r1;
RESET ROLE;
SELECT rolpassword = 'md5' || md5('ownplainrole') AS own_password_changed FROM vq_authid WHERE rolname = 'plainrole';
SET ROLE creator;
CREATE ROLE x1 LOGIN CREATEDB;
CREATE ROLE x2 SUPERUSER;
CREATE ROLE x2 REPLICATION;
ALTER ROLE x1 NOLOGIN;
ALTER ROLE vqsuper NOLOGIN;
ALTER ROLE x1 REPLICATION;
ALTER ROLE x1 RENAME TO x3;
ALTER ROLE vqsuper RENAME TO x4;
ALTER ROLE creator RENAME TO x4;
DROP ROLE vqsuper;
DROP ROLE creator;
DROP ROLE x3;
ALTER ROLE ALL SET work_mem = '2MB';
RESET ROLE;
SELECT rolname FROM vq_authid WHERE rolname LIKE 'x%' ORDER BY rolname;
DROP ROLE vqsuper;
-- settings of a role, of a role in one database, of every role in one database
ALTER ROLE r1 SET work_mem = '2MB';
ALTER ROLE r1 IN DATABASE template1 SET work_mem = '3MB';
ALTER ROLE ALL IN DATABASE template1 SET work_mem = '4MB';
SELECT setdatabase <> 0 AS in_db, setrole <> 0 AS for_role, setconfig FROM vq_db_role_setting ORDER BY 1, 2;
ALTER ROLE r1 RESET work_mem;
ALTER ROLE nosuch SET work_mem = '1MB';
ALTER ROLE r1 IN DATABASE nosuch SET work_mem = '1MB';
-- membership: a second grant only notes it, one WITH ADMIN OPTION upgrades the row
GRANT r1 TO u1;
GRANT r1 TO u1;
SELECT admin_option FROM vq_auth_members;
GRANT r1 TO u1 WITH ADMIN OPTION;
SELECT admin_option FROM vq_auth_members;
-- loops, directly or through another role, and a role in itself
GRANT u1 TO r1;
GRANT r1 TO r1;
GRANT g1 TO r1;
GRANT u1 TO g1;
GRANT r1 (a) TO u1;
GRANT nosuch TO u1;
GRANT r1 TO nosuch;
-- REVOKE of a non-member only warns; REVOKE ADMIN OPTION FOR keeps the membership
REVOKE r1 FROM g1;
REVOKE ADMIN OPTION FOR r1 FROM u1;
SELECT vq_has_role('u1', 'r1', 'MEMBER') AS member, vq_has_role('u1', 'r1', 'MEMBER WITH ADMIN OPTION') AS admin,
  vq_has_role('r1', 'g1', 'MEMBER') AS r1_in_g1, vq_has_role('u1', 'g1', 'MEMBER') AS u1_in_g1_through_r1;
-- the admin option lets a role grant and revoke its role without CREATEROLE
GRANT r1 TO plainrole WITH ADMIN OPTION;
SET ROLE plainrole;
GRANT r1 TO c1;
GRANT g1 TO c1;
REVOKE r1 FROM c1;
GRANT r1 TO c1;
GRANT r1 TO w GRANTED BY vqsuper;
RESET ROLE;
SELECT vq_has_role('c1', 'r1', 'MEMBER') AS c1_in_r1;
-- membership lists of CREATE ROLE and ALTER GROUP
CREATE ROLE m1 IN ROLE g1 ROLE u1 ADMIN c1;
SELECT vq_has_role('m1', 'g1', 'MEMBER') AS m1_in_g1, vq_has_role('u1', 'm1', 'MEMBER WITH ADMIN OPTION') AS u1_admin,
  vq_has_role('c1', 'm1', 'MEMBER WITH ADMIN OPTION') AS c1_admin;
ALTER GROUP g1 ADD USER c1, u1;
ALTER GROUP g1 DROP USER m1;
SELECT vq_has_role('m1', 'g1', 'MEMBER') AS m1_in_g1, vq_has_role('c1', 'g1', 'MEMBER') AS c1_in_g1;
SELECT admin_option FROM vq_auth_members ORDER BY 1;
-- DROP ROLE removes the memberships on both sides: of g1 (r1, c1, u1 in it)
-- and of m1 (u1 and c1 in it), leaving those of r1 (u1, plainrole, c1)
DROP ROLE g1, m1;
SELECT admin_option FROM vq_auth_members ORDER BY 1;
-- an owner cannot be dropped
CREATE SCHEMA owned AUTHORIZATION c1;
DROP ROLE c1;
DROP SCHEMA owned;
DROP ROLE c1;
DROP ROLE IF EXISTS nosuch, r1;
DROP ROLE nosuch;
SELECT admin_option FROM vq_auth_members;
-- the dropped role's settings went with it
SELECT setconfig FROM vq_db_role_setting WHERE setrole <> 0;
