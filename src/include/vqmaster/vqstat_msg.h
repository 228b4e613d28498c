/*
 * vqstat_msg.h
 *	  The datagrams every server process sends to the statistics collector.
 *
 *	  Each message is one datagram of at most 1000 bytes: a fixed record in
 *	  the machine's byte order (little-endian), padding included, starting
 *	  with StatMsgHeader.  The static_asserts pin every offset and size, so
 *	  that a sender and the collector built apart still agree.
 */
#ifndef VQ_VQMASTER_VQSTAT_MSG_H
#define VQ_VQMASTER_VQSTAT_MSG_H

#include "c.h"

#include <cstddef>

/* The longest datagram. */
constexpr int VQSTAT_MAX_MSG_SIZE = 1000;

enum StatMessageKind : int32
{
	VQSTAT_MTYPE_PING = 0,
	VQSTAT_MTYPE_INQUIRY = 1,
	VQSTAT_MTYPE_TABSTAT = 2,
	VQSTAT_MTYPE_TABPURGE = 3,
	VQSTAT_MTYPE_DROPDB = 4,
	VQSTAT_MTYPE_RESETCOUNTER = 5,
	VQSTAT_MTYPE_RESETSHAREDCOUNTER = 6,
	VQSTAT_MTYPE_RESETSINGLECOUNTER = 7,
	VQSTAT_MTYPE_AUTOVAC_START = 8,
	VQSTAT_MTYPE_VACUUM = 9,
	VQSTAT_MTYPE_ANALYZE = 10,
	VQSTAT_MTYPE_BGWRITER = 11,
	VQSTAT_MTYPE_FUNCSTAT = 12,
	VQSTAT_MTYPE_FUNCPURGE = 13,
	VQSTAT_MTYPE_RECOVERYCONFLICT = 14,
	VQSTAT_MTYPE_TEMPFILE = 15,
	VQSTAT_MTYPE_DEADLOCK = 16,
};

/* Number of message kinds (0 .. VQSTAT_MTYPE_COUNT - 1). */
constexpr int VQSTAT_MTYPE_COUNT = 17;

struct StatMsgHeader
{
	int32		kind;			/* a StatMessageKind */
	int32		size;			/* whole datagram, header included */
};
static_assert(sizeof(StatMsgHeader) == 8);
static_assert(offsetof(StatMsgHeader, size) == 4);

struct StatPingMsg
{
	StatMsgHeader hdr;
};
static_assert(sizeof(StatPingMsg) == 8);

struct StatInquiryMsg
{
	StatMsgHeader hdr;
	int64		clock_time;		/* the requester's clock */
	int64		cutoff_time;	/* a file written before this is too old */
	Oid			databaseid;
	uint8		pad[4];
};
static_assert(offsetof(StatInquiryMsg, clock_time) == 8);
static_assert(offsetof(StatInquiryMsg, cutoff_time) == 16);
static_assert(offsetof(StatInquiryMsg, databaseid) == 24);
static_assert(sizeof(StatInquiryMsg) == 32);

/*
 * The twelve counters of one relation, in their order on the wire (and in
 * the statistics files).
 */
struct TableCounters
{
	int64		t_numscans;		/* scans started */
	int64		t_tuples_returned;	/* rows (or index entries) returned by scans */
	int64		t_tuples_fetched;	/* rows fetched by position */
	int64		t_tuples_inserted;
	int64		t_tuples_updated;
	int64		t_tuples_deleted;
	int64		t_tuples_hot_updated;	/* updates that needed no new index entry */
	int64		t_delta_live_tuples;	/* signed change of the live-row count */
	int64		t_delta_dead_tuples;	/* signed change of the dead-row count */
	int64		t_changed_tuples;	/* rows changed by committed work */
	int64		t_blocks_fetched;	/* blocks asked of the buffer manager */
	int64		t_blocks_hit;	/* of those, found in the buffer pool */
};
static_assert(sizeof(TableCounters) == 96);
static_assert(offsetof(TableCounters, t_delta_live_tuples) == 56);
static_assert(offsetof(TableCounters, t_blocks_hit) == 88);

struct StatTableCountsEntry
{
	Oid			t_id;
	uint8		pad[4];
	TableCounters t_counts;
};
static_assert(offsetof(StatTableCountsEntry, t_counts) == 8);
static_assert(sizeof(StatTableCountsEntry) == 104);

constexpr int VQSTAT_NUM_TABENTRIES = 9;

struct StatTableCountsMsg
{
	StatMsgHeader hdr;
	Oid			databaseid;
	int32		nentries;
	int32		xact_commit;
	int32		xact_rollback;
	int64		block_read_time;	/* microseconds */
	int64		block_write_time;
	StatTableCountsEntry entry[VQSTAT_NUM_TABENTRIES];
};
static_assert(offsetof(StatTableCountsMsg, databaseid) == 8);
static_assert(offsetof(StatTableCountsMsg, nentries) == 12);
static_assert(offsetof(StatTableCountsMsg, xact_commit) == 16);
static_assert(offsetof(StatTableCountsMsg, xact_rollback) == 20);
static_assert(offsetof(StatTableCountsMsg, block_read_time) == 24);
static_assert(offsetof(StatTableCountsMsg, block_write_time) == 32);
static_assert(offsetof(StatTableCountsMsg, entry) == 40);
static_assert(sizeof(StatTableCountsMsg) == 40 + 104 * VQSTAT_NUM_TABENTRIES);

/* Table and function purges carry the same list of object identifiers. */
constexpr int VQSTAT_NUM_PURGE_OIDS = 246;

struct StatTablePurgeMsg
{
	StatMsgHeader hdr;
	Oid			databaseid;
	int32		nentries;
	Oid			objectid[VQSTAT_NUM_PURGE_OIDS];
};
static_assert(offsetof(StatTablePurgeMsg, nentries) == 12);
static_assert(offsetof(StatTablePurgeMsg, objectid) == 16);
static_assert(sizeof(StatTablePurgeMsg) == VQSTAT_MAX_MSG_SIZE);

struct StatFunctionPurgeMsg
{
	StatMsgHeader hdr;
	Oid			databaseid;
	int32		nentries;
	Oid			objectid[VQSTAT_NUM_PURGE_OIDS];
};
static_assert(offsetof(StatFunctionPurgeMsg, objectid) == 16);
static_assert(sizeof(StatFunctionPurgeMsg) == VQSTAT_MAX_MSG_SIZE);

/* Kinds 4, 5 and 16: a database only. */
struct StatDropDatabaseMsg
{
	StatMsgHeader hdr;
	Oid			databaseid;
};
static_assert(offsetof(StatDropDatabaseMsg, databaseid) == 8);
static_assert(sizeof(StatDropDatabaseMsg) == 12);

struct StatResetCountersMsg
{
	StatMsgHeader hdr;
	Oid			databaseid;
};
static_assert(sizeof(StatResetCountersMsg) == 12);

struct StatDeadlockMsg
{
	StatMsgHeader hdr;
	Oid			databaseid;
};
static_assert(sizeof(StatDeadlockMsg) == 12);

/* Reset targets of kind 6. */
constexpr int32 VQSTAT_RESET_TARGET_BGWRITER = 0;

struct StatResetSharedMsg
{
	StatMsgHeader hdr;
	int32		target;
};
static_assert(offsetof(StatResetSharedMsg, target) == 8);
static_assert(sizeof(StatResetSharedMsg) == 12);

/* Reset kinds of kind 7. */
enum StatSingleResetKind : int32
{
	VQSTAT_RESET_TABLE = 0,
	VQSTAT_RESET_FUNCTION = 1,
};

struct StatResetSingleMsg
{
	StatMsgHeader hdr;
	Oid			databaseid;
	int32		resettype;		/* a StatSingleResetKind */
	Oid			objectid;
};
static_assert(offsetof(StatResetSingleMsg, resettype) == 12);
static_assert(offsetof(StatResetSingleMsg, objectid) == 16);
static_assert(sizeof(StatResetSingleMsg) == 20);

struct StatAutovacStartMsg
{
	StatMsgHeader hdr;
	Oid			databaseid;
	uint8		pad[4];
	int64		start_time;
};
static_assert(offsetof(StatAutovacStartMsg, start_time) == 16);
static_assert(sizeof(StatAutovacStartMsg) == 24);

struct StatVacuumMsg
{
	StatMsgHeader hdr;
	Oid			databaseid;
	Oid			tableoid;
	uint8		autovacuum;		/* 1 when an autovacuum worker sent it */
	uint8		pad[7];
	int64		vacuum_time;
	int64		live_tuples;
};
static_assert(offsetof(StatVacuumMsg, tableoid) == 12);
static_assert(offsetof(StatVacuumMsg, autovacuum) == 16);
static_assert(offsetof(StatVacuumMsg, vacuum_time) == 24);
static_assert(offsetof(StatVacuumMsg, live_tuples) == 32);
static_assert(sizeof(StatVacuumMsg) == 40);

struct StatAnalyzeMsg
{
	StatMsgHeader hdr;
	Oid			databaseid;
	Oid			tableoid;
	uint8		autovacuum;
	uint8		pad[7];
	int64		analyze_time;
	int64		live_tuples;
	int64		dead_tuples;
};
static_assert(offsetof(StatAnalyzeMsg, autovacuum) == 16);
static_assert(offsetof(StatAnalyzeMsg, analyze_time) == 24);
static_assert(offsetof(StatAnalyzeMsg, live_tuples) == 32);
static_assert(offsetof(StatAnalyzeMsg, dead_tuples) == 40);
static_assert(sizeof(StatAnalyzeMsg) == 48);

/*
 * The checkpointer's and background writer's counters.  The process global
 * PendingBgWriterStats accumulates them until vqstat_send_bgwriter.
 */
struct StatBgWriterMsg
{
	StatMsgHeader hdr;
	int64		m_timed_checkpoints;	/* started by the checkpoint timeout */
	int64		m_requested_checkpoints;
	int64		m_buf_written_checkpoints;	/* written by checkpoints */
	int64		m_buf_written_clean;	/* written by the cleaning scan */
	int64		m_maxwritten_clean; /* cleaning scans stopped at their page limit */
	int64		m_buf_written_backend;	/* written by backends themselves */
	int64		m_buf_fsync_backend;	/* file syncs backends did themselves */
	int64		m_buf_alloc;	/* buffer allocations */
	int64		m_checkpoint_write_time;	/* milliseconds */
	int64		m_checkpoint_sync_time; /* milliseconds */
};
static_assert(offsetof(StatBgWriterMsg, m_timed_checkpoints) == 8);
static_assert(offsetof(StatBgWriterMsg, m_buf_written_checkpoints) == 24);
static_assert(offsetof(StatBgWriterMsg, m_buf_written_backend) == 48);
static_assert(offsetof(StatBgWriterMsg, m_buf_alloc) == 64);
static_assert(offsetof(StatBgWriterMsg, m_checkpoint_write_time) == 72);
static_assert(offsetof(StatBgWriterMsg, m_checkpoint_sync_time) == 80);
static_assert(sizeof(StatBgWriterMsg) == 88);

struct StatFunctionCountsEntry
{
	Oid			f_id;
	uint8		pad[4];
	int64		f_numcalls;
	int64		f_total_time;	/* microseconds */
	int64		f_self_time;
};
static_assert(offsetof(StatFunctionCountsEntry, f_numcalls) == 8);
static_assert(offsetof(StatFunctionCountsEntry, f_total_time) == 16);
static_assert(offsetof(StatFunctionCountsEntry, f_self_time) == 24);
static_assert(sizeof(StatFunctionCountsEntry) == 32);

constexpr int VQSTAT_NUM_FUNCENTRIES = 30;

struct StatFunctionCountsMsg
{
	StatMsgHeader hdr;
	Oid			databaseid;
	int32		nentries;
	StatFunctionCountsEntry entry[VQSTAT_NUM_FUNCENTRIES];
};
static_assert(offsetof(StatFunctionCountsMsg, entry) == 16);
static_assert(sizeof(StatFunctionCountsMsg) == 16 + 32 * VQSTAT_NUM_FUNCENTRIES);

struct StatRecoveryConflictMsg
{
	StatMsgHeader hdr;
	Oid			databaseid;
	int32		reason;			/* a recovery-conflict BackendSignalReason */
};
static_assert(offsetof(StatRecoveryConflictMsg, reason) == 12);
static_assert(sizeof(StatRecoveryConflictMsg) == 16);

struct StatTempFileMsg
{
	StatMsgHeader hdr;
	Oid			databaseid;
	uint8		pad[4];
	int64		filesize;
};
static_assert(offsetof(StatTempFileMsg, filesize) == 16);
static_assert(sizeof(StatTempFileMsg) == 24);

/* The size of a table-counts message with n entries (and of the other lists). */
constexpr int
vqstat_table_counts_size(int n)
{
	return static_cast<int>(offsetof(StatTableCountsMsg, entry)) + n * static_cast<int>(sizeof(StatTableCountsEntry));
}

constexpr int
vqstat_function_counts_size(int n)
{
	return static_cast<int>(offsetof(StatFunctionCountsMsg, entry)) + n * static_cast<int>(sizeof(StatFunctionCountsEntry));
}

constexpr int
vqstat_purge_size(int n)
{
	return static_cast<int>(offsetof(StatTablePurgeMsg, objectid)) + n * static_cast<int>(sizeof(Oid));
}

static_assert(vqstat_table_counts_size(VQSTAT_NUM_TABENTRIES) <= VQSTAT_MAX_MSG_SIZE);
static_assert(vqstat_function_counts_size(VQSTAT_NUM_FUNCENTRIES) == 976);

#endif /* VQ_VQMASTER_VQSTAT_MSG_H */
