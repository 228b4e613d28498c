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

/*
 * Expands a command's placeholders into a palloc'd text of any length: %p
 * and %f (when values are given, else copied as written), %r (likewise)
 * and %%.  A percent sign before any other character stays, and that
 * character is copied normally.
 */
extern char *expand_command(const char *command, const char *p_value, const char *f_value,
							const char *r_value);

/*
 * Whether a command's result (vq_run_shell) is a hard failure: the shell
 * could not start, the command was ended by a signal, or the shell gave up
 * on it (exit codes above 125: cannot execute, not found, 128 + signal).
 */
extern bool command_failed_hard(int rc);

/* restore_command of the recovery settings; null or empty when none. */
extern char *recoveryRestoreCommand;

#endif /* VQ_ACCESS_XLOGARCHIVE_H */
