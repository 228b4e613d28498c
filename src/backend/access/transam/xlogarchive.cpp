/*
 * xlogarchive.cpp
 *	  Archive status markers, the restore command and the other recovery
 *	  commands, and installing files restored from the archive
 *	  (access/xlogarchive.h).
 *
 * The archiver renames ".ready" to ".done" while server processes create
 * and test the markers, so every test looks for ".done" first and again
 * after ".ready" turned out to be missing.
 *
 * Commands run under /bin/sh -c with only descriptors 0-2 open.  Their
 * placeholders expand into a buffer that grows as needed: a command is
 * never run cut short.  A command counts as failed hard (fatal where the
 * caller asks) when a signal ended it or its exit status is above 125
 * (the shell's own failures: not executable, not found, killed).
 */
#include "vortaq.h"

#include <cerrno>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "access/xlog.h"
#include "access/xlogarchive.h"
#include "lib/stringinfo.h"
#include "miscadmin.h"
#include "port/path.h"
#include "port/vq_child.h"
#include "port/vq_snprintf.h"
#include "port/vq_strings.h"
#include "replication/walsender.h"
#include "storage/fd.h"
#include "storage/fd_fault.h"
#include "storage/vqmsignal.h"
#include "vqmaster/startup.h"

namespace
{

void
status_file_path(char *path, const char *xlog, const char *suffix)
{
	vq_snprintf(path, MAXVQPATH, XLOG_ARCHIVE_STATUS_DIR "/%s%s", xlog, suffix);
}

/* The path of a file of the WAL directory. */
void
wal_file_path(char *path, const char *fname)
{
	vq_snprintf(path, MAXVQPATH, XLOGDIR "/%s", fname);
}

bool
file_exists(const char *path)
{
	struct stat st;

	return stat(path, &st) == 0;
}

bool
marker_exists(const char *xlog, const char *suffix)
{
	char		path[MAXVQPATH];

	status_file_path(path, xlog, suffix);
	return file_exists(path);
}

/* Creates (or empties) a marker; failures are logged, not raised. */
bool
create_marker(const char *path)
{
	FILE	   *fd = AllocateFile(path, "w");

	if (fd == nullptr)
	{
		ereport(LOG,
				(errcode_for_file_access(),
				 errmsg("could not create archive status file \"%s\": %m", path)));
		return false;
	}
	if (FreeFile(fd) != 0)
	{
		ereport(LOG,
				(errcode_for_file_access(),
				 errmsg("could not write archive status file \"%s\": %m", path)));
		return false;
	}
	return true;
}

/* The name of the segment holding the oldest restart point still needed. */
void
oldest_restart_point_file_name(char *fname)
{
	WalPosition restartRedoPtr;
	TimeLineID	restartTli;

	GetOldestRestartPoint(&restartRedoPtr, &restartTli);
	XLogFileName(fname, restartTli, XLByteToSeg(restartRedoPtr));
}

}								/* namespace */

char *
expand_command(const char *command, const char *p_value, const char *f_value,
			   const char *r_value)
{
	StringInfoData buf;

	initStringInfo(&buf);
	for (const char *sp = command; *sp; sp++)
	{
		if (*sp != '%')
		{
			appendStringInfoChar(&buf, *sp);
			continue;
		}

		const char *value = nullptr;

		switch (sp[1])
		{
			case 'p':
				value = p_value;
				break;
			case 'f':
				value = f_value;
				break;
			case 'r':
				value = r_value;
				break;
			case '%':
				value = "%";
				break;
		}
		if (value == nullptr)
			appendStringInfoChar(&buf, '%');
		else
		{
			appendStringInfoString(&buf, value);
			sp++;
		}
	}
	return buf.data;
}

/* A failure that is more than "the file is not in the archive". */
bool
command_failed_hard(int rc)
{
	return rc == -1 || WIFSIGNALED(rc) || (WIFEXITED(rc) && WEXITSTATUS(rc) > 125);
}

void
XLogArchiveNotify(const char *xlog)
{
	char		path[MAXVQPATH];

	status_file_path(path, xlog, ".ready");
	if (!create_marker(path))
		return;
	if (IsUnderVqmaster)
		SendVqmasterSignal(VQMSIGNAL_WAKEN_ARCHIVER);
}

void
XLogArchiveNotifySeg(WalSegmentNumber segno)
{
	char		xlog[MAXFNAMELEN];

	XLogFileName(xlog, ThisTimeLineID, segno);
	XLogArchiveNotify(xlog);
}

void
XLogArchiveForceDone(const char *xlog)
{
	char		done[MAXVQPATH];
	char		ready[MAXVQPATH];

	status_file_path(done, xlog, ".done");
	if (file_exists(done))
		return;
	status_file_path(ready, xlog, ".ready");
	if (file_exists(ready))
	{
		(void) durable_rename(ready, done, WARNING);
		return;
	}
	(void) create_marker(done);
}

bool
XLogArchiveCheckDone(const char *xlog)
{
	if (!XLogArchivingActive())
		return true;
	if (marker_exists(xlog, ".done"))
		return true;
	if (marker_exists(xlog, ".ready"))
		return false;
	if (marker_exists(xlog, ".done"))
		return true;

	/* Neither marker: the ".ready" was lost, so make it again. */
	XLogArchiveNotify(xlog);
	return false;
}

bool
XLogArchiveIsBusy(const char *xlog)
{
	if (marker_exists(xlog, ".done"))
		return false;
	if (marker_exists(xlog, ".ready"))
		return true;
	if (marker_exists(xlog, ".done"))
		return false;

	/* No marker at all: busy unless the WAL file itself is gone. */
	char		path[MAXVQPATH];
	struct stat st;

	wal_file_path(path, xlog);
	if (stat(path, &st) != 0 && errno == ENOENT)
		return false;
	return true;
}

bool
XLogArchiveIsReady(const char *xlog)
{
	return marker_exists(xlog, ".ready");
}

void
XLogArchiveCleanup(const char *xlog)
{
	char		path[MAXVQPATH];

	status_file_path(path, xlog, ".done");
	(void) fd_sys_unlink(path);
	status_file_path(path, xlog, ".ready");
	(void) fd_sys_unlink(path);
}

bool
RestoreArchivedFile(char *path, const char *xlogfname, const char *recovername,
					off_t expectedSize, bool cleanupEnabled)
{
	if (recoveryRestoreCommand == nullptr || recoveryRestoreCommand[0] == '\0')
	{
		wal_file_path(path, xlogfname);
		return false;
	}

	char		xlogpath[MAXVQPATH];
	struct stat stat_buf;

	wal_file_path(xlogpath, recovername);

	/* A leftover of an earlier restore must not pass for this one's result. */
	if (stat(xlogpath, &stat_buf) != 0)
	{
		if (errno != ENOENT)
			ereport(FATAL,
					(errcode_for_file_access(),
					 errmsg("could not stat file \"%s\": %m", xlogpath)));
	}
	else if (fd_sys_unlink(xlogpath) != 0)
		ereport(FATAL,
				(errcode_for_file_access(),
				 errmsg("could not remove file \"%s\": %m", xlogpath)));

	char		lastRestartPointFname[MAXVQPATH];

	if (cleanupEnabled)
		oldest_restart_point_file_name(lastRestartPointFname);
	else
		XLogFileName(lastRestartPointFname, 0, 0);

	char		nativePath[MAXVQPATH];

	strlcpy(nativePath, xlogpath, sizeof(nativePath));
	make_native_path(nativePath);

	char	   *xlogRestoreCmd = expand_command(recoveryRestoreCommand, nativePath, xlogfname,
												lastRestartPointFname);

	ereport(DEBUG3,
			(errmsg_internal("executing restore command \"%s\"", xlogRestoreCmd)));

	PreRestoreCommand();
	int			rc = vq_run_shell(xlogRestoreCmd);

	PostRestoreCommand();
	pfree(xlogRestoreCmd);

	if (rc == 0)
	{
		if (stat(xlogpath, &stat_buf) == 0)
		{
			if (expectedSize > 0 && stat_buf.st_size != expectedSize)
			{
				/* On a standby a short file may still be being copied into the archive. */
				int			elevel = (StandbyMode && stat_buf.st_size < expectedSize) ? DEBUG1 : FATAL;

				ereport(elevel,
						(errmsg("archive file \"%s\" has wrong size: %lu instead of %lu",
								xlogfname, static_cast<unsigned long>(stat_buf.st_size),
								static_cast<unsigned long>(expectedSize))));
				/* Like every unsuccessful restore, point the caller at the WAL directory's file. */
				wal_file_path(path, xlogfname);
				return false;
			}
			ereport(LOG,
					(errmsg("restored log file \"%s\" from archive", xlogfname)));
			strlcpy(path, xlogpath, MAXVQPATH);
			return true;
		}
		if (errno != ENOENT)
			ereport(FATAL,
					(errcode_for_file_access(),
					 errmsg("could not stat file \"%s\": %m", xlogpath)));
	}

	ereport(command_failed_hard(rc) ? FATAL : DEBUG2,
			(errmsg("could not restore file \"%s\" from archive: return code %d", xlogfname, rc)));

	wal_file_path(path, xlogfname);
	return false;
}

void
ExecuteRecoveryCommand(const char *command, const char *commandName, bool failOnSignal)
{
	Assert(command != nullptr && command[0] != '\0');

	char		lastRestartPointFname[MAXVQPATH];

	oldest_restart_point_file_name(lastRestartPointFname);

	char	   *xlogRecoveryCmd = expand_command(command, nullptr, nullptr, lastRestartPointFname);

	ereport(DEBUG3,
			(errmsg_internal("executing %s \"%s\"", commandName, command)));

	int			rc = vq_run_shell(xlogRecoveryCmd);

	pfree(xlogRecoveryCmd);
	if (rc != 0)
		ereport((failOnSignal && command_failed_hard(rc)) ? FATAL : WARNING,
				(errmsg("%s \"%s\": return code %d", commandName, command, rc)));
}

void
KeepFileRestoredFromArchive(const char *path, const char *xlogfname)
{
	static unsigned int deletedcounter = 1;
	char		xlogfpath[MAXVQPATH];
	bool		reload = false;

	wal_file_path(xlogfpath, xlogfname);

	if (file_exists(xlogfpath))
	{
		char		oldpath[MAXVQPATH];

		vq_snprintf(oldpath, sizeof(oldpath), "%s.deleted%u", xlogfpath, deletedcounter++);
		if (fd_sys_rename(xlogfpath, oldpath) != 0)
			ereport(ERROR,
					(errcode_for_file_access(),
					 errmsg("could not rename file \"%s\" to \"%s\": %m", xlogfpath, oldpath)));
		if (fd_sys_unlink(oldpath) != 0)
			ereport(FATAL,
					(errcode_for_file_access(),
					 errmsg("could not remove file \"%s\": %m", oldpath)));
		reload = true;
	}

	(void) durable_rename(path, xlogfpath, ERROR);

	/* A restored file is never archived again. */
	XLogArchiveForceDone(xlogfname);

	if (reload)
		WalSndRqstFileReload();
	WalSndWakeup();
}
