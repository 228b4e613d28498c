/*
 * xlog_internal.h
 *	  The on-disk layout of WAL pages and the names of the files in the
 *	  WAL directory, shared by the writer, the reader and the tools.
 *
 * Every WAL page starts with a 24-byte header; the first page of each
 * segment with the 40-byte long form, which also names the cluster and the
 * geometry.  All fields are little-endian (the native order here).
 */
#ifndef VQ_ACCESS_XLOG_INTERNAL_H
#define VQ_ACCESS_XLOG_INTERNAL_H

#include "access/xlogdefs.h"
#include "access/xlogrecord_header.h"
#include "catalog/vq_control.h"

#include <cstdio>
#include <sys/types.h>
#include <cstring>

#define XLOG_PAGE_MAGIC 0xD075

struct WalPageHeaderData
{
	uint16		xlp_magic;		/* XLOG_PAGE_MAGIC */
	uint16		xlp_info;		/* XLP_* bits */
	TimeLineID	xlp_tli;		/* timeline current when the page was initialised */
	WalPosition xlp_pageaddr;	/* position of the page's first byte */
	uint32		xlp_rem_len;	/* bytes of a continued record from this page on */
	uint32		xlp_pad;
};
typedef WalPageHeaderData *WalPageHeader;

struct WalLongPageHeaderData
{
	WalPageHeaderData std;
	uint64		xlp_sysid;		/* system identifier of the cluster */
	uint32		xlp_seg_size;	/* XLOG_SEG_SIZE */
	uint32		xlp_xlog_blcksz;	/* XLOG_BLCKSZ */
};
typedef WalLongPageHeaderData *WalLongPageHeader;

static_assert(sizeof(WalPageHeaderData) == 24);
static_assert(offsetof(WalPageHeaderData, xlp_tli) == 4 &&
			  offsetof(WalPageHeaderData, xlp_pageaddr) == 8 &&
			  offsetof(WalPageHeaderData, xlp_rem_len) == 16);
static_assert(sizeof(WalLongPageHeaderData) == 40);
static_assert(offsetof(WalLongPageHeaderData, xlp_sysid) == 24 &&
			  offsetof(WalLongPageHeaderData, xlp_seg_size) == 32 &&
			  offsetof(WalLongPageHeaderData, xlp_xlog_blcksz) == 36);

#define SizeOfWalShortPHD ((uint32) sizeof(WalPageHeaderData))
#define SizeOfWalLongPHD ((uint32) sizeof(WalLongPageHeaderData))

/* The header size of a page by its info bits. */
#define WalPageHeaderSize(hdr) \
	(((hdr)->xlp_info & XLP_LONG_HEADER) ? SizeOfWalLongPHD : SizeOfWalShortPHD)

/* Info bits of a page header. */
#define XLP_FIRST_IS_CONTRECORD 0x0001	/* begins with the rest of an earlier record */
#define XLP_LONG_HEADER 0x0002
#define XLP_BKP_REMOVABLE 0x0004		/* images may be removed by an archive compressor */
#define XLP_ALL_FLAGS 0x0007

/*
 * Fills the header of a new, zeroed page that starts at pageaddr (the long
 * form, naming the cluster and the geometry, at a segment start) with the
 * given info bits; returns the header's size.
 */
static inline uint32
XLogInitPageHeader(char *page, WalPosition pageaddr, TimeLineID tli, uint64 sysid, uint16 info)
{
	WalPageHeader hdr = reinterpret_cast<WalPageHeader>(page);

	hdr->xlp_magic = XLOG_PAGE_MAGIC;
	hdr->xlp_info = info;
	hdr->xlp_tli = tli;
	hdr->xlp_pageaddr = pageaddr;
	if (pageaddr % XLOG_SEG_SIZE != 0)
		return SizeOfWalShortPHD;

	WalLongPageHeader longhdr = reinterpret_cast<WalLongPageHeader>(page);

	longhdr->xlp_sysid = sysid;
	longhdr->xlp_seg_size = XLOG_SEG_SIZE;
	longhdr->xlp_xlog_blcksz = XLOG_BLCKSZ;
	hdr->xlp_info |= XLP_LONG_HEADER;
	return SizeOfWalLongPHD;
}

/*
 * Fills a zeroed page that starts a segment (segstart) with its long
 * header and one shutdown checkpoint record holding checkPoint, whose redo
 * position must be the record's own (segstart + SizeOfWalLongPHD).  The
 * cluster's first segment and the segment a WAL reset leaves are such a
 * page followed by zeroes.
 */
static inline void
XLogFillCheckpointPage(char *page, WalPosition segstart, uint64 sysid, const CheckPoint *checkPoint)
{
	const uint32 header_len = XLogInitPageHeader(page, segstart, checkPoint->ThisTimeLineID, sysid, 0);
	WalRecordHeader *record = reinterpret_cast<WalRecordHeader *>(page + header_len);

	record->xl_prev = 0;
	record->xl_xid = 0;			/* no transaction */
	record->xl_tot_len = SizeOfWalRecordHeader + sizeof(CheckPoint);
	record->xl_len = sizeof(CheckPoint);
	record->xl_info = XLOG_CHECKPOINT_SHUTDOWN;
	record->xl_rmid = RM_XLOG_ID;
	memcpy(XLogRecGetData(record), checkPoint, sizeof(CheckPoint));
	record->xl_crc = WalRecordCrcFinish(vq_crc32_update(VQ_CRC32_INIT, checkPoint, sizeof(CheckPoint)), record);
}

/* Segment numbers and offsets of positions. */
#define XLByteToSeg(pos) ((WalSegmentNumber) ((pos) / XLOG_SEG_SIZE))
/* The segment holding the byte just before pos. */
#define XLByteToPrevSeg(pos) ((WalSegmentNumber) (((pos) - 1) / XLOG_SEG_SIZE))
#define XLogSegmentOffset(pos) ((uint32) ((pos) % XLOG_SEG_SIZE))
#define XLogSegNoOffsetToRecPtr(segno, offset) \
	((WalPosition) (segno) * XLOG_SEG_SIZE + (offset))
/* The header size of the page that starts at pagebegin: the long form at a segment start. */
#define XLogPageHeaderSizeAt(pagebegin) \
	(XLogSegmentOffset(pagebegin) == 0 ? SizeOfWalLongPHD : SizeOfWalShortPHD)
/* Whether pos lies in segment segno. */
#define XLByteInSeg(pos, segno) (XLByteToSeg(pos) == (segno))
/* Whether the byte before pos lies in segment segno. */
#define XLByteInPrevSeg(pos, segno) (XLByteToPrevSeg(pos) == (segno))

/* Segment names split the number into a high part and a remainder, by 256. */
#define XLogSegmentsPerXLogId 256

/* The WAL directory, relative to the data directory. */
#define XLOGDIR "vq_xlog"
/* Length of a segment file name: 24 hexadecimal digits. */
#define XLOG_FNAME_LEN 24
#define MAXFNAMELEN 64

/* "%08X%08X%08X": timeline, segment / 256, segment % 256. */
static inline void
XLogFileName(char *fname, TimeLineID tli, WalSegmentNumber segno)
{
	snprintf(fname, MAXFNAMELEN, "%08X%08X%08X", tli,
			 (uint32) (segno / XLogSegmentsPerXLogId), (uint32) (segno % XLogSegmentsPerXLogId));
}

/* The inverse of XLogFileName (no validation; see IsXLogFileName). */
static inline void
XLogFromFileName(const char *fname, TimeLineID *tli, WalSegmentNumber *segno)
{
	uint32		log;
	uint32		seg;

	if (sscanf(fname, "%08X%08X%08X", tli, &log, &seg) != 3)
		log = seg = 0;
	*segno = (WalSegmentNumber) log * XLogSegmentsPerXLogId + seg;
}

/* Exactly 24 hexadecimal digits (capital A to F). */
static inline bool
IsXLogFileName(const char *fname)
{
	return strlen(fname) == XLOG_FNAME_LEN &&
		strspn(fname, "0123456789ABCDEF") == XLOG_FNAME_LEN;
}

/* "vq_xlog/%08X%08X%08X". */
static inline void
XLogFilePath(char *path, TimeLineID tli, WalSegmentNumber segno)
{
	char		fname[MAXFNAMELEN];

	XLogFileName(fname, tli, segno);
	snprintf(path, MAXVQPATH, XLOGDIR "/%s", fname);
}

/* Other names in the WAL directory. */
#define XLOG_TEMP_FILE_FORMAT XLOGDIR "/xlogtemp.%d"	/* process id */
#define XLOG_ARCHIVE_STATUS_DIR XLOGDIR "/archive_status"

/*
 * Archive status of WAL files ("archive_status/<name>.ready" and ".done").
 * XLogArchiveCheckDone: whether the archiver no longer needs the file.
 */
extern void XLogArchiveNotify(const char *xlog);
extern void XLogArchiveNotifySeg(WalSegmentNumber segno);
extern void XLogArchiveForceDone(const char *xlog);
extern bool XLogArchiveCheckDone(const char *xlog);
extern bool XLogArchiveIsBusy(const char *xlog);
extern bool XLogArchiveIsReady(const char *xlog);
extern void XLogArchiveCleanup(const char *xlog);

/* Restoring files from the archive with restore_command. */
extern bool RestoreArchivedFile(char *path, const char *xlogfname, const char *recovername,
								off_t expectedSize, bool cleanupEnabled);
extern void KeepFileRestoredFromArchive(const char *path, const char *xlogfname);

#endif /* VQ_ACCESS_XLOG_INTERNAL_H */
