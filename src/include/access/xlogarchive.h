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

/*
 * The status markers, RestoreArchivedFile and KeepFileRestoredFromArchive
 * are declared with the WAL directory's names (access/xlog_internal.h).
 * RestoreArchivedFile runs the restore command for xlogfname into
 * XLOGDIR/recovername; path (MAXVQPATH bytes) receives the restored file's
 * path on success, else XLOGDIR/xlogfname.  expectedSize 0 accepts any
 * size; without cleanupEnabled %r expands to a name that allows no clean-up.
 */
#include "access/xlog_internal.h"

/* Runs archive_cleanup_command or recovery_end_command; commandName names it in messages. */
extern void ExecuteRecoveryCommand(const char *command, const char *commandName, bool failOnSignal);

/* restore_command of the recovery settings; null or empty when none. */
extern char *recoveryRestoreCommand;

#endif /* VQ_ACCESS_XLOGARCHIVE_H */
