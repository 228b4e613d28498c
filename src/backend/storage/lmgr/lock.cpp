/*
 * lock.cpp
 *	  The heavyweight lock manager: locks handed on or given back by
 *	  resource owners.
 *
 * The lock tables do not exist yet, so no process holds a lock; a lock is
 * only its record in the resource owner.
 */
#include "vortaq.h"

#include "storage/lock.h"
#include "utils/resowner.h"

void
LockReassignCurrentOwner(LOCALLOCK **locallocks, int nlocks)
{
	ResourceOwner parent = ResourceOwnerGetParent(CurrentResourceOwner);

	for (int i = 0; i < nlocks && locallocks != nullptr; i++)
	{
		ResourceOwnerRememberLock(parent, locallocks[i]);
		ResourceOwnerForgetLock(CurrentResourceOwner, locallocks[i]);
	}
}

void
LockReleaseCurrentOwner(LOCALLOCK **locallocks, int nlocks)
{
	/* Forget from the end, so the entries still to be visited stay in place. */
	for (int i = nlocks - 1; i >= 0 && locallocks != nullptr; i--)
		ResourceOwnerForgetLock(CurrentResourceOwner, locallocks[i]);
}

void
ProcReleaseLocks(bool isCommit)
{
	(void) isCommit;
}
