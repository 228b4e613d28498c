/*
 * heapam_lock_standin.cpp
 *	  Two row-lock helpers that pruning and freezing call, defined weakly
 *	  until the row-lock code defines them for good: the updating
 *	  transaction of a header, and the xmax bits describing a multixact's
 *	  members.  A strong definition elsewhere replaces these at link time.
 */
#include "vortaq.h"

#include "access/heapam.h"
#include "utils/palloc.h"
#include "utils/tqual.h"

/* stand-in [heap-lock-helpers] until row locks */
__attribute__((weak)) TransactionId
heap_update_xid(HeapTupleHeader tuple)
{
	uint16		infomask = tuple->t_infomask;

	if ((infomask & HEAP_XMAX_INVALID) || !(infomask & HEAP_XMAX_IS_MULTI) || heap_xmax_is_lock_only(infomask))
		return heap_raw_xmax(tuple);
	return HeapTupleGetUpdateXid(tuple);
}

/* stand-in [heap-lock-helpers] until row locks */
__attribute__((weak)) void
multixact_infomask_bits(MultiXactId multi, uint16 *new_infomask, uint16 *new_infomask2)
{
	MultiXactMember *members = nullptr;
	int			nmembers = visibility_status->multixact_members(multi, &members, false);
	uint16		bits = HEAP_XMAX_IS_MULTI;
	uint16		bits2 = 0;
	bool		has_update = false;
	int			strongest = -1;

	if (nmembers <= 0)
	{
		*new_infomask = HEAP_XMAX_IS_MULTI | HEAP_XMAX_KEYSHR_LOCK | HEAP_XMAX_LOCK_ONLY;
		*new_infomask2 = 0;
		return;
	}
	for (int i = 0; i < nmembers; i++)
	{
		MultiXactMemberMode mode = members[i].mode;
		/* no-key update and update lock as strongly as their row-lock modes */
		int			lockmode = mode == MXMODE_NO_KEY_UPDATE ? 2 : mode == MXMODE_UPDATE ? 3 : static_cast<int>(mode);

		strongest = Max(strongest, lockmode);
		if (mode == MXMODE_FOR_UPDATE || mode == MXMODE_UPDATE)
			bits2 |= HEAP_KEYS_UPDATED;
		if (multixact_mode_is_update(mode))
			has_update = true;
	}
	pfree(members);
	bits |= strongest == 0 ? HEAP_XMAX_KEYSHR_LOCK : strongest == 1 ? HEAP_XMAX_SHARE_LOCK : HEAP_XMAX_EXCL_LOCK;
	if (!has_update)
		bits |= HEAP_XMAX_LOCK_ONLY;
	*new_infomask = bits;
	*new_infomask2 = bits2;
}
