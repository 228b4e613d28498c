-- An index definition prints the expressions and predicate as they were
-- written, not their constant-folded forms: each printed definition, run
-- again on a copy of the table, makes the same index (same key columns,
-- expressions and predicate), and prints the same text.
CREATE FUNCTION try(text) RETURNS text AS 'vq_test_plugin', 'vq_test_try' LANGUAGE c STRICT;
CREATE TABLE ki (c0 int, c2 int, c3 text);
CREATE TABLE kc (c0 int, c2 int, c3 text);
CREATE INDEX kix ON ki ((CASE WHEN 1 = 1 THEN c0 ELSE c2 END));
CREATE INDEX kip ON ki (c2) WHERE c0 > 1 + 1 AND true;
CREATE INDEX kis ON ki ((c0 + 2 * 3), c2);
CREATE INDEX kit ON ki (c0, (c3 || ('a' || 'b')), c2) WHERE c3 <> upper('x');
CREATE UNIQUE INDEX kiu ON ki ((coalesce(c0, 1 + 1))) WHERE c2 IN (1, 1 + 1) OR NOT NOT (c0 < 0);
CREATE INDEX kin ON ki (c2) WHERE (c0 > 1 AND c0 < 10) AND (c2 IS NOT NULL AND (c3 > 'a' AND true));
-- the definitions as printed
SELECT c.relname, vq_get_indexdef(c.oid) FROM vq_index i JOIN vq_class c ON c.oid = i.indexrelid
WHERE i.indrelid = 'ki'::regclass ORDER BY c.relname;
-- each definition run again on the copy
SELECT c.relname,
       try(regexp_replace(vq_get_indexdef(c.oid), '^CREATE (UNIQUE )?INDEX (\S+) ON ki ', 'CREATE \1INDEX \2_copy ON kc '))
FROM vq_index i JOIN vq_class c ON c.oid = i.indexrelid
WHERE i.indrelid = 'ki'::regclass ORDER BY c.relname;
-- the same catalog rows (parse locations aside) and the same text
SELECT o.relname,
       oi.indkey::text = ci.indkey::text AS same_keys,
       regexp_replace(oi.indexprs, ':location -?[0-9]+', '', 'g') IS NOT DISTINCT FROM
         regexp_replace(ci.indexprs, ':location -?[0-9]+', '', 'g') AS same_exprs,
       regexp_replace(oi.indpred, ':location -?[0-9]+', '', 'g') IS NOT DISTINCT FROM
         regexp_replace(ci.indpred, ':location -?[0-9]+', '', 'g') AS same_pred,
       replace(vq_get_indexdef(o.oid), ' ON ki ', ' ON kc ') = replace(vq_get_indexdef(c.oid), '_copy ON kc ', ' ON kc ')
         AS same_text
FROM vq_index oi JOIN vq_class o ON o.oid = oi.indexrelid
JOIN vq_class c ON c.relname = o.relname || '_copy'
JOIN vq_index ci ON ci.indexrelid = c.oid
WHERE oi.indrelid = 'ki'::regclass ORDER BY o.relname;
-- a single key column: the definition, and the row's key of an expression index
SELECT vq_get_indexdef('kix'::regclass, 1, true), indkey::text FROM vq_index WHERE indexrelid = 'kix'::regclass;
