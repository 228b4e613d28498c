/*
 * vqstat_file.h
 *	  The records of the statistics collector: its cluster-wide, database,
 *	  table and function entries, which are at the same time the records of
 *	  the statistics files (machine byte order, little-endian, padding
 *	  included).  The static_asserts pin every offset and size, so that a
 *	  file written by one build is read by another.
 *
 * Global file: format id, StatGlobal, then 'D' + the first
 * VQSTAT_DB_RECORD_SIZE bytes of each StatDbEntry, then 'E'.  Database
 * file: format id, 'T' + StatTabEntry per table, 'F' + StatFuncEntry per
 * function, then 'E'.
 */
#ifndef VQ_VQMASTER_VQSTAT_FILE_H
#define VQ_VQMASTER_VQSTAT_FILE_H

#include "c.h"

#include <cstddef>

struct DynaHashTable;

/* The first four bytes of every statistics file. */
constexpr int32 VQSTAT_FILE_FORMAT_ID = 0x01A5BC9B;

/* The cluster-wide counters (checkpoints and the buffer writers). */
struct StatGlobal
{
	int64		stats_time;		/* when the global file was last written */
	int64		timed_checkpoints;
	int64		requested_checkpoints;
	int64		checkpoint_write_time;	/* milliseconds */
	int64		checkpoint_sync_time;	/* milliseconds */
	int64		buffers_by_checkpoints;
	int64		buffers_by_cleaning;
	int64		cleaning_stops;	/* cleaning scans stopped at their page limit */
	int64		buffers_by_backends;
	int64		backend_file_syncs;
	int64		buffers_allocated;
	int64		reset_time;
};
static_assert(offsetof(StatGlobal, timed_checkpoints) == 8);
static_assert(offsetof(StatGlobal, checkpoint_write_time) == 24);
static_assert(offsetof(StatGlobal, buffers_by_checkpoints) == 40);
static_assert(offsetof(StatGlobal, buffers_by_backends) == 64);
static_assert(offsetof(StatGlobal, buffers_allocated) == 80);
static_assert(offsetof(StatGlobal, reset_time) == 88);
static_assert(sizeof(StatGlobal) == 96);

/*
 * One database (0: the shared catalogs).  The file holds the first
 * VQSTAT_DB_RECORD_SIZE bytes; the two hashes exist only in memory.
 */
struct StatDbEntry
{
	Oid			databaseid;		/* hash key: must be first */
	uint8		pad[4];
	int64		commits;
	int64		rollbacks;
	int64		blocks_fetched;
	int64		blocks_hit;
	int64		rows_returned;
	int64		rows_fetched;
	int64		rows_inserted;
	int64		rows_updated;
	int64		rows_deleted;
	int64		last_autovacuum_start;
	int64		conflicts_tablespace;
	int64		conflicts_lock;
	int64		conflicts_snapshot;
	int64		conflicts_bufferpin;
	int64		conflicts_startup_deadlock;
	int64		temp_files;
	int64		temp_bytes;
	int64		deadlocks;
	int64		block_read_time;	/* microseconds */
	int64		block_write_time;	/* microseconds */
	int64		reset_time;
	int64		stats_time;		/* when its file was last written; 0 never since reset */
	DynaHashTable *tables;		/* "Per-database table", or none */
	DynaHashTable *functions;	/* "Per-database function", or none */
};

constexpr size_t VQSTAT_DB_RECORD_SIZE = 184;

static_assert(offsetof(StatDbEntry, commits) == 8);
static_assert(offsetof(StatDbEntry, rows_returned) == 40);
static_assert(offsetof(StatDbEntry, rows_deleted) == 72);
static_assert(offsetof(StatDbEntry, last_autovacuum_start) == 80);
static_assert(offsetof(StatDbEntry, conflicts_tablespace) == 88);
static_assert(offsetof(StatDbEntry, conflicts_startup_deadlock) == 120);
static_assert(offsetof(StatDbEntry, temp_files) == 128);
static_assert(offsetof(StatDbEntry, deadlocks) == 144);
static_assert(offsetof(StatDbEntry, block_read_time) == 152);
static_assert(offsetof(StatDbEntry, reset_time) == 168);
static_assert(offsetof(StatDbEntry, stats_time) == 176);
static_assert(offsetof(StatDbEntry, tables) == VQSTAT_DB_RECORD_SIZE);
static_assert(sizeof(StatDbEntry) == VQSTAT_DB_RECORD_SIZE + 2 * sizeof(void *));

/* One table (or index, sequence, TOAST table, materialized view). */
struct StatTabEntry
{
	Oid			tableid;		/* hash key: must be first */
	uint8		pad[4];
	int64		scans;
	int64		rows_returned;
	int64		rows_fetched;
	int64		rows_inserted;
	int64		rows_updated;
	int64		rows_deleted;
	int64		rows_hot_updated;
	int64		live_rows;
	int64		dead_rows;
	int64		changed_since_analyze;
	int64		blocks_fetched;
	int64		blocks_hit;
	int64		vacuum_time;
	int64		vacuum_count;
	int64		autovacuum_time;
	int64		autovacuum_count;
	int64		analyze_time;
	int64		analyze_count;
	int64		autoanalyze_time;
	int64		autoanalyze_count;
};
static_assert(offsetof(StatTabEntry, scans) == 8);
static_assert(offsetof(StatTabEntry, rows_hot_updated) == 56);
static_assert(offsetof(StatTabEntry, live_rows) == 64);
static_assert(offsetof(StatTabEntry, changed_since_analyze) == 80);
static_assert(offsetof(StatTabEntry, blocks_hit) == 96);
static_assert(offsetof(StatTabEntry, vacuum_time) == 104);
static_assert(offsetof(StatTabEntry, autovacuum_count) == 128);
static_assert(offsetof(StatTabEntry, analyze_time) == 136);
static_assert(offsetof(StatTabEntry, autoanalyze_count) == 160);
static_assert(sizeof(StatTabEntry) == 168);

/* One function. */
struct StatFuncEntry
{
	Oid			functionid;		/* hash key: must be first */
	uint8		pad[4];
	int64		calls;
	int64		total_time;		/* microseconds */
	int64		self_time;		/* microseconds */
};
static_assert(offsetof(StatFuncEntry, calls) == 8);
static_assert(offsetof(StatFuncEntry, total_time) == 16);
static_assert(offsetof(StatFuncEntry, self_time) == 24);
static_assert(sizeof(StatFuncEntry) == 32);

#endif /* VQ_VQMASTER_VQSTAT_FILE_H */
