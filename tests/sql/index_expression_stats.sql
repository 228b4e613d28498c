--
-- ANALYZE of index expressions under every index method, over every
-- element type: the statistics describe the expression's values (a GIN
-- key column stores the elements of the array the expression yields, but
-- the statistics are of the arrays), also after a column type change
-- rebuilds the indexes.  Tables of 3000 rows are sampled whole, so the
-- counts below are exact.
--
\set VERBOSITY verbose
CREATE TABLE ie (id int, s smallint, i int, b bigint, n numeric, f float8, t text, d date, ba bigint[]);
INSERT INTO ie SELECT g, g % 40, g % 40, g % 40, g % 40, g % 40, 'w' || g % 40, date '2020-01-01' + g % 40,
  ARRAY[g % 10, g % 7] FROM generate_series(1, 3000) g;
CREATE INDEX ie_gin_s ON ie USING gin ((ARRAY[s]));
CREATE INDEX ie_gin_i ON ie USING gin ((ARRAY[i]));
CREATE INDEX ie_gin_b ON ie USING gin ((ARRAY[b]));
CREATE INDEX ie_gin_n ON ie USING gin ((ARRAY[n]));
CREATE INDEX ie_gin_f ON ie USING gin ((ARRAY[f]));
CREATE INDEX ie_gin_t ON ie USING gin ((ARRAY[t]));
CREATE INDEX ie_gin_d ON ie USING gin ((ARRAY[d]));
CREATE INDEX ie_gin_ba ON ie USING gin ((ba || 9::bigint));
CREATE INDEX ie_gin_tv ON ie USING gin ((to_tsvector('simple', t)));
CREATE INDEX ie_btree_b ON ie ((b + 1));
CREATE INDEX ie_btree_t ON ie ((t || 'x'));
CREATE INDEX ie_hash_n ON ie USING hash ((n * 2));
CREATE INDEX ie_gist_b ON ie USING gist ((int8range(b, b + 1)));
CREATE INDEX ie_gist_tv ON ie USING gist ((to_tsvector('simple', t)));
CREATE INDEX ie_spgist_t ON ie USING spgist ((t || 'y'));
CREATE INDEX ie_spgist_n ON ie USING spgist ((numrange(n, n + 1)));
ANALYZE ie;
-- what each expression's statistics say, and the first values they keep
CREATE VIEW ie_stats AS
  SELECT c.relname AS index, s.stanullfrac, s.stadistinct,
         substr(s.stavalues1::text, 1, 28) AS first_values,
         array_length(s.stavalues1::text::text[], 1) AS kept
    FROM vq_statistic s JOIN vq_class c ON c.oid = s.starelid
   WHERE c.relname LIKE 'ie\_%' OR c.relname LIKE 'ia\_%';
SELECT * FROM ie_stats ORDER BY index;
-- the element statistics of an expression (each element in 1 of 40 arrays) make the estimate
EXPLAIN SELECT * FROM ie WHERE ARRAY[b] @> ARRAY[5::bigint];
SET enable_seqscan = off;
SELECT count(*) FROM ie WHERE ARRAY[b] @> ARRAY[5::bigint];
SELECT count(*) FROM ie WHERE ARRAY[s] && ARRAY[5::smallint, 6::smallint];
SELECT count(*) FROM ie WHERE ba || 9::bigint @> ARRAY[9::bigint, 3];
SELECT count(*) FROM ie WHERE int8range(b, b + 1) @> 7::bigint;
RESET enable_seqscan;
-- ANALYZE runs again, also after REINDEX
REINDEX TABLE ie;
ANALYZE ie;
SELECT count(*) FROM ie_stats WHERE stadistinct <> 0;
-- A cast folded away leaves ARRAY[v] in the index: a column type change
-- makes it an array of the new type, and the rebuilt index's statistics
-- are of that type.
CREATE TABLE ia (id int, v int, w int);
INSERT INTO ia SELECT g, g % 40, g % 25 FROM generate_series(1, 3000) g;
CREATE INDEX ia_gin ON ia USING gin ((ARRAY[v::int]));
CREATE INDEX ia_btree ON ia ((v + w));
CREATE INDEX ia_gist ON ia USING gist ((int4range(w, w + 1)));
ANALYZE ia;
SELECT * FROM ie_stats WHERE index LIKE 'ia%' ORDER BY index;
ALTER TABLE ia ALTER COLUMN v TYPE bigint;
SELECT vq_get_indexdef('ia_gin'::regclass);
SELECT * FROM ie_stats WHERE index LIKE 'ia%' ORDER BY index;
ANALYZE ia;
SELECT * FROM ie_stats WHERE index LIKE 'ia%' ORDER BY index;
-- changes that roll back, in a transaction and to a savepoint
BEGIN;
ALTER TABLE ia ALTER COLUMN v TYPE numeric;
ANALYZE ia;
SELECT * FROM ie_stats WHERE index = 'ia_gin';
ROLLBACK;
BEGIN;
SAVEPOINT a;
ALTER TABLE ia ALTER COLUMN v TYPE numeric;
ALTER TABLE ia ADD COLUMN x int DEFAULT 7;
ANALYZE ia;
SELECT * FROM ie_stats WHERE index = 'ia_gin';
ROLLBACK TO SAVEPOINT a;
ALTER TABLE ia ALTER COLUMN v TYPE int;
ANALYZE ia;
COMMIT;
SELECT vq_get_indexdef('ia_gin'::regclass);
SELECT * FROM ie_stats WHERE index LIKE 'ia%' ORDER BY index;
VACUUM ANALYZE ia;
SELECT count(*) FROM ia WHERE ARRAY[v] @> ARRAY[5];
EXPLAIN SELECT * FROM ia WHERE ARRAY[v] @> ARRAY[5];
-- The values a statistics row keeps print as they were sampled, also an
-- array of 8-byte elements (arrays with a null element among them) that
-- the row holds at a spot of 4-byte alignment.
CREATE TABLE iw (v timestamp[], b bigint, f float8, c bigint[]);
INSERT INTO iw SELECT ARRAY[CASE WHEN g % 5 = 0 THEN NULL ELSE timestamp '2020-01-01' + (g % 4) * interval '1 day' END],
  g * 1000000007::bigint, g / 4.0, ARRAY[g, NULL] FROM generate_series(1, 5) g;
ANALYZE iw;
SELECT a.attname, s.stakind1, s.stavalues1 FROM vq_statistic s JOIN vq_attribute a
  ON a.attrelid = s.starelid AND a.attnum = s.staattnum WHERE s.starelid = 'iw'::regclass ORDER BY a.attnum;
SELECT count(*) FROM iw WHERE v @> '{2020-01-02}' AND b > 0;
