-- VALUES lists: names, types and collations of their columns, rows of
-- constants and rows computed when they are read, and their plans with costs
VALUES (1);
VALUES (1, 'a'), (2.5, NULL), (3, 'c');
VALUES (1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11);
VALUES ('a', 1), (repeat('b', 2 + (random() * 0)::int), 2), ('c', 3);
VALUES (2), (1), (3) ORDER BY 1 DESC LIMIT 2;
SELECT * FROM (VALUES (1, 2, 3)) v(a);
SELECT b, a FROM (VALUES (1, 'x'), (2, 'y')) v(a, b) WHERE a > 1;
SELECT a, x FROM (VALUES (1), (2)) t(a), LATERAL (VALUES (a * 10), (5)) v(x);
VALUES ('b' COLLATE "C"), ('a') ORDER BY 1;
VALUES (1), ('x');
VALUES (1, 2), (3);
VALUES (DEFAULT);
EXPLAIN VALUES (1);
EXPLAIN VERBOSE VALUES (1, 'a'), (2, 'b');
EXPLAIN VERBOSE VALUES (2), (1) ORDER BY 1;
EXPLAIN VERBOSE SELECT a + 1 FROM (VALUES (1), (2)) v(a);
EXPLAIN (VERBOSE, FORMAT JSON) VALUES (1.5, now() IS NOT NULL);
BEGIN;
DECLARE c SCROLL CURSOR FOR VALUES (1), (2 + (random() * 0)::int), (3);
FETCH 2 FROM c;
FETCH BACKWARD 2 FROM c;
FETCH LAST FROM c;
COMMIT;
