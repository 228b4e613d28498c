/*
 * vqstat_snapshot.cpp
 *	  Reading the statistics files, and the per-process snapshot built from
 *	  them.
 *
 * The collector writes its running files only when somebody asks for
 * them (an inquiry datagram).  A process that needs cumulative statistics
 * first waits for a file fresh enough for its purpose, then loads it into
 * the "Statistics snapshot" context, where it stays unchanged until the
 * snapshot is cleared (normally at the end of the transaction), so that
 * repeated reads agree.  The collector uses the same readers to reload
 * its permanent files at start.
 */
#include "vortaq.h"

#include "vqmaster/vqstat.h"
#include "vqmaster/vqstat_file.h"
#include "vqmaster/vqstat_bestatus.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "miscadmin.h"
#include "port/vq_signal.h"
#include "storage/fd.h"
#include "storage/fd_fault.h"
#include "utils/elog.h"
#include "utils/hsearch.h"
#include "utils/memutils.h"
#include "utils/timestamp.h"
#include "vqmaster/autovacuum.h"

bool		vqstat_in_collector = false;

namespace
{

MemoryContext snapshot_context = nullptr;
DynaHashTable *snapshot_databases = nullptr;
StatGlobal snapshot_global;

/* The level of a file problem: the collector only logs it. */
int
file_problem_level()
{
	return vqstat_in_collector ? LOG : WARNING;
}

MemoryContext
get_snapshot_context()
{
	if (snapshot_context == nullptr)
		snapshot_context = AllocSetContextCreate(TopMemoryContext, "Statistics snapshot",
												 ALLOCSET_DEFAULT_SIZES);
	return snapshot_context;
}

/* Reads exactly len bytes; false on a short read. */
bool
read_exact(FILE *f, void *buf, size_t len)
{
	return fread(buf, 1, len, f) == len;
}

/* Opens a statistics file for reading: none when missing (silently) or unreadable (reported). */
FILE *
open_stats_file(const char *name)
{
	FILE	   *f = AllocateFile(name, "rb");

	if (f == nullptr && errno != ENOENT)
		ereport(file_problem_level(),
				(errcode_for_file_access(),
				 errmsg("could not open statistics file \"%s\": %m", name)));
	return f;
}

void
report_corruption(const char *name)
{
	ereport(file_problem_level(), (errmsg("corrupted statistics file \"%s\"", name)));
}

/* Whether the file starts with the format id. */
bool
read_format_id(FILE *f)
{
	int32		id;

	return read_exact(f, &id, sizeof(id)) && id == VQSTAT_FILE_FORMAT_ID;
}

void
remove_permanent_file(const char *name)
{
	ereport(DEBUG2, (errmsg_internal("removing permanent stats file \"%s\"", name)));
	(void) fd_sys_unlink(name);
}

/* Reads one record of the database file into its hash; false (reported) on a short read or a duplicate. */
bool
read_keyed_record(FILE *f, DynaHashTable *hash, void *buf, size_t len)
{
	if (!read_exact(f, buf, len))
		return false;
	if (hash == nullptr)
		return true;

	bool		found;
	void	   *entry = hash_search(hash, buf, HASH_ACTION_ENTER, &found);

	if (found)
		return false;
	memcpy(entry, buf, len);
	return true;
}

}								/* namespace */

void
vqstat_db_file_name(Oid databaseid, bool permanent, bool tmp, char *buf, size_t buflen)
{
	const char *dir = permanent ? VQSTAT_STAT_PERMANENT_DIRECTORY : vqstat_stat_directory;
	const int	n = snprintf(buf, buflen, "%s/db_%u.%s", dir, databaseid, tmp ? "tmp" : "stat");

	if (n < 0 || static_cast<size_t>(n) >= buflen)
		elog(ERROR, "overlength vqstat path");
}

DynaHashTable *
vqstat_oid_keyed_hash(const char *name, int64 size, Size entry_size, MemoryContext cxt)
{
	DynaHashControl ctl;

	memset(&ctl, 0, sizeof ctl);
	ctl.key_size = sizeof(Oid);
	ctl.entry_size = entry_size;
	ctl.hash = oid_hash;
	ctl.context = cxt;
	return hash_create(name, size, &ctl, DHC_ENTRY_SIZES | DHC_HASH_FUNCTION | DHC_MEMORY_CONTEXT);
}

void
vqstat_new_db_hashes(StatDbEntry *entry, MemoryContext cxt)
{
	entry->tables = vqstat_oid_keyed_hash("Per-database table", 512, sizeof(StatTabEntry), cxt);
	entry->functions = vqstat_oid_keyed_hash("Per-database function", 512, sizeof(StatFuncEntry), cxt);
}

void
vqstat_read_db_statsfile(Oid databaseid, DynaHashTable *tabhash, DynaHashTable *funchash, bool permanent)
{
	char		name[VQSTAT_PATH_BUFSIZE];

	vqstat_db_file_name(databaseid, permanent, false, name, sizeof(name));

	FILE	   *f = open_stats_file(name);

	if (f == nullptr)
		return;

	bool		ok = read_format_id(f);

	while (ok)
	{
		const int	c = fgetc(f);

		if (c == 'E')
			break;
		if (c == 'T')
		{
			StatTabEntry tab;

			ok = read_keyed_record(f, tabhash, &tab, sizeof(tab));
		}
		else if (c == 'F')
		{
			StatFuncEntry func;

			ok = read_keyed_record(f, funchash, &func, sizeof(func));
		}
		else
			ok = false;
	}
	if (!ok)
		report_corruption(name);
	FreeFile(f);
	if (permanent)
		remove_permanent_file(name);
}

DynaHashTable *
vqstat_read_statsfiles(Oid onlydb, bool permanent, bool deep)
{
	MemoryContext cxt = get_snapshot_context();
	DynaHashTable *dbhash = vqstat_oid_keyed_hash("Databases hash", 16, sizeof(StatDbEntry), cxt);

	memset(&snapshot_global, 0, sizeof(snapshot_global));
	snapshot_global.reset_time = GetCurrentTimestamp();

	const char *name = permanent ? VQSTAT_STAT_PERMANENT_DIRECTORY "/global.stat" : vqstat_stat_filename;
	FILE	   *f = open_stats_file(name);

	if (f == nullptr)
		return dbhash;

	bool		ok = read_format_id(f) && read_exact(f, &snapshot_global, sizeof(snapshot_global));

	if (permanent)
		snapshot_global.stats_time = 0;

	while (ok)
	{
		const int	c = fgetc(f);

		if (c == 'E')
			break;
		if (c != 'D')
		{
			ok = false;
			break;
		}

		StatDbEntry record;

		memset(&record, 0, sizeof(record));
		if (!read_exact(f, &record, VQSTAT_DB_RECORD_SIZE))
		{
			ok = false;
			break;
		}

		bool		found;
		auto	   *entry = static_cast<StatDbEntry *>(
			hash_search(dbhash, &record.databaseid, HASH_ACTION_ENTER, &found));

		if (found)
		{
			ok = false;
			break;
		}
		memcpy(entry, &record, VQSTAT_DB_RECORD_SIZE);
		entry->tables = nullptr;
		entry->functions = nullptr;
		/*
		 * Loaded from the permanent files, no database has a running file
		 * yet: a time stamp of the last shutdown would pass for a fresh
		 * running file that was never written (a reader then finds no
		 * tables), so the first request of each is answered by a write.
		 */
		if (permanent)
			entry->stats_time = 0;
		if (onlydb != InvalidOid && entry->databaseid != onlydb && entry->databaseid != InvalidOid)
			continue;
		vqstat_new_db_hashes(entry, cxt);
		if (deep)
			vqstat_read_db_statsfile(entry->databaseid, entry->tables, entry->functions, permanent);
	}
	if (!ok)
		report_corruption(name);
	FreeFile(f);
	if (permanent)
		remove_permanent_file(name);
	return dbhash;
}

bool
vqstat_read_db_statsfile_timestamp(Oid databaseid, bool permanent, TimestampTz *ts)
{
	const char *name = permanent ? VQSTAT_STAT_PERMANENT_DIRECTORY "/global.stat" : vqstat_stat_filename;
	FILE	   *f = open_stats_file(name);

	if (f == nullptr)
		return false;

	StatGlobal global;

	if (!read_format_id(f) || !read_exact(f, &global, sizeof(global)))
	{
		report_corruption(name);
		FreeFile(f);
		return false;
	}
	*ts = global.stats_time;
	for (;;)
	{
		const int	c = fgetc(f);

		if (c == 'E')
			break;

		StatDbEntry record;

		if (c != 'D' || !read_exact(f, &record, VQSTAT_DB_RECORD_SIZE))
		{
			report_corruption(name);
			break;
		}
		if (record.databaseid == databaseid)
		{
			*ts = record.stats_time;
			break;
		}
	}
	FreeFile(f);
	return true;
}

StatGlobal *
vqstat_global_record(void)
{
	return &snapshot_global;
}

/* ---------- the snapshot of a backend ---------- */

/* How long a reader waits for a fresh file: passes of 10 ms. */
constexpr int VQSTAT_POLL_LOOP_COUNT = 1000;
constexpr int VQSTAT_RETRY_DELAY_MS = 10;
/* The age a file may have: for an autovacuum worker and for everybody else. */
constexpr int VQSTAT_AUTOVAC_STALE_MS = 10;
constexpr int VQSTAT_STALE_MS = 500;
/* Inquiries are repeated (they may be lost) every this many passes. */
constexpr int VQSTAT_INQ_LOOP_COUNT = 64;

void
backend_read_statsfile(void)
{
	if (snapshot_databases != nullptr)
		return;

	TimestampTz reference = 0;
	TimestampTz min_ts = 0;
	int			count;

	/*
	 * Without a statistics socket (a single-user session) no collector can be
	 * asked for a fresher file: what the files hold is read at once instead of
	 * after ten seconds of polling.
	 */
	const int	polls = vqStatSock < 0 ? 0 : VQSTAT_POLL_LOOP_COUNT;

	for (count = 0; count < polls; count++)
	{
		InterruptCheck();

		TimestampTz file_ts = 0;
		const bool	have = vqstat_read_db_statsfile_timestamp(MyDatabaseId, false, &file_ts);
		const TimestampTz now = GetCurrentTimestamp();

		if (count == 0 || now < reference)
		{
			reference = now;
			min_ts = now - static_cast<TimestampTz>(IsAutoVacuumWorkerProcess() ? VQSTAT_AUTOVAC_STALE_MS
													: VQSTAT_STALE_MS) * 1000;
		}
		if (have && file_ts > now)
		{
			if (file_ts >= now + USECS_PER_SEC)
			{
				char	   *filetime = pstrdup(timestamptz_to_str(file_ts));
				char	   *mytime = pstrdup(timestamptz_to_str(now));

				ereport(LOG, (errmsg("stats collector's time %s is later than backend local time %s",
									 filetime, mytime)));
				pfree(filetime);
				pfree(mytime);
			}
			vqstat_ask_for_file(now, min_ts, MyDatabaseId);
			break;
		}
		if (have && file_ts >= min_ts)
			break;
		if (count % VQSTAT_INQ_LOOP_COUNT == 0)
			vqstat_ask_for_file(now, min_ts, MyDatabaseId);
		vq_usleep(VQSTAT_RETRY_DELAY_MS * 1000L);
	}
	if (polls > 0 && count >= polls)
		ereport(LOG, (errmsg("using stale statistics instead of current ones because stats collector is not responding")));

	if (IsAutoVacuumLauncherProcess())
		snapshot_databases = vqstat_read_statsfiles(InvalidOid, false, false);
	else
		snapshot_databases = vqstat_read_statsfiles(MyDatabaseId, false, true);
}

StatDbEntry *
vqstat_fetch_stat_dbentry(Oid dbid)
{
	backend_read_statsfile();
	return static_cast<StatDbEntry *>(hash_search(snapshot_databases, &dbid, HASH_ACTION_FIND, nullptr));
}

/* The table's entry in one database of the snapshot, or none. */
static StatTabEntry *
find_table_in(Oid dbid, Oid relid)
{
	auto	   *db = static_cast<StatDbEntry *>(hash_search(snapshot_databases, &dbid, HASH_ACTION_FIND, nullptr));

	if (db == nullptr || db->tables == nullptr)
		return nullptr;
	return static_cast<StatTabEntry *>(hash_search(db->tables, &relid, HASH_ACTION_FIND, nullptr));
}

StatTabEntry *
vqstat_fetch_stat_tabentry(Oid relid)
{
	backend_read_statsfile();

	StatTabEntry *tab = find_table_in(MyDatabaseId, relid);

	return tab != nullptr ? tab : find_table_in(InvalidOid, relid);
}

StatFuncEntry *
vqstat_fetch_stat_funcentry(Oid funcid)
{
	backend_read_statsfile();

	auto	   *db = static_cast<StatDbEntry *>(hash_search(snapshot_databases, &MyDatabaseId, HASH_ACTION_FIND, nullptr));

	if (db == nullptr || db->functions == nullptr)
		return nullptr;
	return static_cast<StatFuncEntry *>(hash_search(db->functions, &funcid, HASH_ACTION_FIND, nullptr));
}

StatGlobal *
vqstat_fetch_global(void)
{
	backend_read_statsfile();
	return &snapshot_global;
}

DynaHashTable *
vqstat_snapshot_databases(void)
{
	backend_read_statsfile();
	return snapshot_databases;
}

MemoryContext
vqstat_snapshot_context(void)
{
	return get_snapshot_context();
}

MemoryContext
vqstat_take_snapshot_context(void)
{
	MemoryContext cxt = get_snapshot_context();

	snapshot_context = nullptr;
	snapshot_databases = nullptr;
	vqstat_forget_backend_copy();
	return cxt;
}

void
vqstat_clear_snapshot(void)
{
	if (snapshot_context != nullptr)
		MemoryContextDelete(snapshot_context);
	snapshot_context = nullptr;
	snapshot_databases = nullptr;
	vqstat_forget_backend_copy();
}
