/*
 * xloginsert.h
 *	  Appending records to the write-ahead log.
 *
 * Every WAL-logged change follows one order: pin and exclusively lock the
 * pages, START_CRIT_SECTION, change the pages, mark them dirty, XLogInsert
 * the record (its pieces naming the buffers they describe), stamp each
 * changed page with the returned end position, END_CRIT_SECTION, unlock.
 */
#ifndef VQ_ACCESS_XLOGINSERT_H
#define VQ_ACCESS_XLOGINSERT_H

#include "access/rmgr.h"
#include "access/xlogrecord.h"

/*
 * Appends one record and returns its end position.  The first record that
 * touches a page after the latest checkpoint's redo position carries a
 * full-page image of it instead of the pieces naming that buffer.
 */
extern WalPosition XLogInsert(RmgrId rmid, uint8 info, WalRecordPiece *rdata);

/*
 * Before the first hint-bit change of a checkpoint cycle (data checksums
 * on): writes a full-page-image record of the buffer's page when it needs
 * one and returns its end, else 0.  The buffer is pinned and share-locked.
 */
extern WalPosition XLogSaveBufferForHint(Buffer buffer, bool buffer_std);

/*
 * Test seam: when set, called with the resource manager, kind and end
 * position of every record this process inserts, once the record is in the
 * page buffers and the insert lock is released (the caller's critical
 * section may still be open).  A crash test ends the process there to
 * leave the log cut at that record.
 */
extern void (*vq_xlog_insert_hook) (RmgrId rmid, uint8 info, WalPosition end);

#endif /* VQ_ACCESS_XLOGINSERT_H */
