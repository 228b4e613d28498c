/*
 * heapam_freeze.cpp
 *	  Freezing heap tuples: replacing transaction and multixact ids older
 *	  than a cut-off by the frozen id, so that they never become ambiguous
 *	  when the 32-bit counters wrap around.
 */
#include "vortaq.h"

#include "access/heapam.h"
#include "access/transam.h"

void
heap_execute_freeze_tuple(HeapTupleHeader tuple, const TupleFreezePlan *frz)
{
	if (frz->frzflags & FREEZE_XMIN)
		heap_set_xmin(tuple, FrozenTransactionId);
	heap_set_xmax(tuple, frz->xmax);
	if (frz->frzflags & FREEZE_XVAC)
		heap_set_xvac(tuple, FrozenTransactionId);
	if (frz->frzflags & INVALIDATE_XVAC)
		heap_set_xvac(tuple, InvalidTransactionId);
	tuple->t_infomask2 = frz->t_infomask2;
	tuple->t_infomask = frz->t_infomask;
}
