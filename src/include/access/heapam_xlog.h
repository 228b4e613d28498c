/*
 * heapam_xlog.h
 *	  WAL records of the heap resource managers, as far as they are written
 *	  outside the heap's own data operations: the "newpage" record, a whole
 *	  page logged as it is (bulk builds, relation copies, index build of
 *	  init forks), and the "visible" record of the visibility map.
 */
#ifndef VQ_ACCESS_HEAPAM_XLOG_H
#define VQ_ACCESS_HEAPAM_XLOG_H

#include "access/xlogdefs.h"
#include "common/relpath.h"
#include "storage/bufmgr.h"
#include "storage/bufpage.h"

/* Kinds of the Heap resource manager's records (the high 4 bits of xl_info). */
#define XLOG_HEAP_NEWPAGE 0x50

/* Kinds of the Heap2 resource manager's records. */
#define XLOG_HEAP2_VISIBLE 0x40

/* Body of a newpage record; the 8192-byte page follows. */
struct xl_heap_newpage
{
	RelFileNode node;
	ForkId		forknum;
	BlockNumber blkno;
};
static_assert(sizeof(xl_heap_newpage) == 20);

/* Body of a visible record: a heap page's bit set in the map. */
struct xl_heap_visible
{
	RelFileNode node;			/* the heap relation */
	BlockNumber block;			/* the heap block */
	TransactionId cutoff_xid;	/* standby queries older than this conflict */
};
static_assert(sizeof(xl_heap_visible) == 20);

/*
 * Writes the visible record for a heap page's map bit; sets no LSN itself.
 * heap_buffer is referenced too when data checksums are on.
 */
extern WalPosition log_heap_visible(RelFileNode rnode, Buffer heap_buffer, Buffer vm_buffer,
									TransactionId cutoff_xid);

/* Logs a page written outside shared buffers; sets its LSN unless the page is new. */
extern WalPosition log_newpage(RelFileNode *rnode, ForkId forkNum, BlockNumber blkno, Page page);
/* The same for a pinned, exclusively locked buffer, inside the caller's critical section. */
extern WalPosition log_newpage_buffer(Buffer buffer);

#endif /* VQ_ACCESS_HEAPAM_XLOG_H */
