/*
 * pruneheap.cpp
 *	  Pruning of heap pages: removing dead row versions from one page without
 *	  touching its indexes, and compacting the page.
 */
#include "vortaq.h"

#include "access/heapam.h"

void
heap_page_prune_execute(Buffer buffer, OffsetNumber *redirected, int nredirected, OffsetNumber *nowdead, int ndead,
						OffsetNumber *nowunused, int nunused)
{
	Page		page = BufferGetPage(buffer);

	for (int i = 0; i < nredirected; i++)
		ItemIdSetRedirect(PageGetItemId(page, redirected[2 * i]), redirected[2 * i + 1]);
	for (int i = 0; i < ndead; i++)
		ItemIdSetDead(PageGetItemId(page, nowdead[i]));
	for (int i = 0; i < nunused; i++)
		ItemIdSetUnused(PageGetItemId(page, nowunused[i]));
	PageRepairFragmentation(page);
}
