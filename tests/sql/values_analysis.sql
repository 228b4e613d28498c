\set VERBOSITY verbose
-- stand-alone VALUES: column names and types, one column at a time
VALUES (1, 'a', 2.5), (2, NULL, 3);
VALUES (1, 'x'), (2.5, 'y'), (3, 'z'), (4, 'w'), (5, 'v'), (6, 'u'), (7, 't'), (8, 's'), (9, 'r'), (10, 'q');
-- the later clauses name the columns
VALUES (2, 'b'), (1, 'a'), (3, 'c') ORDER BY column1 + 0 DESC;
VALUES (2, 'b'), (1, 'a'), (3, 'c') ORDER BY -column1 LIMIT 2 OFFSET 1;
VALUES (1) LIMIT column1;
VALUES (1) OFFSET column1 + 1;
VALUES (1) ORDER BY column2;
-- collations of the columns
SELECT column1 < column2 AS lt FROM (VALUES ('a' COLLATE "C", 'B')) v;
SELECT a FROM (VALUES ('b'), ('a' COLLATE "C")) v(a) ORDER BY a;
-- the scan passing its rows, testing a condition, and projecting
SELECT * FROM (VALUES (1, 'a'), (2, 'b'), (3, 'c')) v(n, s);
SELECT * FROM (VALUES (1, 'a'), (2, 'b'), (3, 'c')) v(n, s) WHERE n >= 2;
SELECT s, n FROM (VALUES (1, 'a'), (2, 'b'), (3, 'c')) v(n, s);
SELECT s, n * 10 AS m FROM (VALUES (1, 'a'), (2, 'b'), (3, 'c')) v(n, s) WHERE n <> 2;
EXPLAIN (VERBOSE, COSTS OFF) SELECT s, n FROM (VALUES (1, 'a'), (2, 'b')) v(n, s) WHERE n > 1;
-- a view over VALUES stores its query: the VALUES entry of the stored tree
CREATE VIEW vv AS VALUES (1, 'one'), (2, 'two') ORDER BY column1 DESC;
SELECT substring(ev_action::text from '\{RTE :alias [^ ]+ :eref \{ALIAS :aliasname \*VALUES\*.*?:values_collations \([^)]*\)') AS stored FROM vq_rewrite WHERE ev_class = 'vv'::regclass;
SELECT * FROM vv;
CREATE VIEW vw AS SELECT * FROM (VALUES (1), (2)) v(x);
SELECT substring(ev_action::text from '\{RTE :alias [^ ]+ :eref \{ALIAS :aliasname \*VALUES\*.*?:values_collations \([^)]*\)') AS stored FROM vq_rewrite WHERE ev_class = 'vw'::regclass;
SELECT * FROM vw WHERE x = 2;
