-- An index scan's cost follows the correlation of its column's values with
-- the table's order, from the column's statistics: rows stored in the
-- index's order, then scattered, each measured by ANALYZE; a second
-- column in the index damps it.
CREATE TABLE c (k int, j int, pad text);
INSERT INTO c SELECT g, g, repeat('p', 200) FROM generate_series(1, 2000) g;
CREATE INDEX c_k ON c (k);
ANALYZE c;
SET enable_seqscan = off;
SET enable_bitmapscan = off;
EXPLAIN SELECT * FROM c WHERE k < 500;
TRUNCATE c;
INSERT INTO c SELECT (g * 7919) % 2000, g, repeat('p', 200) FROM generate_series(1, 2000) g;
ANALYZE c;
EXPLAIN SELECT * FROM c WHERE k < 500;
DROP INDEX c_k;
CREATE INDEX c_jk ON c (j, k);
EXPLAIN SELECT * FROM c WHERE j < 500;
DROP TABLE c;
