-- CREATE CAST and DROP CAST: the methods, the checks of each, the pair rule.
CREATE DOMAIN cast_dom AS int4;
CREATE TYPE cast_mood AS ENUM ('sad', 'ok');
CREATE FUNCTION cast_dom_text(cast_dom) RETURNS text AS 'SELECT ''dom '' || $1::int4::text' LANGUAGE sql;
-- a cast from a domain to its base type is made, with a warning
CREATE CAST (cast_dom AS int4) WITH INOUT;
CREATE CAST (int4 AS cast_dom) WITH INOUT;
SELECT castcontext, castmethod, castfunc FROM vq_cast
 WHERE castsource = 'cast_dom'::regtype AND casttarget = 'int4'::regtype;
-- pseudo-types on either side
CREATE CAST (anyelement AS int4) WITH INOUT;
CREATE CAST (int4 AS internal) WITH INOUT;
-- WITHOUT FUNCTION: physical compatibility, and not for enums or arrays
CREATE CAST (int4 AS int8) WITHOUT FUNCTION;
CREATE CAST (cast_mood AS oid) WITHOUT FUNCTION;
CREATE CAST (int4[] AS text) WITHOUT FUNCTION;
CREATE CAST (cast_dom AS oid) WITHOUT FUNCTION;
CREATE TYPE cast_pair AS (a int4);
CREATE CAST (cast_pair AS text) WITHOUT FUNCTION;
-- the argument rules of the cast function
CREATE FUNCTION cast_f0() RETURNS int8 AS 'SELECT 1::int8' LANGUAGE sql;
CREATE FUNCTION cast_f2b(int4, int8) RETURNS int8 AS 'SELECT $1::int8' LANGUAGE sql;
CREATE FUNCTION cast_f3(int4, int4, boolean) RETURNS int8 AS 'SELECT $1::int8 * 10' LANGUAGE sql;
CREATE FUNCTION cast_f3i(int4, int4, int4) RETURNS int8 AS 'SELECT $1::int8' LANGUAGE sql;
CREATE FUNCTION cast_ret(int4) RETURNS text AS 'SELECT $1::text' LANGUAGE sql;
CREATE FUNCTION cast_set(int4) RETURNS SETOF int8 AS 'SELECT $1::int8' LANGUAGE sql;
CREATE FUNCTION cast_same1(cast_pair) RETURNS cast_pair AS 'SELECT $1' LANGUAGE sql;
CREATE FUNCTION cast_same2(cast_pair, int4) RETURNS cast_pair AS 'SELECT $1' LANGUAGE sql;
CREATE CAST (int4 AS int8) WITH FUNCTION cast_f0();
CREATE CAST (int4 AS int8) WITH FUNCTION cast_f2b(int4, int8);
CREATE CAST (int4 AS int8) WITH FUNCTION cast_f3i(int4, int4, int4);
CREATE CAST (int4 AS int8) WITH FUNCTION cast_ret(int4);
CREATE CAST (int4 AS int8) WITH FUNCTION cast_set(int4);
CREATE CAST (int4 AS int8) WITH FUNCTION cast_missing(int4);
CREATE CAST (cast_pair AS cast_pair) WITH FUNCTION cast_same1(cast_pair);
CREATE CAST (cast_pair AS cast_pair) WITH FUNCTION cast_same2(cast_pair, int4);
CREATE CAST (cast_pair AS cast_pair) WITH INOUT;
-- a second cast for one pair, whatever the method
CREATE CAST (int4 AS int8) WITH FUNCTION cast_f3(int4, int4, boolean);
CREATE CAST (cast_mood AS text) WITH INOUT AS ASSIGNMENT;
CREATE CAST (cast_mood AS text) WITH FUNCTION cast_ret(int4);
CREATE CAST (cast_mood AS text) WITH INOUT;
-- an explicit cast is used at once, and is gone after DROP CAST
CREATE TYPE cast_mood2 AS ENUM ('sad', 'ok');
CREATE CAST (cast_mood AS cast_mood2) WITH INOUT;
SELECT 'ok'::cast_mood::cast_mood2 AS converted;
SELECT castcontext, castmethod FROM vq_cast WHERE castsource = 'cast_mood'::regtype ORDER BY casttarget::regtype::text;
DROP CAST (cast_mood AS cast_mood2);
SELECT 'ok'::cast_mood::cast_mood2;
DROP CAST (cast_mood AS cast_mood2);
DROP CAST IF EXISTS (cast_mood AS cast_mood2);
-- the cast goes with its function
CREATE CAST (cast_dom AS text) WITH FUNCTION cast_dom_text(cast_dom);
DROP FUNCTION cast_dom_text(cast_dom);
DROP FUNCTION cast_dom_text(cast_dom) CASCADE;
SELECT count(*) FROM vq_cast WHERE castsource = 'cast_dom'::regtype AND casttarget = 'text'::regtype;
-- privileges: owning one side is enough; WITHOUT FUNCTION needs a superuser
CREATE ROLE cast_user;
GRANT CREATE ON SCHEMA public TO cast_user;
SET ROLE cast_user;
CREATE TYPE cast_mine AS ENUM ('ok');
CREATE CAST (int4 AS text) WITH INOUT;
CREATE CAST (cast_mood AS cast_mine) WITH INOUT;
CREATE CAST (cast_mine AS cast_mood) WITHOUT FUNCTION;
CREATE CAST (varchar AS cast_mine) WITHOUT FUNCTION;
RESET ROLE;
SELECT 'ok'::cast_mood::cast_mine;
-- a superuser may mark two physically equal types binary-compatible
CREATE CAST (int4 AS date) WITHOUT FUNCTION;
SELECT castcontext, castmethod FROM vq_cast WHERE castsource = 'int4'::regtype AND casttarget = 'date'::regtype;
SELECT 31::date AS day_31;
-- a three-argument function whose third is boolean passes
CREATE FUNCTION cast_len(cast_mood, int4, boolean) RETURNS cast_mood2 AS 'SELECT $1::text::cast_mood2' LANGUAGE sql;
CREATE CAST (cast_mood AS cast_mood2) WITH FUNCTION cast_len(cast_mood, int4, boolean);
SELECT castcontext, castmethod, castfunc = 'cast_len'::regproc AS by_cast_len FROM vq_cast
 WHERE castsource = 'cast_mood'::regtype AND casttarget = 'cast_mood2'::regtype;
