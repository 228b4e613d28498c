/*
 * vqstat.cpp
 *	  The statistics subsystem: the statistics socket and the messages sent
 *	  on it, a process's pending table counters (kept per transaction level
 *	  until the level ends) and their flush, and what the configuration hooks
 *	  reach (the statistics file paths, the application name).
 */
#include "vortaq.h"

#include "vqmaster/vqstat.h"

#include <dirent.h>
#include <time.h>
#include <errno.h>
#include <string.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include "access/heapam.h"
#include "access/twophase.h"
#include "access/xact.h"
#include "catalog/vq_class.h"
#include "catalog/vq_relation_oids.h"
#include "fmgr.h"
#include "libwq/netaddr.h"
#include "miscadmin.h"
#include "port/vq_inet.h"

#include "storage/fd.h"
#include "storage/fd_fault.h"
#include "storage/lock.h"
#include "utils/elog.h"
#include "utils/guc.h"
#include "utils/hsearch.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/superuser.h"
#include "vqmaster/autovacuum.h"
#include "vqmaster/vqstat_file.h"

int64		vqStatBlockReadTime = 0;
int64		vqStatBlockWriteTime = 0;
StatBgWriterMsg PendingBgWriterStats;

int			vqStatSock = -1;

char	   *vqstat_stat_directory = nullptr;
char	   *vqstat_stat_tmpname = nullptr;
char	   *vqstat_stat_filename = nullptr;

/*
 * Whether name is a statistics file: "global.tmp" or "global.stat", or
 * "db_<number>.tmp" or "db_<number>.stat".
 */
static bool
is_stats_file_name(const char *name)
{
	const char *ext;

	if (strncmp(name, "global.", 7) == 0)
		ext = name + 7;
	else if (strncmp(name, "db_", 3) == 0 && name[3] >= '0' && name[3] <= '9')
	{
		ext = name + 4;
		while (*ext >= '0' && *ext <= '9')
			ext++;
		if (*ext != '.')
			return false;
		ext++;
	}
	else
		return false;
	return strcmp(ext, "tmp") == 0 || strcmp(ext, "stat") == 0;
}

/* Removes the statistics files of one directory; a missing directory has none. */
static void
vqstat_reset_remove_files(const char *directory)
{
	DIR		   *dir = AllocateDir(directory);
	struct dirent *entry;

	if (dir == nullptr)
		return;
	while ((entry = ReadDir(dir, directory)) != nullptr)
	{
		if (!is_stats_file_name(entry->d_name))
			continue;

		char		path[MAXVQPATH];

		snprintf(path, sizeof(path), "%s/%s", directory, entry->d_name);
		(void) fd_sys_unlink(path);
	}
	FreeDir(dir);
}

void
vqstat_reset_all(void)
{
	vqstat_reset_remove_files(vqstat_stat_directory != nullptr ? vqstat_stat_directory
							  : "vq_stat_tmp");
	vqstat_reset_remove_files(VQSTAT_STAT_PERMANENT_DIRECTORY);
}


/* ---------- the statistics socket ---------- */

/* The byte the socket's self-test sends and expects back. */
constexpr unsigned char VQSTAT_TEST_BYTE = 199;

/* How long the self-test waits for its byte, microseconds. */
constexpr long VQSTAT_TEST_WAIT_USEC = 500000;

/*
 * Tries one resolved address: a datagram socket bound to it, connected to
 * its own bound address, that carries a test byte back to itself.  The
 * socket, or -1 after logging why not.
 */
static int
vqstat_try_address(const struct addrinfo *addr)
{
	int			sock = socket(addr->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);

	if (sock < 0)
	{
		ereport(LOG, (errcode_for_socket_access(),
					  errmsg("could not create socket for statistics collector: %m")));
		return -1;
	}

	struct sockaddr_storage bound;
	socklen_t	bound_len = sizeof(bound);
	static_assert(sizeof(struct sockaddr_storage) == 128);
	unsigned char test_byte = VQSTAT_TEST_BYTE;
	int			rc;

	if (bind(sock, addr->ai_addr, addr->ai_addrlen) < 0)
	{
		ereport(LOG, (errcode_for_socket_access(),
					  errmsg("could not bind socket for statistics collector: %m")));
		goto fail;
	}
	if (getsockname(sock, reinterpret_cast<struct sockaddr *>(&bound), &bound_len) < 0)
	{
		ereport(LOG, (errcode_for_socket_access(),
					  errmsg("could not get address of socket for statistics collector: %m")));
		goto fail;
	}
	if (connect(sock, reinterpret_cast<struct sockaddr *>(&bound), bound_len) < 0)
	{
		ereport(LOG, (errcode_for_socket_access(),
					  errmsg("could not connect socket for statistics collector: %m")));
		goto fail;
	}

	do
		rc = static_cast<int>(send(sock, &test_byte, 1, 0));
	while (rc < 0 && errno == EINTR);
	if (rc != 1)
	{
		ereport(LOG, (errcode_for_socket_access(),
					  errmsg("could not send test message on socket for statistics collector: %m")));
		goto fail;
	}

	for (;;)
	{
		fd_set		rset;
		struct timeval tv;

		FD_ZERO(&rset);
		FD_SET(sock, &rset);
		tv.tv_sec = 0;
		tv.tv_usec = VQSTAT_TEST_WAIT_USEC;
		rc = select(sock + 1, &rset, nullptr, nullptr, &tv);
		if (rc >= 0 || errno != EINTR)
		{
			if (rc < 0)
			{
				ereport(LOG, (errcode_for_socket_access(),
							  errmsg("select() failed in statistics collector: %m")));
				goto fail;
			}
			if (rc == 0 || !FD_ISSET(sock, &rset))
			{
				ereport(LOG, (errcode(ERRCODE_CONNECTION_FAILURE),
							  errmsg("test message did not get through on socket for statistics collector")));
				goto fail;
			}
			break;
		}
	}

	/* A stale value must not pass: the byte differs until the receive fills it. */
	test_byte++;
	do
		rc = static_cast<int>(recv(sock, &test_byte, 1, 0));
	while (rc < 0 && errno == EINTR);
	if (rc != 1)
	{
		ereport(LOG, (errcode_for_socket_access(),
					  errmsg("could not receive test message on socket for statistics collector: %m")));
		goto fail;
	}
	if (test_byte != VQSTAT_TEST_BYTE)
	{
		ereport(LOG, (errcode(ERRCODE_INTERNAL_ERROR),
					  errmsg("incorrect test message transmission on socket for statistics collector")));
		goto fail;
	}
	return sock;

fail:
	close(sock);
	return -1;
}

void
vqstat_init(void)
{
	struct addrinfo hints;
	struct addrinfo *addrs = nullptr;
	int			tries = 0;

	memset(&hints, 0, sizeof(hints));
	hints.ai_flags = AI_PASSIVE;
	hints.ai_family = AF_UNSPEC;
	hints.ai_socktype = SOCK_DGRAM;
	hints.ai_protocol = 0;

	int			rc = vq_getaddrinfo_all("localhost", nullptr, &hints, &addrs);

	if (rc != 0 || addrs == nullptr)
	{
		ereport(LOG, (errmsg("could not resolve \"localhost\": %s", gai_strerror(rc))));
	}
	else
	{
		for (const struct addrinfo *a = addrs; a != nullptr && vqStatSock < 0; a = a->ai_next)
		{
			if (++tries > 1)
				ereport(LOG, (errmsg("trying another address for the statistics collector")));
			vqStatSock = vqstat_try_address(a);
		}
		if (vqStatSock >= 0)
		{
			if (vq_set_noblock(vqStatSock))
			{
				vq_freeaddrinfo_all(hints.ai_family, addrs);
				return;
			}
			ereport(LOG, (errcode_for_socket_access(),
						  errmsg("could not set statistics collector socket to nonblocking mode: %m")));
		}
	}

	ereport(LOG, (errmsg("disabling statistics collector for lack of working socket")));
	vq_freeaddrinfo_all(hints.ai_family, addrs);
	if (vqStatSock >= 0)
		close(vqStatSock);
	vqStatSock = -1;
	SetConfigOption("track_counts", "off", VQC_INTERNAL, VQC_S_OVERRIDE);
}

void
vqstat_send_message(void *msg, int len)
{
	if (vqStatSock < 0)
		return;
	static_cast<StatMsgHeader *>(msg)->size = len;

	ssize_t		rc;

	do
		rc = send(vqStatSock, msg, static_cast<size_t>(len), 0);
	while (rc < 0 && errno == EINTR);
	/* Any other failure only loses these counts. */
}

/* A zeroed message of the given record type and kind. */
template<typename Msg>
static Msg
vqstat_new_message(StatMessageKind kind)
{
	Msg			msg;

	memset(&msg, 0, sizeof(msg));
	msg.hdr.kind = kind;
	return msg;
}

void
vqstat_ping(void)
{
	if (vqStatSock < 0)
		return;
	auto		msg = vqstat_new_message<StatPingMsg>(VQSTAT_MTYPE_PING);

	vqstat_send_message(&msg, sizeof(msg));
}

void
vqstat_ask_for_file(TimestampTz clock_time, TimestampTz cutoff_time, Oid databaseid)
{
	if (vqStatSock < 0)
		return;
	auto		msg = vqstat_new_message<StatInquiryMsg>(VQSTAT_MTYPE_INQUIRY);

	msg.clock_time = clock_time;
	msg.cutoff_time = cutoff_time;
	msg.databaseid = databaseid;
	vqstat_send_message(&msg, sizeof(msg));
}

void
vqstat_drop_database(Oid databaseid)
{
	if (vqStatSock < 0)
		return;
	auto		msg = vqstat_new_message<StatDropDatabaseMsg>(VQSTAT_MTYPE_DROPDB);

	msg.databaseid = databaseid;
	vqstat_send_message(&msg, sizeof(msg));
}

/* The reset calls are for superusers only (checked once there is a socket). */
static void
vqstat_check_reset_privilege(void)
{
	if (!superuser())
		ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
						errmsg("must be superuser to reset statistics counters")));
}

void
vqstat_reset_counters(void)
{
	if (vqStatSock < 0)
		return;
	vqstat_check_reset_privilege();
	auto		msg = vqstat_new_message<StatResetCountersMsg>(VQSTAT_MTYPE_RESETCOUNTER);

	msg.databaseid = MyDatabaseId;
	vqstat_send_message(&msg, sizeof(msg));
}

void
vqstat_reset_shared_counters(const char *target)
{
	if (vqStatSock < 0)
		return;
	vqstat_check_reset_privilege();
	if (strcmp(target, "bgwriter") != 0)
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						errmsg("unrecognized reset target: \"%s\"", target),
						errhint("Target must be \"bgwriter\".")));
	auto		msg = vqstat_new_message<StatResetSharedMsg>(VQSTAT_MTYPE_RESETSHAREDCOUNTER);

	msg.target = VQSTAT_RESET_TARGET_BGWRITER;
	vqstat_send_message(&msg, sizeof(msg));
}

void
vqstat_reset_single_counter(Oid objoid, StatSingleResetKind type)
{
	if (vqStatSock < 0)
		return;
	vqstat_check_reset_privilege();
	auto		msg = vqstat_new_message<StatResetSingleMsg>(VQSTAT_MTYPE_RESETSINGLECOUNTER);

	msg.databaseid = MyDatabaseId;
	msg.resettype = type;
	msg.objectid = objoid;
	vqstat_send_message(&msg, sizeof(msg));
}

void
vqstat_report_autovac(Oid dboid)
{
	if (vqStatSock < 0)
		return;
	auto		msg = vqstat_new_message<StatAutovacStartMsg>(VQSTAT_MTYPE_AUTOVAC_START);

	msg.databaseid = dboid;
	msg.start_time = GetCurrentTimestamp();
	vqstat_send_message(&msg, sizeof(msg));
}

/* Whether a counting message may go out: a socket and track_counts on. */
static bool
vqstat_counting(void)
{
	return vqStatSock >= 0 && vqstat_track_counts;
}

void
vqstat_report_vacuum(Oid tableoid, bool shared, int64 livetuples)
{
	if (!vqstat_counting())
		return;
	auto		msg = vqstat_new_message<StatVacuumMsg>(VQSTAT_MTYPE_VACUUM);

	msg.databaseid = shared ? InvalidOid : MyDatabaseId;
	msg.tableoid = tableoid;
	msg.autovacuum = IsAutoVacuumWorkerProcess() ? 1 : 0;
	msg.vacuum_time = GetCurrentTimestamp();
	msg.live_tuples = livetuples;
	vqstat_send_message(&msg, sizeof(msg));
}

/* The OIDs of every row of a catalog, as a set in the current memory context. */
static DynaHashTable *
vqstat_collect_catalog_oids(Oid catalogid)
{
	DynaHashTable *oids = vqstat_oid_keyed_hash("Temporary table of OIDs", 512, sizeof(Oid), CurrentMemoryContext);
	Relation	rel = heap_open(catalogid, AccessShareLock);
	HeapScanDescriptor scan = heap_beginscan(rel, SnapshotNow, 0, nullptr);
	HeapTuple	tuple;

	while ((tuple = heap_getnext(scan, ForwardScanDirection)) != nullptr)
	{
		const Oid	oid = HeapTupleGetOid(tuple);

		InterruptCheck();
		(void) hash_search(oids, &oid, HASH_ACTION_ENTER, nullptr);
	}
	heap_endscan(scan);
	relation_close(rel, AccessShareLock);
	return oids;
}

/*
 * Tells the collector to forget the entries of `entries` (tables or
 * functions of this database) whose objects `live` does not hold, as many
 * to a datagram as one carries.
 */
template<typename PurgeMsg>
static void
vqstat_purge_missing(DynaHashTable *entries, DynaHashTable *live, StatMessageKind kind)
{
	PurgeMsg	msg;

	memset(&msg, 0, offsetof(PurgeMsg, objectid));
	msg.hdr.kind = kind;
	msg.databaseid = MyDatabaseId;

	DynaHashScan scan;
	const Oid  *objectid;

	hash_seq_init(&scan, entries);
	while ((objectid = static_cast<const Oid *>(hash_seq_search(&scan))) != nullptr)
	{
		InterruptCheck();
		if (hash_search(live, objectid, HASH_ACTION_FIND, nullptr) != nullptr)
			continue;
		msg.objectid[msg.nentries++] = *objectid;
		if (msg.nentries >= VQSTAT_NUM_PURGE_OIDS)
		{
			vqstat_send_message(&msg, vqstat_purge_size(msg.nentries));
			msg.nentries = 0;
		}
	}
	if (msg.nentries > 0)
		vqstat_send_message(&msg, vqstat_purge_size(msg.nentries));
}

void
vqstat_vacuum_stat(void)
{
	if (vqStatSock < 0)
		return;

	DynaHashTable *snapshot = vqstat_snapshot_databases();

	/* Databases that are gone: their entries and files go as with DROP DATABASE. */
	DynaHashTable *live = vqstat_collect_catalog_oids(relation_oid::vq_database);
	DynaHashScan scan;
	const StatDbEntry *db;

	hash_seq_init(&scan, snapshot);
	while ((db = static_cast<const StatDbEntry *>(hash_seq_search(&scan))) != nullptr)
	{
		InterruptCheck();
		if (db->databaseid != InvalidOid && hash_search(live, &db->databaseid, HASH_ACTION_FIND, nullptr) == nullptr)
			vqstat_drop_database(db->databaseid);
	}
	hash_destroy(live);

	db = static_cast<const StatDbEntry *>(hash_search(snapshot, &MyDatabaseId, HASH_ACTION_FIND, nullptr));
	if (db == nullptr || db->tables == nullptr)
		return;

	live = vqstat_collect_catalog_oids(relation_oid::vq_class);
	vqstat_purge_missing<StatTablePurgeMsg>(db->tables, live, VQSTAT_MTYPE_TABPURGE);
	hash_destroy(live);

	if (db->functions != nullptr && hash_get_num_entries(db->functions) > 0)
	{
		live = vqstat_collect_catalog_oids(relation_oid::vq_proc);
		vqstat_purge_missing<StatFunctionPurgeMsg>(db->functions, live, VQSTAT_MTYPE_FUNCPURGE);
		hash_destroy(live);
	}
}

void
vqstat_report_analyze(RelationData *rel, int64 livetuples, int64 deadtuples)
{
	if (!vqstat_counting())
		return;

	/*
	 * ANALYZE saw this transaction's own uncommitted changes: take them out
	 * again, and the rows already left dead by aborted subtransactions.
	 */
	TableStatus *stats = rel->statsInfo;

	if (stats != nullptr)
	{
		for (TableXactCounts *t = stats->trans; t != nullptr; t = t->upper)
		{
			livetuples += t->tuples_deleted - t->tuples_inserted;
			deadtuples -= t->tuples_updated + t->tuples_deleted;
		}
		deadtuples -= stats->t_delta_dead_tuples;
		livetuples = Max(livetuples, 0);
		deadtuples = Max(deadtuples, 0);
	}

	auto		msg = vqstat_new_message<StatAnalyzeMsg>(VQSTAT_MTYPE_ANALYZE);

	msg.databaseid = rel->classRow->relisshared ? InvalidOid : MyDatabaseId;
	msg.tableoid = RelationGetRelid(rel);
	msg.autovacuum = IsAutoVacuumWorkerProcess() ? 1 : 0;
	msg.analyze_time = GetCurrentTimestamp();
	msg.live_tuples = livetuples;
	msg.dead_tuples = deadtuples;
	vqstat_send_message(&msg, sizeof(msg));
}

void
vqstat_send_bgwriter(void)
{
	static const StatBgWriterMsg all_zero = {};

	if (memcmp(&PendingBgWriterStats, &all_zero, sizeof(all_zero)) != 0)
	{
		PendingBgWriterStats.hdr.kind = VQSTAT_MTYPE_BGWRITER;
		vqstat_send_message(&PendingBgWriterStats, sizeof(PendingBgWriterStats));
	}
	memset(&PendingBgWriterStats, 0, sizeof(PendingBgWriterStats));
}

void
vqstat_report_tempfile(uint64 filesize)
{
	if (!vqstat_counting())
		return;
	auto		msg = vqstat_new_message<StatTempFileMsg>(VQSTAT_MTYPE_TEMPFILE);

	msg.databaseid = MyDatabaseId;
	msg.filesize = static_cast<int64>(filesize);
	vqstat_send_message(&msg, sizeof(msg));
}

void
vqstat_report_deadlock(void)
{
	if (!vqstat_counting())
		return;
	auto		msg = vqstat_new_message<StatDeadlockMsg>(VQSTAT_MTYPE_DEADLOCK);

	msg.databaseid = MyDatabaseId;
	vqstat_send_message(&msg, sizeof(msg));
}

/* ---------- a process's pending table counters ---------- */

namespace
{

constexpr int TABSTAT_QUANTUM = 100;	/* entries per block */

/*
 * Entries live in zero-filled blocks that are never freed; slots are used in
 * order, so every used slot lies before the first block that is not full.
 */
struct TableStatusBlock
{
	TableStatusBlock *next;
	int			used;
	TableStatus entries[TABSTAT_QUANTUM];
};

TableStatusBlock *table_status_blocks = nullptr;

/*
 * The used entries by relation identifier, so that a relation open finds
 * its entry in one probe however many relations the process counts; made
 * again after each flush (which frees every slot).
 */
struct TableStatusIndexEntry
{
	Oid			relid;			/* hash key: must be first */
	TableStatus *entry;
};

DynaHashTable *table_status_index = nullptr;

/* The transaction levels that have records, innermost first. */
struct XactStatLevel
{
	int			nest_level;
	XactStatLevel *prev;		/* the enclosing level */
	TableXactCounts *first;		/* its records */
};

XactStatLevel *xact_stat_stack = nullptr;

/* Transactions ended since the last send, and when the last flush was. */
int			xact_commit_count = 0;
int			xact_rollback_count = 0;
TimestampTz last_report_time = 0;

/* The shortest time between two flushes that nobody forces, milliseconds. */
constexpr int VQSTAT_STAT_INTERVAL = 500;

TableStatus *
vqstat_table_entry_for(Oid rel_id, bool isshared)
{
	if (table_status_index == nullptr)
		table_status_index = vqstat_oid_keyed_hash("table statistics entries", TABSTAT_QUANTUM, sizeof(TableStatusIndexEntry),
												   TopMemoryContext);

	bool		found;
	auto	   *ie = static_cast<TableStatusIndexEntry *>(
		hash_search(table_status_index, &rel_id, HASH_ACTION_ENTER, &found));

	if (found)
		return ie->entry;

	TableStatusBlock **link = &table_status_blocks;

	while (*link != nullptr && (*link)->used >= TABSTAT_QUANTUM)
		link = &(*link)->next;
	if (*link == nullptr)
		*link = static_cast<TableStatusBlock *>(MemoryContextAllocZero(TopMemoryContext, sizeof(TableStatusBlock)));

	TableStatus *entry = &(*link)->entries[(*link)->used++];

	entry->t_id = rel_id;
	entry->t_shared = isshared;
	ie->entry = entry;
	return entry;
}

/* The stack entry of nest_level, pushed when the innermost one is of an outer level. */
XactStatLevel *
get_xact_stat_level(int nest_level)
{
	if (xact_stat_stack != nullptr && xact_stat_stack->nest_level == nest_level)
		return xact_stat_stack;

	auto	   *level = static_cast<XactStatLevel *>(MemoryContextAllocZero(TopTransactionContext, sizeof(XactStatLevel)));

	level->nest_level = nest_level;
	level->prev = xact_stat_stack;
	xact_stat_stack = level;
	return level;
}

/* Puts a new record of the current level at the head of its list. */
void
add_tabstat_xact_level(TableStatus *stats, int nest_level)
{
	XactStatLevel *level = get_xact_stat_level(nest_level);
	auto	   *trans = static_cast<TableXactCounts *>(MemoryContextAllocZero(TopTransactionContext, sizeof(TableXactCounts)));

	trans->nest_level = nest_level;
	trans->upper = stats->trans;
	trans->parent = stats;
	trans->next = level->first;
	level->first = trans;
	stats->trans = trans;
}

/* The relation's record of the current transaction level, made on first use. */
TableXactCounts *
current_xact_counts(TableStatus *stats)
{
	int			nest_level = GetCurrentTransactionNestLevel();

	if (stats->trans == nullptr || stats->trans->nest_level != nest_level)
		add_tabstat_xact_level(stats, nest_level);
	return stats->trans;
}

/* Folds a record's rows into its relation's counters, as a committed top level does. */
void
fold_committed_counts(TableStatus *stats, int64 inserted, int64 updated, int64 deleted)
{
	stats->t_tuples_inserted += inserted;
	stats->t_tuples_updated += updated;
	stats->t_tuples_deleted += deleted;
	stats->t_delta_live_tuples += inserted - deleted;
	stats->t_delta_dead_tuples += updated + deleted;
	stats->t_changed_tuples += inserted + updated + deleted;
}

/* Aborted inserts and the new versions of aborted updates are dead rows. */
void
fold_aborted_counts(TableStatus *stats, int64 inserted, int64 updated, int64 deleted)
{
	stats->t_tuples_inserted += inserted;
	stats->t_tuples_updated += updated;
	stats->t_tuples_deleted += deleted;
	stats->t_delta_dead_tuples += inserted + updated;
}

}								/* namespace */

void
vqstat_initstats(RelationData *relation)
{
	char		relkind = relation->classRow->relkind;

	if (relkind != RELKIND_RELATION && relkind != RELKIND_INDEX && relkind != RELKIND_SEQUENCE &&
		relkind != RELKIND_TOASTVALUE && relkind != RELKIND_MATVIEW)
	{
		relation->statsInfo = nullptr;
		return;
	}
	if (vqStatSock < 0 || !vqstat_track_counts)
	{
		relation->statsInfo = nullptr;
		return;
	}
	if (relation->statsInfo != nullptr && relation->statsInfo->t_id == relation->relId)
		return;
	relation->statsInfo = vqstat_table_entry_for(relation->relId, relation->classRow->relisshared);
}

TableStatus *
find_tabstat_entry(Oid rel_id)
{
	if (table_status_index == nullptr)
		return nullptr;

	auto	   *ie = static_cast<TableStatusIndexEntry *>(
		hash_search(table_status_index, &rel_id, HASH_ACTION_FIND, nullptr));

	return ie != nullptr ? ie->entry : nullptr;
}

void
vqstat_count_heap_insert(RelationData *relation, int n)
{
	if (relation->statsInfo != nullptr)
		current_xact_counts(relation->statsInfo)->tuples_inserted += n;
}

void
vqstat_count_heap_update(RelationData *relation, bool hot)
{
	TableStatus *stats = relation->statsInfo;

	if (stats != nullptr)
	{
		current_xact_counts(stats)->tuples_updated++;
		if (hot)
			stats->t_tuples_hot_updated++;
	}
}

void
vqstat_count_heap_delete(RelationData *relation)
{
	if (relation->statsInfo != nullptr)
		current_xact_counts(relation->statsInfo)->tuples_deleted++;
}

void
vqstat_update_heap_dead_tuples(RelationData *relation, int n)
{
	if (relation->statsInfo != nullptr)
		relation->statsInfo->t_delta_dead_tuples -= n;
}

void
AtEOXact_VqStat(bool isCommit)
{
	if (isCommit)
		xact_commit_count++;
	else
		xact_rollback_count++;

	XactStatLevel *level = xact_stat_stack;

	if (level != nullptr)
	{
		Assert(level->nest_level == 1 && level->prev == nullptr);
		for (TableXactCounts *trans = level->first; trans != nullptr; trans = trans->next)
		{
			TableStatus *stats = trans->parent;

			Assert(stats->trans == trans && trans->upper == nullptr);
			if (isCommit)
				fold_committed_counts(stats, trans->tuples_inserted, trans->tuples_updated, trans->tuples_deleted);
			else
				fold_aborted_counts(stats, trans->tuples_inserted, trans->tuples_updated, trans->tuples_deleted);
			stats->trans = nullptr;
		}
	}
	/* The records' memory goes with the transaction. */
	xact_stat_stack = nullptr;
	/* The next transaction reads fresh statistics. */
	vqstat_clear_snapshot();
}

void
AtEOSubXact_VqStat(bool isCommit, int nestDepth)
{
	XactStatLevel *level = xact_stat_stack;

	if (level == nullptr || level->nest_level < nestDepth)
		return;
	xact_stat_stack = level->prev;

	TableXactCounts *next;

	for (TableXactCounts *trans = level->first; trans != nullptr; trans = next)
	{
		TableStatus *stats = trans->parent;

		next = trans->next;
		Assert(stats->trans == trans && trans->nest_level == nestDepth);
		if (isCommit)
		{
			if (trans->upper != nullptr && trans->upper->nest_level == nestDepth - 1)
			{
				trans->upper->tuples_inserted += trans->tuples_inserted;
				trans->upper->tuples_updated += trans->tuples_updated;
				trans->upper->tuples_deleted += trans->tuples_deleted;
				stats->trans = trans->upper;
				pfree(trans);
			}
			else
			{
				/* The parent level has no record of this relation: this one moves up. */
				XactStatLevel *upper = get_xact_stat_level(nestDepth - 1);

				trans->nest_level = nestDepth - 1;
				trans->next = upper->first;
				upper->first = trans;
			}
		}
		else
		{
			fold_aborted_counts(stats, trans->tuples_inserted, trans->tuples_updated, trans->tuples_deleted);
			stats->trans = trans->upper;
			pfree(trans);
		}
	}
	pfree(level);
}

/* The owner of the statistics' records in a prepared transaction's state. */
constexpr TwoPhaseRmgrId TWOPHASE_RM_VQSTAT_ID = 2;

void
AtPrepare_VqStat(void)
{
	XactStatLevel *level = xact_stat_stack;

	if (level == nullptr)
		return;
	Assert(level->nest_level == 1 && level->prev == nullptr);
	for (TableXactCounts *trans = level->first; trans != nullptr; trans = trans->next)
	{
		StatTwoPhaseRecord record;

		memset(&record, 0, sizeof(record));
		record.tuples_inserted = trans->tuples_inserted;
		record.tuples_updated = trans->tuples_updated;
		record.tuples_deleted = trans->tuples_deleted;
		record.t_id = trans->parent->t_id;
		record.t_shared = trans->parent->t_shared ? 1 : 0;
		RegisterTwoPhaseRecord(TWOPHASE_RM_VQSTAT_ID, 0, &record, sizeof(record));
	}
}

void
PostPrepare_VqStat(void)
{
	/* The counts belong to the prepared transaction now, not to this session. */
	if (xact_stat_stack != nullptr)
	{
		for (TableXactCounts *trans = xact_stat_stack->first; trans != nullptr; trans = trans->next)
			trans->parent->trans = nullptr;
	}
	xact_stat_stack = nullptr;
	vqstat_clear_snapshot();
}

void
vqstat_twophase_postcommit(TransactionId xid, uint16 info, void *recdata, uint32 len)
{
	(void) xid;
	(void) info;
	(void) len;
	const auto *rec = static_cast<const StatTwoPhaseRecord *>(recdata);
	TableStatus *stats = vqstat_table_entry_for(rec->t_id, rec->t_shared != 0);

	fold_committed_counts(stats, rec->tuples_inserted, rec->tuples_updated, rec->tuples_deleted);
}

void
vqstat_twophase_postabort(TransactionId xid, uint16 info, void *recdata, uint32 len)
{
	(void) xid;
	(void) info;
	(void) len;
	const auto *rec = static_cast<const StatTwoPhaseRecord *>(recdata);
	TableStatus *stats = vqstat_table_entry_for(rec->t_id, rec->t_shared != 0);

	fold_aborted_counts(stats, rec->tuples_inserted, rec->tuples_updated, rec->tuples_deleted);
}

/* ---------- function call counts ---------- */

namespace
{

DynaHashTable *function_counts = nullptr;
bool		have_function_stats = false;

/* Time spent in tracked functions so far, ticks; a nested call's time is taken out of its caller's self time. */
int64		total_func_time = 0;

/* The performance counter: nanoseconds of the monotonic clock. */
constexpr double kTicksPerSecond = VQSTAT_PERF_COUNTER_FREQUENCY;

int64
performance_counter()
{
	struct timespec ts;

	clock_gettime(CLOCK_MONOTONIC, &ts);
	return static_cast<int64>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64
ticks_to_microseconds(int64 ticks)
{
	return static_cast<int64>(static_cast<double>(ticks) * 1000000.0 / kTicksPerSecond);
}

}								/* namespace */

void
vqstat_init_function_usage(FunctionCallFrame *fcinfo, FunctionUsageCounters *fcu)
{
	if (vqstat_track_functions <= fcinfo->flinfo->fn_stats)
	{
		fcu->fs = nullptr;
		return;
	}
	if (function_counts == nullptr)
		function_counts = vqstat_oid_keyed_hash("Function stat entries", 512, sizeof(PendingFunctionCounts), TopMemoryContext);

	bool		found;
	Oid			func_id = fcinfo->flinfo->fn_oid;
	auto	   *fs = static_cast<PendingFunctionCounts *>(
		hash_search(function_counts, &func_id, HASH_ACTION_ENTER, &found));

	if (!found)
	{
		fs->f_numcalls = 0;
		fs->f_total_time = 0;
		fs->f_self_time = 0;
	}
	fcu->fs = fs;
	fcu->save_f_total_time = fs->f_total_time;
	fcu->save_total = total_func_time;
	fcu->f_start = performance_counter();
}

void
vqstat_end_function_usage(FunctionUsageCounters *fcu, bool finalize)
{
	PendingFunctionCounts *fs = fcu->fs;

	if (fs == nullptr)
		return;

	int64		elapsed = performance_counter() - fcu->f_start;

	/* Self time leaves out what tracked calls made inside this one took. */
	fs->f_self_time += elapsed - (total_func_time - fcu->save_total);
	total_func_time = fcu->save_total + elapsed;
	/* From the entry's total, so that a recursive call is not counted twice. */
	fs->f_total_time = fcu->save_f_total_time + elapsed;
	if (finalize)
		fs->f_numcalls++;
	have_function_stats = true;
}

PendingFunctionCounts *
find_funcstat_entry(Oid func_id)
{
	if (function_counts == nullptr)
		return nullptr;
	return static_cast<PendingFunctionCounts *>(hash_search(function_counts, &func_id, HASH_ACTION_FIND, nullptr));
}

/* Sends the pending function counts, 30 to a datagram, and zeroes them. */
static void
vqstat_send_function_counts(void)
{
	if (function_counts == nullptr)
		return;

	StatFunctionCountsMsg msg;

	memset(&msg, 0, offsetof(StatFunctionCountsMsg, entry));
	msg.hdr.kind = VQSTAT_MTYPE_FUNCSTAT;
	msg.databaseid = MyDatabaseId;

	DynaHashScan scan;
	PendingFunctionCounts *fs;

	hash_seq_init(&scan, function_counts);
	while ((fs = static_cast<PendingFunctionCounts *>(hash_seq_search(&scan))) != nullptr)
	{
		if (fs->f_numcalls == 0 && fs->f_total_time == 0 && fs->f_self_time == 0)
			continue;

		StatFunctionCountsEntry *out = &msg.entry[msg.nentries++];

		memset(out, 0, sizeof(*out));
		out->f_id = fs->f_id;
		out->f_numcalls = fs->f_numcalls;
		out->f_total_time = ticks_to_microseconds(fs->f_total_time);
		out->f_self_time = ticks_to_microseconds(fs->f_self_time);
		fs->f_numcalls = 0;
		fs->f_total_time = 0;
		fs->f_self_time = 0;
		if (msg.nentries >= VQSTAT_NUM_FUNCENTRIES)
		{
			vqstat_send_message(&msg, vqstat_function_counts_size(msg.nentries));
			msg.nentries = 0;
		}
	}
	if (msg.nentries > 0)
		vqstat_send_message(&msg, vqstat_function_counts_size(msg.nentries));
	have_function_stats = false;
}

/* ---------- flushing ---------- */

/* Sends a table-counts message; one for a database carries the transaction counts and times. */
static void
vqstat_send_table_counts(StatTableCountsMsg *msg)
{
	if (vqStatSock < 0)
		return;
	msg->hdr.kind = VQSTAT_MTYPE_TABSTAT;
	if (msg->databaseid != InvalidOid)
	{
		msg->xact_commit = xact_commit_count;
		msg->xact_rollback = xact_rollback_count;
		msg->block_read_time = vqStatBlockReadTime;
		msg->block_write_time = vqStatBlockWriteTime;
		xact_commit_count = 0;
		xact_rollback_count = 0;
		vqStatBlockReadTime = 0;
		vqStatBlockWriteTime = 0;
	}
	else
	{
		msg->xact_commit = 0;
		msg->xact_rollback = 0;
		msg->block_read_time = 0;
		msg->block_write_time = 0;
	}
	vqstat_send_message(msg, vqstat_table_counts_size(msg->nentries));
}

void
vqstat_report_stat(bool force)
{
	static const TableCounters all_zero = {};

	if ((table_status_blocks == nullptr || table_status_blocks->used == 0) && !have_function_stats && !force)
		return;

	TimestampTz now = GetCurrentTransactionStopTimestamp();

	if (!force && now - last_report_time < static_cast<TimestampTz>(VQSTAT_STAT_INTERVAL) * 1000)
		return;
	last_report_time = now;

	StatTableCountsMsg regular;
	StatTableCountsMsg shared;

	memset(&regular, 0, offsetof(StatTableCountsMsg, entry));
	memset(&shared, 0, offsetof(StatTableCountsMsg, entry));
	regular.databaseid = MyDatabaseId;
	shared.databaseid = InvalidOid;

	for (TableStatusBlock *block = table_status_blocks; block != nullptr; block = block->next)
	{
		for (int i = 0; i < block->used; i++)
		{
			const TableStatus *entry = &block->entries[i];
			const TableCounters &counts = *entry;

			if (memcmp(&counts, &all_zero, sizeof(TableCounters)) == 0)
				continue;

			StatTableCountsMsg *msg = entry->t_shared ? &shared : &regular;
			StatTableCountsEntry *out = &msg->entry[msg->nentries++];

			memset(out, 0, sizeof(*out));
			out->t_id = entry->t_id;
			out->t_counts = counts;
			if (msg->nentries >= VQSTAT_NUM_TABENTRIES)
			{
				vqstat_send_table_counts(msg);
				msg->nentries = 0;
			}
		}
		memset(block->entries, 0, sizeof(TableStatus) * static_cast<size_t>(block->used));
		block->used = 0;
	}
	if (table_status_index != nullptr)
	{
		hash_destroy(table_status_index);
		table_status_index = nullptr;
	}

	if (regular.nentries > 0 || (force && (xact_commit_count > 0 || xact_rollback_count > 0)))
		vqstat_send_table_counts(&regular);
	if (shared.nentries > 0)
		vqstat_send_table_counts(&shared);
	vqstat_send_function_counts();
}

void
vqstat_report_recovery_conflict(int reason)
{
	if (!vqstat_counting())
		return;
	auto		msg = vqstat_new_message<StatRecoveryConflictMsg>(VQSTAT_MTYPE_RECOVERYCONFLICT);

	msg.databaseid = MyDatabaseId;
	msg.reason = reason;
	vqstat_send_message(&msg, sizeof(msg));
}
