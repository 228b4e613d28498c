/*
 * clog.h
 *	  The commit log: two status bits per transaction id, kept in a
 *	  simple-LRU cache over "vq_clog".
 *
 * Page zeroing and truncation are WAL-logged (resource manager 3); the
 * status bits themselves are made durable by the commit and abort records,
 * whose redo sets them again.  A page holding an asynchronous commit keeps
 * the commit's WAL position in its group, and is not written before the
 * WAL is flushed that far.
 */
#ifndef VQ_ACCESS_CLOG_H
#define VQ_ACCESS_CLOG_H

#include "access/slru.h"

/* The 2-bit status of a transaction id. */
typedef int CommitLogStatus;

constexpr CommitLogStatus TRANSACTION_STATUS_IN_PROGRESS = 0;
constexpr CommitLogStatus TRANSACTION_STATUS_COMMITTED = 1;
constexpr CommitLogStatus TRANSACTION_STATUS_ABORTED = 2;
constexpr CommitLogStatus TRANSACTION_STATUS_SUB_COMMITTED = 3;

/* The page layout (CLOG_XACTS_PER_PAGE ...) is in access/slru_layout.h. */

/* Kinds of the commit log's WAL records; the body is a 4-byte page number. */
constexpr uint8 CLOG_ZEROPAGE = 0x00;
constexpr uint8 CLOG_TRUNCATE = 0x10;

/* The cache (per-process part), for the status queries and tests. */
extern SlruControl ClogCtlData;

extern void TransactionIdSetTreeStatus(TransactionId xid, int nsubxids, TransactionId *subxids,
									   CommitLogStatus status, WalPosition lsn);
extern CommitLogStatus TransactionIdGetStatus(TransactionId xid, WalPosition *lsn);

extern int	CLOGShmemBuffers(void);
extern Size CLOGShmemSize(void);
extern void CLOGShmemInit(void);
extern void BootStrapCLOG(void);
extern void StartupCLOG(void);
extern void TrimCLOG(void);
extern void ShutdownCLOG(void);
extern void CheckPointCLOG(void);
extern void ExtendCLOG(TransactionId newestXact);
extern void TruncateCLOG(TransactionId oldestXact);

/* Replay of the commit log's records (its describe routine is in access/rmgrdesc.h). */
struct WalRecordHeader;
extern void clog_redo(WalPosition lsn, WalRecordHeader *record);

#endif /* VQ_ACCESS_CLOG_H */
