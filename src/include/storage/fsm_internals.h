/*
 * fsm_internals.h
 *	  The layout of a free-space-map page and the operations on one page in
 *	  a buffer.  A map page holds, after the page header, the slot where the
 *	  next search starts and a complete binary max-tree of one-byte nodes;
 *	  its leaves are the slots.
 */
#ifndef VQ_STORAGE_FSM_INTERNALS_H
#define VQ_STORAGE_FSM_INTERNALS_H

#include "c.h"

#include "storage/bufmgr.h"
#include "storage/bufpage.h"

/* Nodes of the tree on one page, and how many of them are inner nodes and leaves. */
constexpr int kFsmNodesPerPage = BLCKSZ - static_cast<int>(SizeOfPageHeaderData) - static_cast<int>(sizeof(int32));
constexpr int kFsmNonLeafNodes = BLCKSZ / 2 - 1;
constexpr int kFsmLeafNodes = kFsmNodesPerPage - kFsmNonLeafNodes;
constexpr int kFsmSlotsPerPage = kFsmLeafNodes;

/* Levels of the map: bottom pages (0) hold the blocks' categories, the root is at level 2. */
constexpr int kFsmTreeDepth = 3;
constexpr int kFsmRootLevel = kFsmTreeDepth - 1;
constexpr int kFsmBottomLevel = 0;

/* The contents of a map page after its header. */
struct FsmPageData
{
	int32		fp_next_slot;	/* where the next search starts; a hint */
	uint8		fp_nodes[kFsmNodesPerPage];
};
static_assert(sizeof(FsmPageData) == BLCKSZ - SizeOfPageHeaderData, "fills the page");
static_assert(kFsmLeafNodes == 4069, "leaves of one page");

inline FsmPageData *
FsmPageContents(Page page)
{
	return reinterpret_cast<FsmPageData *>(page + SizeOfPageHeaderData);
}

/* A map page: its level (0 bottom, 2 root) and its number within the level. */
struct FsmPageAddress
{
	int			level;
	BlockNumber logpageno;
};

/* The bottom page and slot of a heap block, and the block of a map page in the fork. */
extern FsmPageAddress fsm_get_location(BlockNumber heapblk, int *slot);
extern BlockNumber fsm_physical_block_of(FsmPageAddress addr);

extern bool fsm_set_avail(Page page, int slot, uint8 value);
extern uint8 fsm_get_avail(Page page, int slot);
extern uint8 fsm_get_max_avail(Page page);
extern int	fsm_search_avail(Buffer buf, uint8 minValue, bool advanceNext, bool exclusiveLockHeld);
extern bool fsm_rebuild_page(Page page);
extern bool fsm_truncate_avail(Page page, int nslots);

#endif							/* VQ_STORAGE_FSM_INTERNALS_H */
