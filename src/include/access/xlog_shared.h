/*
 * xlog_shared.h
 *	  The shared state of the write-ahead log ("XLOG Ctl") and the
 *	  process-local copies that go with it.  Internal to the WAL code
 *	  (xlog.cpp, xloginsert.cpp and the start-up and checkpoint code that
 *	  joins them); everything else uses access/xlog.h.
 *
 * Who guards what: the insertion state belongs to WalInsertLWLock, the
 * write state to WalWriteLWLock, the fake-LSN counter to its own spinlock;
 * the requests, results and the other short fields are read and written
 * under info_lck.  The page array, the slot count and the timelines are set
 * at start-up and read without a lock.
 */
#ifndef VQ_ACCESS_XLOG_SHARED_H
#define VQ_ACCESS_XLOG_SHARED_H

#include "access/xlog.h"
#include "catalog/vq_control.h"
#include "storage/latch.h"
#include "storage/s_lock.h"

/* A pair of positions: how far WAL is (asked to be) written and flushed. */
struct WalWritePositions
{
	WalPosition Write;
	WalPosition Flush;
};

/* Insertion state, under WalInsertLWLock. */
struct WalInsertState
{
	WalPosition PrevRecord;		/* start of the last record inserted */
	int32		curridx;		/* buffer slot of the current page */
	char	   *currpage;		/* the current page */
	char	   *currpos;		/* insert pointer within it */
	WalPosition RedoRecPtr;		/* redo position of the latest checkpoint */
	bool		forcePageWrites;	/* images forced (a base backup runs) */
	bool		fullPageWrites; /* full_page_writes as last applied */
	bool		exclusiveBackup;
	int32		nonExclusiveBackups;
	WalPosition lastBackupStart;
};

struct WalSharedState
{
	WalInsertState Insert;
	WalWritePositions LogwrtRqst;	/* never decrease */
	uint32		ckptXidEpoch;
	TransactionId ckptXid;
	WalPosition asyncXactLSN;	/* latest asynchronous commit not yet flushed */
	WalSegmentNumber lastRemovedSegNo;
	uint64		unloggedLSN;
	slock_t		ulsn_lck;
	/* Write state, under WalWriteLWLock. */
	int32		write_curridx;	/* next slot to write */
	int64		lastSegSwitchTime;
	WalWritePositions LogwrtResult; /* how far WAL is on disk */
	char	   *pages;			/* wal_buffers pages, 8192-aligned */
	WalPosition *xlblocks;		/* per slot: end of the page it holds */
	int32		XLogCacheBlck;	/* last slot index */
	TimeLineID	ThisTimeLineID;
	TimeLineID	PrevTimeLineID;
	char		archiveCleanupCommand[1024];
	bool		SharedRecoveryInProgress;
	bool		SharedHotStandbyActive;
	bool		WalWriterSleeping;
	Latch		recoveryWakeupLatch;
	WalPosition lastCheckPointRecPtr;
	CheckPoint	lastCheckPoint;
	WalPosition lastReplayedEndRecPtr;
	TimeLineID	lastReplayedTLI;
	WalPosition replayEndRecPtr;
	TimeLineID	replayEndTLI;
	int64		recoveryLastXTime;
	int64		currentChunkStartTime;
	bool		recoveryPause;
	WalPosition lastFpwDisableRecPtr;
	slock_t		info_lck;
};

extern WalSharedState *XLogCtl;

/* This process's copy of the shared results, refreshed under info_lck or the write lock. */
extern WalWritePositions LogwrtResult;
/* This process's copy of the redo position. */
extern WalPosition RedoRecPtr;

/* The slot after idx, wrapping after the last one. */
static inline int32
NextBufIdx(int32 idx)
{
	return idx == XLogCtl->XLogCacheBlck ? 0 : idx + 1;
}

/* The page of a buffer slot. */
static inline char *
XLogSlotPage(int32 idx)
{
	return XLogCtl->pages + (Size) idx * XLOG_BLCKSZ;
}

/* Free bytes left in the current insert page. */
static inline uint32
InsertFreeSpace(const WalInsertState *insert)
{
	return (uint32) (XLOG_BLCKSZ - (insert->currpos - insert->currpage));
}

/*
 * The writer: writes (and flushes) up to the requests.  Only with
 * WalWriteLWLock held exclusively.  flexible: stop after the first write
 * (the WAL writer); xlog_switch: the last page ends its segment.
 */
extern void XLogWrite(WalWritePositions WriteRqst, bool flexible, bool xlog_switch);

/* Takes the write lock and writes and flushes up to upto unless done already; true if it wrote. */
extern bool XLogWriteAndFlushTo(WalPosition upto, bool flexible);

/* Wakes the WAL senders when a write asked for it and senders are configured. */
extern void WakeWalSendersIfAsked(void);

/*
 * Wakes the WAL writer when completed pages not yet written fill a batch
 * (a quarter of the ring); request and written are the shared write
 * request and write result as last read under info_lck.
 */
extern void WakeWalWriterForCompletedPages(WalPosition request, WalPosition written);

/* Moves insertion to the next page slot (new_segment: to the next segment start). */
extern bool AdvanceInsertPage(bool new_segment);

/*
 * The shared counters as a checkpoint left them: next transaction id and
 * OID (no OIDs reserved), next multixact and offset, and the wrap-around
 * limits of both.
 */
extern void XLogSetCountersFromCheckpoint(const CheckPoint *checkPoint);

/*
 * This process's insert-allowed tri-state: -1 ask RecoveryInProgress, 0 no,
 * 1 yes (start-up sets it around the WAL it writes before the end of
 * recovery).
 */
extern int	LocalXLogInsertAllowed;

/*
 * At the end of recovery: opens the end segment for writing and prepares
 * insertion at EndOfLog, after the record at prevRecord; endPage is the
 * page holding EndOfLog when that is inside a page (its bytes after the end
 * are zeroed), else null.
 */
extern void XLogPrepareInsertionAtEnd(WalPosition EndOfLog, WalPosition prevRecord,
									  const char *endPage);

#endif /* VQ_ACCESS_XLOG_SHARED_H */
