/*
 * xlog.h
 *	  The write-ahead log: the parts the configuration table names (the check
 *	  hook of wal_buffers and the assign hook of wal_sync_method).
 */
#ifndef VQ_ACCESS_XLOG_H
#define VQ_ACCESS_XLOG_H

#include "utils/guc.h"

extern bool check_wal_buffers(int *newval, void **extra, GucSource source);
extern void assign_xlog_sync_method(int new_sync_method, void *extra);

/* Whether data pages carry checksums (from the control file). */
extern bool DataChecksumsEnabled(void);

/* Until the control file exists, this variable answers DataChecksumsEnabled. */
extern bool DataChecksumsStandIn;

/* True while this process replays WAL. */
extern bool InRecovery;

/* True while the server is in recovery (start-up replay or standby). */
extern bool RecoveryInProgress(void);

/* wal_level hot_standby: standbys are told about AccessExclusiveLocks. */
#define WAL_LEVEL_HOT_STANDBY 2
#define XLogStandbyInfoActive() (wal_level >= WAL_LEVEL_HOT_STANDBY)

#endif /* VQ_ACCESS_XLOG_H */
