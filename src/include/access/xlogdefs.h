/*
 * xlogdefs.h
 *	  The basic types of the write-ahead log: byte positions in the log
 *	  stream, timelines, segment numbers, and the sync methods of
 *	  wal_sync_method.
 *
 * The log is one continuous byte stream; a WalPosition is an offset in it
 * (0 is invalid) and is also what data pages carry as their LSN.  Positions
 * are printed as "%X/%X": the high and the low 32 bits.
 */
#ifndef VQ_ACCESS_XLOGDEFS_H
#define VQ_ACCESS_XLOGDEFS_H

#include "c.h"

typedef uint64 WalPosition;
typedef uint32 TimeLineID;
typedef uint64 WalSegmentNumber;

constexpr WalPosition InvalidWalPosition = 0;

/* The two halves of a position, for "%X/%X". */
#define WAL_POS_FORMAT_ARGS(pos) (uint32) ((WalPosition) (pos) >> 32), (uint32) (pos)

/* WAL page and segment geometry. */
#define XLOG_BLCKSZ 8192
#define XLOG_SEG_SIZE (16 * 1024 * 1024)
#define XLOG_PAGES_PER_SEGMENT (XLOG_SEG_SIZE / XLOG_BLCKSZ)

/* Values of wal_sync_method (1 and 2 are not offered by the setting). */
enum WalSyncMethod : int32
{
	SYNC_METHOD_FSYNC = 0,
	SYNC_METHOD_FDATASYNC = 1,
	SYNC_METHOD_OPEN = 2,
	SYNC_METHOD_FSYNC_WRITETHROUGH = 3,
	SYNC_METHOD_OPEN_DSYNC = 4,
};

#endif /* VQ_ACCESS_XLOGDEFS_H */
