/*
 * portalcmds.cpp
 *	  Cursor support of the portals: the clean-up hook that ends a
 *	  portal's executor run, and holdable cursors.
 *
 * The clean-up hook runs when a portal is done, fails or is dropped.  A
 * failed portal's executor state is left to the abort processing, which
 * releases its resources with the transaction's.
 */
#include "vortaq.h"

#include "commands/portalcmds.h"
#include "executor/execMain.h"
#include "tcop/querydesc.h"
#include "utils/elog.h"
#include "utils/resowner.h"

void
PortalCleanup(Portal portal)
{
	QueryDesc  *qd = portal->query_desc;

	if (qd == nullptr)
		return;
	portal->query_desc = nullptr;
	if (portal->status == PORTAL_PHASE_FAILED)
		return;

	const ResourceOwner saved_owner = CurrentResourceOwner;

	VQ_TRY();
	{
		if (portal->resource_owner != nullptr)
			CurrentResourceOwner = portal->resource_owner;
		ExecutorFinish(qd);
		ExecutorEnd(qd);
		FreeQueryDesc(qd);
	}
	VQ_CATCH();
	{
		CurrentResourceOwner = saved_owner;
		vq_re_throw();
	}
	VQ_END_TRY();
	CurrentResourceOwner = saved_owner;
}

/* stand-in [persist-holdable-portal] until the cursor commands */
void
PersistHoldablePortal(Portal portal)
{
	(void) portal;
}
