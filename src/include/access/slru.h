/*
 * slru.h
 *	  The simple-LRU page cache: small logs that map a 32-bit identifier to a
 *	  few bits or bytes of status, kept in segment files of 8192-byte pages
 *	  and read through a shared cache of a few page buffers.
 *
 * One instance per log (commit log, subtransaction map, multixact logs,
 * serializable-transaction log, notification queue), each with its own
 * directory, control lock, buffer count and page-order function.  The
 * cache never writes WAL itself; an instance that asks for group positions
 * keeps, per page, the highest WAL position its contents depend on, and a
 * page is written only after the WAL is flushed that far.
 *
 * Every page operation except SimpleLruReadPage_ReadOnly is called with the
 * control lock held exclusively and returns with it held so; a slot number
 * is valid only while the lock is held.
 */
#ifndef VQ_ACCESS_SLRU_H
#define VQ_ACCESS_SLRU_H

#include "c.h"

#include "access/slru_layout.h"
#include "access/transam.h"
#include "storage/lwlock.h"


/* Status of a slot; all transitions under the exclusive control lock. */
enum SlruSlotState : int32
{
	SLRU_PAGE_EMPTY = 0,
	SLRU_PAGE_READ_IN_PROGRESS = 1,
	SLRU_PAGE_VALID = 2,
	SLRU_PAGE_WRITE_IN_PROGRESS = 3,
};

/* Cause of the last failed physical I/O of this process. */
enum SlruIoFailure : int32
{
	SLRU_OPEN_FAILED = 0,
	SLRU_SEEK_FAILED = 1,
	SLRU_READ_FAILED = 2,
	SLRU_WRITE_FAILED = 3,
	SLRU_FSYNC_FAILED = 4,
	SLRU_CLOSE_FAILED = 5,
};

/*
 * The shared part, created under the instance's name.  The arrays follow
 * the header in the same allocation, in the order of the fields; then the
 * pages.
 */
struct SlruSharedData
{
	LWLockId	ControlLock;
	int32		num_slots;

	char	  **page_buffer;
	SlruSlotState *page_status;
	bool	   *page_dirty;
	int32	   *page_number;
	int32	   *page_lru_count;
	LWLockId   *buffer_locks;

	/* lsn_groups_per_page positions per slot, slot-major; null when 0 groups. */
	WalPosition *group_lsn;
	int32		lsn_groups_per_page;

	/* The global LRU counter. */
	int32		cur_lru_count;

	/* The page most recently zeroed: where entries are appended; never evicted. */
	int32		latest_page_number;
};

typedef SlruSharedData *SlruShared;

/* The per-process part. */
struct SlruControl
{
	SlruShared	shared;

	/* Whether written pages and flushed files are synced. */
	bool		do_fsync;

	/* Whether page a logically precedes page b (respecting the ids' wraparound). */
	bool		(*PagePrecedes) (int page1, int page2);

	/* Directory relative to the data directory. */
	char		Dir[64];
};

typedef SlruControl *SlruCtl;

/* Called for each segment file found: stop scanning when it returns true. */
typedef bool (*SlruScanCallback) (SlruCtl ctl, char *filename, int segpage, void *data);

extern Size SimpleLruShmemSize(int nslots, int nlsns);
extern void SimpleLruInit(SlruCtl ctl, const char *name, int nslots, int nlsns,
						  LWLockId ctllock, const char *subdir);
extern int	SimpleLruZeroPage(SlruCtl ctl, int pageno);
extern int	SimpleLruReadPage(SlruCtl ctl, int pageno, bool write_ok, TransactionId xid);
extern int	SimpleLruReadPage_ReadOnly(SlruCtl ctl, int pageno, TransactionId xid);
extern void SimpleLruWritePage(SlruCtl ctl, int slotno);
extern bool SimpleLruDoesPhysicalPageExist(SlruCtl ctl, int pageno);
extern void SimpleLruFlush(SlruCtl ctl, bool checkpoint);
extern void SimpleLruTruncate(SlruCtl ctl, int cutoffPage);

extern bool SlruScanDirectory(SlruCtl ctl, SlruScanCallback callback, void *data);
extern void SlruDeleteSegment(SlruCtl ctl, char *filename);

/*
 * The page order of a log keyed by transaction id with ids_per_page ids a
 * page: page a precedes page b when their first normal ids do, in the
 * circular order of ids.
 */
extern bool SlruIdPagePrecedes(int page1, int page2, TransactionId ids_per_page);

/* data: pointer to an int page number; true when a segment precedes that page's segment. */
extern bool SlruScanDirCbReportPresence(SlruCtl ctl, char *filename, int segpage, void *data);
/* Deletes every segment. */
extern bool SlruScanDirCbDeleteAll(SlruCtl ctl, char *filename, int segpage, void *data);

#endif /* VQ_ACCESS_SLRU_H */
