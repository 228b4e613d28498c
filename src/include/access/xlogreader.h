/*
 * xlogreader.h
 *	  The WAL reader: turns the page stream of the log back into whole,
 *	  verified records.
 *
 * Pages come from a callback of the caller (segment files, the archive,
 * streamed WAL); the reader checks page headers, reassembles records split
 * over pages and checks their lengths, links and checksums.  It never
 * raises an error: a failure is returned as a message, and the caller
 * decides how serious it is.
 */
#ifndef VQ_ACCESS_XLOGREADER_H
#define VQ_ACCESS_XLOGREADER_H

#include "access/xlogrecord.h"

struct WalReaderState;

/*
 * Fills readBuf with the WAL page at targetPagePtr (a multiple of
 * XLOG_BLCKSZ), of which the reader needs at least reqLen bytes; returns
 * the number of valid bytes placed there (at least reqLen) or -1 when the
 * page cannot be had.  Sets *pageTLI to the timeline the page came from.
 */
typedef int (*XLogPageReadCB) (WalReaderState *xlogreader, WalPosition targetPagePtr, int reqLen,
							   WalPosition targetRecPtr, char *readBuf, TimeLineID *pageTLI);

/* Messages are cut to this many bytes (the buffer holds one more). */
constexpr int kWalReaderMessageSize = 1000;

struct WalReaderState
{
	XLogPageReadCB read_page;
	uint64		system_identifier;	/* expected in long page headers; 0 = unchecked */
	void	   *private_data;	/* the caller's, passed to read_page */

	WalPosition ReadRecPtr;		/* start of the last record returned */
	WalPosition EndRecPtr;		/* end of it, rounded up: where the next one is looked for */

	char	   *readBuf;		/* XLOG_BLCKSZ bytes: the cached page */
	WalSegmentNumber readSegNo; /* the cached page: its segment, */
	uint32		readOff;		/* offset within the segment, */
	uint32		readLen;		/* and its valid bytes (0: nothing cached) */
	TimeLineID	readPageTLI;	/* timeline of the cached page (set by read_page) */

	WalPosition latestPagePtr;	/* latest page whose header was checked */
	TimeLineID	latestPageTLI;

	WalPosition currRecPtr;		/* the record being read (passed to read_page) */

	char	   *readRecordBuf;	/* holds the record returned */
	uint32		readRecordBufSize;

	char	   *errormsg_buf;	/* kWalReaderMessageSize + 1 bytes */
};

/* Null when memory runs out (nothing is left allocated then). */
extern WalReaderState *XLogReaderAllocate(XLogPageReadCB pagereadfunc, void *private_data);
extern void XLogReaderFree(WalReaderState *state);

/*
 * Reads the record at RecPtr, or with RecPtr 0 the one after the last
 * record returned.  The record (header, data and backup blocks in one
 * piece) is valid until the next call.  On failure returns null and sets
 * *errormsg to the reader's message, or to null when there is none (the
 * callback failed without a reason: no more WAL for now).
 */
extern WalRecordHeader *XLogReadRecord(WalReaderState *state, WalPosition RecPtr, char **errormsg);

#endif /* VQ_ACCESS_XLOGREADER_H */
