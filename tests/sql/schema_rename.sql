-- ALTER SCHEMA ... RENAME TO: the objects go with the schema; the refusals.
CREATE SCHEMA sr_a;
CREATE TABLE sr_a.t (x int);
CREATE FUNCTION sr_a.f() RETURNS int AS 'SELECT 1' LANGUAGE sql;
ALTER SCHEMA sr_a RENAME TO sr_b;
SELECT count(*) FROM sr_b.t;
SELECT sr_b.f();
SELECT nspname FROM vq_namespace WHERE nspname LIKE 'sr\_%' ORDER BY 1;
ALTER SCHEMA sr_a RENAME TO sr_c;
CREATE SCHEMA sr_taken;
ALTER SCHEMA sr_b RENAME TO sr_taken;
ALTER SCHEMA sr_b RENAME TO vq_mine;
CREATE ROLE sr_user;
SET SESSION AUTHORIZATION sr_user;
ALTER SCHEMA sr_b RENAME TO sr_d;
RESET SESSION AUTHORIZATION;
-- an owner without CREATE on the database cannot rename either
ALTER SCHEMA sr_b OWNER TO sr_user;
REVOKE CREATE ON DATABASE template1 FROM PUBLIC;
SET SESSION AUTHORIZATION sr_user;
ALTER SCHEMA sr_b RENAME TO sr_d;
RESET SESSION AUTHORIZATION;
GRANT CREATE ON DATABASE template1 TO sr_user;
SET SESSION AUTHORIZATION sr_user;
ALTER SCHEMA sr_b RENAME TO sr_d;
RESET SESSION AUTHORIZATION;
SELECT nspname, vq_get_userbyid(nspowner) FROM vq_namespace WHERE nspname LIKE 'sr\_%' ORDER BY 1;
