/*
 * xlog_lookahead.cpp
 *	  Telling the end of the WAL from damage in its middle at the end of
 *	  crash recovery.
 *
 * Crash recovery replays until the first record that fails its checks.
 * After a crash that is the torn or unwritten end of the log: the pages
 * beyond it are zeroed, hold the remains of the unfinished record, or come
 * from a recycled segment and carry the addresses of their earlier use.
 * A single damaged byte in the middle of the log fails the same checks,
 * and taking it for the end would open the cluster without every
 * transaction committed after it (the end-of-recovery checkpoint then
 * makes the loss final).  The two are told apart by what lies beyond the
 * failed record: WAL is written in order, so a page that carries its own
 * address and a timeline of the recovery's history and holds a whole,
 * valid record was written after the failed one, and the failed record was
 * damaged, not torn.
 *
 * The look-ahead reads the segment files of the WAL directory by itself
 * (nothing here changes the startup process's reading state): the rest of
 * the segment of the failed record and the whole of the next one (a
 * record that goes on over the segment boundary may be damaged in the next
 * segment's first page), and every later segment whose first page is its
 * own.  Archive recovery and standby mode do not come here: there the end
 * of valid WAL is expected to move as more WAL arrives.
 */
#include "vortaq.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>

#include "access/timeline.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/xlog_recovery.h"
#include "access/xlogreader.h"
#include "access/xlogrecord.h"
#include "catalog/vq_control.h"
#include "miscadmin.h"
#include "storage/fd.h"
#include "storage/fd_fault.h"
#include "utils/palloc.h"

namespace
{

/* A segment file of the WAL directory that may hold WAL after the end. */
struct LookAheadSegment
{
	WalSegmentNumber segno;
	TimeLineID	tli;			/* the newest timeline of the history that has the segment */
};

struct LookAhead
{
	LookAheadSegment *segments; /* in segment order */
	int			nsegments;
	TimeLineID	oldestTLI;		/* the timeline of the end of the log: none before it follows */
	int			fd;				/* the segment open for reading, or -1 */
	int			open;			/* its index in segments */
};

/* Whether a segment file of timeline tli may hold WAL after the end of the log. */
bool
timeline_follows(const LookAhead &la, TimeLineID tli)
{
	if (tli < la.oldestTLI)
		return false;
	return expectedTLEs != nullptr ? tliInHistory(tli, expectedTLEs) : tli == la.oldestTLI;
}

/*
 * Whether the page at pageptr may carry timeline tli: the one the history
 * assigns to the page's start.  A segment of an older timeline that went
 * on past the point where the history left it holds no WAL of this one.
 */
bool
page_timeline_fits(const LookAhead &la, WalPosition pageptr, TimeLineID tli)
{
	return tli == (expectedTLEs != nullptr ? tliOfPointInHistory(pageptr, expectedTLEs) : la.oldestTLI);
}

/*
 * The segment files numbered from first on, one per segment, from the
 * newest timeline that may follow (as the reading of recovery chooses).
 */
void
list_segments(LookAhead &la, WalSegmentNumber first)
{
	DIR		   *dir = AllocateDir(XLOGDIR);
	int			allocated = 16;

	la.segments = palloc_array<LookAheadSegment>(allocated);
	la.nsegments = 0;
	if (dir == nullptr)
		ereport(PANIC,
				(errcode_for_file_access(),
				 errmsg("could not open directory \"%s\": %m", XLOGDIR)));

	struct dirent *de;

	while ((de = ReadDir(dir, XLOGDIR)) != nullptr)
	{
		LookAheadSegment seg;

		if (!IsXLogFileName(de->d_name))
			continue;
		XLogFromFileName(de->d_name, &seg.tli, &seg.segno);
		if (seg.segno < first || !timeline_follows(la, seg.tli))
			continue;
		if (la.nsegments == allocated)
		{
			allocated *= 2;
			la.segments = static_cast<LookAheadSegment *>(
				repalloc(la.segments, sizeof(LookAheadSegment) * allocated));
		}
		la.segments[la.nsegments++] = seg;
	}
	FreeDir(dir);

	/* By segment, the newest timeline first; then one file per segment. */
	std::sort(la.segments, la.segments + la.nsegments,
			  [](const LookAheadSegment &a, const LookAheadSegment &b) {
				  return a.segno != b.segno ? a.segno < b.segno : a.tli > b.tli;
			  });

	int			kept = 0;

	for (int i = 0; i < la.nsegments; i++)
		if (kept == 0 || la.segments[kept - 1].segno != la.segments[i].segno)
			la.segments[kept++] = la.segments[i];
	la.nsegments = kept;
}

void
close_segment(LookAhead &la)
{
	if (la.fd < 0)
		return;

	char		path[MAXVQPATH];

	XLogFilePath(path, la.segments[la.open].tli, la.segments[la.open].segno);
	(void) fd_sys_close(la.fd, path);
	la.fd = -1;
}

/*
 * Reads len bytes at pos into buf; false when no listed segment holds pos
 * or its file ends before.  An error of the system is a PANIC, as every
 * read error of crash recovery: it says nothing about what the file holds.
 */
bool
read_wal(LookAhead &la, WalPosition pos, char *buf, size_t len)
{
	const WalSegmentNumber segno = XLByteToSeg(pos);
	const LookAheadSegment *begin = la.segments;
	const LookAheadSegment *end = begin + la.nsegments;
	const LookAheadSegment *seg = std::lower_bound(begin, end, segno,
												  [](const LookAheadSegment &s, WalSegmentNumber n) {
													  return s.segno < n;
												  });

	if (seg == end || seg->segno != segno)
		return false;

	char		path[MAXVQPATH];
	char		fname[MAXFNAMELEN];

	XLogFilePath(path, seg->tli, segno);
	XLogFileName(fname, seg->tli, segno);
	if (la.fd < 0 || la.open != seg - la.segments)
	{
		close_segment(la);
		la.fd = BasicOpenFile(path, O_RDONLY, 0);
		if (la.fd < 0)
		{
			/* Removed since it was listed: nothing there. */
			if (errno == ENOENT)
				return false;
			ereport(PANIC,
					(errcode_for_file_access(),
					 errmsg("could not open file \"%s\": %m", path)));
		}
		XLogCheckSegmentLength(la.fd, path);
		la.open = static_cast<int>(seg - la.segments);
	}

	ssize_t		nread = fd_sys_pread(la.fd, buf, len, static_cast<off_t>(XLogSegmentOffset(pos)), path);

	if (nread < 0)
		ereport(PANIC,
				(errcode_for_file_access(),
				 errmsg("could not read from log segment %s, offset %u: %m", fname, XLogSegmentOffset(pos))));
	return static_cast<size_t>(nread) == len;
}

/* The page-read callback of the look-ahead's own reader: whole pages from the listed files. */
int
look_ahead_read_page(WalReaderState *reader, WalPosition targetPagePtr, int, WalPosition, char *readBuf,
					 TimeLineID *pageTLI)
{
	LookAhead  &la = *static_cast<LookAhead *>(reader->private_data);

	if (!read_wal(la, targetPagePtr, readBuf, XLOG_BLCKSZ))
		return -1;
	*pageTLI = la.segments[la.open].tli;
	return XLOG_BLCKSZ;
}

/*
 * Whether the page at pageptr carries its own address, the timeline of the
 * history there and, at a segment start, this cluster's long header; the
 * header is left in *hdr.  Pages of a recycled segment carry the address
 * of their earlier use, new segments are zeroed.
 */
bool
page_is_its_own(LookAhead &la, WalPosition pageptr, WalPageHeaderData *hdr)
{
	WalLongPageHeaderData longhdr;
	const size_t len = XLogSegmentOffset(pageptr) == 0 ? SizeOfWalLongPHD : SizeOfWalShortPHD;

	if (!read_wal(la, pageptr, reinterpret_cast<char *>(&longhdr), len))
		return false;
	*hdr = longhdr.std;
	if (hdr->xlp_magic != XLOG_PAGE_MAGIC || (hdr->xlp_info & ~XLP_ALL_FLAGS) != 0 ||
		hdr->xlp_pageaddr != pageptr || !page_timeline_fits(la, pageptr, hdr->xlp_tli))
		return false;
	if (len == SizeOfWalShortPHD)
		return true;
	return (hdr->xlp_info & XLP_LONG_HEADER) && longhdr.xlp_sysid == ControlFile->system_identifier &&
		longhdr.xlp_seg_size == XLOG_SEG_SIZE && longhdr.xlp_xlog_blcksz == XLOG_BLCKSZ;
}

/*
 * Where the first record that begins on the page at pageptr starts (after
 * the rest of a record continued from the page before), or 0 when none
 * begins there.
 */
WalPosition
first_record_on_page(WalPosition pageptr, const WalPageHeaderData &hdr)
{
	const uint32 hsize = WalPageHeaderSize(&hdr);
	uint64		start = hsize;

	if (hdr.xlp_info & XLP_FIRST_IS_CONTRECORD)
		start += MAXALIGN(static_cast<uint64>(hdr.xlp_rem_len));
	return start < XLOG_BLCKSZ ? pageptr + start : 0;
}

/*
 * The record after the failed one on its own page, when the failed
 * record's length is there to follow and it ends on that page (a record
 * that goes on over later pages is followed by the page scan, through the
 * continuation lengths of the pages it covers); 0 otherwise.  A torn
 * record's length leads past the bytes that were written.
 */
WalPosition
record_after_on_same_page(LookAhead &la, WalPosition failed)
{
	const WalPosition pageptr = failed - failed % XLOG_BLCKSZ;
	const uint32 offset = static_cast<uint32>(failed % XLOG_BLCKSZ);
	WalPageHeaderData hdr;
	uint32		tot_len;

	if (offset + sizeof tot_len > XLOG_BLCKSZ || !page_is_its_own(la, pageptr, &hdr) ||
		!read_wal(la, failed, reinterpret_cast<char *>(&tot_len), sizeof tot_len))
		return 0;
	if (tot_len < SizeOfWalRecordHeader || offset + static_cast<uint64>(MAXALIGN(static_cast<uint64>(tot_len))) >=
		XLOG_BLCKSZ)
		return 0;
	return failed + MAXALIGN(static_cast<uint64>(tot_len));
}

/* Whether a whole, valid record starts at pos (on a page already found to be its own). */
bool
valid_record_at(WalReaderState *reader, WalPosition pos)
{
	char	   *errormsg;

	return XLogReadRecord(reader, pos, &errormsg) != nullptr;
}

/*
 * The first valid record after the failed one at failed, or 0.  Scans the
 * pages after its page in the listed segments: every page of the failed
 * record's segment and of the one after it, and of each later segment
 * whose first page is its own.
 */
WalPosition
find_valid_record_after(WalReaderState *reader, LookAhead &la, WalPosition failed)
{
	const WalPosition next = record_after_on_same_page(la, failed);

	if (next != 0 && valid_record_at(reader, next))
		return next;

	const WalSegmentNumber failedSeg = XLByteToSeg(failed);

	for (int i = 0; i < la.nsegments; i++)
	{
		const WalSegmentNumber segno = la.segments[i].segno;
		const WalPosition segstart = XLogSegNoOffsetToRecPtr(segno, 0);
		WalPageHeaderData hdr;
		WalPosition pageptr = segstart;

		if (segno == failedSeg)
			pageptr = failed - failed % XLOG_BLCKSZ + XLOG_BLCKSZ;
		else if (segno > failedSeg + 1 && !page_is_its_own(la, segstart, &hdr))
			continue;

		for (; pageptr < segstart + XLOG_SEG_SIZE; pageptr += XLOG_BLCKSZ)
		{
			InterruptCheck();
			if (!page_is_its_own(la, pageptr, &hdr))
				continue;

			const WalPosition start = first_record_on_page(pageptr, hdr);

			if (start != 0 && valid_record_at(reader, start))
				return start;
		}
	}
	return 0;
}

}							/* namespace */

void
xlog_panic_if_valid_records_follow(WalPosition endOfLog)
{
	/* The failed record begins where the last valid one ended (after a page header there). */
	WalPosition failed = endOfLog;

	if (failed % XLOG_BLCKSZ == 0)
		failed += XLogPageHeaderSizeAt(failed);

	LookAhead	la = {nullptr, 0, ThisTimeLineID, -1, 0};

	list_segments(la, XLByteToSeg(failed));

	WalReaderState *reader = XLogReaderAllocate(look_ahead_read_page, &la);

	if (reader == nullptr)
		ereport(ERROR,
				(errcode(ERRCODE_OUT_OF_MEMORY),
				 errmsg("out of memory"),
				 errdetail("Failed while allocating an XLog reading processor.")));
	reader->system_identifier = ControlFile->system_identifier;

	const WalPosition found = find_valid_record_after(reader, la, failed);

	if (found != 0)
		ereport(PANIC,
				(errmsg("WAL contains valid records after the damaged record at %X/%X",
						WAL_POS_FORMAT_ARGS(failed)),
				 errdetail("A valid record begins at %X/%X.", WAL_POS_FORMAT_ARGS(found))));

	XLogReaderFree(reader);
	close_segment(la);
	pfree(la.segments);
}
