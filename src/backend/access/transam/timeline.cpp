/*
 * timeline.cpp
 *	  Reading, testing, writing and installing timeline history files, and
 *	  answering questions about a history (access/timeline.h).
 *
 * During archive recovery a history file is first fetched from the archive
 * and the fetched copy read.  A new history file is written under a
 * temporary name, synced, and only then linked into place, so no partial
 * file ever carries the final name.
 */
#include "vortaq.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "access/timeline.h"
#include "access/xlog.h"
#include "access/xlogarchive.h"
#include "lib/stringinfo.h"
#include "miscadmin.h"
#include "port/vq_snprintf.h"
#include "storage/fd.h"
#include "storage/fd_fault.h"
#include "utils/palloc.h"

namespace
{

/* Length of one line read from a history file; the rest of a longer line reads as a line of its own. */
constexpr int kLineLength = 1024;
constexpr int kCopyChunk = 8192;

TimeLineHistoryEntry *
make_entry(TimeLineID tli, WalPosition begin, WalPosition end)
{
	TimeLineHistoryEntry *entry = palloc_object<TimeLineHistoryEntry>();

	entry->tli = tli;
	entry->begin = begin;
	entry->end = end;
	return entry;
}

/*
 * Where a timeline's history file is read: during archive recovery the copy
 * restored from the archive when there is one, else the file in XLOGDIR.
 * Returns whether the path is a restored copy.
 */
bool
history_file_path(char *path, TimeLineID tli)
{
	if (ArchiveRecoveryRequested)
	{
		char		histfname[MAXVQPATH];

		TLHistoryFileName(histfname, tli);
		return RestoreArchivedFile(path, histfname, "RECOVERYHISTORY", 0, false);
	}
	TLHistoryFilePath(path, tli);
	return false;
}

/* Removes the line break at the end of a line read, for the messages. */
void
chomp(char *line)
{
	size_t		len = strlen(line);

	while (len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r'))
		line[--len] = '\0';
}

/* Creates the temporary file a new history file is written into. */
int
open_temporary_history_file(char *tmppath)
{
	vq_snprintf(tmppath, MAXVQPATH, XLOG_TEMP_FILE_FORMAT, static_cast<int>(getpid()));
	(void) fd_sys_unlink(tmppath);

	int			fd = OpenTransientFile(tmppath, O_RDWR | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);

	if (fd < 0)
		ereport(ERROR,
				(errcode_for_file_access(),
				 errmsg("could not create file \"%s\": %m", tmppath)));
	return fd;
}

/* Writes to the temporary file; on failure removes it and raises the error. */
void
write_temporary(int fd, const char *tmppath, const char *data, size_t len)
{
	errno = 0;
	if (fd_sys_write(fd, data, len, tmppath) != static_cast<ssize_t>(len))
	{
		int			save_errno = errno;

		(void) fd_sys_unlink(tmppath);
		/* A short write that sets no error number means the disk is full. */
		errno = save_errno ? save_errno : ENOSPC;
		ereport(ERROR,
				(errcode_for_file_access(),
				 errmsg("could not write to file \"%s\": %m", tmppath)));
	}
}

/* Syncs and closes the temporary file and links it into place as tli's history file. */
void
install_history_file(int fd, const char *tmppath, TimeLineID tli)
{
	if (vq_fsync(fd, tmppath) != 0)
		ereport(ERROR,
				(errcode_for_file_access(),
				 errmsg("could not fsync file \"%s\": %m", tmppath)));
	if (CloseTransientFile(fd) != 0)
		ereport(ERROR,
				(errcode_for_file_access(),
				 errmsg("could not close file \"%s\": %m", tmppath)));

	char		path[MAXVQPATH];

	TLHistoryFilePath(path, tli);
	(void) durable_link_or_rename(tmppath, path, ERROR);
}

}								/* namespace */

List *
readTimeLineHistory(TimeLineID targetTLI)
{
	if (targetTLI == 1)
		return lcons(make_entry(1, 0, 0), NIL);

	char		path[MAXVQPATH];
	bool		fromArchive = history_file_path(path, targetTLI);
	FILE	   *fd = AllocateFile(path, "r");

	if (fd == nullptr)
	{
		if (errno != ENOENT)
			ereport(FATAL,
					(errcode_for_file_access(),
					 errmsg("could not open file \"%s\": %m", path)));
		/* No history file: the timeline has no ancestors. */
		return lcons(make_entry(targetTLI, 0, 0), NIL);
	}

	List	   *result = NIL;
	TimeLineID	lasttli = 0;
	WalPosition prevend = 0;
	char		fline[kLineLength];

	while (fgets(fline, sizeof(fline), fd) != nullptr)
	{
		const char *ptr = fline;

		while (*ptr && isspace(static_cast<unsigned char>(*ptr)))
			ptr++;
		if (*ptr == '\0' || *ptr == '#')
			continue;

		TimeLineID	tli;
		uint32		switchpoint_hi;
		uint32		switchpoint_lo;
		int			nfields = sscanf(fline, "%u\t%X/%X", &tli, &switchpoint_hi, &switchpoint_lo);

		chomp(fline);
		if (nfields < 1)
			ereport(FATAL,
					(errmsg("syntax error in history file: %s", fline),
					 errhint("Expected a numeric timeline ID.")));
		if (nfields != 3)
			ereport(FATAL,
					(errmsg("syntax error in history file: %s", fline),
					 errhint("Expected a transaction log switchpoint location.")));
		if (result != NIL && tli <= lasttli)
			ereport(FATAL,
					(errmsg("invalid data in history file: %s", fline),
					 errhint("Timeline IDs must be in increasing sequence.")));
		lasttli = tli;

		WalPosition switchpoint = (static_cast<WalPosition>(switchpoint_hi) << 32) | switchpoint_lo;

		result = lcons(make_entry(tli, prevend, switchpoint), result);
		prevend = switchpoint;
	}
	FreeFile(fd);

	if (result != NIL && targetTLI <= lasttli)
		ereport(FATAL,
				(errmsg("invalid data in history file \"%s\"", path),
				 errhint("Timeline IDs must be less than child timeline's ID.")));

	result = lcons(make_entry(targetTLI, prevend, 0), result);

	if (fromArchive)
	{
		char		histfname[MAXVQPATH];

		TLHistoryFileName(histfname, targetTLI);
		KeepFileRestoredFromArchive(path, histfname);
	}
	return result;
}

bool
existsTimeLineHistory(TimeLineID probeTLI)
{
	if (probeTLI == 1)
		return false;

	char		path[MAXVQPATH];

	(void) history_file_path(path, probeTLI);

	FILE	   *fd = AllocateFile(path, "r");

	if (fd != nullptr)
	{
		FreeFile(fd);
		return true;
	}
	if (errno != ENOENT)
		ereport(FATAL,
				(errcode_for_file_access(),
				 errmsg("could not open file \"%s\": %m", path)));
	return false;
}

TimeLineID
findNewestTimeLine(TimeLineID startTLI)
{
	TimeLineID	newestTLI = startTLI;

	while (existsTimeLineHistory(newestTLI + 1))
		newestTLI++;
	return newestTLI;
}

void
writeTimeLineHistory(TimeLineID newTLI, TimeLineID parentTLI, WalPosition switchpoint,
					 const char *reason)
{
	Assert(newTLI > parentTLI);

	char		tmppath[MAXVQPATH];
	int			fd = open_temporary_history_file(tmppath);

	/* The parent's ancestors come first; a parent without a file has none. */
	char		path[MAXVQPATH];

	(void) history_file_path(path, parentTLI);

	int			srcfd = OpenTransientFile(path, O_RDONLY, 0);

	if (srcfd < 0)
	{
		if (errno != ENOENT)
			ereport(ERROR,
					(errcode_for_file_access(),
					 errmsg("could not open file \"%s\": %m", path)));
	}
	else
	{
		char		buffer[kCopyChunk];

		for (;;)
		{
			errno = 0;

			ssize_t		nbytes = fd_sys_read(srcfd, buffer, sizeof(buffer), path);

			if (nbytes < 0 || errno != 0)
				ereport(ERROR,
						(errcode_for_file_access(),
						 errmsg("could not read file \"%s\": %m", path)));
			if (nbytes == 0)
				break;
			write_temporary(fd, tmppath, buffer, static_cast<size_t>(nbytes));
		}
		CloseTransientFile(srcfd);
	}

	/* A line break first ends a copied last line that had none. */
	StringInfoData line;

	initStringInfo(&line);
	appendStringInfo(&line, "%s%u\t%X/%X\t%s\n", srcfd < 0 ? "" : "\n", parentTLI,
					 static_cast<uint32>(switchpoint >> 32), static_cast<uint32>(switchpoint), reason);
	write_temporary(fd, tmppath, line.data, line.content_length);
	pfree(line.data);

	install_history_file(fd, tmppath, newTLI);

	if (XLogArchivingActive())
	{
		char		histfname[MAXVQPATH];

		TLHistoryFileName(histfname, newTLI);
		XLogArchiveNotify(histfname);
	}
}

void
writeTimeLineHistoryFile(TimeLineID tli, const char *content, int size)
{
	char		tmppath[MAXVQPATH];
	int			fd = open_temporary_history_file(tmppath);

	write_temporary(fd, tmppath, content, static_cast<size_t>(size));
	install_history_file(fd, tmppath, tli);
}

void
restoreTimeLineHistoryFiles(TimeLineID begin, TimeLineID end)
{
	for (TimeLineID tli = begin; tli < end; tli++)
	{
		if (tli == 1)
			continue;

		char		path[MAXVQPATH];
		char		histfname[MAXVQPATH];

		TLHistoryFileName(histfname, tli);
		if (RestoreArchivedFile(path, histfname, "RECOVERYHISTORY", 0, false))
			KeepFileRestoredFromArchive(path, histfname);
	}
}

bool
tliInHistory(TimeLineID tli, List *expectedTLEs)
{
	ListElement *cell;

	foreach(cell, expectedTLEs)
	{
		if (static_cast<TimeLineHistoryEntry *>(lfirst(cell))->tli == tli)
			return true;
	}
	return false;
}

TimeLineID
tliOfPointInHistory(WalPosition ptr, List *history)
{
	ListElement *cell;

	foreach(cell, history)
	{
		const TimeLineHistoryEntry *tle = static_cast<TimeLineHistoryEntry *>(lfirst(cell));

		if ((tle->begin == 0 || tle->begin <= ptr) && (tle->end == 0 || ptr < tle->end))
			return tle->tli;
	}
	elog(ERROR, "timeline history was not contiguous");
	__builtin_unreachable();
}

WalPosition
tliSwitchPoint(TimeLineID tli, List *history, TimeLineID *nextTLI)
{
	ListElement *cell;

	if (nextTLI != nullptr)
		*nextTLI = 0;
	foreach(cell, history)
	{
		const TimeLineHistoryEntry *tle = static_cast<TimeLineHistoryEntry *>(lfirst(cell));

		if (tle->tli == tli)
			return tle->end;
		if (nextTLI != nullptr)
			*nextTLI = tle->tli;
	}
	ereport(ERROR,
			(errmsg("requested timeline %u is not in this server's history", tli)));
	__builtin_unreachable();
}
