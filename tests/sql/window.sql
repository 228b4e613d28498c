--
-- Window functions.  Their plans are made (the planning tests show the
-- WindowAgg nodes and their sorts), but until the window node can run a
-- query that reaches one fails, EXPLAIN too, which starts the plan.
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
