/*
 * vqstat.h
 *	  The statistics subsystem: the parts the configuration hooks reach (the
 *	  application name and the paths of the statistics files).
 */
#ifndef VQ_VQSTAT_H
#define VQ_VQSTAT_H

#include "c.h"

/* Publishes the session's application name. */
extern void vqstat_report_appname(const char *appname);

/* Counts one deleted temporary file of the given size. */
extern void vqstat_report_tempfile(uint64 filesize);

/* Process-heap strings set by the assign hook of stats_temp_directory. */
extern char *vqstat_stat_directory;
extern char *vqstat_stat_tmpname;
extern char *vqstat_stat_filename;

#endif /* VQ_VQSTAT_H */
