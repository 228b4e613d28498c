\set VERBOSITY verbose
-- Sizes of databases, tablespaces and relations, byte counts for people,
-- relation files; the superuser's reads of server files and directory
-- listings; 64-bit transaction ids and txid_snapshot.
SELECT vq_size_pretty(10239::int8), vq_size_pretty(10240::int8), vq_size_pretty(10485248::int8), vq_size_pretty(-1::int8);
SELECT vq_size_pretty(123.5::numeric), vq_size_pretty(10240.9::numeric), vq_size_pretty(10485248::numeric);
-- relation sizes: forks, a missing relation, a bad fork name
CREATE TABLE sized (a int PRIMARY KEY, b text);
SELECT vq_relation_size('sized'::regclass, 'main') AS main, vq_relation_size('sized'::regclass, 'vm') AS vm,
       vq_relation_size('sized'::regclass, 'fsm') AS fsm, vq_relation_size('sized'::regclass, 'init') AS init;
INSERT INTO sized SELECT g, repeat('x', 100) FROM generate_series(1, 200) g;
SELECT vq_relation_size('sized'::regclass, 'main') % 8192 AS whole_pages, vq_relation_size('sized'::regclass, 'main') > 0 AS grown;
SELECT vq_indexes_size('sized'::regclass) = vq_relation_size('sized_pkey'::regclass, 'main') AS indexes,
       vq_table_size('sized'::regclass) >= vq_relation_size('sized'::regclass, 'main') AS table_at_least_main,
       vq_total_relation_size('sized'::regclass) = vq_table_size('sized'::regclass) + vq_indexes_size('sized'::regclass) AS total;
SELECT c.reltoastrelid <> 0 AS has_toast,
       vq_table_size(c.oid) = vq_relation_size(c.oid, 'main') + vq_relation_size(c.oid, 'fsm') + vq_relation_size(c.oid, 'vm')
         + vq_relation_size(c.oid, 'init') + vq_total_relation_size(c.reltoastrelid) AS with_toast
  FROM vq_class c WHERE c.relname = 'sized';
SELECT vq_relation_size('vq_class'::regclass, 'xyz');
SELECT vq_relation_size(0, 'main') AS missing, vq_table_size(0) AS t, vq_indexes_size(0) AS i, vq_total_relation_size(0) AS total;
-- file numbers and paths
CREATE VIEW sized_view AS SELECT * FROM sized;
SELECT vq_relation_filenode('sized_view'::regclass) AS view_node, vq_relation_filepath('sized_view'::regclass) AS view_path,
       vq_relation_filenode(0) AS missing;
SELECT relfilenode AS stored, vq_relation_filenode(oid) IS NOT NULL AS mapped FROM vq_class WHERE relname = 'vq_database';
SELECT vq_relation_filepath('vq_database'::regclass) LIKE 'global/%' AS shared_in_global,
       vq_relation_filepath('vq_class'::regclass) LIKE 'base/1/%' AS local_in_base,
       vq_relation_filepath('sized'::regclass) = 'base/1/' || vq_relation_filenode('sized'::regclass) AS path_of_node;
-- database and tablespace sizes
SELECT vq_database_size('template1') > 0 AS by_name, vq_database_size('template1') = vq_database_size(1::oid) AS same;
SELECT vq_database_size('nosuch');
SELECT vq_database_size(12345::oid) AS no_directories;
SELECT vq_tablespace_size('vq_default') > vq_database_size('template1') - 1 AS default_space,
       vq_tablespace_size('vq_global') > 0 AS global_space, vq_tablespace_size(12345::oid) AS missing;
SELECT vq_tablespace_size('nosuch');
-- file access
SELECT setting AS datadir FROM vq_settings WHERE name = 'data_directory' \gset
SELECT :'datadir' || '/h96_alphabet' AS alphabet \gset
COPY (SELECT 'abcdefghijklmnopqrstuvwxyz') TO :'alphabet';
SELECT vq_read_file('h96_alphabet') AS whole \gset
SELECT left(:'whole', 26) AS whole, vq_read_file('h96_alphabet', 0, 26) AS first_26, vq_read_file('./h96_alphabet', 0, 3) AS dot;
SELECT vq_read_file('h96_alphabet', -10, 10) = substr(:'whole', length(:'whole') - 9) AS last_ten,
       vq_read_file('h96_alphabet', 20, 100) = substr(:'whole', 21) AS past_end_stops,
       left(vq_read_file('h96_alphabet', 20, 100), 6) AS past_end_starts;
SELECT vq_read_binary_file('h96_alphabet', 0, 4) AS bytes,
       length(vq_read_binary_file('h96_alphabet')) = length(:'whole') AS whole_binary;
SELECT vq_read_file(:'alphabet', 1, 2) AS absolute_inside;
SELECT vq_read_file('h96_alphabet', 1, -1);
SELECT vq_read_file('h96_alphabet', 28, 1) AS from_past_end;
SELECT vq_read_binary_file('h96_alphabet', 1000, 0) AS nothing;
SELECT vq_read_file('../h96_alphabet');
SELECT vq_read_file(:'datadir' || '/base/../h96_alphabet');
SELECT vq_read_file('/etc/hostname');
SELECT vq_read_file('/vq_log/x');
SELECT vq_read_file('nosuch_file');
SELECT vq_read_file('nosuch_file', 0, 1);
SELECT size = length(:'whole') AS size, change IS NULL AS no_change, isdir, modification <= now() AS modified,
       access IS NOT NULL AS accessed FROM vq_stat_file('h96_alphabet');
SELECT isdir, change IS NULL AS no_change FROM vq_stat_file('base');
SELECT * FROM vq_stat_file('nosuch_file');
SELECT * FROM vq_ls_dir('vq_tblspc');
SELECT name FROM vq_ls_dir('.') AS name WHERE name IN ('base', 'global', 'h96_alphabet') ORDER BY 1;
SELECT * FROM vq_ls_dir('nosuch_dir');
SELECT * FROM vq_ls_dir('..');
-- the functions are the superuser's
CREATE ROLE h96_plain LOGIN;
SET SESSION AUTHORIZATION h96_plain;
SELECT vq_read_file('h96_alphabet');
SELECT vq_read_binary_file('h96_alphabet', 0, 1);
SELECT * FROM vq_stat_file('h96_alphabet');
SELECT * FROM vq_ls_dir('.');
SELECT vq_tablespace_size('vq_default') > 0 AS own_default_space;
SELECT vq_tablespace_size('vq_global');
RESET SESSION AUTHORIZATION;
-- txid_snapshot: text forms, bounds, visibility, accessors
SELECT '10:20:'::txid_snapshot, '10:20:12,12,15'::txid_snapshot, '10:20:15,'::txid_snapshot, '10:10:'::txid_snapshot;
SELECT '9223372036854775807:9223372036854775807:'::txid_snapshot;
SELECT '9223372036854775808:9223372036854775808:'::txid_snapshot;
SELECT '9223372036854775807:9223372036854775808:'::txid_snapshot;
SELECT '10:20:15,12'::txid_snapshot;
SELECT '10:20:,15'::txid_snapshot;
SELECT '0:20:'::txid_snapshot;
SELECT txid_snapshot_xmin('10:20:12,15'), txid_snapshot_xmax('10:20:12,15');
SELECT txid_snapshot_xip('10:20:12,15');
SELECT * FROM txid_snapshot_xip('10:20:');
SELECT id, txid_visible_in_snapshot(id, '10:20:12,15') FROM (VALUES (-1::int8), (9), (10), (12), (13), (19), (20)) v(id);
-- the current id and snapshot
BEGIN;
SELECT txid_current() AS cur \gset
SELECT txid_current() = :cur AS same_in_transaction, :cur >= txid_snapshot_xmin(txid_current_snapshot()) AS at_least_xmin,
       txid_visible_in_snapshot(:cur, txid_current_snapshot()) AS own_id_in_snapshot;
COMMIT;
SELECT txid_current() > :cur AS next_transaction, txid_visible_in_snapshot(:cur, txid_current_snapshot()) AS committed_visible;
SELECT txid_snapshot_xmin(txid_current_snapshot()) <= txid_snapshot_xmax(txid_current_snapshot()) AS ordered;
