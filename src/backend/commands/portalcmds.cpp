/*
 * portalcmds.cpp
 *	  Cursor support of the portals: clean-up and holdable cursors.
 *
 * The executor does not exist yet, so no portal has executor state to end
 * and a holdable cursor has no rows to keep.
 */
#include "vortaq.h"

#include "commands/portalcmds.h"

/* stand-in [portal-cleanup] until the executor */
void
PortalCleanup(Portal portal)
{
	portal->query_desc = nullptr;
}

void
PersistHoldablePortal(Portal portal)
{
	(void) portal;
}
