/*
 * vq_resetxlog.cpp
 *	  vq_resetxlog: sets a stopped cluster's transaction, multixact and OID
 *	  counters and starts its WAL afresh at a chosen position.
 *
 *	  vq_resetxlog [-f] [-n] [-x XID] [-e EPOCH] [-m NEXT,OLDEST] [-O OFFSET]
 *	               [-o OID] [-l WALFILE] DATADIR
 *
 * A reset rewrites "global/vq_control" (with the new counters, the state
 * "shut down" and a checkpoint at the new position; CRC recomputed) by a
 * temporary file and a rename, removes every WAL segment, writes one new
 * segment whose first record is a shutdown checkpoint that holds the same
 * counters (so that the server starts from it as after a clean shutdown),
 * and makes sure the commit-log and multixact pages of the new counters
 * exist (zero-filled when missing: a server at start reads the pages that
 * hold the next transaction id, multixact and member offset).  The new
 * segment is the one after the highest of the old ones and of the last
 * checkpoint's, or the segment of -l when that is later; -l also gives the
 * timeline.
 *
 * -n prints the values a reset would leave, with the name of the new
 * segment, and changes nothing.  Without -f a cluster that was not shut
 * down cleanly is refused.  A cluster whose server is running (its lock
 * file "vqmaster.pid" exists) is always refused, and so is running as
 * root, whose files the server could not use.  A damaged control file is
 * an error: nothing is guessed.  Exit status 0 on success, 1 after any
 * error.
 */
#include "control_values.h"

#include "access/slru_layout.h"
#include "access/xlog_internal.h"
#include "port/path.h"
#include "port/vq_exec.h"
#include "port/vq_getopt.h"
#include "port/vq_snprintf.h"
#include "port/vq_terminate.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
const char *progname;

/* Counters below this transaction id are reserved. */
constexpr TransactionId kFirstNormalXid = 3;
/* How far behind the new next id the oldest unfrozen one is put. */
constexpr uint32 kOldestXidDistance = 2000000000;

struct ResetOptions
{
	bool		force = false;
	bool		noupdate = false;
	bool		set_xid = false;
	TransactionId xid = 0;
	bool		set_epoch = false;
	uint32		epoch = 0;
	bool		set_multi = false;
	uint32		next_multi = 0;
	uint32		oldest_multi = 0;
	bool		set_offset = false;
	uint32		offset = 0;
	bool		set_oid = false;
	Oid			oid = 0;
	bool		set_walfile = false;
	TimeLineID	wal_tli = 0;
	WalSegmentNumber wal_segno = 0;
};

void
usage(const char *progname)
{
	vq_printf(_("%s resets the Vortaq transaction log.\n\n"), progname);
	vq_printf(_("Usage:\n"));
	vq_printf(_("  %s [OPTION]... DATADIR\n\n"), progname);
	vq_printf(_("Options:\n"));
	vq_printf(_("  -e EPOCH         set the next transaction ID epoch\n"));
	vq_printf(_("  -f               force the reset even if the cluster was not shut down cleanly\n"));
	vq_printf(_("  -l WALFILE       start the new transaction log no earlier than this segment\n"));
	vq_printf(_("  -m NEXT,OLDEST   set the next and the oldest multitransaction ID\n"));
	vq_printf(_("  -n               print the values a reset would leave, change nothing\n"));
	vq_printf(_("  -o OID           set the next OID\n"));
	vq_printf(_("  -O OFFSET        set the next multitransaction offset\n"));
	vq_printf(_("  -x XID           set the next transaction ID\n"));
	vq_printf(_("  -V, --version    print the version, then exit\n"));
	vq_printf(_("  -?, --help       show this help, then exit\n"));
	vq_printf(_("\nIf no data directory (DATADIR) is given, the environment variable VQDATA\nis used.\n"));
}

vq_attribute_noreturn void
bad_usage()
{
	exit_with_try_line(progname);
}

vq_attribute_noreturn void
bad_argument(char option)
{
	vq_fprintf(stderr, _("%s: invalid argument for option -%c\n"), progname, option);
	bad_usage();
}

/* An unsigned 32-bit decimal number that makes up the whole text (or ends at stop). */
bool
parse_uint32(const char *text, char stop, uint32 *out, const char **end)
{
	uint64		value = 0;
	const char *p = text;

	if (*p < '0' || *p > '9')
		return false;
	while (*p >= '0' && *p <= '9')
	{
		value = value * 10 + static_cast<uint64>(*p - '0');
		if (value > 0xFFFFFFFFu)
			return false;
		p++;
	}
	if (*p != stop)
		return false;
	*out = static_cast<uint32>(value);
	if (end != nullptr)
		*end = p;
	return true;
}

uint32
number_argument(char option)
{
	uint32		value;

	if (!parse_uint32(vq_optarg, '\0', &value, nullptr))
		bad_argument(option);
	return value;
}

vq_attribute_noreturn void
fail(const char *format, ...) vq_attribute_printf(1, 2);

void
fail(const char *format, ...)
{
	va_list		args;

	vq_fprintf(stderr, "%s: ", progname);
	va_start(args, format);
	vq_vfprintf(stderr, format, args);
	va_end(args);
	exit(1);
}

void
parse_options(int argc, char **argv, ResetOptions *o)
{
	int			c;

	while ((c = vq_getopt(argc, argv, "e:fl:m:no:O:x:")) != -1)
	{
		switch (c)
		{
			case 'e':
				o->set_epoch = true;
				o->epoch = number_argument('e');
				break;
			case 'f':
				o->force = true;
				break;
			case 'l':
				if (!IsXLogFileName(vq_optarg))
					bad_argument('l');
				XLogFromFileName(vq_optarg, &o->wal_tli, &o->wal_segno);
				if (o->wal_tli == 0)
					fail(_("timeline ID (-l) must not be 0\n"));
				o->set_walfile = true;
				break;
			case 'm':
			{
				const char *comma;

				if (!parse_uint32(vq_optarg, ',', &o->next_multi, &comma) ||
					!parse_uint32(comma + 1, '\0', &o->oldest_multi, nullptr))
					bad_argument('m');
				if (o->next_multi == 0)
					fail(_("multitransaction ID (-m) must not be 0\n"));
				if (o->oldest_multi == 0)
					fail(_("oldest multitransaction ID (-m) must not be 0\n"));
				o->set_multi = true;
				break;
			}
			case 'n':
				o->noupdate = true;
				break;
			case 'o':
				o->set_oid = true;
				o->oid = number_argument('o');
				if (o->oid == InvalidOid)
					fail(_("OID (-o) must not be 0\n"));
				break;
			case 'O':
				o->set_offset = true;
				o->offset = number_argument('O');
				break;
			case 'x':
				o->set_xid = true;
				o->xid = number_argument('x');
				if (o->xid < kFirstNormalXid)
					fail(_("transaction ID (-x) must be at least %u\n"), kFirstNormalXid);
				break;
			default:
				bad_usage();
		}
	}
}

/* The WAL segment numbers present in vq_xlog: the highest, or 0 when there is none. */
WalSegmentNumber
highest_existing_segment()
{
	DIR		   *dir = opendir(XLOGDIR);

	if (dir == nullptr)
		fail(_("could not open directory \"%s\": %s\n"), XLOGDIR, strerror(errno));

	WalSegmentNumber highest = 0;
	struct dirent *de;

	errno = 0;
	while ((de = readdir(dir)) != nullptr)
	{
		if (!IsXLogFileName(de->d_name))
			continue;

		TimeLineID	tli;
		WalSegmentNumber segno;

		XLogFromFileName(de->d_name, &tli, &segno);
		if (segno > highest)
			highest = segno;
		errno = 0;
	}
	if (errno != 0)
		fail(_("could not read directory \"%s\": %s\n"), XLOGDIR, strerror(errno));
	closedir(dir);
	return highest;
}

/* Whether a name is a segment's or a file about one: it starts with 24 hexadecimal digits. */
bool
is_segment_file(const char *name)
{
	return strlen(name) >= XLOG_FNAME_LEN && strspn(name, "0123456789ABCDEF") >= XLOG_FNAME_LEN;
}

/* Removes the segment files (and their archive status files) of a directory. */
void
remove_segment_files(const char *dirname)
{
	DIR		   *dir = opendir(dirname);

	if (dir == nullptr)
	{
		if (errno == ENOENT)
			return;
		fail(_("could not open directory \"%s\": %s\n"), dirname, strerror(errno));
	}

	struct dirent *de;

	errno = 0;
	while ((de = readdir(dir)) != nullptr)
	{
		if (is_segment_file(de->d_name))
		{
			char		path[MAXVQPATH];

			vq_snprintf(path, sizeof(path), "%s/%s", dirname, de->d_name);
			if (unlink(path) != 0)
				fail(_("could not delete file \"%s\": %s\n"), path, strerror(errno));
		}
		errno = 0;
	}
	if (errno != 0)
		fail(_("could not read directory \"%s\": %s\n"), dirname, strerror(errno));
	closedir(dir);
}

void
write_all(int fd, const void *buf, size_t len, const char *path)
{
	const char *p = static_cast<const char *>(buf);

	while (len > 0)
	{
		const ssize_t n = write(fd, p, len);

		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			fail(_("could not write file \"%s\": %s\n"), path, n < 0 ? strerror(errno) : "short write");
		p += n;
		len -= static_cast<size_t>(n);
	}
}

void
fsync_path(const char *path, bool directory)
{
	const int	fd = open(path, (directory ? O_RDONLY : O_RDWR) | O_CLOEXEC);

	if (fd < 0 || fsync(fd) != 0)
		fail(_("could not fsync \"%s\": %s\n"), path, strerror(errno));
	close(fd);
}

/*
 * Writes a file whole under a temporary name, flushes it and renames it
 * into place, so that a crash leaves the old file or the new one; the
 * contents are `head` followed by zeroes up to `size` bytes.
 */
void
publish_file(const char *path, const char *directory, const void *head, size_t head_len, size_t size)
{
	char		temp[MAXVQPATH];

	vq_snprintf(temp, sizeof(temp), "%s.reset", path);
	(void) unlink(temp);

	const int	fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);

	if (fd < 0)
		fail(_("could not create file \"%s\": %s\n"), temp, strerror(errno));
	write_all(fd, head, head_len, temp);

	static char zeroes[XLOG_BLCKSZ];

	for (size_t done = head_len; done < size;)
	{
		const size_t n = size - done < sizeof(zeroes) ? size - done : sizeof(zeroes);

		write_all(fd, zeroes, n, temp);
		done += n;
	}
	if (fsync(fd) != 0)
		fail(_("could not fsync \"%s\": %s\n"), temp, strerror(errno));
	if (close(fd) != 0)
		fail(_("could not close file \"%s\": %s\n"), temp, strerror(errno));
	if (rename(temp, path) != 0)
		fail(_("could not rename file \"%s\" to \"%s\": %s\n"), temp, path, strerror(errno));
	fsync_path(directory, true);
}

/*
 * Makes sure page `pageno` of the log in `dir` can be read: its segment is
 * created or lengthened with zeroes up to the page's end.  Existing bytes
 * are never changed.
 */
void
ensure_slru_page(const char *dir, int64 pageno)
{
	char		path[MAXVQPATH];

	vq_snprintf(path, sizeof(path), "%s/%04X", dir, static_cast<unsigned>(pageno / SLRU_PAGES_PER_SEGMENT));

	const off_t need = static_cast<off_t>(pageno % SLRU_PAGES_PER_SEGMENT + 1) * SLRU_PAGE_SIZE;
	const int	fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
	struct stat st;

	if (fd < 0 || fstat(fd, &st) != 0)
		fail(_("could not open file \"%s\": %s\n"), path, strerror(errno));
	if (st.st_size < need)
	{
		if (ftruncate(fd, need) != 0 || fsync(fd) != 0)
			fail(_("could not extend file \"%s\": %s\n"), path, strerror(errno));
	}
	close(fd);
}

/* Applies the command line's counters and the new WAL position to the record. */
void
apply_changes(const ResetOptions &o, ControlFileData *cf, WalSegmentNumber new_segno, TimeLineID tli)
{
	CheckPoint &ck = cf->checkPointCopy;

	if (o.set_epoch)
		ck.nextXidEpoch = o.epoch;
	if (o.set_xid)
	{
		ck.nextXid = o.xid;

		/*
		 * Nothing is known about the ids below the new one: treat them as
		 * needing a freeze well before wraparound could reach them.
		 */
		ck.oldestXid = o.xid - kOldestXidDistance;
		if (ck.oldestXid < kFirstNormalXid)
			ck.oldestXid += kFirstNormalXid;
	}
	if (o.set_multi)
	{
		ck.nextMulti = o.next_multi;
		ck.oldestMulti = o.oldest_multi;
	}
	if (o.set_offset)
		ck.nextMultiOffset = o.offset;
	if (o.set_oid)
		ck.nextOid = o.oid;

	const int64 now = static_cast<int64>(time(nullptr));

	ck.redo = XLogSegNoOffsetToRecPtr(new_segno, SizeOfWalLongPHD);
	ck.ThisTimeLineID = tli;
	ck.PrevTimeLineID = tli;
	ck.time = now;
	ck.oldestActiveXid = 0;

	cf->state = DB_SHUTDOWNED;
	cf->time = now;
	cf->checkPoint = ck.redo;
	cf->prevCheckPoint = 0;
	cf->minRecoveryPoint = 0;
	cf->minRecoveryPointTLI = 0;
	cf->backupStartPoint = 0;
	cf->backupEndPoint = 0;
	cf->backupEndRequired = false;
}

void
write_control_file(ControlFileImage *image)
{
	image->data.crc = control_file_crc(&image->data);
	memcpy(image->bytes, &image->data, sizeof(ControlFileData));
	publish_file(XLOG_CONTROL_FILE, "global", image->bytes, sizeof(image->bytes), sizeof(image->bytes));
}

void
write_new_segment(const ControlFileData *cf, WalSegmentNumber segno)
{
	static char page[XLOG_BLCKSZ];
	char		path[MAXVQPATH];

	memset(page, 0, sizeof(page));
	XLogFillCheckpointPage(page, XLogSegNoOffsetToRecPtr(segno, 0), cf->system_identifier, &cf->checkPointCopy);
	XLogFilePath(path, cf->checkPointCopy.ThisTimeLineID, segno);
	publish_file(path, XLOGDIR, page, sizeof(page), XLOG_SEG_SIZE);
}
}							/* namespace */

int
main(int argc, char *argv[])
{
	progname = start_cluster_tool(argc, argv, "vq_resetxlog", usage);

	ResetOptions o;

	parse_options(argc, argv, &o);
	const char *datadir = data_directory_operand(argc, argv, vq_optind, progname);

	if (geteuid() == 0)
		fail(_("cannot be run as root\nRun it as the user that owns the cluster's files and runs its server.\n"));

	ControlFileImage image;

	if (!read_control_file(progname, datadir, &image))
		exit(1);

	if (chdir(datadir) != 0)
		fail(_("could not change directory to \"%s\": %s\n"), datadir, strerror(errno));

	/* The server's lock file: its files are in use, and a reset would corrupt them. */
	if (access("vqmaster.pid", F_OK) == 0)
		fail(_("lock file \"%s\" exists\nIs a server running?  If not, delete the lock file and try again.\n"),
			 "vqmaster.pid");
	else if (errno != ENOENT)
		fail(_("could not open file \"%s\" for reading: %s\n"), "vqmaster.pid", strerror(errno));

	ControlFileData *cf = &image.data;

	/* The new WAL begins after every segment that may have been written. */
	WalSegmentNumber new_segno = XLByteToSeg(cf->checkPointCopy.redo);
	const WalSegmentNumber highest = highest_existing_segment();

	if (highest > new_segno)
		new_segno = highest;
	new_segno++;

	TimeLineID	tli = cf->checkPointCopy.ThisTimeLineID;

	if (o.set_walfile)
	{
		if (o.wal_segno > new_segno)
			new_segno = o.wal_segno;
		tli = o.wal_tli;
	}

	if (!o.noupdate && cf->state != DB_SHUTDOWNED && !o.force)
		fail(_("the database server was not shut down cleanly\n"
			   "Resetting the transaction log might cause data to be lost.\n"
			   "If you want to proceed anyway, use -f to force the reset.\n"));

	apply_changes(o, cf, new_segno, tli);

	if (o.noupdate)
	{
		char		fname[MAXFNAMELEN];

		XLogFileName(fname, tli, new_segno);
		vq_printf(_("vq_control values after a reset:\n\n"));
		print_control_values(cf);
		print_control_line(_("First log segment after reset:"), fname);
		return 0;
	}

	ensure_slru_page("vq_clog", cf->checkPointCopy.nextXid / CLOG_XACTS_PER_PAGE);
	ensure_slru_page("vq_multixact/offsets", cf->checkPointCopy.nextMulti / MULTIXACT_OFFSETS_PER_PAGE);
	ensure_slru_page("vq_multixact/members", cf->checkPointCopy.nextMultiOffset / MULTIXACT_MEMBERS_PER_PAGE);

	write_control_file(&image);
	remove_segment_files(XLOGDIR);
	remove_segment_files(XLOG_ARCHIVE_STATUS_DIR);
	write_new_segment(cf, new_segno);

	vq_printf(_("Transaction log reset\n"));
	return 0;
}
