/*
 * vqstat_collector.cpp
 *	  The statistics collector: a child of the supervisor that receives the
 *	  statistics datagrams of every server process, keeps the cumulative
 *	  counters of the cluster in memory and writes them as statistics files.
 *
 * The running files (in stats_temp_directory) are written only when a
 * process has asked for fresh statistics with an inquiry; one write
 * answers every inquiry pending at that moment.  At shutdown the
 * collector writes the permanent files ("vq_stat"), which it reads back,
 * and removes, at its next start.  Every file is written under a
 * temporary name and renamed into place, so a reader sees either the old
 * or the new complete file.
 *
 * A datagram is applied only when its length is exactly what its kind
 * implies: the fixed record, or for the kinds that carry a list, the head
 * plus as many entries as its count says, the count within the list's
 * capacity.  Anything else is dropped, so a short or overcounted datagram
 * can never make the handlers read past the received bytes.
 */
#include "vortaq.h"

#include "vqmaster/vqstat.h"
#include "vqmaster/vqstat_file.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "miscadmin.h"
#include "port/vq_signal.h"
#include "storage/fd.h"
#include "storage/fd_fault.h"
#include "storage/ipc.h"
#include "storage/latch.h"
#include "tcop/tcopprot.h"
#include "utils/elog.h"
#include "utils/guc.h"
#include "utils/hsearch.h"
#include "utils/memutils.h"
#include "utils/ps_status.h"
#include "utils/timestamp.h"
#include "vqmaster/vqmaster.h"

TimestampTz (*vqstat_collector_clock)(void) = GetCurrentTimestamp;

namespace
{

/* A database whose file somebody asked for, newest first. */
struct PendingDbWrite
{
	Oid			databaseid;
	TimestampTz request_time;
	PendingDbWrite *next;
};

/*
 * The counters, in a context of the collector's own: what the start read
 * from the permanent files is taken over from the snapshot context.
 */
MemoryContext collector_context = nullptr;
DynaHashTable *collector_databases = nullptr;
PendingDbWrite *pending_writes = nullptr;

Latch		collector_latch;
volatile sig_atomic_t got_reload = false;
volatile sig_atomic_t got_exit = false;

/* When the supervisor last started a collector (0: never, or forgotten). */
time_t		last_collector_start = 0;

/* The shortest time between two starts, seconds. */
constexpr unsigned kCollectorRestartInterval = 60;

/* How long the loop sleeps at most: readiness events of the socket may be missed. */
constexpr long kCollectorWaitMs = 2000;

TimestampTz
now()
{
	return vqstat_collector_clock();
}

MemoryContext
collector_cxt()
{
	if (collector_context == nullptr)
		collector_context = AllocSetContextCreate(TopMemoryContext, "Statistics collector",
												  ALLOCSET_DEFAULT_SIZES);
	return collector_context;
}

DynaHashTable *
databases()
{
	if (collector_databases == nullptr)
		collector_databases = vqstat_oid_keyed_hash("Databases hash", 16, sizeof(StatDbEntry), collector_cxt());
	return collector_databases;
}

/* A database entry as new: counters zero, reset now, never written, empty hashes. */
void
init_db_entry(StatDbEntry *entry)
{
	const Oid	dbid = entry->databaseid;

	memset(entry, 0, sizeof(*entry));
	entry->databaseid = dbid;
	entry->reset_time = now();
	vqstat_new_db_hashes(entry, collector_cxt());
}

void
destroy_db_hashes(StatDbEntry *entry)
{
	if (entry->tables != nullptr)
		hash_destroy(entry->tables);
	if (entry->functions != nullptr)
		hash_destroy(entry->functions);
	entry->tables = nullptr;
	entry->functions = nullptr;
}

/* An entry read from the permanent file may lack its hashes (never here: reads are deep). */
void
ensure_db_hashes(StatDbEntry *entry)
{
	if (entry->tables == nullptr || entry->functions == nullptr)
	{
		destroy_db_hashes(entry);
		vqstat_new_db_hashes(entry, collector_cxt());
	}
}

StatTabEntry *
table_entry(StatDbEntry *db, Oid relid)
{
	bool		found;
	auto	   *tab = static_cast<StatTabEntry *>(hash_search(db->tables, &relid, HASH_ACTION_ENTER, &found));

	if (!found)
	{
		memset(tab, 0, sizeof(*tab));
		tab->tableid = relid;
	}
	return tab;
}

template<typename Msg>
const Msg &
as(const void *msg)
{
	return *static_cast<const Msg *>(msg);
}

/* ---------- one handler per kind ---------- */

void
recv_inquiry(const void *m)
{
	const auto &msg = as<StatInquiryMsg>(m);

	ereport(DEBUG2, (errmsg_internal("received inquiry for database %u", msg.databaseid)));
	for (PendingDbWrite *p = pending_writes; p != nullptr; p = p->next)
	{
		if (p->databaseid == msg.databaseid)
		{
			if (msg.cutoff_time > p->request_time)
				p->request_time = msg.cutoff_time;
			return;
		}
	}

	auto	   *req = static_cast<PendingDbWrite *>(MemoryContextAlloc(TopMemoryContext, sizeof(PendingDbWrite)));

	req->databaseid = msg.databaseid;
	req->request_time = msg.clock_time;
	req->next = pending_writes;
	pending_writes = req;

	StatDbEntry *db = vqstat_lookup_db_entry(msg.databaseid, false);

	if (db != nullptr && msg.clock_time < db->stats_time)
	{
		const TimestampTz cur = now();

		if (cur < db->stats_time)
		{
			/* The clock went backwards: rewrite the file with a time stamp of now. */
			char	   *writetime = pstrdup(timestamptz_to_str(db->stats_time));
			char	   *mytime = pstrdup(timestamptz_to_str(cur));

			ereport(LOG, (errmsg("stats_timestamp %s is later than collector's time %s for database %u",
								 writetime, mytime, db->databaseid)));
			pfree(writetime);
			pfree(mytime);
			req->request_time = cur;
			db->stats_time = cur - 1;
		}
	}
}

void
recv_tabstat(const void *m)
{
	const auto &msg = as<StatTableCountsMsg>(m);
	StatDbEntry *db = vqstat_lookup_db_entry(msg.databaseid, true);

	db->commits += msg.xact_commit;
	db->rollbacks += msg.xact_rollback;
	db->block_read_time += msg.block_read_time;
	db->block_write_time += msg.block_write_time;

	/* The twelve wire counters and the table entry's counters lie in the same order. */
	static_assert(offsetof(StatTabEntry, scans) == offsetof(StatTableCountsEntry, t_counts));
	static_assert(offsetof(StatTabEntry, blocks_hit) + sizeof(int64) ==
				  offsetof(StatTableCountsEntry, t_counts) + sizeof(TableCounters));

	for (int i = 0; i < msg.nentries; i++)
	{
		const StatTableCountsEntry &in = msg.entry[i];
		StatTabEntry *tab = table_entry(db, in.t_id);
		int64		counters[12];

		static_assert(sizeof(counters) == sizeof(TableCounters));
		memcpy(counters, &in.t_counts, sizeof(counters));

		auto	   *out = reinterpret_cast<unsigned char *>(tab) + offsetof(StatTabEntry, scans);

		for (int c = 0; c < 12; c++)
		{
			int64		v;

			memcpy(&v, out + c * sizeof(int64), sizeof(v));
			v += counters[c];
			memcpy(out + c * sizeof(int64), &v, sizeof(v));
		}
		tab->live_rows = Max(tab->live_rows, 0);
		tab->dead_rows = Max(tab->dead_rows, 0);

		const TableCounters &tc = in.t_counts;

		db->rows_returned += tc.t_tuples_returned;
		db->rows_fetched += tc.t_tuples_fetched;
		db->rows_inserted += tc.t_tuples_inserted;
		db->rows_updated += tc.t_tuples_updated;
		db->rows_deleted += tc.t_tuples_deleted;
		db->blocks_fetched += tc.t_blocks_fetched;
		db->blocks_hit += tc.t_blocks_hit;
	}
}

/* Removes the listed entries of one of a database's hashes (tables or functions). */
void
purge_entries(const StatTablePurgeMsg &msg, DynaHashTable *StatDbEntry::*which)
{
	StatDbEntry *db = vqstat_lookup_db_entry(msg.databaseid, false);

	if (db == nullptr || db->*which == nullptr)
		return;
	for (int i = 0; i < msg.nentries; i++)
		(void) hash_search(db->*which, &msg.objectid[i], HASH_ACTION_REMOVE, nullptr);
}

void
recv_tabpurge(const void *m)
{
	purge_entries(as<StatTablePurgeMsg>(m), &StatDbEntry::tables);
}

void
recv_funcpurge(const void *m)
{
	static_assert(sizeof(StatFunctionPurgeMsg) == sizeof(StatTablePurgeMsg));
	purge_entries(*static_cast<const StatTablePurgeMsg *>(m), &StatDbEntry::functions);
}

void
recv_dropdb(const void *m)
{
	const Oid	dbid = as<StatDropDatabaseMsg>(m).databaseid;
	StatDbEntry *db = vqstat_lookup_db_entry(dbid, false);

	if (db == nullptr)
		return;

	char		name[VQSTAT_PATH_BUFSIZE];

	vqstat_db_file_name(dbid, false, false, name, sizeof(name));
	ereport(DEBUG2, (errmsg_internal("removing stats file \"%s\"", name)));
	(void) fd_sys_unlink(name);
	destroy_db_hashes(db);
	if (hash_search(databases(), &dbid, HASH_ACTION_REMOVE, nullptr) == nullptr)
		ereport(ERROR, (errmsg("database hash table corrupted during cleanup --- abort")));
}

void
recv_resetcounter(const void *m)
{
	StatDbEntry *db = vqstat_lookup_db_entry(as<StatResetCountersMsg>(m).databaseid, false);

	if (db == nullptr)
		return;
	destroy_db_hashes(db);
	init_db_entry(db);
}

void
recv_resetshared(const void *m)
{
	if (as<StatResetSharedMsg>(m).target != VQSTAT_RESET_TARGET_BGWRITER)
		return;

	StatGlobal *global = vqstat_global_record();

	memset(global, 0, sizeof(*global));
	global->reset_time = now();
}

void
recv_resetsingle(const void *m)
{
	const auto &msg = as<StatResetSingleMsg>(m);
	StatDbEntry *db = vqstat_lookup_db_entry(msg.databaseid, false);

	if (db == nullptr)
		return;
	db->reset_time = now();
	if (msg.resettype == VQSTAT_RESET_TABLE)
		(void) hash_search(db->tables, &msg.objectid, HASH_ACTION_REMOVE, nullptr);
	else if (msg.resettype == VQSTAT_RESET_FUNCTION)
		(void) hash_search(db->functions, &msg.objectid, HASH_ACTION_REMOVE, nullptr);
}

void
recv_autovac(const void *m)
{
	const auto &msg = as<StatAutovacStartMsg>(m);

	vqstat_lookup_db_entry(msg.databaseid, true)->last_autovacuum_start = msg.start_time;
}

void
recv_vacuum(const void *m)
{
	const auto &msg = as<StatVacuumMsg>(m);
	StatTabEntry *tab = table_entry(vqstat_lookup_db_entry(msg.databaseid, true), msg.tableoid);

	tab->live_rows = msg.live_tuples;
	tab->dead_rows = 0;
	if (msg.autovacuum)
	{
		tab->autovacuum_time = msg.vacuum_time;
		tab->autovacuum_count++;
	}
	else
	{
		tab->vacuum_time = msg.vacuum_time;
		tab->vacuum_count++;
	}
}

void
recv_analyze(const void *m)
{
	const auto &msg = as<StatAnalyzeMsg>(m);
	StatTabEntry *tab = table_entry(vqstat_lookup_db_entry(msg.databaseid, true), msg.tableoid);

	tab->live_rows = msg.live_tuples;
	tab->dead_rows = msg.dead_tuples;
	tab->changed_since_analyze = 0;
	if (msg.autovacuum)
	{
		tab->autoanalyze_time = msg.analyze_time;
		tab->autoanalyze_count++;
	}
	else
	{
		tab->analyze_time = msg.analyze_time;
		tab->analyze_count++;
	}
}

void
recv_bgwriter(const void *m)
{
	const auto &msg = as<StatBgWriterMsg>(m);
	StatGlobal *g = vqstat_global_record();

	g->timed_checkpoints += msg.m_timed_checkpoints;
	g->requested_checkpoints += msg.m_requested_checkpoints;
	g->checkpoint_write_time += msg.m_checkpoint_write_time;
	g->checkpoint_sync_time += msg.m_checkpoint_sync_time;
	g->buffers_by_checkpoints += msg.m_buf_written_checkpoints;
	g->buffers_by_cleaning += msg.m_buf_written_clean;
	g->cleaning_stops += msg.m_maxwritten_clean;
	g->buffers_by_backends += msg.m_buf_written_backend;
	g->backend_file_syncs += msg.m_buf_fsync_backend;
	g->buffers_allocated += msg.m_buf_alloc;
}

void
recv_funcstat(const void *m)
{
	const auto &msg = as<StatFunctionCountsMsg>(m);
	StatDbEntry *db = vqstat_lookup_db_entry(msg.databaseid, true);

	for (int i = 0; i < msg.nentries; i++)
	{
		const StatFunctionCountsEntry &in = msg.entry[i];
		bool		found;
		auto	   *f = static_cast<StatFuncEntry *>(hash_search(db->functions, &in.f_id, HASH_ACTION_ENTER, &found));

		if (!found)
		{
			memset(f, 0, sizeof(*f));
			f->functionid = in.f_id;
		}
		f->calls += in.f_numcalls;
		f->total_time += in.f_total_time;
		f->self_time += in.f_self_time;
	}
}

/* The recovery-conflict reasons that are counted, from reason 3 on. */
int64 StatDbEntry::*const kConflictCounters[] = {
	&StatDbEntry::conflicts_tablespace,
	&StatDbEntry::conflicts_lock,
	&StatDbEntry::conflicts_snapshot,
	&StatDbEntry::conflicts_bufferpin,
	&StatDbEntry::conflicts_startup_deadlock,
};
constexpr int kFirstCountedConflict = 3;

void
recv_recoveryconflict(const void *m)
{
	const auto &msg = as<StatRecoveryConflictMsg>(m);
	StatDbEntry *db = vqstat_lookup_db_entry(msg.databaseid, true);
	const int	i = msg.reason - kFirstCountedConflict;

	if (i >= 0 && i < static_cast<int>(lengthof(kConflictCounters)))
		db->*kConflictCounters[i] += 1;
}

void
recv_tempfile(const void *m)
{
	const auto &msg = as<StatTempFileMsg>(m);
	StatDbEntry *db = vqstat_lookup_db_entry(msg.databaseid, true);

	db->temp_bytes += msg.filesize;
	db->temp_files += 1;
}

void
recv_deadlock(const void *m)
{
	vqstat_lookup_db_entry(as<StatDeadlockMsg>(m).databaseid, true)->deadlocks += 1;
}

/*
 * The shape of each kind: a fixed record, or a head with a count (at
 * count_offset) followed by that many entries, at most max_entries.
 */
struct MessageShape
{
	int			head_size;		/* the whole record when entry_size is 0 */
	int			entry_size;
	int			max_entries;
	int			count_offset;
	void		(*handler)(const void *msg);
};

template<typename Msg>
constexpr MessageShape
fixed_shape(void (*handler)(const void *))
{
	return {static_cast<int>(sizeof(Msg)), 0, 0, 0, handler};
}

constexpr MessageShape kMessageShapes[VQSTAT_MTYPE_COUNT] = {
	/* PING */ fixed_shape<StatPingMsg>(nullptr),
	/* INQUIRY */ fixed_shape<StatInquiryMsg>(recv_inquiry),
	/* TABSTAT */ {vqstat_table_counts_size(0), static_cast<int>(sizeof(StatTableCountsEntry)),
				   VQSTAT_NUM_TABENTRIES, static_cast<int>(offsetof(StatTableCountsMsg, nentries)), recv_tabstat},
	/* TABPURGE */ {vqstat_purge_size(0), static_cast<int>(sizeof(Oid)), VQSTAT_NUM_PURGE_OIDS,
					static_cast<int>(offsetof(StatTablePurgeMsg, nentries)), recv_tabpurge},
	/* DROPDB */ fixed_shape<StatDropDatabaseMsg>(recv_dropdb),
	/* RESETCOUNTER */ fixed_shape<StatResetCountersMsg>(recv_resetcounter),
	/* RESETSHAREDCOUNTER */ fixed_shape<StatResetSharedMsg>(recv_resetshared),
	/* RESETSINGLECOUNTER */ fixed_shape<StatResetSingleMsg>(recv_resetsingle),
	/* AUTOVAC_START */ fixed_shape<StatAutovacStartMsg>(recv_autovac),
	/* VACUUM */ fixed_shape<StatVacuumMsg>(recv_vacuum),
	/* ANALYZE */ fixed_shape<StatAnalyzeMsg>(recv_analyze),
	/* BGWRITER */ fixed_shape<StatBgWriterMsg>(recv_bgwriter),
	/* FUNCSTAT */ {vqstat_function_counts_size(0), static_cast<int>(sizeof(StatFunctionCountsEntry)),
					VQSTAT_NUM_FUNCENTRIES, static_cast<int>(offsetof(StatFunctionCountsMsg, nentries)), recv_funcstat},
	/* FUNCPURGE */ {vqstat_purge_size(0), static_cast<int>(sizeof(Oid)), VQSTAT_NUM_PURGE_OIDS,
					 static_cast<int>(offsetof(StatFunctionPurgeMsg, nentries)), recv_funcpurge},
	/* RECOVERYCONFLICT */ fixed_shape<StatRecoveryConflictMsg>(recv_recoveryconflict),
	/* TEMPFILE */ fixed_shape<StatTempFileMsg>(recv_tempfile),
	/* DEADLOCK */ fixed_shape<StatDeadlockMsg>(recv_deadlock),
};

static_assert(vqstat_purge_size(VQSTAT_NUM_PURGE_OIDS) <= VQSTAT_MAX_MSG_SIZE);
static_assert(vqstat_function_counts_size(VQSTAT_NUM_FUNCENTRIES) <= VQSTAT_MAX_MSG_SIZE);

/* Whether len bytes are exactly one datagram of the shape. */
bool
shape_fits(const MessageShape &shape, const unsigned char *buf, int len)
{
	if (shape.entry_size == 0)
		return len == shape.head_size;
	if (len < shape.head_size)
		return false;

	int32		n;

	memcpy(&n, buf + shape.count_offset, sizeof(n));
	return n >= 0 && n <= shape.max_entries && len == shape.head_size + n * shape.entry_size;
}

/* ---------- writing the files ---------- */

/* Writes, closes and renames a finished temporary file; every failure logged, the temporary removed. */
void
publish_file(FILE *f, const char *tmpname, const char *finalname)
{
	/* The flush makes a failed write of the buffered records show here, not at the close. */
	if (FlushFile(f) != 0 || ferror(f))
	{
		ereport(LOG, (errcode_for_file_access(),
					  errmsg("could not write temporary statistics file \"%s\": %m", tmpname)));
		FreeFile(f);
		(void) fd_sys_unlink(tmpname);
	}
	else if (FreeFile(f) < 0)
	{
		ereport(LOG, (errcode_for_file_access(),
					  errmsg("could not close temporary statistics file \"%s\": %m", tmpname)));
		(void) fd_sys_unlink(tmpname);
	}
	else if (fd_sys_rename(tmpname, finalname) < 0)
	{
		ereport(LOG, (errcode_for_file_access(),
					  errmsg("could not rename temporary statistics file \"%s\" to \"%s\": %m",
							 tmpname, finalname)));
		(void) fd_sys_unlink(tmpname);
	}
}

FILE *
open_temp_file(const char *tmpname)
{
	FILE	   *f = AllocateFile(tmpname, "wb");

	if (f == nullptr)
		ereport(LOG, (errcode_for_file_access(),
					  errmsg("could not open temporary statistics file \"%s\": %m", tmpname)));
	return f;
}

void
write_record(FILE *f, char tag, const void *rec, size_t len)
{
	(void) fputc(tag, f);
	(void) fwrite(rec, 1, len, f);
}

void
write_format_id(FILE *f)
{
	const int32 id = VQSTAT_FILE_FORMAT_ID;

	(void) fwrite(&id, 1, sizeof(id), f);
}

/*
 * Whether a database's file is asked for.  Every reader loads the shared
 * catalogs' entries (database 0) along with its own database's, but asks
 * only for its own: the shared file is written with any request, or the
 * shared catalogs' counts would never reach a reader.
 */
bool
write_requested(Oid dbid)
{
	if (dbid == InvalidOid && pending_writes != nullptr)
		return true;
	for (const PendingDbWrite *p = pending_writes; p != nullptr; p = p->next)
		if (p->databaseid == dbid)
			return true;
	return false;
}

void
free_pending_writes()
{
	while (pending_writes != nullptr)
	{
		PendingDbWrite *next = pending_writes->next;

		pfree(pending_writes);
		pending_writes = next;
	}
}

/* ---------- the process ---------- */

void
collector_sighup(int)
{
	const int	save_errno = errno;

	got_reload = true;
	SetLatch(&collector_latch);
	errno = save_errno;
}

void
collector_sigquit(int)
{
	const int	save_errno = errno;

	got_exit = true;
	SetLatch(&collector_latch);
	errno = save_errno;
}

/* Receives and applies every datagram that waits, writing the files asked for first. */
void
drain_socket()
{
	while (!got_exit)
	{
		if (got_reload)
		{
			got_reload = false;
			ProcessConfigFile(VQC_SIGHUP);
		}
		if (pending_writes != nullptr)
			vqstat_write_statsfiles(false, false);

		alignas(8) unsigned char buf[VQSTAT_MAX_MSG_SIZE];
		const ssize_t len = recv(vqStatSock, buf, sizeof(buf), MSG_DONTWAIT);

		if (len < 0)
		{
			if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
				return;
			ereport(ERROR, (errcode_for_socket_access(),
							errmsg("could not read statistics message: %m")));
		}
		vqstat_collector_dispatch(buf, static_cast<int>(len));
	}
}

}								/* namespace */

StatDbEntry *
vqstat_lookup_db_entry(Oid databaseid, bool create)
{
	bool		found;
	auto	   *entry = static_cast<StatDbEntry *>(
		hash_search(databases(), &databaseid, create ? HASH_ACTION_ENTER : HASH_ACTION_FIND, &found));

	if (entry == nullptr)
		return nullptr;
	if (!found)
		init_db_entry(entry);
	else
		ensure_db_hashes(entry);
	return entry;
}

bool
vqstat_collector_dispatch(const void *buf, int len)
{
	const auto *bytes = static_cast<const unsigned char *>(buf);
	StatMsgHeader hdr;

	if (len < static_cast<int>(sizeof(hdr)) || len > VQSTAT_MAX_MSG_SIZE)
		return false;
	memcpy(&hdr, bytes, sizeof(hdr));
	if (hdr.size != len || hdr.kind <= VQSTAT_MTYPE_PING || hdr.kind >= VQSTAT_MTYPE_COUNT)
		return false;

	const MessageShape &shape = kMessageShapes[hdr.kind];

	if (shape.handler == nullptr || !shape_fits(shape, bytes, len))
		return false;

	/* The handlers read the record in place: give them an aligned, full-size copy. */
	alignas(8) unsigned char msg[VQSTAT_MAX_MSG_SIZE];

	memset(msg, 0, sizeof(msg));
	memcpy(msg, bytes, static_cast<size_t>(len));
	shape.handler(msg);
	return true;
}

void
vqstat_write_db_statsfile(StatDbEntry *entry, bool permanent)
{
	char		tmpname[VQSTAT_PATH_BUFSIZE];
	char		finalname[VQSTAT_PATH_BUFSIZE];

	vqstat_db_file_name(entry->databaseid, permanent, true, tmpname, sizeof(tmpname));
	vqstat_db_file_name(entry->databaseid, permanent, false, finalname, sizeof(finalname));
	ereport(DEBUG2, (errmsg_internal("writing stats file \"%s\"", finalname)));

	FILE	   *f = open_temp_file(tmpname);

	if (f == nullptr)
		return;
	write_format_id(f);

	DynaHashScan scan;

	if (entry->tables != nullptr)
	{
		hash_seq_init(&scan, entry->tables);
		while (const auto *tab = static_cast<const StatTabEntry *>(hash_seq_search(&scan)))
			write_record(f, 'T', tab, sizeof(*tab));
	}
	if (entry->functions != nullptr)
	{
		hash_seq_init(&scan, entry->functions);
		while (const auto *func = static_cast<const StatFuncEntry *>(hash_seq_search(&scan)))
			write_record(f, 'F', func, sizeof(*func));
	}
	(void) fputc('E', f);
	publish_file(f, tmpname, finalname);

	if (permanent)
	{
		char		running[VQSTAT_PATH_BUFSIZE];

		vqstat_db_file_name(entry->databaseid, false, false, running, sizeof(running));
		ereport(DEBUG2, (errmsg_internal("removing temporary stats file \"%s\"", running)));
		(void) fd_sys_unlink(running);
	}
}

void
vqstat_write_statsfiles(bool permanent, bool allDbs)
{
	const char *tmpname = permanent ? VQSTAT_STAT_PERMANENT_DIRECTORY "/global.tmp" : vqstat_stat_tmpname;
	const char *finalname = permanent ? VQSTAT_STAT_PERMANENT_DIRECTORY "/global.stat" : vqstat_stat_filename;

	ereport(DEBUG2, (errmsg_internal("writing stats file \"%s\"", finalname)));

	FILE	   *f = open_temp_file(tmpname);

	if (f == nullptr)
		return;

	StatGlobal *global = vqstat_global_record();

	global->stats_time = now();
	write_format_id(f);
	(void) fwrite(global, 1, sizeof(*global), f);

	DynaHashScan scan;

	hash_seq_init(&scan, databases());
	while (auto *db = static_cast<StatDbEntry *>(hash_seq_search(&scan)))
	{
		if (allDbs || write_requested(db->databaseid))
		{
			db->stats_time = global->stats_time;
			vqstat_write_db_statsfile(db, permanent);
		}
		write_record(f, 'D', db, VQSTAT_DB_RECORD_SIZE);
	}
	(void) fputc('E', f);
	publish_file(f, tmpname, finalname);

	if (permanent)
		(void) fd_sys_unlink(vqstat_stat_filename);
	free_pending_writes();
}

int
vqstat_pending_write_count(TimestampTz *first_time)
{
	int			n = 0;

	for (const PendingDbWrite *p = pending_writes; p != nullptr; p = p->next)
	{
		if (n == 0 && first_time != nullptr)
			*first_time = p->request_time;
		n++;
	}
	return n;
}

void
vqstat_collector_load(void)
{
	vqstat_collector_forget();
	vqstat_clear_snapshot();
	collector_databases = vqstat_read_statsfiles(InvalidOid, true, true);
	collector_context = vqstat_take_snapshot_context();
}

void
vqstat_collector_forget(void)
{
	free_pending_writes();
	collector_databases = nullptr;
	if (collector_context != nullptr)
		MemoryContextDelete(collector_context);
	collector_context = nullptr;
}

int
vqstat_start(void)
{
	if (vqStatSock < 0)
		return 0;

	const time_t cur = time(nullptr);

	if (static_cast<unsigned>(cur - last_collector_start) < kCollectorRestartInterval)
		return 0;
	last_collector_start = cur;

	return static_cast<int>(vq_start_child(ChildKind::StatsCollector));
}

void
allow_immediate_vqstat_restart(void)
{
	last_collector_start = 0;
}

void
VqstatCollectorMain(int argc, char *argv[])
{
	(void) argc;
	(void) argv;
	IsUnderVqmaster = true;
	MyProcPid = getpid();
	MyStartTime = time(nullptr);
	InitializeLatchSupport();
	InitLatch(&collector_latch);

	wqsignal(SIGHUP, collector_sighup);
	wqsignal(SIGINT, SIG_IGN);
	wqsignal(SIGTERM, SIG_IGN);
	wqsignal(SIGQUIT, collector_sigquit);
	wqsignal(SIGALRM, SIG_IGN);
	wqsignal(SIGPIPE, SIG_IGN);
	wqsignal(SIGUSR1, SIG_IGN);
	wqsignal(SIGUSR2, SIG_IGN);
	wqsignal(SIGCHLD, SIG_DFL);
	wqsignal(SIGTTIN, SIG_DFL);
	wqsignal(SIGTTOU, SIG_DFL);
	wqsignal(SIGCONT, SIG_DFL);
	wqsignal(SIGWINCH, SIG_DFL);
	wqsigsetmask(SignalMaskUnblocked);

	init_ps_display("stats collector process", "", "", "");
	vqstat_in_collector = true;
	vqstat_collector_load();

	for (;;)
	{
		ResetLatch(&collector_latch);
		if (got_exit)
			break;
		drain_socket();
		if (got_exit)
			break;

		const int	rc = WaitLatchOrSocket(&collector_latch,
										   WAKE_LATCH_SET | WAKE_SOCKET_READABLE | WAKE_SUPERVISOR_DEATH | WAKE_TIMEOUT,
										   vqStatSock, kCollectorWaitMs);

		if (rc & WAKE_SUPERVISOR_DEATH)
			break;
	}
	vqstat_write_statsfiles(true, true);
	proc_exit(0);
}
