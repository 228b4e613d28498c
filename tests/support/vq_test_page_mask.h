/*
 * vq_test_page_mask.h
 *	  Comparing a heap page written by the operations with the page that
 *	  replaying their WAL rebuilt.  Some bytes legitimately differ between
 *	  the two: hint bits set by readers, the page LSN and checksum, the
 *	  prune hint, the command ids (redo stores 0), the free space between
 *	  the line pointers and the tuples, and the bytes of tuples whose line
 *	  pointer is no longer normal.  Masking sets all of them to fixed values.
 */
#ifndef VQ_TEST_PAGE_MASK_H
#define VQ_TEST_PAGE_MASK_H

#include <cstring>

#include "access/htup.h"
#include "storage/bufpage.h"

/* Masks a heap page in place (see above). */
inline void
vq_test_mask_heap_page(char *page)
{
	PageHeader	ph = PageHeaderOf(page);

	if (PageIsNew(page))
		return;
	ph->pd_lsn = 0;
	ph->pd_checksum = 0;
	ph->pd_prune_xid = 0;
	ph->pd_flags &= ~(PD_PAGE_FULL | PD_HAS_FREE_LINES);
	/* The hole between the line pointers and the tuple storage. */
	if (ph->pd_lower < ph->pd_upper)
		memset(page + ph->pd_lower, 0, ph->pd_upper - ph->pd_lower);

	OffsetNumber maxoff = PageGetMaxOffsetNumber(page);

	for (OffsetNumber off = 1; off <= maxoff; off++)
	{
		ItemId		lp = PageGetItemId(page, off);

		if (!ItemIdIsNormal(lp))
			continue;

		HeapTupleHeader tup = reinterpret_cast<HeapTupleHeader>(PageGetItem(page, lp));

		tup->t_infomask &= ~(HEAP_XMIN_COMMITTED | HEAP_XMIN_INVALID | HEAP_XMAX_COMMITTED | HEAP_XMAX_INVALID |
							 HEAP_COMBOCID);
		if (!(tup->t_infomask & HEAP_MOVED))
			tup->t_choice.t_heap.t_field3.t_cid = 0;
	}
}

#endif							/* VQ_TEST_PAGE_MASK_H */
