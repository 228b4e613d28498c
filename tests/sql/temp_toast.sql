-- Temporary tables with values stored out of line: the TOAST table and its
-- index are temporary as well, lie in the session's temporary TOAST schema
-- and use the session's own files and buffers.
CREATE TEMP TABLE ci (a int, b text, h text);
CREATE INDEX ci_a ON ci (a);
-- The table, its index, its TOAST table and the TOAST index: schema, kind,
-- persistence and a file named for this session.
SELECT CASE WHEN n.oid = vq_my_temp_schema() THEN 'temporary'
            WHEN n.nspname = 'vq_toast_temp_' || substr((SELECT nspname FROM vq_namespace WHERE oid = vq_my_temp_schema()), 9) THEN 'temporary toast'
            ELSE n.nspname END AS schema,
       c.relkind, c.relpersistence,
       vq_relation_filepath(c.oid) ~ '^base/[0-9]+/t[0-9]+_[0-9]+$' AS session_file
  FROM vq_class c JOIN vq_namespace n ON n.oid = c.relnamespace
 WHERE c.oid IN ('ci'::regclass, 'ci_a'::regclass)
    OR c.relname::text IN ('vq_toast_' || 'ci'::regclass::oid::text, 'vq_toast_' || 'ci'::regclass::oid::text || '_index')
 ORDER BY c.relkind, c.relname::text LIKE 'vq_toast%';
SELECT vq_is_other_temp_schema(relnamespace) FROM vq_class WHERE oid = (SELECT reltoastrelid FROM vq_class WHERE relname = 'ci');
-- A compressible value, an incompressible one and a short one.
INSERT INTO ci VALUES (1, repeat('x', 100000), md5(repeat('x', 100000)));
INSERT INTO ci SELECT 2, v, md5(v) FROM (SELECT string_agg(md5(random()::text), '') AS v FROM generate_series(1, 2000)) s;
INSERT INTO ci VALUES (3, 'short', md5('short'));
SELECT vq_relation_size(reltoastrelid, 'main') > 64000 AS chunks_stored FROM vq_class WHERE relname = 'ci';
SELECT a, length(b), md5(b) = h AS intact FROM ci ORDER BY a;
SET enable_seqscan = off;
SELECT a, length(b), md5(b) = h AS intact FROM ci WHERE a = 2;
RESET enable_seqscan;
UPDATE ci SET b = b || b, h = md5(b || b) WHERE a = 2;
UPDATE ci SET b = repeat('y', 200000), h = md5(repeat('y', 200000)) WHERE a = 1;
UPDATE ci SET a = 4 WHERE a = 3;
SELECT a, length(b), md5(b) = h AS intact FROM ci ORDER BY a;
DELETE FROM ci WHERE a = 1;
VACUUM ci;
SELECT a, length(b), md5(b) = h AS intact FROM ci ORDER BY a;
VACUUM FULL ci;
SELECT a, length(b), md5(b) = h AS intact FROM ci ORDER BY a;
TRUNCATE ci;
INSERT INTO ci VALUES (5, repeat('z', 50000), md5(repeat('z', 50000)));
SELECT a, length(b), md5(b) = h AS intact FROM ci ORDER BY a;
-- A TOAST table added by a new column, and one dropped at commit.
CREATE TEMP TABLE narrow (a int);
SELECT reltoastrelid = 0 AS no_toast FROM vq_class WHERE relname = 'narrow';
ALTER TABLE narrow ADD COLUMN b text;
SELECT n.nspname LIKE 'vq_toast_temp_%' AS temporary_toast, c.relpersistence
  FROM vq_class c JOIN vq_namespace n ON n.oid = c.relnamespace
 WHERE c.oid = (SELECT reltoastrelid FROM vq_class WHERE relname = 'narrow');
INSERT INTO narrow VALUES (1, repeat('n', 30000));
SELECT a, length(b) FROM narrow;
BEGIN;
CREATE TEMP TABLE oc (b text) ON COMMIT DROP;
INSERT INTO oc VALUES (repeat('o', 30000));
SELECT length(b) FROM oc;
COMMIT;
-- Dropping the tables empties the temporary TOAST schema.
DROP TABLE ci, narrow;
SELECT count(*) FROM vq_class c JOIN vq_namespace n ON n.oid = c.relnamespace WHERE n.nspname LIKE 'vq_toast_temp_%';
