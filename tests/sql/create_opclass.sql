-- CREATE OPERATOR CLASS and FAMILY, ALTER OPERATOR FAMILY ADD and DROP.
-- A reversed order on integers, through operators of its own.
CREATE FUNCTION rev_lt(int4, int4) RETURNS boolean AS 'SELECT $1 > $2' LANGUAGE sql IMMUTABLE;
CREATE FUNCTION rev_le(int4, int4) RETURNS boolean AS 'SELECT $1 >= $2' LANGUAGE sql IMMUTABLE;
CREATE FUNCTION rev_ge(int4, int4) RETURNS boolean AS 'SELECT $1 <= $2' LANGUAGE sql IMMUTABLE;
CREATE FUNCTION rev_gt(int4, int4) RETURNS boolean AS 'SELECT $1 < $2' LANGUAGE sql IMMUTABLE;
CREATE FUNCTION rev_cmp(int4, int4) RETURNS int4 AS 'SELECT btint4cmp($2, $1)' LANGUAGE sql IMMUTABLE;
CREATE FUNCTION rev_one(int4) RETURNS int4 AS 'SELECT $1' LANGUAGE sql IMMUTABLE;
CREATE FUNCTION rev_plus(int4, int4) RETURNS int4 AS 'SELECT $1 + $2' LANGUAGE sql IMMUTABLE;
CREATE OPERATOR <<< (leftarg = int4, rightarg = int4, procedure = rev_lt);
CREATE OPERATOR <<<= (leftarg = int4, rightarg = int4, procedure = rev_le);
CREATE OPERATOR >>>= (leftarg = int4, rightarg = int4, procedure = rev_ge);
CREATE OPERATOR >>> (leftarg = int4, rightarg = int4, procedure = rev_gt);
CREATE OPERATOR @+@ (leftarg = int4, rightarg = int4, procedure = rev_plus);
-- a class without FAMILY makes its family, once per schema
CREATE OPERATOR CLASS rev_ops FOR TYPE int4 USING btree AS
  OPERATOR 1 <<<, OPERATOR 2 <<<=, OPERATOR 3 =, OPERATOR 4 >>>=, OPERATOR 5 >>>,
  FUNCTION 1 rev_cmp(int4, int4);
CREATE SCHEMA opc_other;
CREATE OPERATOR CLASS opc_other.rev_ops FOR TYPE int4 USING btree AS OPERATOR 1 <<<;
SELECT f.opfname, n.nspname, c.opcname FROM vq_opclass c JOIN vq_opfamily f ON f.oid = c.opcfamily
  JOIN vq_namespace n ON n.oid = f.opfnamespace WHERE c.opcname = 'rev_ops' ORDER BY n.nspname;
SELECT amopstrategy, amoppurpose, amopopr::regoperator FROM vq_amop
 WHERE amopfamily = (SELECT opcfamily FROM vq_opclass WHERE opcname = 'rev_ops' AND opcnamespace = (SELECT oid FROM vq_namespace WHERE nspname = 'public'))
 ORDER BY amopstrategy;
-- an index built with the class serves ORDER BY
CREATE TABLE opc_t (x int4);
INSERT INTO opc_t VALUES (3), (1), (4), (1), (5);
CREATE INDEX opc_t_rev ON opc_t (x rev_ops);
SET enable_seqscan = off;
EXPLAIN (COSTS OFF) SELECT x FROM opc_t ORDER BY x USING <<<;
SELECT x FROM opc_t ORDER BY x USING <<<;
RESET enable_seqscan;
-- the refusals of CREATE OPERATOR CLASS
CREATE OPERATOR CLASS opc_bad FOR TYPE int4 USING btree AS OPERATOR 6 <<<;
CREATE OPERATOR CLASS opc_bad FOR TYPE int4 USING btree AS FUNCTION 3 rev_cmp(int4, int4);
CREATE OPERATOR CLASS opc_bad FOR TYPE int4 USING btree AS FUNCTION 1 rev_one(int4);
CREATE OPERATOR CLASS opc_bad FOR TYPE int4 USING btree AS FUNCTION 1 rev_plus(int4, int4), FUNCTION 2 rev_one(int4);
CREATE OPERATOR CLASS opc_bad FOR TYPE int4 USING btree AS OPERATOR 1 @+@;
CREATE OPERATOR CLASS opc_bad FOR TYPE int4 USING btree AS OPERATOR 1 <<<, OPERATOR 1 <<<;
CREATE OPERATOR CLASS opc_bad FOR TYPE int4 USING btree AS OPERATOR 1 <<< FOR ORDER BY integer_ops;
CREATE OPERATOR CLASS opc_bad FOR TYPE int4 USING hash AS FUNCTION 1 rev_plus(int4, int4);
CREATE OPERATOR CLASS opc_bad FOR TYPE int4 USING btree AS STORAGE int8;
CREATE OPERATOR CLASS opc_bad FOR TYPE int4 USING btree AS STORAGE int4, STORAGE int4;
CREATE OPERATOR CLASS opc_bad FOR TYPE int4 USING nosuch AS OPERATOR 1 <<<;
CREATE OPERATOR CLASS rev_ops FOR TYPE int4 USING btree AS OPERATOR 1 <<<;
-- a second default class for a type and method
CREATE OPERATOR CLASS opc_other.rev_default DEFAULT FOR TYPE int4 USING btree AS OPERATOR 1 <<<;
-- a method without fixed strategies takes a large operator number
CREATE OPERATOR CLASS opc_gist FOR TYPE int4 USING gist AS OPERATOR 1000 <<<;
SELECT amopstrategy FROM vq_amop WHERE amopfamily = (SELECT opcfamily FROM vq_opclass WHERE opcname = 'opc_gist');
-- CREATE OPERATOR FAMILY and ALTER OPERATOR FAMILY
CREATE OPERATOR FAMILY opc_fam USING btree;
CREATE OPERATOR FAMILY opc_fam USING btree;
ALTER OPERATOR FAMILY opc_fam USING btree ADD OPERATOR 1 <<< (int4, int4), FUNCTION 1 rev_cmp(int4, int4);
ALTER OPERATOR FAMILY opc_fam USING btree ADD OPERATOR 1 <<< (int4, int4);
ALTER OPERATOR FAMILY opc_fam USING btree ADD FUNCTION 1 rev_cmp(int4, int4);
ALTER OPERATOR FAMILY opc_fam USING btree ADD OPERATOR 2 <<<=;
ALTER OPERATOR FAMILY opc_fam USING btree ADD STORAGE int4;
ALTER OPERATOR FAMILY opc_fam USING btree ADD OPERATOR 3 <<<= (int4, int4);
ALTER OPERATOR FAMILY opc_fam USING btree DROP OPERATOR 2 (int4, int4);
ALTER OPERATOR FAMILY opc_fam USING btree DROP OPERATOR 1 (int4, int4, int4);
ALTER OPERATOR FAMILY opc_fam USING btree DROP OPERATOR 1 (int4);
SELECT count(*) AS operators_left FROM vq_amop WHERE amopfamily = (SELECT oid FROM vq_opfamily WHERE opfname = 'opc_fam');
ALTER OPERATOR FAMILY opc_nosuch USING btree ADD OPERATOR 1 <<< (int4, int4);
-- support procedures without member types: only B-tree and hash take them from the function
CREATE OPERATOR FAMILY opc_gist_fam USING gist;
ALTER OPERATOR FAMILY opc_gist_fam USING gist ADD FUNCTION 1 rev_cmp(int4, int4);
ALTER OPERATOR FAMILY opc_gist_fam USING gist ADD FUNCTION 1 (int4, int4) rev_cmp(int4, int4);
-- loose members go with their operator; class members go with the class
SELECT count(*) AS loose_before FROM vq_amop WHERE amopfamily = (SELECT oid FROM vq_opfamily WHERE opfname = 'opc_fam');
DROP OPERATOR <<<= (int4, int4);
DROP OPERATOR <<<= (int4, int4) CASCADE;
SELECT count(*) AS loose_left FROM vq_amop WHERE amopfamily = (SELECT oid FROM vq_opfamily WHERE opfname = 'opc_fam');
DROP OPERATOR CLASS opc_other.rev_ops USING btree;
SELECT count(*) FROM vq_opclass WHERE opcname = 'rev_ops';
-- superusers only
CREATE ROLE opc_user;
GRANT CREATE ON SCHEMA public TO opc_user;
SET ROLE opc_user;
CREATE OPERATOR CLASS opc_mine FOR TYPE int4 USING btree AS OPERATOR 1 <<<;
CREATE OPERATOR FAMILY opc_mine USING btree;
ALTER OPERATOR FAMILY opc_fam USING btree DROP FUNCTION 1 (int4, int4);
RESET ROLE;
ALTER OPERATOR FAMILY opc_fam USING btree DROP FUNCTION 1 (int4, int4);
SELECT count(*) AS functions_left FROM vq_amproc WHERE amprocfamily = (SELECT oid FROM vq_opfamily WHERE opfname = 'opc_fam');
