/*
 * heapam_lock.cpp
 *	  Row locks on heap tuples: the updating member of a row version's
 *	  multixact xmax.
 *
 * A multixact in xmax names the lockers of a row version and at most one
 * transaction that updated or deleted it; the visibility rules and row
 * locking judge the version by that one.  Members are read through the
 * visibility rules' status source, so that tests can describe them.
 */
#include "vortaq.h"

#include "access/heapam.h"
#include "access/transam.h"
#include "utils/palloc.h"
#include "utils/tqual.h"

TransactionId
multixact_update_member(MultiXactId multi)
{
	MultiXactMember *members = nullptr;
	int			nmembers = visibility_status->multixact_members(multi, &members, false);
	TransactionId update_xid = InvalidTransactionId;

	for (int i = 0; i < nmembers; i++)
	{
		if (multixact_mode_is_update(members[i].mode))
		{
			update_xid = members[i].xid;
			break;
		}
	}
	if (nmembers >= 0 && members != nullptr)
		pfree(members);
	return update_xid;
}

TransactionId
HeapTupleGetUpdateXid(HeapTupleHeader tuple)
{
	Assert(tuple->t_infomask & HEAP_XMAX_IS_MULTI);
	return multixact_update_member(tuple->t_choice.t_heap.t_xmax);
}
