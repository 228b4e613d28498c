/*
 * fsmpage.cpp
 *	  One free-space-map page: a complete binary max-tree of one-byte
 *	  categories in array order (node i has children 2i + 1 and 2i + 2),
 *	  whose leaves are the page's slots.  Every inner node holds the larger
 *	  of its children, so node 0 is the largest category on the page.
 *
 * The tree is a hint: a search that finds the inner nodes inconsistent
 * rebuilds the page and starts again.
 */
#include "vortaq.h"

#include <algorithm>

#include "lib/arraytree.h"
#include "storage/fsm_internals.h"
#include "utils/elog.h"

namespace
{

/* The value of a node; a child index past the end of the page counts as 0. */
inline uint8
node_value(const FsmPageData *fsmpage, int node)
{
	return node < kFsmNodesPerPage ? fsmpage->fp_nodes[node] : 0;
}

inline uint8
max_of_children(const FsmPageData *fsmpage, int node)
{
	return std::max(node_value(fsmpage, arraytree_left_child(node)), node_value(fsmpage, arraytree_right_child(node)));
}

/*
 * The next node to the right on the same level; past the right edge of a
 * level, the leftmost node of the level above (the parent of x + 1).
 */
inline int
fsm_right_neighbour(int node)
{
	int			next = node + 1;

	if (((next + 1) & next) == 0)	/* next is the leftmost node of the level below */
		return node / 2;
	return next;
}

}							/* namespace */

bool
fsm_set_avail(Page page, int slot, uint8 value)
{
	FsmPageData *fsmpage = FsmPageContents(page);
	int			node = kFsmNonLeafNodes + slot;

	Assert(slot >= 0 && slot < kFsmLeafNodes);
	if (fsmpage->fp_nodes[node] == value && value <= fsmpage->fp_nodes[0])
		return false;

	fsmpage->fp_nodes[node] = value;
	while (node > 0)
	{
		uint8		newvalue;

		node = arraytree_parent(node);
		newvalue = max_of_children(fsmpage, node);
		if (fsmpage->fp_nodes[node] == newvalue)
			break;
		fsmpage->fp_nodes[node] = newvalue;
	}

	/* The upper nodes were inconsistent: the root does not show the new value. */
	if (value > fsmpage->fp_nodes[0])
		fsm_rebuild_page(page);
	return true;
}

uint8
fsm_get_avail(Page page, int slot)
{
	Assert(slot >= 0 && slot < kFsmLeafNodes);
	return FsmPageContents(page)->fp_nodes[kFsmNonLeafNodes + slot];
}

uint8
fsm_get_max_avail(Page page)
{
	return FsmPageContents(page)->fp_nodes[0];
}

int
fsm_search_avail(Buffer buf, uint8 minValue, bool advanceNext, bool exclusiveLockHeld)
{
	Page		page = BufferGetPage(buf);
	FsmPageData *fsmpage = FsmPageContents(page);

	for (;;)
	{
		int			target;
		int			node;

		if (fsmpage->fp_nodes[0] < minValue)
			return -1;

		/* A next slot outside the page (a lost or torn hint) counts as 0. */
		target = fsmpage->fp_next_slot;
		if (target < 0 || target >= kFsmLeafNodes)
			target = 0;
		node = kFsmNonLeafNodes + target;

		/* Up and to the right until a node promises enough. */
		while (node > 0 && fsmpage->fp_nodes[node] < minValue)
			node = arraytree_parent(fsm_right_neighbour(node));

		/* Down to a qualifying leaf, leftmost first. */
		bool		corrupt = false;

		while (node < kFsmNonLeafNodes)
		{
			int			child = arraytree_left_child(node);

			if (node_value(fsmpage, child) >= minValue)
				node = child;
			else if (node_value(fsmpage, child + 1) >= minValue)
				node = child + 1;
			else
			{
				corrupt = true;
				break;
			}
		}

		if (!corrupt)
		{
			int			slot = node - kFsmNonLeafNodes;

			/* Written under a share lock too: a lost update of the hint is harmless. */
			fsmpage->fp_next_slot = slot + (advanceNext ? 1 : 0);
			return slot;
		}

		/* An inner node promised more than its children hold: rebuild and search again. */
		RelFileNode rnode;
		ForkId		forknum;
		BlockNumber blknum;

		BufferGetTag(buf, &rnode, &forknum, &blknum);
		elog(DEBUG1, "fixing corrupt FSM block %u, relation %u/%u/%u",
			 blknum, rnode.spcNode, rnode.dbNode, rnode.relNode);
		if (!exclusiveLockHeld)
		{
			LockBuffer(buf, BUFFER_LOCK_UNLOCK);
			LockBuffer(buf, BUFFER_LOCK_EXCLUSIVE);
			exclusiveLockHeld = true;
		}
		fsm_rebuild_page(page);
		MarkBufferDirtyHint(buf, false);
	}
}

bool
fsm_rebuild_page(Page page)
{
	FsmPageData *fsmpage = FsmPageContents(page);
	bool		changed = false;

	for (int node = kFsmNonLeafNodes - 1; node >= 0; node--)
	{
		uint8		newvalue = max_of_children(fsmpage, node);

		if (fsmpage->fp_nodes[node] != newvalue)
		{
			fsmpage->fp_nodes[node] = newvalue;
			changed = true;
		}
	}
	return changed;
}

bool
fsm_truncate_avail(Page page, int nslots)
{
	FsmPageData *fsmpage = FsmPageContents(page);
	bool		changed = false;

	Assert(nslots >= 0 && nslots < kFsmLeafNodes);
	for (int node = kFsmNonLeafNodes + nslots; node < kFsmNodesPerPage; node++)
	{
		if (fsmpage->fp_nodes[node] != 0)
		{
			fsmpage->fp_nodes[node] = 0;
			changed = true;
		}
	}
	if (changed)
		fsm_rebuild_page(page);
	return changed;
}
