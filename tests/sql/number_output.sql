--
-- sum and avg of bigint at the edges of the type (sums past 64 bits),
-- grouped, hashed and as window aggregates; the text of the integer and
-- floating-point types at their edges and under every extra_float_digits.
--
CREATE TABLE big (g int4, v int8);
INSERT INTO big VALUES (1, 9223372036854775807), (1, 9223372036854775807), (1, 9223372036854775807),
  (2, -9223372036854775808), (2, -9223372036854775808), (2, -9223372036854775808),
  (3, 9223372036854775807), (3, -9223372036854775808), (4, -7), (4, 3), (4, NULL), (4, -1), (5, NULL);
SELECT sum(v), avg(v), count(v) FROM big;
SELECT g, sum(v), avg(v) FROM big GROUP BY g ORDER BY g;
SET enable_hashagg = off;
SELECT g, sum(v), avg(v) FROM big GROUP BY g ORDER BY g;
RESET enable_hashagg;
SELECT sum(v), avg(v) FROM big WHERE g = 5;
SELECT sum(v), avg(v) FROM big WHERE false;
SELECT sum(v) FROM (SELECT 9223372036854775807::int8 AS v FROM generate_series(1, 1000)) s;
SELECT avg(v) FROM (VALUES (1::int8), (2::int8)) t(v);
SELECT avg(v), sum(v) FROM (VALUES (-1::int8), (-2::int8), (0::int8)) t(v);
SELECT sum(DISTINCT v), avg(DISTINCT v) FROM big;
SELECT g, v, sum(v) OVER (ORDER BY g, v), avg(v) OVER (ORDER BY g, v ROWS BETWEEN 1 PRECEDING AND CURRENT ROW)
  FROM big ORDER BY g, v;
-- the small integer types keep their int8 sums
SELECT sum(v::int4), avg(v::int4), sum(v::int2), avg(v::int2) FROM (VALUES (32767), (32767), (-1)) t(v);

-- integer output
SELECT (-32768)::int2, 32767::int2, (-2147483648)::int4, 2147483647::int4,
       (-9223372036854775808)::int8, 9223372036854775807::int8, 0::int8, (-1)::int8;
SELECT 4294967295::oid, 0::oid, '4294967295'::xid, '(4294967295,65535)'::tid, '1 -2 32767'::int2vector;
COPY (SELECT v, v / 3 FROM big WHERE v IS NOT NULL ORDER BY g, v) TO STDOUT;

-- float output
CREATE TABLE f (x float8);
INSERT INTO f VALUES (0), ('-0'), (1.0 / 3), (-2.0 / 3), (0.1), (0.1::float8 + 0.2::float8), (100), (1e15), (1e16),
  (123456789012345678), (0.0001), (0.00001), (0.000123456789012345678), (2.5), (0.125), (1e22), (1e-7),
  ('1.7976931348623157e308'), ('-1.7976931348623157e308'), ('2.2250738585072014e-308'), ('4.9406564584124654e-324'),
  ('1e-320'), ('NaN'), ('Infinity'), ('-Infinity'), (9.95), (999999999999999.5), (0.30000000000000004);
CREATE TABLE r (x float4);
INSERT INTO r VALUES (0), ('-0'), (1.0 / 3), (0.1), (100), (1e7), (123456789), (0.0001), (0.00001), (2.5),
  ('3.4028235e38'), ('-3.4028235e38'), ('1.1754944e-38'), ('1e-45'), ('NaN'), ('Infinity'), ('-Infinity'), (9.95);
-- every setting is checked by the unit tests; here a few through a client
SET extra_float_digits = -15; SELECT x FROM f; SELECT x FROM r;
SET extra_float_digits = -8; SELECT x FROM f; SELECT x FROM r;
SET extra_float_digits = 0; SELECT x FROM f; SELECT x FROM r;
SET extra_float_digits = 1; SELECT x FROM f; SELECT x FROM r;
SET extra_float_digits = 3; SELECT x FROM f; SELECT x FROM r;
COPY f TO STDOUT;
COPY r TO STDOUT;
RESET extra_float_digits;
-- the same text in points and in the conversion to numeric
SELECT '(0.1,-0.30000000000000004)'::point, '(1e-7,123456789012345678)'::point, '(5e-324,-1.7976931348623157e308)'::point;
SET extra_float_digits = 3;
SELECT '(0.1,-0.30000000000000004)'::point, '(1e-7,123456789012345678)'::point, '(5e-324,-1.7976931348623157e308)'::point;
RESET extra_float_digits;
SELECT x::numeric FROM f WHERE x > 1e-10 AND x < 1e30 ORDER BY x;
SELECT x::numeric FROM r WHERE x > 0 AND x < 1e30 ORDER BY x;
