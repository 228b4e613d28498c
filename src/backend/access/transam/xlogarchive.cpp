/*
 * xlogarchive.cpp
 *	  Archive status of WAL files and restoring files from the archive.
 *
 * Only what segment removal and recycling ask for is here yet: no file is
 * ever marked for archiving, so every file counts as archived (nothing
 * holds back its removal), and nothing can be restored.
 */
#include "vortaq.h"

#include "access/xlog_internal.h"

void
XLogArchiveNotify(const char *xlog)
{
	(void) xlog;
}

void
XLogArchiveNotifySeg(WalSegmentNumber segno)
{
	(void) segno;
}

void
XLogArchiveForceDone(const char *xlog)
{
	(void) xlog;
}

bool
XLogArchiveCheckDone(const char *xlog)
{
	(void) xlog;
	return true;
}

bool
XLogArchiveIsBusy(const char *xlog)
{
	(void) xlog;
	return false;
}

bool
XLogArchiveIsReady(const char *xlog)
{
	(void) xlog;
	return false;
}

void
XLogArchiveCleanup(const char *xlog)
{
	(void) xlog;
}

bool
RestoreArchivedFile(char *path, const char *xlogfname, const char *recovername, off_t expectedSize,
					bool cleanupEnabled)
{
	(void) recovername;
	(void) expectedSize;
	(void) cleanupEnabled;
	snprintf(path, MAXVQPATH, XLOGDIR "/%s", xlogfname);
	return false;
}

void
KeepFileRestoredFromArchive(const char *path, const char *xlogfname)
{
	(void) path;
	(void) xlogfname;
}
