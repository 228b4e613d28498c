/*
 * subtrans.h
 *	  The subtransaction parent map: for every transaction id the id of its
 *	  parent (0 for a top-level transaction or an id never used as a
 *	  subtransaction), kept in a simple-LRU cache over "vq_subtrans".
 *
 * Nothing of it is WAL-logged and its files are never synced: start-up
 * zeroes the range of ids that can still be running.
 */
#ifndef VQ_ACCESS_SUBTRANS_H
#define VQ_ACCESS_SUBTRANS_H

#include "access/slru.h"

/* Buffers of the cache. */
constexpr int NUM_SUBTRANS_BUFFERS = 32;

/* 2048 entries of 4 bytes per page. */
constexpr int SUBTRANS_XACTS_PER_PAGE = SLRU_PAGE_SIZE / static_cast<int>(sizeof(TransactionId));

/* The cache (per-process part), for tests. */
extern SlruControl SubTransCtlData;

extern void SubTransSetParent(TransactionId xid, TransactionId parent, bool overwriteOK);
extern TransactionId SubTransGetParent(TransactionId xid);
extern TransactionId SubTransGetTopmostTransaction(TransactionId xid);

extern Size SUBTRANSShmemSize(void);
extern void SUBTRANSShmemInit(void);
extern void BootStrapSUBTRANS(void);
extern void StartupSUBTRANS(TransactionId oldestActiveXID);
extern void ShutdownSUBTRANS(void);
extern void CheckPointSUBTRANS(void);
extern void ExtendSUBTRANS(TransactionId newestXact);
extern void TruncateSUBTRANS(TransactionId oldestXact);

#endif /* VQ_ACCESS_SUBTRANS_H */
