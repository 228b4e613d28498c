\set VERBOSITY verbose
-- Statistics accessors: a table, function and database the collector has no
-- entry for, this session's pending counters by transaction level, this
-- session's own status slot, what a role that is no superuser sees of it,
-- and who may reset counters.
CREATE TABLE never_used (a int);
SELECT vq_stat_get_numscans(c.oid) AS scans, vq_stat_get_tuples_returned(c.oid) AS returned,
       vq_stat_get_tuples_fetched(c.oid) AS fetched, vq_stat_get_tuples_inserted(c.oid) AS inserted,
       vq_stat_get_tuples_updated(c.oid) AS updated, vq_stat_get_tuples_deleted(c.oid) AS deleted,
       vq_stat_get_tuples_hot_updated(c.oid) AS hot, vq_stat_get_live_tuples(c.oid) AS live,
       vq_stat_get_dead_tuples(c.oid) AS dead, vq_stat_get_blocks_fetched(c.oid) AS blocks,
       vq_stat_get_blocks_hit(c.oid) AS hits
  FROM vq_class c WHERE c.relname = 'never_used';
SELECT vq_stat_get_vacuum_count(c.oid) AS vacuums, vq_stat_get_autovacuum_count(c.oid) AS autovacuums,
       vq_stat_get_analyze_count(c.oid) AS analyzes, vq_stat_get_autoanalyze_count(c.oid) AS autoanalyzes,
       vq_stat_get_last_vacuum_time(c.oid) AS vacuumed, vq_stat_get_last_autovacuum_time(c.oid) AS autovacuumed,
       vq_stat_get_last_analyze_time(c.oid) AS analyzed, vq_stat_get_last_autoanalyze_time(c.oid) AS autoanalyzed
  FROM vq_class c WHERE c.relname = 'never_used';
-- strict: a null table gives null, not 0
SELECT vq_stat_get_numscans(NULL) AS scans, vq_stat_get_tuples_returned(NULL) AS returned;
-- a function that was never tracked: null, not 0
SELECT vq_stat_get_function_calls(2026) AS calls, vq_stat_get_function_total_time(2026) AS total,
       vq_stat_get_function_self_time(2026) AS self, vq_stat_get_xact_function_calls(2026) AS xact_calls,
       vq_stat_get_xact_function_total_time(2026) AS xact_total, vq_stat_get_xact_function_self_time(2026) AS xact_self;
-- a database without entry: counters 0, reset time null
SELECT vq_stat_get_db_xact_commit(4000000000) AS commits, vq_stat_get_db_xact_rollback(4000000000) AS rollbacks,
       vq_stat_get_db_blocks_fetched(4000000000) AS fetched, vq_stat_get_db_blocks_hit(4000000000) AS hit,
       vq_stat_get_db_tuples_returned(4000000000) AS returned, vq_stat_get_db_tuples_fetched(4000000000) AS rfetched,
       vq_stat_get_db_tuples_inserted(4000000000) AS inserted, vq_stat_get_db_tuples_updated(4000000000) AS updated,
       vq_stat_get_db_tuples_deleted(4000000000) AS deleted, vq_stat_get_db_numbackends(4000000000) AS backends;
SELECT vq_stat_get_db_conflict_tablespace(4000000000) AS c_ts, vq_stat_get_db_conflict_lock(4000000000) AS c_lock,
       vq_stat_get_db_conflict_snapshot(4000000000) AS c_snap, vq_stat_get_db_conflict_bufferpin(4000000000) AS c_pin,
       vq_stat_get_db_conflict_startup_deadlock(4000000000) AS c_dl, vq_stat_get_db_conflict_all(4000000000) AS c_all,
       vq_stat_get_db_temp_files(4000000000) AS tfiles, vq_stat_get_db_temp_bytes(4000000000) AS tbytes,
       vq_stat_get_db_deadlocks(4000000000) AS deadlocks, vq_stat_get_db_blk_read_time(4000000000) AS rtime,
       vq_stat_get_db_blk_write_time(4000000000) AS wtime, vq_stat_get_db_stat_reset_time(4000000000) AS reset;
-- this session is counted in its database
SELECT vq_stat_get_db_numbackends(d.oid) >= 1 AS counted FROM vq_database d WHERE d.datname = 'template1';
-- the cluster-wide counters are never null
SELECT vq_stat_get_bgwriter_timed_checkpoints() IS NOT NULL AS timed,
       vq_stat_get_bgwriter_requested_checkpoints() IS NOT NULL AS requested,
       vq_stat_get_bgwriter_buf_written_checkpoints() IS NOT NULL AS by_checkpoints,
       vq_stat_get_bgwriter_buf_written_clean() IS NOT NULL AS by_cleaning,
       vq_stat_get_bgwriter_maxwritten_clean() IS NOT NULL AS stops,
       vq_stat_get_checkpoint_write_time() IS NOT NULL AS write_time,
       vq_stat_get_checkpoint_sync_time() IS NOT NULL AS sync_time,
       vq_stat_get_buf_written_backend() IS NOT NULL AS by_backends,
       vq_stat_get_buf_fsync_backend() IS NOT NULL AS fsyncs, vq_stat_get_buf_alloc() IS NOT NULL AS allocated,
       vq_stat_get_bgwriter_stat_reset_time() IS NOT NULL AS reset;
-- pending counters: the rows of every open transaction level count, an
-- aborted level's rows stay counted as inserted
CREATE TABLE pending (a int);
BEGIN;
INSERT INTO pending VALUES (1), (2), (3);
SAVEPOINT s1;
INSERT INTO pending VALUES (4), (5);
UPDATE pending SET a = a + 10 WHERE a > 3;
DELETE FROM pending WHERE a = 1;
SELECT vq_stat_get_xact_tuples_inserted('pending'::regclass) AS inserted,
       vq_stat_get_xact_tuples_updated('pending'::regclass) AS updated,
       vq_stat_get_xact_tuples_deleted('pending'::regclass) AS deleted;
ROLLBACK TO SAVEPOINT s1;
SELECT vq_stat_get_xact_tuples_inserted('pending'::regclass) AS inserted,
       vq_stat_get_xact_tuples_updated('pending'::regclass) AS updated,
       vq_stat_get_xact_tuples_deleted('pending'::regclass) AS deleted;
SELECT a FROM pending ORDER BY a;
SELECT vq_stat_get_xact_numscans('pending'::regclass) >= 3 AS scanned,
       vq_stat_get_xact_tuples_returned('pending'::regclass) >= 3 AS returned;
COMMIT;
-- a table this session never touched has no pending entry
SELECT vq_stat_get_xact_numscans('never_used'::regclass) AS scans,
       vq_stat_get_xact_tuples_inserted('never_used'::regclass) AS inserted,
       vq_stat_get_xact_blocks_fetched('never_used'::regclass) AS blocks,
       vq_stat_get_xact_blocks_hit('never_used'::regclass) AS hits,
       vq_stat_get_xact_tuples_fetched('never_used'::regclass) AS fetched,
       vq_stat_get_xact_tuples_hot_updated('never_used'::regclass) AS hot;
-- this session's own slot, by process id and by backend number
SELECT datid = (SELECT oid FROM vq_database WHERE datname = 'template1') AS datid,
       usesysid = (SELECT oid FROM vq_authid WHERE rolname = 'vqsuper') AS usesysid,
       state, query, waiting, act_start IS NOT NULL AS in_xact, query_start IS NOT NULL AS query_started,
       backend_start <= query_start AS started_first, state_change IS NOT NULL AS changed,
       client_addr, client_hostname, client_port > 0 AS port
  FROM vq_stat_get_activity(vq_backend_pid());
SELECT pid FROM vq_stat_get_activity(-1);
SELECT state, waiting FROM vq_stat_get_activity(NULL) WHERE pid = vq_backend_pid();
SELECT vq_stat_get_backend_dbid(n) = 1 AS dbid,
       vq_stat_get_backend_userid(n) = (SELECT oid FROM vq_authid WHERE rolname = 'vqsuper') AS userid,
       vq_stat_get_backend_activity(n) AS activity, vq_stat_get_backend_waiting(n) AS waiting,
       vq_stat_get_backend_activity_start(n) IS NOT NULL AS query_started,
       vq_stat_get_backend_xact_start(n) IS NOT NULL AS in_xact,
       vq_stat_get_backend_start(n) IS NOT NULL AS started,
       vq_stat_get_backend_client_addr(n) AS addr, vq_stat_get_backend_client_port(n) > 0 AS port
  FROM vq_stat_get_backend_idset() AS n WHERE vq_stat_get_backend_pid(n) = vq_backend_pid();
-- a backend number past the snapshot has no data
SELECT vq_stat_get_backend_pid(100000) AS pid, vq_stat_get_backend_dbid(100000) AS dbid,
       vq_stat_get_backend_activity(100000) AS activity, vq_stat_get_backend_start(100000) AS started,
       vq_stat_get_backend_client_port(100000) AS port;
-- a role that is no superuser sees who the session is, not what it does
CREATE ROLE watcher;
SELECT oid AS never_used FROM vq_class WHERE relname = 'never_used' \gset
SET ROLE watcher;
SELECT datid IS NOT NULL AS datid, pid = vq_backend_pid() AS pid, usesysid IS NOT NULL AS usesysid, state,
       query, waiting, act_start, query_start, backend_start, state_change, client_addr, client_hostname,
       client_port
  FROM vq_stat_get_activity(vq_backend_pid());
SELECT vq_stat_get_backend_activity(n) AS activity, vq_stat_get_backend_waiting(n) AS waiting,
       vq_stat_get_backend_activity_start(n) AS query_start, vq_stat_get_backend_xact_start(n) AS xact_start,
       vq_stat_get_backend_start(n) AS started, vq_stat_get_backend_client_addr(n) AS addr,
       vq_stat_get_backend_client_port(n) AS port, vq_stat_get_backend_dbid(n) = 1 AS dbid
  FROM vq_stat_get_backend_idset() AS n WHERE vq_stat_get_backend_pid(n) = vq_backend_pid();
-- and may reset nothing
SELECT vq_stat_reset();
SELECT vq_stat_reset_shared('bgwriter');
SELECT vq_stat_reset_single_table_counters(:never_used);
SELECT vq_stat_reset_single_function_counters(2026);
RESET ROLE;
-- a superuser may; the shared reset knows one target
SELECT vq_stat_reset_shared('archiver');
SELECT vq_stat_reset_shared('bgwriter');
SELECT vq_stat_reset_single_table_counters('never_used'::regclass);
SELECT vq_stat_reset_single_function_counters(2026);
SELECT vq_stat_reset();
SELECT vq_stat_clear_snapshot();
