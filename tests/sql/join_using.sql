-- joins with USING lists of one to three columns and NATURAL joins, every
-- join type: the merged columns come first, and the merged column of a FULL
-- join is the left value when there is one, else the right one.  b is int4
-- on the left and int8 on the right: its merged column is int8.
CREATE TABLE ul (a int4, b int4, c text, x text);
CREATE TABLE ur (a int4, b int8, c text, y text);
INSERT INTO ul VALUES (1, 1, 'p', 'l1'), (1, 2, 'q', 'l2'), (2, 1, 'p', 'l3'), (3, 3, 'r', 'l4'), (NULL, 1, 'p', 'l5');
INSERT INTO ur VALUES (1, 1, 'p', 'r1'), (1, 2, 'z', 'r2'), (2, 1, 'p', 'r3'), (4, 4, 's', 'r4'), (NULL, 1, 'p', 'r5');
SELECT * FROM ul JOIN ur USING (a) ORDER BY x, y;
SELECT * FROM ul LEFT JOIN ur USING (a) ORDER BY x, y;
SELECT * FROM ul RIGHT JOIN ur USING (a) ORDER BY x, y;
SELECT * FROM ul FULL JOIN ur USING (a) ORDER BY x, y;
SELECT * FROM ul JOIN ur USING (a, b) ORDER BY x, y;
SELECT * FROM ul LEFT JOIN ur USING (a, b) ORDER BY x, y;
SELECT * FROM ul RIGHT JOIN ur USING (a, b) ORDER BY x, y;
SELECT * FROM ul FULL JOIN ur USING (a, b) ORDER BY x, y;
SELECT * FROM ul JOIN ur USING (c, a, b) ORDER BY x, y;
SELECT * FROM ul LEFT JOIN ur USING (c, a, b) ORDER BY x, y;
SELECT * FROM ul RIGHT JOIN ur USING (c, a, b) ORDER BY x, y;
SELECT * FROM ul FULL JOIN ur USING (c, a, b) ORDER BY x, y;
-- NATURAL: the common columns a, b and c; then a and c only
SELECT * FROM ul NATURAL JOIN ur ORDER BY x, y;
SELECT * FROM ul NATURAL LEFT JOIN ur ORDER BY x, y;
SELECT * FROM ul NATURAL RIGHT JOIN ur ORDER BY x, y;
SELECT * FROM ul NATURAL FULL JOIN ur ORDER BY x, y;
SELECT * FROM ul NATURAL JOIN (SELECT a, c, y FROM ur) r ORDER BY x, y;
SELECT * FROM ul NATURAL FULL JOIN (SELECT y, c, a FROM ur) r ORDER BY x, y;
-- the merged columns beside both sides' own, and the merged type
SELECT a, ul.a AS l_a, ur.a AS r_a, b, ul.b AS l_b, ur.b AS r_b, vq_typeof(b) AS b_type FROM ul FULL JOIN ur USING (a, b) ORDER BY x, y;
SELECT j.a, j.b, j.c FROM (ul JOIN ur USING (a, b, c)) j WHERE j.b = 1 ORDER BY 1;
-- a view over such a join stores the analysed condition and reads it back
CREATE VIEW uv AS SELECT * FROM ul FULL JOIN ur USING (a, b, c);
SELECT * FROM uv ORDER BY x, y;
-- a repeated or unknown name among several
SELECT * FROM ul JOIN ur USING (a, b, a);
SELECT * FROM ul JOIN ur USING (a, nosuch);
