/*
 * basebackup.cpp
 *	  BASE_BACKUP: copies the running cluster to the client as tar streams,
 *	  one per tablespace and the data directory last, each over COPY OUT.
 *
 * The copy is framed by the start and stop of a non-exclusive online
 * backup, which forces full-page writes and yields the backup label; the
 * label is sent as the first member of the data directory and the control
 * file as its last.  Files that vanish during the walk are skipped, files
 * that shrink are filled with zeros to the size in their header and files
 * that grow are cut at it: the WAL replayed on restore makes them
 * consistent.  A tablespace placed inside the data directory is its own
 * stream and an empty directory in the data directory's one.  Member names
 * that do not fit a ustar header are refused rather than cut, since a cut
 * name would restore somewhere else.
 */
#include "vortaq.h"

#include "catalog/catversion.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/xlog_recovery.h"
#include "catalog/vq_control.h"
#include "common/relpath.h"
#include "lib/stringinfo.h"
#include "catalog/vq_type_oids.h"
#include "libwq/message_format.h"
#include "libwq/session_io.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/value.h"
#include "nodes/vq_list.h"
#include "port/tar.h"
#include "port/vq_signal.h"
#include "port/vq_dirmod.h"
#include "replication/basebackup.h"
#include "replication/walsender.h"
#include "storage/fd.h"
#include "storage/fd_fault.h"
#include "storage/ipc.h"
#include "tcop/dest.h"
#include "utils/elog.h"
#include "utils/guc.h"
#include "utils/ps_status.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

/* File data moves in pieces of this size. */
constexpr size_t kTarSendSize = 32768;

// The decoded option list. label is borrowed, either from the command's parse tree or from a
// string literal, so nothing here frees it.
struct BackupRequestOptions
{
	const char *label;
	bool		progress;
	bool		fast_checkpoint;
	bool		nowait;
	bool		include_wal;
};

// One tar stream to send. A null path marks the data directory's own entry, which also has a null
// oid; relative_path is set only for a tablespace inside the data directory, and size is -1 when
// no progress was asked for.
struct TablespaceEntry
{
	char	   *oid;
	char	   *path;
	char	   *relative_path;
	int64		size;
};

/* Length of the data directory's path; whether the backup began in recovery. */
size_t		basepathlen;
bool		backup_started_in_recovery;

// Turns the option list into a struct, raising ERROR for an unknown or repeated name. The flags
// take no value: being present is what turns them on.
BackupRequestOptions
parse_basebackup_options(List *options)
{
	BackupRequestOptions opt = {nullptr, false, false, false, false};
	bool		label_seen = false;
	struct
	{
		const char *name;
		bool	   *flag;
		bool		seen;
	}			flags[] = {
		{"progress", &opt.progress, false},
		{"fast", &opt.fast_checkpoint, false},
		{"nowait", &opt.nowait, false},
		{"wal", &opt.include_wal, false},
	};

	for (ListElement *lc = list_head(options); lc != nullptr; lc = lnext(lc))
	{
		const DefElem *defel = static_cast<const DefElem *>(lfirst(lc));
		// Points at the "seen" marker of the option that matched. It doubles as the option's
		// identity below, so the names are compared only once per element.
		bool	   *seen = nullptr;

		if (strcmp(defel->defname, "label") == 0)
			seen = &label_seen;
		for (auto &f : flags)
			if (strcmp(defel->defname, f.name) == 0)
				seen = &f.seen;
		if (seen == nullptr)
		{
			ereport(ERROR,
					(errmsg_internal("option \"%s\" not recognized", defel->defname)));
			__builtin_unreachable();
		}
		if (*seen)
		{
			ereport(ERROR,
					(errcode(ERRCODE_SYNTAX_ERROR),
					 errmsg("duplicate option \"%s\"", defel->defname)));
			__builtin_unreachable();
		}
		*seen = true;
		if (seen == &label_seen)
			opt.label = strVal(defel->arg);
		for (auto &f : flags)
			if (seen == &f.seen)
				*f.flag = true;
	}
	if (opt.label == nullptr)
		opt.label = "base backup";
	return opt;
}

// Wraps the bytes in one CopyData message. A failed send raises ERROR, which unwinds to the
// handler in perform_base_backup and ends the online backup.
void
send_copy_data(const char *data, size_t len)
{
	if (wq_putmessage('d', data, len) != 0)
		ereport(ERROR,
				(errmsg("base backup could not send data, aborting backup")));
}

// Opens one tar stream. The overall format is 0 (text) and the column count is 0, since a tar
// stream has no columns.
void
send_copy_out_response(void)
{
	StringInfoData buf;

	wq_beginmessage(&buf, 'H');
	wq_sendbyte(&buf, 0);
	wq_sendint(&buf, 0, 2);
	wq_endmessage(&buf);
}

void
send_copy_done(void)
{
	wq_putemptymessage('c');
}

// Writes one DataRow field: a four-byte length without the terminator, then the bytes. A null
// pointer becomes length -1 with no bytes, which the protocol reads as SQL NULL and which differs
// from an empty string of length 0.
void
send_text_value(StringInfo buf, const char *text)
{
	if (text == nullptr)
	{
		wq_sendint(buf, -1, 4);
		return;
	}
	const int	len = static_cast<int>(strlen(text));

	wq_sendint(buf, len, 4);
	wq_sendbytes(buf, text, len);
}

// Writes one RowDescription field. The order is fixed by the protocol: name, table OID, column
// number, type OID, type length, type modifier, format. The table fields are 0 because the columns
// come from no table.
void
send_column(StringInfo buf, const char *name, Oid type, int16 length)
{
	wq_sendstring(buf, name);
	wq_sendint(buf, 0, 4);
	wq_sendint(buf, 0, 2);
	wq_sendint(buf, static_cast<int>(type), 4);
	wq_sendint(buf, length, 2);
	wq_sendint(buf, 0, 4);
	wq_sendint(buf, 0, 2);
}

// Sends a complete one-row result set. The position is printed as two hex halves, so 0x102000028
// becomes "1/2000028". It runs twice per backup, first with the start position and at the very end
// with the stop position.
void
send_position_result(WalPosition ptr, TimeLineID tli)
{
	StringInfoData buf;
	char		str[32];

	wq_beginmessage(&buf, 'T');
	wq_sendint(&buf, 2, 2);
	send_column(&buf, "recptr", type_oid::text, -1);
	send_column(&buf, "tli", type_oid::int8, -1);
	wq_endmessage(&buf);

	wq_beginmessage(&buf, 'D');
	wq_sendint(&buf, 2, 2);
	snprintf(str, sizeof(str), "%X/%X", static_cast<uint32>(ptr >> 32), static_cast<uint32>(ptr));
	send_text_value(&buf, str);
	snprintf(str, sizeof(str), "%u", tli);
	send_text_value(&buf, str);
	wq_endmessage(&buf);
	EndCommand("SELECT", DestRemote);
}

// Sends one row per stream, in the order in which the streams follow. The data directory's row has
// NULL for both OID and location, which is how the client tells it apart.
void
send_tablespace_header(List *tablespaces)
{
	StringInfoData buf;

	wq_beginmessage(&buf, 'T');
	wq_sendint(&buf, 3, 2);
	send_column(&buf, "spcoid", type_oid::oid, 4);
	send_column(&buf, "spclocation", type_oid::text, -1);
	send_column(&buf, "size", type_oid::int8, 8);
	wq_endmessage(&buf);

	for (ListElement *lc = list_head(tablespaces); lc != nullptr; lc = lnext(lc))
	{
		const TablespaceEntry *ti = static_cast<const TablespaceEntry *>(lfirst(lc));
		char		size[32];

		wq_beginmessage(&buf, 'D');
		wq_sendint(&buf, 3, 2);
		send_text_value(&buf, ti->oid);
		send_text_value(&buf, ti->path);
		// Bytes are reported in whole kilobytes, rounded down: 1536 is sent as 1. A size of -1
		// leaves the buffer unset, so NULL is sent below in its place.
		if (ti->size >= 0)
			snprintf(size, sizeof(size), "%lld", static_cast<long long>(ti->size / 1024));
		send_text_value(&buf, ti->size >= 0 ? size : nullptr);
		wq_endmessage(&buf);
	}
	EndCommand("SELECT", DestRemote);
}

void
send_tar_header(const char *filename, const char *linktarget, const struct stat *statbuf)
{
	char		h[TAR_BLOCK_SIZE];

	write_tar_header(h, filename, linktarget, static_cast<uint64>(statbuf->st_size), statbuf->st_mode,
					 statbuf->st_uid, statbuf->st_gid, static_cast<int64>(statbuf->st_mtime));
	send_copy_data(h, sizeof(h));
}

// Pads a member to the next tar block boundary. For len 1000 the remainder is 488 and 24 zeros
// follow; for len 1024 the outer modulo turns 512 into 0, so that no needless block is sent.
void
send_zero_fill(uint64 len)
{
	const size_t pad = static_cast<size_t>((TAR_BLOCK_SIZE - len % TAR_BLOCK_SIZE) % TAR_BLOCK_SIZE);

	if (pad > 0)
	{
		char		zeros[TAR_BLOCK_SIZE] = {};

		send_copy_data(zeros, pad);
	}
}

// Sends a member whose content is in memory, with owner 0 and the current time since there is no
// file to take them from. The length comes from strlen, so the content has to be text without zero
// bytes.
void
send_generated_file(const char *filename, const char *content)
{
	char		h[TAR_BLOCK_SIZE];
	const size_t len = strlen(content);

	write_tar_header(h, filename, nullptr, len, S_IFREG | 0600, 0, 0, static_cast<int64>(time(nullptr)));
	send_copy_data(h, sizeof(h));
	if (len > 0)
		send_copy_data(content, len);
	send_zero_fill(len);
}

/* Sends a file under the member name; false when it vanished and missing_ok. */
bool
sendFile(const char *readfilename, const char *tarfilename, const struct stat *statbuf, bool missing_ok)
{
	const int	fd = BasicOpenFile(readfilename, O_RDONLY, 0);

	if (fd < 0)
	{
		if (errno == ENOENT && missing_ok)
			return false;
		ereport(ERROR,
				(errcode_for_file_access(),
				 errmsg("could not open file \"%s\": %m", readfilename)));
	}
	// The header goes out only once the open has succeeded. A file that vanished therefore leaves
	// no trace in the stream, and the caller can just go on to the next one.
	send_tar_header(tarfilename, nullptr, statbuf);

	const uint64 size = static_cast<uint64>(statbuf->st_size);
	uint64		sent = 0;
	char		buf[kTarSendSize];

	// Each read is capped at what the header still promises, so a file that grew is cut at its
	// recorded size. A 40000-byte file goes out as 32768 and 7232 bytes, then 448 bytes of
	// padding.
	while (sent < size)
	{
		const ssize_t cnt = fd_sys_read(fd, buf, std::min<uint64>(sizeof(buf), size - sent), readfilename);

		if (cnt <= 0)
			break;
		send_copy_data(buf, static_cast<size_t>(cnt));
		sent += static_cast<uint64>(cnt);
	}
	/* A file that shrank is filled up to the size in its header. */
	if (sent < size)
	{
		memset(buf, 0, sizeof(buf));
		while (sent < size)
		{
			const size_t cnt = std::min<uint64>(sizeof(buf), size - sent);

			send_copy_data(buf, cnt);
			sent += cnt;
		}
	}
	// The padding follows from the size in the header, not from the bytes read, since the reader
	// of the archive finds the next member by that size.
	send_zero_fill(size);
	(void) fd_sys_close(fd, readfilename);
	return true;
}

/* A directory header with the status's times and owner. */
void
send_dir_header(const char *name, struct stat statbuf, bool as_plain_dir)
{
	if (as_plain_dir)
		statbuf.st_mode = S_IFDIR | 0700;
	send_tar_header(name, nullptr, &statbuf);
}

/* Target of a link, or a report at elevel (null back when that is not ERROR). */
char *
read_link_target(const char *linkpath, int elevel)
{
	char		target[MAXVQPATH];
	const int	rllen = vqreadlink(linkpath, target, sizeof(target));

	if (rllen < 0)
	{
		ereport(elevel,
				(errcode_for_file_access(),
				 errmsg("could not read symbolic link \"%s\": %m", linkpath)));
		return nullptr;
	}
	// A result that fills the buffer may have been cut, and it would leave no room for the
	// terminator written below. Hence equality is refused as well.
	if (rllen >= static_cast<int>(sizeof(target)))
	{
		ereport(elevel,
				(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
				 errmsg("symbolic link \"%s\" target is too long", linkpath)));
		return nullptr;
	}
	target[rllen] = '\0';
	return pstrdup(target);
}

// Compares whole paths relative to the data directory, without a leading "./". A null list, as
// passed while a tablespace is walked, matches nothing.
bool
is_inner_tablespace(List *tablespaces, const char *relpath)
{
	for (ListElement *lc = list_head(tablespaces); lc != nullptr; lc = lnext(lc))
	{
		const TablespaceEntry *ti = static_cast<const TablespaceEntry *>(lfirst(lc));

		if (ti->relative_path != nullptr && strcmp(ti->relative_path, relpath) == 0)
			return true;
	}
	return false;
}

// Compares the recovery state with the one noted at the start. It is called for each directory
// entry, so a promotion during a long walk stops the backup there.
void
check_not_promoted(void)
{
	if (RecoveryInProgress() != backup_started_in_recovery)
		ereport(ERROR,
				(errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
				 errmsg("the standby was promoted during online backup"),
				 errhint("This means that the backup being taken is corrupt and should not be used. "
						 "Try taking another online backup.")));
}

// Rounds a length up to whole tar blocks: 0 stays 0, 512 stays 512 and 513 becomes 1024.
uint64
round_up_block(uint64 n)
{
	return (n + TAR_BLOCK_SIZE - 1) / TAR_BLOCK_SIZE * TAR_BLOCK_SIZE;
}

// Walks a directory depth first and returns the tar bytes its members take, headers included. With
// sizeonly nothing is sent, so the same walk serves the size estimate and the real copy. base_len
// is the length of the leading path that member names must lose: 1 for ".", which turns "./base/1"
// into "base/1".
int64
sendDir(const char *path, size_t base_len, bool sizeonly, List *tablespaces)
{
	int64		size = 0;
	DIR		   *dir = AllocateDir(path);
	struct dirent *de;

	while ((de = ReadDir(dir, path)) != nullptr)
	{
		if (strcmp(de->d_name, ".") == 0 || strcmp(de->d_name, "..") == 0)
			continue;
		if (strncmp(de->d_name, VQ_TEMP_FILE_PREFIX, strlen(VQ_TEMP_FILE_PREFIX)) == 0)
			continue;
		// The label of this backup was sent as a generated member. One found on disk must not
		// follow it, since a later member of the same name would replace it on extraction.
		if (strcmp(de->d_name, BACKUP_LABEL_FILE) == 0)
			continue;

		InterruptCheck();
		check_not_promoted();

		char		pathbuf[MAXVQPATH];

		snprintf(pathbuf, sizeof(pathbuf), "%s/%s", path, de->d_name);
		// The first two describe the running server process, not the data. The control file is
		// held back because perform_base_backup sends it after everything else.
		if (strcmp(pathbuf, "./vqmaster.pid") == 0 || strcmp(pathbuf, "./vqmaster.opts") == 0 ||
			strcmp(pathbuf, "./" XLOG_CONTROL_FILE) == 0)
			continue;
		const char *member = pathbuf + base_len + 1;

		struct stat statbuf;

		if (lstat(pathbuf, &statbuf) != 0)
		{
			// An entry can be deleted between reading the directory and this call. That is normal
			// in a running cluster, so it is skipped without a report.
			if (errno != ENOENT)
				ereport(ERROR,
						(errcode_for_file_access(),
						 errmsg("could not stat file or directory \"%s\": %m", pathbuf)));
			continue;
		}

		// The WAL directory is sent as two empty directories, itself and archive_status, and its
		// files are left out. The needed segments come from append_wal when the WAL option is
		// given. The 1024 counts the two headers.
		if (strcmp(pathbuf, "./" XLOGDIR) == 0)
		{
			if (!sizeonly)
			{
				send_dir_header(member, statbuf, S_ISLNK(statbuf.st_mode));
				struct stat dirstat = statbuf;

				// A link's own permission bits say nothing useful about a directory, so a linked
				// WAL directory gets 0700 here while a real one keeps its mode.
				dirstat.st_mode = S_IFDIR | (S_ISLNK(statbuf.st_mode) ? 0700 : (statbuf.st_mode & 07777));
				send_tar_header("./" XLOGDIR "/archive_status", nullptr, &dirstat);
			}
			size += 1024;
			continue;
		}
		// Tablespace links are stored as links with their target and are not followed, since each
		// tablespace has a stream of its own. A link takes one header block and no data.
		if (strcmp(path, "./vq_tblspc") == 0 && S_ISLNK(statbuf.st_mode))
		{
			char	   *target = read_link_target(pathbuf, ERROR);

			if (!sizeonly)
				send_tar_header(member, target, &statbuf);
			size += 512;
			continue;
		}
		if (S_ISDIR(statbuf.st_mode))
		{
			if (!sizeonly)
				send_tar_header(member, nullptr, &statbuf);
			size += 512;
			// The header above is sent even for a tablespace inside the data directory, so the
			// directory exists after restore, but its contents are left to its own stream. The 2
			// skips the leading "./".
			if (!is_inner_tablespace(tablespaces, pathbuf + 2))
				size += sendDir(pathbuf, base_len, sizeonly, tablespaces);
		}
		else if (S_ISREG(statbuf.st_mode))
		{
			const bool	sent = sizeonly || sendFile(pathbuf, member, &statbuf, true);

			// Uses the size from lstat, which is also the size in the header. sendFile cuts or
			// fills to it, so the sum holds even when the file changes during the copy.
			if (sent)
				size += 512 + static_cast<int64>(round_up_block(static_cast<uint64>(statbuf.st_size)));
		}
		else
			ereport(WARNING,
					(errmsg("skipping special file \"%s\"", pathbuf)));
	}
	FreeDir(dir);
	return size;
}

// Sends the version directory below path and nothing beside it, so that files of another server
// version sharing the location stay out. A missing version directory counts as an empty tablespace
// of size 0.
int64
sendTablespace(const char *path, bool sizeonly)
{
	char		pathbuf[MAXVQPATH];
	struct stat statbuf;

	snprintf(pathbuf, sizeof(pathbuf), "%s/%s", path, TABLESPACE_VERSION_DIRECTORY);
	if (lstat(pathbuf, &statbuf) != 0)
	{
		if (errno != ENOENT)
			ereport(ERROR,
					(errcode_for_file_access(),
					 errmsg("could not stat file or directory \"%s\": %m", pathbuf)));
		return 0;
	}
	if (!sizeonly)
		send_tar_header(TABLESPACE_VERSION_DIRECTORY, nullptr, &statbuf);
	return 512 + sendDir(pathbuf, strlen(path), sizeonly, nullptr);
}

/* ---- WAL ---- */

bool
is_hex_name(const char *name, size_t n)
{
	// strchr also finds the terminator of the digit string, so a zero byte would pass as a digit
	// without the second test.
	for (size_t i = 0; i < n; i++)
		if (strchr("0123456789ABCDEF", name[i]) == nullptr || name[i] == '\0')
			return false;
	return true;
}

/* Segment names compare by their part after the timeline. */
bool
order_wal_names(const char *a, const char *b)
{
	return strcmp(a + 8, b + 8) < 0;
}

// Adds an empty .done marker for a WAL or history file. The restored server then takes the file as
// already archived and does not archive it again.
void
send_done_member(const char *walname)
{
	char		h[TAR_BLOCK_SIZE];
	char		member[MAXVQPATH];

	snprintf(member, sizeof(member), XLOGDIR "/archive_status/%s%s", walname, ".done");
	write_tar_header(h, member, nullptr, 0, S_IFREG | 0600, geteuid(), getegid(),
					 static_cast<int64>(time(nullptr)));
	send_copy_data(h, sizeof(h));
}

vq_attribute_noreturn void
missing_wal(const char *fname)
{
	ereport(ERROR,
			(errmsg("could not find WAL file \"%s\"", fname)));
	__builtin_unreachable();
}

// The removal check runs first, so that a segment the server has already recycled is reported as
// removed and not as one of odd size.
vq_attribute_noreturn void
unexpected_wal_size(const char *fname, WalSegmentNumber segno)
{
	CheckXLogRemoved(segno, ThisTimeLineID);
	ereport(ERROR,
			(errcode_for_file_access(),
			 errmsg("unexpected WAL file size \"%s\"", fname)));
	__builtin_unreachable();
}

// Sends one segment, which must be exactly XLOG_SEG_SIZE long. Unlike data files, a short segment
// is an error and is not filled with zeros: no other WAL could make up for what it lacks.
void
send_wal_segment(const char *walname)
{
	char		path[MAXVQPATH];
	TimeLineID	tli;
	WalSegmentNumber segno;

	XLogFromFileName(walname, &tli, &segno);
	snprintf(path, sizeof(path), XLOGDIR "/%s", walname);

	const int	fd = BasicOpenFile(path, O_RDONLY, 0);

	if (fd < 0)
	{
		// The check below may change errno, while %m in the report needs the value left by the
		// failed open.
		const int	save_errno = errno;

		CheckXLogRemoved(segno, tli);
		errno = save_errno;
		ereport(ERROR,
				(errcode_for_file_access(),
				 errmsg("could not open file \"%s\": %m", path)));
	}
	struct stat statbuf;

	if (fstat(fd, &statbuf) != 0)
		ereport(ERROR,
				(errcode_for_file_access(),
				 errmsg("could not stat file \"%s\": %m", path)));
	if (statbuf.st_size != XLOG_SEG_SIZE)
		unexpected_wal_size(walname, segno);
	send_tar_header(path, nullptr, &statbuf);

	char		buf[kTarSendSize];
	size_t		len = 0;

	while (len < XLOG_SEG_SIZE)
	{
		const ssize_t cnt = fd_sys_read(fd, buf, std::min<size_t>(sizeof(buf), XLOG_SEG_SIZE - len), path);

		if (cnt <= 0)
			break;
		/* A segment recycled while it is read is caught here. */
		CheckXLogRemoved(segno, tli);
		send_copy_data(buf, static_cast<size_t>(cnt));
		len += static_cast<size_t>(cnt);
	}
	(void) fd_sys_close(fd, path);
	if (len != XLOG_SEG_SIZE)
		unexpected_wal_size(walname, segno);
	send_done_member(walname);
}

// Appends the segments from startptr to endptr and the timeline history files to the data
// directory's stream, which is still open. The directory is read first and the names checked for
// gaps before the first segment is sent.
void
append_wal(WalPosition startptr, WalPosition endptr)
{
	char		firstoff[MAXFNAMELEN];
	char		lastoff[MAXFNAMELEN];
	const WalSegmentNumber startsegno = XLByteToSeg(startptr);
	// An end position exactly on a segment boundary needs nothing from the segment that starts
	// there, so the last one wanted is the one before it.
	const WalSegmentNumber endsegno = XLByteToPrevSeg(endptr);

	XLogFileName(firstoff, ThisTimeLineID, startsegno);
	XLogFileName(lastoff, ThisTimeLineID, endsegno);

	List	   *segments = NIL;
	List	   *histories = NIL;
	DIR		   *dir = AllocateDir(XLOGDIR);
	struct dirent *de;

	while ((de = ReadDir(dir, XLOGDIR)) != nullptr)
	{
		const size_t n = strlen(de->d_name);

		// A segment name is 24 hex digits, of which the first 8 are the timeline. Comparing from
		// offset 8 selects by position alone, so segments of other timelines within the range are
		// taken too.
		if (n == 24 && is_hex_name(de->d_name, 24) && strcmp(de->d_name + 8, firstoff + 8) >= 0 &&
			strcmp(de->d_name + 8, lastoff + 8) <= 0)
			segments = lappend(segments, pstrdup(de->d_name));
		else if (n == 16 && is_hex_name(de->d_name, 8) && strcmp(de->d_name + 8, ".history") == 0)
			histories = lappend(histories, pstrdup(de->d_name));
	}
	FreeDir(dir);

	// Checked once the directory has been read: if the first segment needed is already gone, this
	// reports it more clearly than the gap search below.
	CheckXLogRemoved(startsegno, ThisTimeLineID);

	const int	nwal = list_length(segments);
	char	  **walfiles = static_cast<char **>(palloc(sizeof(char *) * (nwal > 0 ? nwal : 1)));
	int			i = 0;

	for (ListElement *lc = list_head(segments); lc != nullptr; lc = lnext(lc))
		walfiles[i++] = static_cast<char *>(lfirst(lc));
	// Ordering without the timeline puts segments with the same number side by side, which the gap
	// check relies on.
	std::stable_sort(walfiles, walfiles + nwal, order_wal_names);

	if (nwal < 1)
		ereport(ERROR,
				(errmsg("could not find any WAL files")));

	TimeLineID	tli;
	WalSegmentNumber segno;
	char		fname[MAXFNAMELEN];

	XLogFromFileName(walfiles[0], &tli, &segno);
	if (segno != startsegno)
	{
		XLogFileName(fname, ThisTimeLineID, startsegno);
		missing_wal(fname);
	}
	for (int j = 1; j < nwal; j++)
	{
		WalSegmentNumber nextsegno;

		XLogFromFileName(walfiles[j], &tli, &nextsegno);
		// The same number may occur twice when a segment exists on two timelines. Numbers 5, 6, 6,
		// 7 pass, while 5, 7 reports segment 6 as missing.
		if (nextsegno != segno && nextsegno != segno + 1)
		{
			XLogFileName(fname, ThisTimeLineID, segno + 1);
			missing_wal(fname);
		}
		segno = nextsegno;
	}
	// The loop proves that there are no gaps up to the last name found, and this proves that the
	// last name is the end of the range.
	if (segno != endsegno)
	{
		XLogFileName(fname, ThisTimeLineID, endsegno);
		missing_wal(fname);
	}

	for (int j = 0; j < nwal; j++)
		send_wal_segment(walfiles[j]);

	for (ListElement *lc = list_head(histories); lc != nullptr; lc = lnext(lc))
	{
		const char *name = static_cast<const char *>(lfirst(lc));
		char		path[MAXVQPATH];
		struct stat statbuf;

		snprintf(path, sizeof(path), XLOGDIR "/%s", name);
		if (lstat(path, &statbuf) != 0)
			ereport(ERROR,
					(errcode_for_file_access(),
					 errmsg("could not stat file \"%s\": %m", path)));
		(void) sendFile(path, path, &statbuf, false);
		send_done_member(name);
	}
}

// Ends the online backup when the process exits without passing through the handler in
// perform_base_backup, which catches only ERROR.
void
base_backup_abort_callback(int code, Datum arg)
{
	(void) code;
	(void) arg;
	do_vq_abort_backup();
}

// Builds the tablespace list from the links in vq_tblspc. An entry whose link can't be read gives
// a WARNING and is left out, so one stray entry does not stop the backup.
List *
collect_tablespaces(DIR *tblspcdir, const BackupRequestOptions &opt)
{
	List	   *tablespaces = NIL;
	struct dirent *de;

	while ((de = ReadDir(tblspcdir, "vq_tblspc")) != nullptr)
	{
		if (strcmp(de->d_name, ".") == 0 || strcmp(de->d_name, "..") == 0)
			continue;

		char		fullpath[MAXVQPATH];

		snprintf(fullpath, sizeof(fullpath), "vq_tblspc/%s", de->d_name);
		char	   *target = read_link_target(fullpath, WARNING);

		if (target == nullptr)
			continue;

		TablespaceEntry *ti = static_cast<TablespaceEntry *>(palloc0(sizeof(TablespaceEntry)));

		ti->oid = pstrdup(de->d_name);
		ti->path = target;
		/* Inside the data directory only when a separator follows the directory's path. */
		if (strlen(target) > basepathlen && strncmp(target, DataDir, basepathlen) == 0 &&
			(target[basepathlen] == '/' || target[basepathlen] == '\\'))
			ti->relative_path = pstrdup(target + basepathlen + 1);
		// The size is found through the link, by the same path that the copy takes later. It costs
		// a full walk of the tablespace, so it is done only when progress was asked for.
		ti->size = opt.progress ? sendTablespace(fullpath, true) : -1;
		tablespaces = lappend(tablespaces, ti);
	}
	return tablespaces;
}

// Runs the whole exchange in the order the client expects: start position, stream list, one COPY
// per stream, end position. An error while streaming ends the online backup before it is passed
// on.
void
perform_base_backup(const BackupRequestOptions &opt, DIR *tblspcdir)
{
	basepathlen = strlen(DataDir);
	backup_started_in_recovery = RecoveryInProgress();

	TimeLineID	starttli;
	TimeLineID	endtli;
	char	   *labelfile = nullptr;
	const WalPosition startptr = do_vq_start_backup(opt.label, opt.fast_checkpoint, &starttli, &labelfile);

	// Registered only after the backup has started, as before that there would be nothing to
	// abort. Both ways out of the block below cancel it again, so the abort can't run later for a
	// backup that is over.
	on_shmem_exit(base_backup_abort_callback, 0);
	VQ_TRY();
	{
		send_position_result(startptr, starttli);

		List	   *tablespaces = collect_tablespaces(tblspcdir, opt);
		TablespaceEntry *datadir = static_cast<TablespaceEntry *>(palloc0(sizeof(TablespaceEntry)));

		// Needs the finished tablespace list, so that tablespaces inside the data directory are
		// not counted twice. The entry is appended afterwards and thereby becomes the last stream.
		datadir->size = opt.progress ? sendDir(".", 1, true, tablespaces) : -1;
		tablespaces = lappend(tablespaces, datadir);
		send_tablespace_header(tablespaces);

		for (ListElement *lc = list_head(tablespaces); lc != nullptr; lc = lnext(lc))
		{
			const TablespaceEntry *ti = static_cast<const TablespaceEntry *>(lfirst(lc));

			send_copy_out_response();
			if (ti->path == nullptr)
			{
				struct stat statbuf;

				send_generated_file(BACKUP_LABEL_FILE, labelfile);
				(void) sendDir(".", 1, false, tablespaces);
				if (lstat(XLOG_CONTROL_FILE, &statbuf) != 0)
					ereport(ERROR,
							(errcode_for_file_access(),
							 errmsg("could not stat control file \"%s\": %m", XLOG_CONTROL_FILE)));
				(void) sendFile(XLOG_CONTROL_FILE, XLOG_CONTROL_FILE, &statbuf, false);
			}
			else
			{
				char		linkpath[MAXVQPATH];

				snprintf(linkpath, sizeof(linkpath), "vq_tblspc/%s", ti->oid);
				(void) sendTablespace(linkpath, false);
			}
			// With WAL requested, the data directory's stream stays open here. The segments belong
			// in it, but their range is known only when the backup has stopped, so CopyDone is
			// sent after append_wal.
			if (ti->path != nullptr || !opt.include_wal)
				send_copy_done();
		}
	}
	VQ_CATCH();
	{
		do_vq_abort_backup();
		cancel_shmem_exit(base_backup_abort_callback, 0);
		vq_re_throw();
	}
	VQ_END_TRY();
	cancel_shmem_exit(base_backup_abort_callback, 0);

	// Waits until here because the end position must cover the changes made during the copy.
	// nowait has the opposite sense of the argument and is inverted.
	const WalPosition endptr = do_vq_stop_backup(labelfile, !opt.nowait, &endtli);

	if (opt.include_wal)
	{
		append_wal(startptr, endptr);
		send_copy_done();
	}
	send_position_result(endptr, endtli);
}

}							/* namespace */

// Fills one header block and raises ERROR if the name or link target does not fit. A name longer
// than 99 bytes is divided between the prefix and name fields at a '/'.
void
write_tar_header(char *h, const char *filename, const char *linktarget, uint64 size, mode_t mode,
				 uid_t uid, gid_t gid, int64 mtime)
{
	const size_t len = strlen(filename);
	/* Room in the name field: 99 bytes (and a terminator, or the "/" of a directory or link). */
	const size_t room = TAR_LEN_NAME - 1;

	if (linktarget != nullptr && strlen(linktarget) >= TAR_LEN_LINKNAME)
		ereport(ERROR,
				(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
				 errmsg("symbolic link target too long for tar format: file name \"%s\", target \"%s\"",
						filename, linktarget)));
	if (len <= room)
	{
		tarCreateHeader(h, filename, linktarget, size, mode, uid, gid, mtime);
		return;
	}

	/* The longest prefix that fits, split at a '/', whose rest fits the name field. */
	size_t		split = 0;

	// Later matches overwrite earlier ones, which yields the longest prefix. For a 120-byte name
	// with slashes at 10 and 60, the first leaves 109 bytes, too many, and the second leaves 59,
	// so split is 60.
	for (size_t i = 1; i < len && i <= TAR_LEN_PREFIX; i++)
		if (filename[i] == '/' && len - i - 1 <= room && len - i - 1 > 0)
			split = i;
	if (split == 0)
		ereport(ERROR,
				(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
				 errmsg("file name too long for tar format: \"%s\"", filename)));

	// The '/' at split is stored in neither field, since a ustar reader puts it back when joining
	// prefix and name.
	tarCreateHeader(h, filename + split + 1, linktarget, size, mode, uid, gid, mtime);
	memcpy(&h[TAR_OFFSET_PREFIX], filename, split);

	char		sum[TAR_LEN_CHECKSUM + 1];

	// The header was summed before the prefix was filled in, so the sum is computed again. Seven
	// octal digits and a space make up the field, and the terminator from snprintf is not copied.
	snprintf(sum, sizeof(sum), "%07o ", static_cast<unsigned>(tarChecksum(h)));
	memcpy(&h[TAR_OFFSET_CHECKSUM], sum, TAR_LEN_CHECKSUM);
}

// Entry point for the command. The options are checked and vq_tblspc is opened before the online
// backup starts, so failures there have no backup to undo.
void
SendBaseBackup(ReplBaseBackup *cmd)
{
	const BackupRequestOptions opt = parse_basebackup_options(cmd->options);

	WalSndSetState(WALSNDSTATE_BACKUP);
	if (update_process_title)
	{
		char		activitymsg[50];

		// A label too long for the buffer is cut here, which affects only the process title.
		snprintf(activitymsg, sizeof(activitymsg), "sending backup \"%s\"", opt.label);
		set_ps_display(activitymsg, false);
	}

	DIR		   *dir = AllocateDir("vq_tblspc");

	if (dir == nullptr)
		ereport(ERROR,
				(errcode_for_file_access(),
				 errmsg("could not open directory \"%s\": %m", "vq_tblspc")));
	perform_base_backup(opt, dir);
	FreeDir(dir);
}
