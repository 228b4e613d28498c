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

void
vqstat_report_appname(const char *appname)
{
}

/* The statistics collector does not exist yet: nothing is counted. */
void
vqstat_report_tempfile(uint64 filesize)
{
	(void) filesize;
}
