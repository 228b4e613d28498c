--
-- Aggregation: plain, sorted and hashed grouping, DISTINCT and ORDER BY
-- inside the call, HAVING, and the aggregates over the built-in types.
--
\set VERBOSITY verbose
SELECT count(*), count(x), sum(x), avg(x), min(x), max(x) FROM (VALUES (1), (NULL), (3)) v(x);

CREATE TABLE agg_empty (a int4, b int4);
SELECT count(*), count(a), sum(a), max(a) FROM agg_empty;
SELECT a, count(*) FROM agg_empty GROUP BY a;

CREATE TABLE agg_t (x int4, s text);
INSERT INTO agg_t SELECT g, 'v' || (g % 4) FROM generate_series(1, 10) g;
SET enable_hashagg = on;
SELECT x % 3, sum(x) FROM agg_t GROUP BY 1 HAVING sum(x) > 16 ORDER BY 1;
SET enable_hashagg = off;
SELECT x % 3, sum(x) FROM agg_t GROUP BY 1 HAVING sum(x) > 16 ORDER BY 1;
RESET enable_hashagg;

SELECT string_agg(s, ',' ORDER BY s DESC) FROM (VALUES ('a'), ('c'), ('b')) v(s);
SELECT string_agg(DISTINCT s, ',') FROM agg_t;
SELECT count(DISTINCT x % 3), sum(DISTINCT x % 3) FROM agg_t;
SELECT array_agg(x ORDER BY x DESC) FROM agg_t WHERE x < 5;

-- the aggregates over dates, times, text, arrays, intervals, money, abstime and bits
SELECT max(s), min(s) FROM agg_t;
SELECT min(d), max(d) FROM (VALUES ('2001-02-03'::date), ('1999-12-31'::date), (NULL)) v(d);
SELECT avg(i), sum(i) FROM (VALUES ('1 day'::interval), ('3 days'::interval)) v(i);
SELECT bit_and(x), bit_or(x) FROM (VALUES (12), (10), (14)) v(x);
SELECT max(t), min(t) FROM (VALUES ('10:00'::time), ('09:30'::time)) v(t);
SELECT max(a), min(a) FROM (VALUES (ARRAY[1,2]), (ARRAY[1,3]), (ARRAY[0,9])) v(a);
SELECT sum(m), max(m) FROM (VALUES ('1.50'::money), ('2.25'::money)) v(m);
SELECT sum(m), max(m), min(m) FROM (VALUES ('1.50'::money), ('-0.75'::money), (NULL), ('2.25'::money)) v(m);
-- max and min of abstime in its own order: 'invalid' above every time, as its index sorts it
SELECT max(t), min(t) FROM (VALUES ('2001-02-03 04:05:06 PST'::abstime), ('1999-12-31 23:59:59 PST'), (NULL)) v(t);
SELECT max(t), min(t) FROM (VALUES ('2001-02-03 04:05:06 PST'::abstime), ('infinity'), ('-infinity'), ('invalid')) v(t);
CREATE TABLE agg_abstime (t abstime);
INSERT INTO agg_abstime VALUES ('2001-02-03 04:05:06 PST'), ('invalid'), ('-infinity'), ('1999-12-31 23:59:59 PST');
CREATE INDEX agg_abstime_t ON agg_abstime (t);
SET enable_seqscan = off;
EXPLAIN (COSTS OFF) SELECT max(t) FROM agg_abstime;
SELECT max(t), min(t) FROM agg_abstime;
RESET enable_seqscan;
SELECT max(t), min(t) FROM agg_abstime;
-- one aggregate function per name over each type
SELECT proname, prorettype::regtype, count(*) FROM vq_proc
 WHERE proisagg AND prorettype IN ('money'::regtype, 'abstime'::regtype) GROUP BY 1, 2 ORDER BY 2, 1;

-- a strict transition function over nulls only gives null; a grouped empty input no row
SELECT max(x), count(x) FROM (VALUES (NULL::int4), (NULL)) v(x);
SELECT x, max(x) FROM agg_empty e(x, y) GROUP BY x;

-- DISTINCT over nulls: a strict transition never sees them, a non-strict one once
SELECT count(DISTINCT x), array_agg(DISTINCT x) FROM (VALUES (1), (NULL), (1), (NULL), (2)) v(x);
SELECT regr_count(y, x), max(ctid) > '(0,1)', min(ctid) FROM (SELECT x, x * 2.0 AS y, ctid FROM agg_t) s;
-- a set in the target list runs out for each group
SELECT x % 2 AS k, generate_series(1, 2) AS n FROM agg_t GROUP BY 1 ORDER BY 1, 2;
-- the same call twice is computed once; a correlated sub-select reruns the aggregation
SELECT sum(x), sum(x) + 1 FROM agg_t HAVING sum(x) > 0;
SELECT a, (SELECT sum(x) FROM agg_t WHERE x <= a) FROM (VALUES (1), (4), (10)) v(a);
SELECT a, (SELECT count(*) FROM agg_t GROUP BY x % 2 HAVING x % 2 = a) FROM (VALUES (0), (1)) v(a);
-- duplicate removal of a UNION through hashed grouping
EXPLAIN (COSTS OFF) SELECT x FROM agg_t UNION SELECT x + 5 FROM agg_t;
SELECT count(*) FROM (SELECT x FROM agg_t UNION SELECT x + 5 FROM agg_t) u;
-- states of fixed length by reference (int8, float8) kept apart per group,
-- with null inputs first, values at the ends of int8, an infinity, and
-- arguments that are columns, constants and expressions
CREATE TABLE agg_fixed (g int4, i int4, b int8, f float8);
INSERT INTO agg_fixed VALUES (1, NULL, NULL, NULL), (2, 5, 9223372036854775807, 1.5),
  (1, 2, -9223372036854775808, -0.5), (2, 7, 1, 'Infinity'), (1, 3, 4, 2.25), (2, NULL, NULL, NULL);
SET enable_hashagg = on;
SELECT g, sum(i), sum(b), sum(f), max(b), min(b), max(f), min(f), avg(f), sum(i * 2), sum(1), count(f)
  FROM agg_fixed GROUP BY g ORDER BY g;
SET enable_hashagg = off;
SELECT g, sum(i), sum(b), sum(f), max(b), min(b), max(f), min(f), avg(f), sum(i * 2), sum(1), count(f)
  FROM agg_fixed GROUP BY g ORDER BY g;
RESET enable_hashagg;
SELECT sum(i), sum(b), sum(f), max(b), min(f), sum(i * 2), sum(1) FROM agg_fixed;
-- sum(float8) adds into its own state: a running sum keeps each row's value,
-- and an aggregate over the same function starts every group from its
-- initial value, hashed or sorted
SELECT g, f, sum(f) OVER (ORDER BY g, f), sum(f) OVER (ORDER BY g, f ROWS BETWEEN 1 PRECEDING AND CURRENT ROW)
  FROM agg_fixed ORDER BY g, f;
CREATE AGGREGATE agg_fsum (float8) (sfunc = float8pl, stype = float8, initcond = '10');
SET enable_hashagg = on;
SELECT g, agg_fsum(f), agg_fsum(f + 1) FROM agg_fixed GROUP BY g ORDER BY g;
SET enable_hashagg = off;
SELECT g, agg_fsum(f), agg_fsum(f + 1) FROM agg_fixed GROUP BY g ORDER BY g;
RESET enable_hashagg;
SELECT agg_fsum(f), 1.5::float8 + 2.25::float8 FROM agg_fixed WHERE g = 1;
