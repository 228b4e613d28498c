/*
 * vqstat.cpp
 *	  The statistics subsystem.  For now only what the configuration hooks
 *	  reach: the statistics file paths, and the application name, which has
 *	  no status entry to go to yet.
 */
#include "vortaq.h"

#include "vqstat.h"

#include <dirent.h>
#include <string.h>
#include <unistd.h>

#include "storage/fd.h"
#include "utils/elog.h"
#include "utils/guc.h"
#include "utils/hsearch.h"
#include "utils/memutils.h"
#include "utils/rel.h"

int64		vqStatBlockReadTime = 0;
int64		vqStatBlockWriteTime = 0;
BgWriterStatsMessage BgWriterStats;

char	   *vqstat_stat_directory = nullptr;
char	   *vqstat_stat_tmpname = nullptr;
char	   *vqstat_stat_filename = nullptr;

/* The permanent statistics directory, kept between two runs of the collector. */
#define VQSTAT_STAT_PERMANENT_DIRECTORY "vq_stat"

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
		(void) unlink(path);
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

/* stand-in [appname-and-stat-paths] until the backend status array */
void
vqstat_report_appname(const char *appname)
{
}

/* The statistics collector does not exist yet: nothing is counted. */
/* stand-in [report-tempfile] until the statistics collector */
void
vqstat_report_tempfile(uint64 filesize)
{
	(void) filesize;
}

/*
 * The backend-status array does not exist yet: the waiting flag and the
 * deadlock count stay in this process, and no backend's query is known.
 */
bool		vqstat_waiting_reported = false;
int64		vqstat_deadlocks_reported = 0;

/* stand-in [backend-status] until the backend status array */
void
vqstat_report_waiting(bool waiting)
{
	vqstat_waiting_reported = waiting;
}

void
vqstat_report_deadlock(void)
{
	vqstat_deadlocks_reported++;
}

/* stand-in [session-activity] until the backend status array */
void
vqstat_report_activity(BackendActivityState state, const char *cmd_str)
{
	(void) state;
	(void) cmd_str;
}

/* stand-in [session-activity] until the backend status array */
void
vqstat_report_stat(bool force)
{
	(void) force;
}

int			vqstat_recovery_conflict_reported = -1;

/* stand-in [recovery-conflict-stats] until the statistics collector */
void
vqstat_report_recovery_conflict(int reason)
{
	vqstat_recovery_conflict_reported = reason;
}

const char *
vqstat_get_backend_current_activity(int pid, bool checkUser)
{
	(void) pid;
	(void) checkUser;
	return "<backend information not available>";
}

namespace
{

/*
 * A relation's record of this process, kept for the process's life in a
 * table by relation identifier (a relation open finds it in one probe,
 * however many relations the process has opened).
 */
struct TableStatusEntry
{
	Oid			relid;			/* hash key: must be first */
	TableStatus counts;
};

DynaHashTable *table_status_table = nullptr;

}								/* namespace */

/* stand-in [table-stats-counters] until the statistics collector */
void
vqstat_initstats(RelationData *relation)
{
	relation->statsInfo = nullptr;
	if (!vqstat_track_counts)
		return;
	if (table_status_table == nullptr)
	{
		DynaHashControl ctl;

		memset(&ctl, 0, sizeof ctl);
		ctl.key_size = sizeof(Oid);
		ctl.entry_size = sizeof(TableStatusEntry);
		ctl.hash = oid_hash;
		ctl.context = TopMemoryContext;
		table_status_table = hash_create("table statistics counters", 64, &ctl,
										 DHC_ENTRY_SIZES | DHC_HASH_FUNCTION | DHC_MEMORY_CONTEXT);
	}

	bool		found;
	auto	   *e = static_cast<TableStatusEntry *>(
		hash_search(table_status_table, &relation->relId, HASH_ACTION_ENTER, &found));

	if (!found)
		memset(&e->counts, 0, sizeof e->counts);
	relation->statsInfo = &e->counts;
}

/* stand-in [table-stats-counters] until the statistics collector */
void
vqstat_count_heap_insert(RelationData *relation, int n)
{
	if (relation->statsInfo != nullptr)
		relation->statsInfo->t_tuples_inserted += n;
}

/* stand-in [table-stats-counters] until the statistics collector */
void
vqstat_count_heap_update(RelationData *relation, bool hot)
{
	if (relation->statsInfo != nullptr)
	{
		relation->statsInfo->t_tuples_updated++;
		if (hot)
			relation->statsInfo->t_tuples_hot_updated++;
	}
}

/* stand-in [table-stats-counters] until the statistics collector */
void
vqstat_count_heap_delete(RelationData *relation)
{
	if (relation->statsInfo != nullptr)
		relation->statsInfo->t_tuples_deleted++;
}

/* stand-in [table-stats-counters] until the statistics collector */
void
vqstat_update_heap_dead_tuples(RelationData *relation, int n)
{
	if (relation->statsInfo != nullptr)
		relation->statsInfo->t_delta_dead_tuples -= n;
}
