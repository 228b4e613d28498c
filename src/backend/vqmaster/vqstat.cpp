/*
 * vqstat.cpp
 *	  The statistics subsystem.  For now only what the configuration hooks
 *	  reach: the statistics file paths, and the application name, which has
 *	  no status entry to go to yet.
 */
#include "vortaq.h"

#include "vqstat.h"

int64		vqStatBlockReadTime = 0;
int64		vqStatBlockWriteTime = 0;
BgWriterStatsMessage BgWriterStats;

char	   *vqstat_stat_directory = nullptr;
char	   *vqstat_stat_tmpname = nullptr;
char	   *vqstat_stat_filename = nullptr;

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

const char *
vqstat_get_backend_current_activity(int pid, bool checkUser)
{
	(void) pid;
	(void) checkUser;
	return "<backend information not available>";
}
