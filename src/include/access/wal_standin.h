/*
 * wal_standin.h
 *	  The WAL calls the status logs make, until the WAL stream joins this
 *	  tree: flushing up to a position and inserting a small record.
 */
#ifndef VQ_ACCESS_WAL_STANDIN_H
#define VQ_ACCESS_WAL_STANDIN_H

#include "access/transam.h"

typedef uint32 TimeLineID;
typedef uint64 XLogSegNo;

#define XLOGDIR "vq_xlog"
constexpr uint64 XLogSegSize = 16 * 1024 * 1024;

/* The timeline new WAL is written on. */
extern TimeLineID ThisTimeLineID;

/* Whether finished segments are handed to the archiver. */
extern bool XLogArchivingActive(void);

/* "%08X%08X%08X": timeline, then the segment number in two halves of 256 segments each. */
extern void XLogFileName(char *fname, TimeLineID tli, XLogSegNo segno);
/* "%08X.history", and the same under XLOGDIR. */
extern void TLHistoryFileName(char *fname, TimeLineID tli);
extern void TLHistoryFilePath(char *path, TimeLineID tli);

/* Makes the WAL durable up to the position. */
extern void XLogFlush(WalPosition record);

/* Appends a record of one resource manager with a short body; returns its end. */
extern WalPosition wal_standin_insert(uint8 rmid, uint8 info, const void *data, int len);

/* Writes a next-OID record. */
extern void XLogPutNextOid(Oid nextOid);

/* What the stand-ins were asked (tests). */
extern WalPosition wal_standin_flushed;
extern int	wal_standin_inserted;
extern uint8 wal_standin_last_info;
extern int32 wal_standin_last_int;
extern int	wal_standin_next_oid_records;
extern Oid	wal_standin_last_next_oid;

#endif /* VQ_ACCESS_WAL_STANDIN_H */
