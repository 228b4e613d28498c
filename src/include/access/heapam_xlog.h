/*
 * heapam_xlog.h
 *	  WAL records of the two heap resource managers (Heap and Heap2): their
 *	  kinds and layouts, the routines that write those not written by the
 *	  data operations themselves, and the redo routines.
 */
#ifndef VQ_ACCESS_HEAPAM_XLOG_H
#define VQ_ACCESS_HEAPAM_XLOG_H

#include "access/multixact.h"
#include "access/xlogdefs.h"
#include "common/relpath.h"
#include "storage/bufmgr.h"
#include "storage/bufpage.h"
#include "storage/itemptr.h"

/* Kinds of the Heap resource manager's records (the high 4 bits of xl_info). */
#define XLOG_HEAP_INSERT 0x00
#define XLOG_HEAP_DELETE 0x10
#define XLOG_HEAP_UPDATE 0x20
#define XLOG_HEAP_HOT_UPDATE 0x40
#define XLOG_HEAP_NEWPAGE 0x50
#define XLOG_HEAP_LOCK 0x60
#define XLOG_HEAP_INPLACE 0x70
/* The kind part of the info byte, and the flag: the record's page was initialised. */
#define XLOG_HEAP_OPMASK 0x70
#define XLOG_HEAP_INIT_PAGE 0x80

/* Kinds of the Heap2 resource manager's records. */
#define XLOG_HEAP2_FREEZE 0x00
#define XLOG_HEAP2_CLEAN 0x10
#define XLOG_HEAP2_FREEZE_PAGE 0x20
#define XLOG_HEAP2_CLEANUP_INFO 0x30
#define XLOG_HEAP2_VISIBLE 0x40
#define XLOG_HEAP2_MULTI_INSERT 0x50
#define XLOG_HEAP2_LOCK_UPDATED 0x60

/* A row version: its relation file and locator (18 bytes). */
struct xl_heaptid
{
	RelFileNode node;
	ItemPointerData tid;
};
static_assert(sizeof(xl_heaptid) == 20 && offsetof(xl_heaptid, tid) == 12);
constexpr Size SizeOfHeapTid = 18;

/* What redo rebuilds a stored header from: 5 bytes before the tuple data. */
struct xl_heap_header
{
	uint16		t_infomask2;
	uint16		t_infomask;
	uint8		t_hoff;
};
constexpr Size SizeOfHeapHeader = 5;

/* insert: the new version; header and data follow in pieces of their own. */
struct xl_heap_insert
{
	xl_heaptid	target;
	bool		all_visible_cleared;	/* at byte 20 */
};
static_assert(offsetof(xl_heap_insert, all_visible_cleared) == 20);
constexpr Size SizeOfHeapInsert = 21;

/* multi-insert: n versions placed on one page; offsets absent with the init-page flag. */
struct xl_heap_multi_insert
{
	RelFileNode node;
	BlockNumber blkno;
	bool		all_visible_cleared;
	uint16		ntuples;
	OffsetNumber offsets[];
};
static_assert(offsetof(xl_heap_multi_insert, ntuples) == 18 && offsetof(xl_heap_multi_insert, offsets) == 20);
constexpr Size SizeOfHeapMultiInsert = 20;

/* One tuple of a multi-insert's data piece: 7 bytes, each entry at an even position. */
struct xl_multi_insert_tuple
{
	uint16		datalen;		/* bytes of tuple data after these 7 */
	uint16		t_infomask2;
	uint16		t_infomask;
	uint8		t_hoff;
};
constexpr Size SizeOfMultiInsertTuple = 7;

/* delete */
struct xl_heap_delete
{
	xl_heaptid	target;
	TransactionId xmax;			/* stored in the deleted version */
	uint8		infobits_set;	/* xmax_infobits of its new infomask */
	bool		all_visible_cleared;
};
static_assert(offsetof(xl_heap_delete, xmax) == 20 && offsetof(xl_heap_delete, all_visible_cleared) == 25);
constexpr Size SizeOfHeapDelete = 26;

/* update and hot_update; the new version's header and data follow in pieces. */
struct xl_heap_update
{
	xl_heaptid	target;			/* the old version */
	TransactionId old_xmax;		/* stored in the old version */
	TransactionId new_xmax;		/* of the new version */
	ItemPointerData newtid;		/* the new version */
	uint8		old_infobits_set;
	bool		all_visible_cleared;	/* on the old page */
	bool		new_all_visible_cleared;	/* on the new page */
};
static_assert(offsetof(xl_heap_update, newtid) == 28 && offsetof(xl_heap_update, new_all_visible_cleared) == 36);
constexpr Size SizeOfHeapUpdate = 37;

/* lock, and lock updated (the same layout). */
struct xl_heap_lock
{
	xl_heaptid	target;
	TransactionId xmax;			/* the new xmax: transaction or multixact */
	uint8		infobits_set;
};
static_assert(offsetof(xl_heap_lock, infobits_set) == 24);
constexpr Size SizeOfHeapLock = 25;

/* inplace: the row's new data (from its header length on) follows in a piece. */
struct xl_heap_inplace
{
	xl_heaptid	target;
};
constexpr Size SizeOfHeapInplace = SizeOfHeapTid;

/* xmax_infobits: the xmax state carried by delete, update, hot_update, lock and lock updated. */
constexpr uint8 XLHL_XMAX_IS_MULTI = 0x01;
constexpr uint8 XLHL_XMAX_LOCK_ONLY = 0x02;
constexpr uint8 XLHL_XMAX_EXCL_LOCK = 0x04;
constexpr uint8 XLHL_XMAX_KEYSHR_LOCK = 0x08;
constexpr uint8 XLHL_KEYS_UPDATED = 0x10;

/* The one-byte encoding of a header's xmax state. */
extern uint8 compute_infobits(uint16 infomask, uint16 infomask2);
/* Replaces the xmax state bits of infomask and infomask2 by those the byte names. */
extern void infobits_to_infomask(uint8 infobits, uint16 *infomask, uint16 *infomask2);

/* clean: r redirect pairs, d now-dead and the now-unused offsets follow, tied to the buffer. */
struct xl_heap_clean
{
	RelFileNode node;
	BlockNumber block;
	TransactionId latestRemovedXid;
	uint16		nredirected;
	uint16		ndead;
};
static_assert(sizeof(xl_heap_clean) == 24);
constexpr Size SizeOfHeapClean = 24;

/* freeze_page: n TupleFreezePlan entries follow, tied to the buffer. */
struct xl_heap_freeze_page
{
	RelFileNode node;
	BlockNumber block;
	TransactionId cutoff_xid;
	uint16		ntuples;
};
static_assert(sizeof(xl_heap_freeze_page) == 24);
constexpr Size SizeOfHeapFreezePage = 24;

/* freeze, an older form only replayed: offsets follow to the end of the main data. */
struct xl_heap_freeze
{
	RelFileNode node;
	BlockNumber block;
	TransactionId cutoff_xid;
	MultiXactId cutoff_multi;
};
static_assert(sizeof(xl_heap_freeze) == 24);
constexpr Size SizeOfHeapFreeze = 24;

/* cleanup info: the conflict horizon of the index entries vacuum is about to remove. */
struct xl_heap_cleanup_info
{
	RelFileNode node;
	TransactionId latestRemovedXid;
};
static_assert(sizeof(xl_heap_cleanup_info) == 16);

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

struct HeapTupleData;
struct RelationData;
struct TupleFreezePlan;
struct WalRecordHeader;

/*
 * Writes the lock record (Heap, XLOG_HEAP_LOCK) or the lock updated record
 * (Heap2, XLOG_HEAP2_LOCK_UPDATED) of the version's xmax state as it now
 * stands on the exclusively locked page, and sets the page LSN; inside the
 * caller's critical section.
 */
extern void log_heap_lock(RelationData *relation, Buffer buffer, const HeapTupleData *tuple, uint8 rmid, uint8 info);

/* Writes the clean record of a pruning; the caller sets the page LSN. */
extern WalPosition log_heap_clean(RelationData *relation, Buffer buffer, OffsetNumber *redirected, int nredirected,
								  OffsetNumber *nowdead, int ndead, OffsetNumber *nowunused, int nunused,
								  TransactionId latestRemovedXid);
/* Writes the freeze_page record of n plans (n >= 1); the caller sets the page LSN. */
extern WalPosition log_heap_freeze(RelationData *relation, Buffer buffer, TransactionId cutoff_xid,
								   TupleFreezePlan *tuples, int ntuples);
/* Writes the cleanup info record. */
extern WalPosition log_heap_cleanup_info(RelFileNode rnode, TransactionId latestRemovedXid);

/* The redo routines of the Heap and Heap2 resource managers. */
extern void heap_redo(WalPosition lsn, WalRecordHeader *record);
extern void heap2_redo(WalPosition lsn, WalRecordHeader *record);

#endif /* VQ_ACCESS_HEAPAM_XLOG_H */
