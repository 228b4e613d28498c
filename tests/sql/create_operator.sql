-- CREATE OPERATOR and CREATE AGGREGATE: options, lookups and privileges.
CREATE FUNCTION op_neg(int4) RETURNS int4 AS 'SELECT -$1' LANGUAGE sql;
CREATE FUNCTION op_add(int4, int4) RETURNS int4 AS 'SELECT $1 + $2 * 10' LANGUAGE sql;
CREATE FUNCTION op_lt(int4, int4) RETURNS boolean AS 'SELECT $1 < $2' LANGUAGE sql;
-- only rightarg: a prefix operator of one argument
CREATE OPERATOR ~~~ (rightarg = int4, procedure = op_neg);
SELECT ~~~ 5 AS prefix;
SELECT oprkind, oprleft, oprright = 'int4'::regtype AS right_int4 FROM vq_operator WHERE oprname = '~~~';
-- a binary operator; sort1 only marks it mergeable, whatever its value; an unknown option warns
CREATE OPERATOR &&& (leftarg = int4, rightarg = int4, procedure = op_lt, sort1 = nonsense, wibble = 1);
SELECT 1 &&& 2 AS binary_result;
SELECT oprcanmerge, oprcanhash FROM vq_operator WHERE oprname = '&&&';
-- a repeated option takes the last value
CREATE OPERATOR ### (leftarg = int4, rightarg = int4, procedure = op_neg, procedure = op_add, hashes = true, hashes = false);
SELECT 3 ### 4 AS repeated, oprcanhash FROM vq_operator WHERE oprname = '###';
-- the refusals, in the order they are checked
CREATE OPERATOR <<<< (leftarg = int4, rightarg = int4);
CREATE OPERATOR <<<< (procedure = op_add);
CREATE OPERATOR <<<< (leftarg = setof int4, procedure = op_neg);
CREATE OPERATOR <<<< (leftarg = int4, rightarg = int4, procedure = op_missing);
CREATE OPERATOR <<<< (leftarg = int4, rightarg = int4, procedure = op_add, restrict = op_add);
CREATE FUNCTION op_badsel(internal, oid, internal, int4) RETURNS int4 AS 'eqsel' LANGUAGE internal;
CREATE OPERATOR <<<< (leftarg = int4, rightarg = int4, procedure = op_add, restrict = op_badsel);
CREATE OPERATOR <<<< (leftarg = int4, rightarg = int4, procedure = op_add, join = op_add);
-- the join estimator: four arguments do when five are missing
CREATE FUNCTION op_joinsel4(internal, oid, internal, int2) RETURNS float8 AS 'eqjoinsel' LANGUAGE internal;
CREATE OPERATOR <<<< (leftarg = int4, rightarg = int4, procedure = op_lt, restrict = eqsel, join = op_joinsel4);
SELECT 1 <<<< 2 AS less;
SELECT oprrest, oprjoin = 'op_joinsel4'::regproc AS joinsel4 FROM vq_operator WHERE oprname = '<<<<';
-- a deprecated name still makes the operator
CREATE OPERATOR => (leftarg = int4, rightarg = int4, procedure = op_add);
-- CREATE AGGREGATE
CREATE FUNCTION agg_step(int4, int4) RETURNS int4 AS 'SELECT $1 + $2' LANGUAGE sql;
CREATE FUNCTION agg_count(int8) RETURNS int8 AS 'SELECT $1 + 1' LANGUAGE sql;
CREATE AGGREGATE agg_sum (int4) (sfunc = agg_step, stype = int4, initcond = '100', colour = 'red');
SELECT agg_sum(x) FROM (VALUES (1), (2), (3)) AS v(x);
-- the old form: BASETYPE any, in any case, makes an aggregate of no arguments
CREATE AGGREGATE agg_rows (basetype = "ANY", sfunc1 = agg_count, stype1 = int8, initcond1 = '0');
SELECT agg_rows(*) FROM (VALUES (1), (2)) AS v(x);
SELECT proname, pronargs FROM vq_proc WHERE proname IN ('agg_sum', 'agg_rows') ORDER BY proname;
CREATE AGGREGATE agg_old (basetype = int4, sfunc = agg_step, stype = int4, initcond = '0');
SELECT agg_old(x) FROM (VALUES (7), (8)) AS v(x);
-- a repeated option takes the last value
CREATE AGGREGATE agg_twice (int4) (sfunc = agg_step, stype = int4, initcond = '1', initcond = '1000');
SELECT agg_twice(x) FROM (VALUES (1)) AS v(x);
-- the refusals
CREATE AGGREGATE agg_bad (int4) (sfunc = agg_step);
CREATE AGGREGATE agg_bad (int4) (stype = int4);
CREATE AGGREGATE agg_bad (int4) (basetype = int4, sfunc = agg_step, stype = int4);
CREATE AGGREGATE agg_bad (sfunc = agg_step, stype = int4);
CREATE AGGREGATE agg_bad (int4) (sfunc = agg_step, stype = int4, initcond = 'not a number');
CREATE AGGREGATE agg_bad (int4) (sfunc = agg_step, stype = cstring);
-- a polymorphic state's initial value is not read here
CREATE FUNCTION agg_poly(anyarray, anyelement) RETURNS anyarray AS 'SELECT array_append($1, $2)' LANGUAGE sql;
CREATE AGGREGATE agg_collect (anyelement) (sfunc = agg_poly, stype = anyarray, initcond = '{}');
SELECT agg_collect(x) FROM (VALUES (4), (5)) AS v(x);
-- a state of type internal is for superusers only
CREATE FUNCTION agg_int_step(internal, int4) RETURNS internal AS 'array_agg_transfn' LANGUAGE internal;
CREATE FUNCTION agg_int_final(internal) RETURNS int4[] AS 'array_agg_finalfn' LANGUAGE internal;
CREATE ROLE op_user;
GRANT CREATE ON SCHEMA public TO op_user;
SET ROLE op_user;
CREATE AGGREGATE agg_internal (int4) (sfunc = agg_int_step, stype = internal, finalfunc = agg_int_final);
CREATE AGGREGATE agg_mine (int4) (sfunc = agg_step, stype = int4);
RESET ROLE;
CREATE AGGREGATE agg_internal (int4) (sfunc = agg_int_step, stype = internal, finalfunc = agg_int_final);
SELECT agg_internal(x) FROM (VALUES (6), (9)) AS v(x);
