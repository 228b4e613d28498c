/*
 * syncscan.cpp
 *	  Shared start points of sequential scans.
 *
 * When several processes scan one large table at about the same time, a
 * scan that starts where another one is shares the pages that one has just
 * read instead of reading the table once more.  A short list in shared
 * memory keeps, for the relations scanned most recently, the block a scan
 * last reported; a new scan of a large table starts there and wraps around
 * at the end.  The list is only a hint: a missing or stale entry costs
 * reads, never correctness.
 *
 * The list is ordered by most recent use, head first, and searched
 * linearly; a relation not in it takes over the entry used least recently.
 * Scans report only every 16th block, and never wait for the list's lock:
 * when it is busy the report is skipped and the scan reports 16 blocks
 * later.
 */
#include "vortaq.h"

#include "access/syncscan.h"
#include "miscadmin.h"
#include "storage/itemptr.h"
#include "storage/lwlock.h"
#include "storage/shmem.h"
#include "utils/guc.h"

namespace
{

/* Relations the list remembers. */
constexpr int kSyncScanItems = 20;

/* A scan reports its position only at block numbers that are multiples of this. */
constexpr BlockNumber kSyncScanReportInterval = 16;

/* One remembered relation: its file identity and the block a scan last reported. */
struct VqSyncScanItem
{
	VqSyncScanItem *prev;
	VqSyncScanItem *next;
	RelFileNode relfilenode;
	BlockNumber location;
};

/* The shared list, most recently used first. */
struct VqSyncScanList
{
	VqSyncScanItem *head;
	VqSyncScanItem *tail;
	VqSyncScanItem items[kSyncScanItems];
};

static_assert(sizeof(VqSyncScanItem) == 32, "a list item is two links, a file identity and a block");
static_assert(sizeof(VqSyncScanList) == 656, "the list is two links and its items");

VqSyncScanList *scan_locations = nullptr;

/*
 * Finds the relation's item, or takes over the least recently used one for
 * it, moves the item to the head and returns its block.  With set, or when
 * the item is taken over, its block becomes location.  The caller holds
 * SyncScanLWLock exclusively.
 */
BlockNumber
ss_search(const RelFileNode &relfilenode, BlockNumber location, bool set)
{
	VqSyncScanItem *item = scan_locations->head;

	for (;;)
	{
		if (rel_file_nodes_equal(item->relfilenode, relfilenode))
		{
			if (set)
				item->location = location;
			break;
		}
		if (item->next == nullptr)
		{
			item->relfilenode = relfilenode;
			item->location = location;
			break;
		}
		item = item->next;
	}

	if (item != scan_locations->head)
	{
		/* Unlink it; it is not the head, so it has a predecessor. */
		item->prev->next = item->next;
		if (item->next != nullptr)
			item->next->prev = item->prev;
		else
			scan_locations->tail = item->prev;

		item->prev = nullptr;
		item->next = scan_locations->head;
		scan_locations->head->prev = item;
		scan_locations->head = item;
	}

	return item->location;
}

} // namespace

Size
SyncScanShmemSize(void)
{
	return sizeof(VqSyncScanList);
}

void
SyncScanShmemInit(void)
{
	bool		found;

	scan_locations = static_cast<VqSyncScanList *>(
		ShmemInitStruct("Sync Scan Locations List", SyncScanShmemSize(), &found));

	if (!IsUnderVqmaster && !found)
	{
		scan_locations->head = &scan_locations->items[0];
		scan_locations->tail = &scan_locations->items[kSyncScanItems - 1];
		for (int i = 0; i < kSyncScanItems; i++)
		{
			VqSyncScanItem *item = &scan_locations->items[i];

			item->prev = i > 0 ? &scan_locations->items[i - 1] : nullptr;
			item->next = i < kSyncScanItems - 1 ? &scan_locations->items[i + 1] : nullptr;
			item->relfilenode = RelFileNode{0, 0, 0};
			item->location = InvalidBlockNumber;
		}
	}
}

BlockNumber
ss_get_location(Relation rel, BlockNumber nblocks)
{
	LWLockAcquire(SyncScanLWLock, LW_EXCLUSIVE);
	BlockNumber startloc = ss_search(rel->fileLocator, 0, false);
	LWLockRelease(SyncScanLWLock);

	/* The relation may have been truncated since the location was reported. */
	if (startloc >= nblocks)
		startloc = 0;

	return startloc;
}

void
ss_report_location(Relation rel, BlockNumber location)
{
	if (location % kSyncScanReportInterval != 0)
		return;

	/*
	 * A scan never waits for the list: with the lock busy the report is
	 * skipped, and the next one comes 16 blocks later.
	 */
	if (LWLockConditionalAcquire(SyncScanLWLock, LW_EXCLUSIVE))
	{
		(void) ss_search(rel->fileLocator, location, true);
		LWLockRelease(SyncScanLWLock);
	}
}

bool
vq_scan_is_large(Relation rel, BlockNumber nblocks)
{
	return !RelationUsesLocalBuffers(rel) && nblocks > static_cast<BlockNumber>(NBuffers / 4);
}

BlockNumber
vq_sync_scan_start(Relation rel, BlockNumber nblocks, bool allow_sync, bool *synchronized)
{
	*synchronized = allow_sync && synchronize_seqscans && vq_scan_is_large(rel, nblocks);
	return *synchronized ? ss_get_location(rel, nblocks) : 0;
}
