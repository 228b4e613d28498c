/*
 * xlogarchive.h
 *	  WAL archiving on the server's side: the archive status markers of WAL
 *	  files, the restore command that fetches files back from the archive,
 *	  the other recovery commands, and installing restored files.
 *
 * Markers are empty files "vq_xlog/archive_status/<file>.ready" (waiting
 * for the archiver) and ".done" (archived, or never to be archived).
 * Marker problems are only logged: a missing ".ready" is made again and a
 * missing ".done" makes a file look busy, so nothing is removed unarchived.
 */
#ifndef VQ_ACCESS_XLOGARCHIVE_H
#define VQ_ACCESS_XLOGARCHIVE_H

#include "c.h"

#include <sys/types.h>

#include "access/wal_standin.h"

extern void XLogArchiveNotify(const char *xlog);
extern void XLogArchiveNotifySeg(XLogSegNo segno);
extern void XLogArchiveForceDone(const char *xlog);
extern bool XLogArchiveCheckDone(const char *xlog);
extern bool XLogArchiveIsBusy(const char *xlog);
extern bool XLogArchiveIsReady(const char *xlog);
extern void XLogArchiveCleanup(const char *xlog);

/*
 * Runs the restore command for xlogfname into XLOGDIR/recovername.  path
 * (MAXVQPATH bytes) receives the restored file's path on success, else
 * XLOGDIR/xlogfname.  expectedSize 0 accepts any size; without cleanupEnabled
 * %r expands to a name that allows no clean-up.
 */
extern bool RestoreArchivedFile(char *path, const char *xlogfname, const char *recovername,
								off_t expectedSize, bool cleanupEnabled);
extern void KeepFileRestoredFromArchive(const char *path, const char *xlogfname);
extern void ExecuteRecoveryCommand(const char *command, const char *commandName, bool failOnSignal);

/* The recovery settings and state this code reads. */
extern bool ArchiveRecoveryRequested;
extern bool InArchiveRecovery;
extern bool StandbyMode;
extern char *recoveryRestoreCommand;

/* The redo position and timeline of the oldest restart point still needed. */
extern void GetOldestRestartPoint(WalPosition *oldrecptr, TimeLineID *oldtli);
/* What GetOldestRestartPoint answers until restart points exist (tests set it). */
extern WalPosition OldestRestartPointStandIn;
extern TimeLineID OldestRestartPointTliStandIn;

#endif /* VQ_ACCESS_XLOGARCHIVE_H */
