/*
 * vqstat.h
 *	  The statistics subsystem: the counters a process gathers, the messages
 *	  that carry them to the statistics collector, and the parts the
 *	  configuration hooks reach (the application name and the paths of the
 *	  statistics files).
 */
#ifndef VQ_VQMASTER_VQSTAT_H
#define VQ_VQMASTER_VQSTAT_H

#include "c.h"

#include "utils/timestamp.h"

#include "vqmaster/vqstat_msg.h"

struct TableXactCounts;

/*
 * A process's pending statistics of one relation, reached from its
 * relation-cache entry (null when statistics are off for it).  Scans, rows
 * read and blocks are counted here directly; inserted, updated and deleted
 * rows go to the innermost transaction level first (TableXactCounts) and
 * reach these counters when that level ends.
 */
struct TableStatus : TableCounters
{
	Oid			t_id;			/* the relation */
	bool		t_shared;		/* a shared catalog: its counts go to database 0 */
	TableXactCounts *trans;		/* innermost transaction level's counts, or none */
};

/* A relation's inserted, updated and deleted rows at one transaction nesting level. */
struct TableXactCounts
{
	int64		tuples_inserted;
	int64		tuples_updated;
	int64		tuples_deleted;
	int			nest_level;
	TableXactCounts *upper;		/* the same relation's record one level up, or none */
	TableStatus *parent;		/* the relation's entry */
	TableXactCounts *next;		/* next record of the same level */
};

struct RelationData;

/*
 * Attaches the relation's statistics entry (one per relation and process,
 * kept until the process ends), unless statistics are off for it.
 */
extern void vqstat_initstats(RelationData *relation);

/* The pending entry of a relation, or none; never creates one. */
extern TableStatus *find_tabstat_entry(Oid rel_id);

/* Count inserted, updated (and HOT-updated) and deleted rows; nothing without an entry. */
extern void vqstat_count_heap_insert(RelationData *relation, int n);
extern void vqstat_count_heap_update(RelationData *relation, bool hot);
extern void vqstat_count_heap_delete(RelationData *relation);
/* Lowers the relation's dead-row change by n (pruning removed them). */
extern void vqstat_update_heap_dead_tuples(RelationData *relation, int n);

static inline void
vqstat_count_heap_scan(TableStatus *stats)
{
	if (stats != nullptr)
		stats->t_numscans++;
}

static inline void
vqstat_count_heap_getnext(TableStatus *stats)
{
	if (stats != nullptr)
		stats->t_tuples_returned++;
}

static inline void
vqstat_count_heap_fetch(TableStatus *stats)
{
	if (stats != nullptr)
		stats->t_tuples_fetched++;
}

/* Adds n entries returned by an index scan (tuple at a time or into a bitmap). */
static inline void
vqstat_count_index_tuples(TableStatus *stats, int64 n)
{
	if (stats != nullptr)
		stats->t_tuples_returned += n;
}

static inline void
vqstat_count_buffer_read(TableStatus *stats)
{
	if (stats != nullptr)
		stats->t_blocks_fetched++;
}

static inline void
vqstat_count_buffer_hit(TableStatus *stats)
{
	if (stats != nullptr)
		stats->t_blocks_hit++;
}

/* Time spent reading and writing relation blocks (microseconds, track_io_timing). */
extern int64 vqStatBlockReadTime;
extern int64 vqStatBlockWriteTime;

/* The background writer's and checkpointer's counters until vqstat_send_bgwriter. */
extern StatBgWriterMsg PendingBgWriterStats;

/* Transaction-end hooks of the transaction machinery. */
extern void AtEOXact_VqStat(bool isCommit);
extern void AtEOSubXact_VqStat(bool isCommit, int nestDepth);
extern void AtPrepare_VqStat(void);
extern void PostPrepare_VqStat(void);

/* The record a prepared transaction keeps per relation (two-phase owner 2, info 0). */
struct StatTwoPhaseRecord
{
	int64		tuples_inserted;
	int64		tuples_updated;
	int64		tuples_deleted;
	Oid			t_id;
	uint8		t_shared;
	uint8		pad[3];
};
static_assert(offsetof(StatTwoPhaseRecord, t_id) == 24);
static_assert(offsetof(StatTwoPhaseRecord, t_shared) == 28);
static_assert(sizeof(StatTwoPhaseRecord) == 32);

/* Apply a prepared transaction's records when it commits or is rolled back. */
extern void vqstat_twophase_postcommit(TransactionId xid, uint16 info, void *recdata, uint32 len);
extern void vqstat_twophase_postabort(TransactionId xid, uint16 info, void *recdata, uint32 len);

/* Performance-counter ticks per second (the unit of the pending function times). */
constexpr double VQSTAT_PERF_COUNTER_FREQUENCY = 1e9;

/* A function's pending call counts; the times in performance-counter ticks. */
struct PendingFunctionCounts
{
	Oid			f_id;			/* hash key: must be first */
	int64		f_numcalls;
	int64		f_total_time;
	int64		f_self_time;
};

/* One tracked call in progress, in the caller's frame. */
struct FunctionUsageCounters
{
	PendingFunctionCounts *fs;	/* none: the call is not tracked */
	int64		save_f_total_time;	/* the function's total time at entry */
	int64		save_total;		/* the process's time in tracked functions at entry */
	int64		f_start;		/* performance counter at entry */
};

struct FunctionCallFrame;

/* Bracket one call of a function (finalize: the call is complete, not one of several parts). */
extern void vqstat_init_function_usage(FunctionCallFrame *fcinfo, FunctionUsageCounters *fcu);
extern void vqstat_end_function_usage(FunctionUsageCounters *fcu, bool finalize);

/* The pending counts of a function, or none; never creates them. */
extern PendingFunctionCounts *find_funcstat_entry(Oid func_id);

/*
 * The statistics socket (-1: none).  The supervisor makes it once with
 * vqstat_init; children get it in the parameter block.
 */
extern int	vqStatSock;

/* Creates and tests the statistics socket; without one, track_counts goes off. */
extern void vqstat_init(void);

/* Sends one datagram of len bytes (its size field set here); failures only lose counts. */
extern void vqstat_send_message(void *msg, int len);

/* One-shot messages to the collector. */
extern void vqstat_ping(void);
extern void vqstat_ask_for_file(TimestampTz clock_time, TimestampTz cutoff_time, Oid databaseid);
extern void vqstat_drop_database(Oid databaseid);
extern void vqstat_reset_counters(void);
extern void vqstat_reset_shared_counters(const char *target);
extern void vqstat_reset_single_counter(Oid objoid, StatSingleResetKind type);
extern void vqstat_report_autovac(Oid dboid);
extern void vqstat_report_vacuum(Oid tableoid, bool shared, int64 livetuples);
extern void vqstat_report_analyze(RelationData *rel, int64 livetuples, int64 deadtuples);
/* Tells the collector to forget databases, tables and functions that no longer exist. */
extern void vqstat_vacuum_stat(void);
extern void vqstat_send_bgwriter(void);

/* Publishes the session's application name. */
extern void vqstat_report_appname(const char *appname);

/* Counts one deleted temporary file of the given size. */
extern void vqstat_report_tempfile(uint64 filesize);

/* What a session is doing, as the activity functions show it. */
enum BackendActivityState
{
	VQ_ACTIVITY_UNDEFINED = 0,
	VQ_ACTIVITY_IDLE = 1,
	VQ_ACTIVITY_RUNNING = 2,
	VQ_ACTIVITY_IDLE_IN_TRANSACTION = 3,
	VQ_ACTIVITY_FASTPATH = 4,
	VQ_ACTIVITY_IDLE_IN_TRANSACTION_ABORTED = 5,
	VQ_ACTIVITY_DISABLED = 6,
};

/* Publishes a state change of this session, with its statement text or none. */
extern void vqstat_report_activity(BackendActivityState state, const char *cmd_str);

/* Sends the statistics gathered since the last report (at most twice a second unless forced). */
extern void vqstat_report_stat(bool force);

/* Publishes whether this backend waits for a heavyweight lock. */
extern void vqstat_report_waiting(bool waiting);

/* Counts one deadlock for the current database. */
extern void vqstat_report_deadlock(void);

/* Counts one recovery conflict of the given reason (a BackendSignalReason) for the current database. */
extern void vqstat_report_recovery_conflict(int reason);

/* The current query text of the backend with process id pid (or a placeholder). */
extern const char *vqstat_get_backend_current_activity(int pid, bool checkUser);

/*
 * Removes the statistics files from the running directory and then from
 * "vq_stat" (recovery makes them stale); other files stay.
 */
extern void vqstat_reset_all(void);

/* Process-heap strings set by the assign hook of stats_temp_directory. */
extern char *vqstat_stat_directory;
extern char *vqstat_stat_tmpname;
extern char *vqstat_stat_filename;

/* ---------- the collector and its files (vqstat_collector.cpp, vqstat_snapshot.cpp) ---------- */

/* The permanent statistics directory, kept between two runs of the collector. */
#define VQSTAT_STAT_PERMANENT_DIRECTORY "vq_stat"

/* The size of the buffer a database file's name is built in. */
constexpr size_t VQSTAT_PATH_BUFSIZE = 1024;

struct StatDbEntry;
struct StatTabEntry;
struct StatFuncEntry;
struct StatGlobal;
struct DynaHashTable;
typedef struct MemoryContextData *MemoryContext;

/* Set only in the collector: file problems are logged there, warned about elsewhere. */
extern bool vqstat_in_collector;

/* Starts the collector (supervisor): its process id, or 0 when none was started. */
extern int	vqstat_start(void);
/* Lifts the one-minute throttle of vqstat_start. */
extern void allow_immediate_vqstat_restart(void);
/* The collector process; never returns. */
vq_attribute_noreturn extern void VqstatCollectorMain(int argc, char *argv[]);

/*
 * Applies one received datagram of len bytes; false (nothing changed) when
 * its length is not exactly what its kind and count imply, or the kind is
 * unknown or a ping.
 */
extern bool vqstat_collector_dispatch(const void *buf, int len);
/* The collector's entry of a database, created when asked (and missing). */
extern StatDbEntry *vqstat_lookup_db_entry(Oid databaseid, bool create);
/* Writes the global file and the database files asked for (or all). */
extern void vqstat_write_statsfiles(bool permanent, bool allDbs);
extern void vqstat_write_db_statsfile(StatDbEntry *entry, bool permanent);
/* The pending write requests and the newest one's time (tests). */
extern int	vqstat_pending_write_count(TimestampTz *first_time);
/* The collector's start: its counters read back from (and the permanent files removed). */
extern void vqstat_collector_load(void);
/* Forgets the collector's counters and pending requests. */
extern void vqstat_collector_forget(void);
/* The collector's clock (tests put their own here). */
extern TimestampTz (*vqstat_collector_clock)(void);

/* The name of a database's statistics file; ERROR "overlength vqstat path" when it does not fit. */
extern void vqstat_db_file_name(Oid databaseid, bool permanent, bool tmp, char *buf, size_t buflen);
/* An OID-keyed hash table of the snapshot's kind. */
extern DynaHashTable *vqstat_oid_keyed_hash(const char *name, int64 size, Size entry_size, MemoryContext cxt);
/* Gives a database entry new empty table and function hashes. */
extern void vqstat_new_db_hashes(StatDbEntry *entry, MemoryContext cxt);

/* The file readers (the collector's and the backends'). */
extern DynaHashTable *vqstat_read_statsfiles(Oid onlydb, bool permanent, bool deep);
extern void vqstat_read_db_statsfile(Oid databaseid, DynaHashTable *tabhash, DynaHashTable *funchash,
									 bool permanent);
extern bool vqstat_read_db_statsfile_timestamp(Oid databaseid, bool permanent, TimestampTz *ts);
/* The process's cluster-wide record (what the last read of the global file gave). */
extern StatGlobal *vqstat_global_record(void);
/* The "Statistics snapshot" context, made on first use. */
extern MemoryContext vqstat_snapshot_context(void);
/* Hands the snapshot context (with what was read into it) to the caller, and forgets it. */
extern MemoryContext vqstat_take_snapshot_context(void);

/* A snapshot fresh enough for this process, loaded once per snapshot. */
extern void backend_read_statsfile(void);
extern StatDbEntry *vqstat_fetch_stat_dbentry(Oid dbid);
extern StatTabEntry *vqstat_fetch_stat_tabentry(Oid relid);
extern StatFuncEntry *vqstat_fetch_stat_funcentry(Oid funcid);
extern StatGlobal *vqstat_fetch_global(void);
/* The snapshot's database entries (loaded first when there is none). */
extern DynaHashTable *vqstat_snapshot_databases(void);
/* Drops the snapshot (statistics and the copy of the status array). */
extern void vqstat_clear_snapshot(void);

#endif /* VQ_VQMASTER_VQSTAT_H */
