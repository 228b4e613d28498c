--
-- Window functions and aggregates over windows.
--
CREATE TABLE wt (a int4, b int4, c int4, x xid);
INSERT INTO wt VALUES (1, 2, 3, '4');
SELECT count(*) OVER (PARTITION BY a ORDER BY b),
       sum(c) OVER (ORDER BY c),
       sum(a) OVER (PARTITION BY a ORDER BY b ROWS BETWEEN 1 PRECEDING AND CURRENT ROW)
FROM wt;
EXPLAIN (COSTS OFF) SELECT count(*) OVER () FROM wt;
-- a window function folded away leaves a plain scan
SELECT a, CASE WHEN false THEN count(*) OVER () END AS never FROM wt;
-- xid has equality but no ordering
SELECT count(*) OVER (PARTITION BY x) FROM wt;
-- ranks and a running sum under the default frame: peers share the sum
SELECT x, row_number() OVER w, rank() OVER w, sum(x) OVER w
FROM (VALUES (1), (1), (2), (3)) v(x) WINDOW w AS (ORDER BY x);
-- a moving frame
SELECT x, sum(x) OVER (ORDER BY x ROWS BETWEEN 1 PRECEDING AND 1 FOLLOWING)
FROM (VALUES (1), (1), (2), (3)) v(x);
-- a frame ending before the current row is empty on the first rows
SELECT x, sum(x) OVER (ORDER BY x ROWS BETWEEN UNBOUNDED PRECEDING AND 2 PRECEDING)
FROM (VALUES (1), (2), (3), (4), (5)) v(x);
-- buckets
SELECT x, ntile(3) OVER (ORDER BY x) FROM generate_series(1, 7) x;
SELECT x, ntile(3) OVER (ORDER BY x) FROM generate_series(1, 10) x;
SELECT x, ntile(3) OVER (ORDER BY x) FROM generate_series(1, 2) x;
SELECT x, ntile(NULL::int4) OVER () FROM generate_series(1, 2) x;
-- ranking over 10, 20, 20, 30
SELECT v, row_number() OVER w, rank() OVER w, dense_rank() OVER w,
       percent_rank() OVER w, cume_dist() OVER w
FROM (VALUES (10), (20), (20), (30)) t(v) WINDOW w AS (ORDER BY v);
-- without ORDER BY every row is a peer
SELECT v, rank() OVER (), cume_dist() OVER (), sum(v) OVER ()
FROM (VALUES (10), (20), (30)) t(v);
-- partitions, one of them a single row
SELECT p, v, rank() OVER w, percent_rank() OVER w, cume_dist() OVER w, count(*) OVER w
FROM (VALUES (1, 10), (1, 20), (2, 5)) t(p, v) WINDOW w AS (PARTITION BY p ORDER BY v)
ORDER BY p, v;
-- offsets into the partition
SELECT v, lag(v) OVER w, lead(v) OVER w, lag(v, 1, -1) OVER w, lead(v, 0) OVER w,
       lag(v, -1) OVER w, lead(v, 2) OVER w, lag(v, NULLIF(v, 20)) OVER w
FROM (VALUES (10), (20), (30)) t(v) WINDOW w AS (ORDER BY v);
-- values from the frame
SELECT v, first_value(v) OVER w, last_value(v) OVER w, nth_value(v, 2) OVER w
FROM (VALUES (10), (20), (20), (30)) t(v) WINDOW w AS (ORDER BY v);
SELECT v, first_value(v) OVER w, last_value(v) OVER w, nth_value(v, 3) OVER w
FROM (VALUES (10), (20), (30), (40)) t(v)
WINDOW w AS (ORDER BY v ROWS BETWEEN 1 PRECEDING AND 1 FOLLOWING);
-- text values; a numeric sum's state (by reference) kept while the frame grows
SELECT s, lag(s) OVER w, first_value(s) OVER w, count(s) OVER w, sum(n) OVER w
FROM (VALUES ('b', 1.5), ('a', 2.25), (NULL, 4), ('c', NULL)) t(s, n) WINDOW w AS (ORDER BY n);
-- aggregates that keep their own state: it lasts while the frame grows, restarts with its head
SELECT p, s, string_agg(s, ',') OVER w, array_agg(s) OVER (w ROWS BETWEEN 1 PRECEDING AND CURRENT ROW)
FROM (VALUES (1, 'a'), (1, 'b'), (1, 'c'), (2, 'd'), (2, 'e')) t(p, s)
WINDOW w AS (PARTITION BY p ORDER BY s) ORDER BY p, s;
-- numeric averages over a moving frame
SELECT x, avg(x) OVER (ORDER BY x ROWS BETWEEN CURRENT ROW AND 1 FOLLOWING)
FROM (VALUES (1), (2), (4)) v(x);
-- the same call twice is computed once; several windows stack
SELECT x, sum(x) OVER (ORDER BY x), sum(x) OVER (ORDER BY x), sum(x) OVER (ORDER BY x DESC),
       row_number() OVER (ORDER BY x DESC)
FROM (VALUES (1), (2), (3)) v(x) ORDER BY x;
-- an empty input gives no rows
SELECT row_number() OVER (), sum(a) OVER () FROM wt WHERE a > 100;
-- a frame starting past the partition's end
SELECT x, sum(x) OVER (ORDER BY x ROWS BETWEEN 2 FOLLOWING AND 3 FOLLOWING)
FROM (VALUES (1), (2), (3), (4)) v(x);
-- a window under a correlated sub-select runs again for each outer row
SELECT x, (SELECT sum(y) OVER () FROM (VALUES (1), (2), (3)) t(y) WHERE y <= x LIMIT 1) AS s,
       (SELECT r FROM (SELECT row_number() OVER (ORDER BY y) AS r FROM (VALUES (1), (2), (3)) t(y)
                       WHERE y >= x) q ORDER BY r DESC LIMIT 1) AS n
FROM (VALUES (1), (2), (3)) v(x);
-- errors, with their codes
\set VERBOSITY verbose
SELECT sum(x) OVER (ORDER BY x ROWS BETWEEN -1 PRECEDING AND CURRENT ROW) FROM (VALUES (1)) v(x);
SELECT sum(x) OVER (ORDER BY x ROWS BETWEEN NULL PRECEDING AND CURRENT ROW) FROM (VALUES (1)) v(x);
SELECT sum(x) OVER (ORDER BY x ROWS BETWEEN CURRENT ROW AND -1 FOLLOWING) FROM (VALUES (1)) v(x);
SELECT sum(x) OVER (ORDER BY x ROWS BETWEEN CURRENT ROW AND NULL FOLLOWING) FROM (VALUES (1)) v(x);
SELECT ntile(0) OVER () FROM generate_series(1, 2) x;
SELECT nth_value(v, 0) OVER () FROM (VALUES (1)) t(v);
SELECT sum(x) OVER (ORDER BY x RANGE BETWEEN 1 PRECEDING AND CURRENT ROW) FROM (VALUES (1)) v(x);
-- the built-in window functions are window functions only
SELECT row_number() FROM (VALUES (1)) v(x);
SELECT ntile(2) FROM (VALUES (1)) v(x);
