/*
 * vqstat.h
 *	  The statistics subsystem: the parts the configuration hooks reach (the
 *	  application name and the paths of the statistics files).
 */
#ifndef VQ_VQSTAT_H
#define VQ_VQSTAT_H

#include "c.h"

/*
 * A process's pending statistics of one relation, reached from its
 * relation-cache entry (null when statistics are off for it).
 */
/* stand-in [table-stats-counters] until the statistics collector */
struct TableStatus
{
	int64		t_blocks_fetched;	/* buffer reads asked for */
	int64		t_blocks_hit;	/* of those, found in the buffers */
	int64		t_numscans;		/* sequential (or index) scans started */
	int64		t_tuples_returned;	/* rows returned by scans */
	int64		t_tuples_fetched;	/* rows fetched by locator */
	int64		t_tuples_inserted;
	int64		t_tuples_updated;
	int64		t_tuples_deleted;
	int64		t_tuples_hot_updated;
	int64		t_delta_dead_tuples;	/* change of the dead-row estimate */
};

struct RelationData;

/*
 * Attaches the relation's statistics record (one per relation and process,
 * kept until the process ends), unless statistics are off for it.
 */
extern void vqstat_initstats(RelationData *relation);

/* Count inserted, updated (and HOT-updated) and deleted rows; nothing without a record. */
extern void vqstat_count_heap_insert(RelationData *relation, int n);
extern void vqstat_count_heap_update(RelationData *relation, bool hot);
extern void vqstat_count_heap_delete(RelationData *relation);
/* Lowers the relation's dead-row estimate by n (pruning removed them). */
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

/* The background writer's and checkpointer's counters, sent to the collector. */
struct BgWriterStatsMessage
{
	int64		m_buf_written_checkpoints;	/* written by checkpoints */
	int64		m_buf_written_clean;	/* written by the background writer */
	int64		m_maxwritten_clean; /* cleaning scans stopped at bgwriter_lru_maxpages */
	int64		m_buf_alloc;	/* buffer allocations */
	int64		m_checkpoint_write_time;	/* checkpoints' buffer writes, milliseconds */
	int64		m_checkpoint_sync_time; /* checkpoints' file syncs, milliseconds */
};
extern BgWriterStatsMessage BgWriterStats;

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

/*
 * Counts one recovery conflict of the given reason (a BackendSignalReason)
 * for the current database; the reason is kept in
 * vqstat_recovery_conflict_reported (-1 none) until messages are sent.
 */
extern void vqstat_report_recovery_conflict(int reason);
extern int	vqstat_recovery_conflict_reported;

/* The current query text of the backend with process id pid (or a placeholder). */
extern const char *vqstat_get_backend_current_activity(int pid, bool checkUser);

/* What this process reported last (tests read it until the status array exists). */
extern bool vqstat_waiting_reported;
extern int64 vqstat_deadlocks_reported;

/*
 * Removes the statistics files from the running directory and then from
 * "vq_stat" (recovery makes them stale); other files stay.
 */
extern void vqstat_reset_all(void);

/* Process-heap strings set by the assign hook of stats_temp_directory. */
extern char *vqstat_stat_directory;
extern char *vqstat_stat_tmpname;
extern char *vqstat_stat_filename;

#endif /* VQ_VQSTAT_H */
