--
-- WAL and backup control functions: segment file names of positions,
-- position arithmetic, the state queries, and the refusals of each
-- function for a server that is not in recovery and for a user who is
-- not a superuser.
--
\set VERBOSITY verbose
-- The segment of the byte before the position, and the offset of the position itself.
SELECT * FROM vq_xlogfile_name_offset('0/1000001');
SELECT * FROM vq_xlogfile_name_offset('1/0');
SELECT * FROM vq_xlogfile_name_offset('0/1FFFFFF');
SELECT * FROM vq_xlogfile_name_offset('0/1000000');
SELECT vq_xlogfile_name('0/1000000'), vq_xlogfile_name('0/1000001'), vq_xlogfile_name('a/bcdef012');
-- Malformed positions.
SELECT vq_xlogfile_name_offset('0/123456789');
SELECT vq_xlogfile_name('x/0');
SELECT vq_xlog_location_diff('0/', '0/0');
SELECT vq_xlog_location_diff('0/0 ', '0/0');
SELECT vq_xlog_location_diff('/0', '0/0');
SELECT vq_xlog_location_diff('123456789/0', '0/0');
-- Differences are exact numbers, negative when the first position is the earlier.
SELECT vq_xlog_location_diff('0/0', '0/10');
SELECT vq_xlog_location_diff('1/0', '0/FFFFFFFF');
SELECT vq_xlog_location_diff('FFFFFFFF/FFFFFFFF', '0/0');
SELECT vq_xlog_location_diff('0/0', 'FFFFFFFF/FFFFFFFF');
SELECT vq_xlog_location_diff('80000000/0', '7FFFFFFF/FFFFFFFF');
-- State: not in recovery, no backup, nothing received or replayed.
SELECT vq_is_in_recovery(), vq_is_in_backup(), vq_backup_start_time() IS NULL AS no_label;
SELECT vq_last_xlog_receive_location(), vq_last_xlog_replay_location(), vq_last_xact_replay_timestamp();
SELECT vq_current_xlog_location() ~ '^[0-9A-F]{1,8}/[0-9A-F]{1,8}$' AS write_position,
       vq_xlog_location_diff(vq_current_xlog_insert_location(), vq_current_xlog_location()) >= 0 AS insert_not_behind;
-- A switch ends the segment: the next insert position is in a later one.
CREATE TEMP TABLE before_switch AS SELECT vq_xlogfile_name(vq_current_xlog_insert_location()) AS seg;
SELECT vq_switch_xlog() ~ '^[0-9A-F]{1,8}/[0-9A-F]{1,8}$' AS switched;
SELECT vq_xlogfile_name(vq_current_xlog_insert_location()) > seg AS later_segment FROM before_switch;
-- Refused outside recovery, or below the WAL level restore points need.
SELECT vq_xlog_replay_pause();
SELECT vq_xlog_replay_resume();
SELECT vq_is_xlog_replay_paused();
SELECT vq_create_restore_point('p');
-- A user who is not a superuser.
CREATE ROLE plain;
SET ROLE plain;
SELECT vq_start_backup('b');
SELECT vq_stop_backup();
SELECT vq_switch_xlog();
SELECT vq_create_restore_point('p');
SELECT vq_xlog_replay_pause();
SELECT vq_xlog_replay_resume();
SELECT vq_is_xlog_replay_paused();
-- These need no rights.
SELECT * FROM vq_xlogfile_name_offset('0/1000001');
SELECT vq_is_in_recovery();
RESET ROLE;
-- A replication role may run a backup (which the WAL level then refuses).
ALTER ROLE plain REPLICATION;
SET ROLE plain;
SELECT vq_start_backup('b');
RESET ROLE;
