/*
 * portalcmds.cpp
 *	  Cursor support of the portals: clean-up and holdable cursors.
 *
 * The executor does not exist yet, so no portal has executor state to end
 * and a holdable cursor has no rows to keep.
 */
#include "vortaq.h"

#include "commands/portalcmds.h"
#include "tcop/utility.h"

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

/*
 * The statements of this family that are not carried out yet: each one
 * refuses with 0A000 and its command tag.
 * stand-in [command-entry-points] until the schema, data and session commands
 */
void
PerformCursorOpen(PlannedStmt *, ParamList *, const char *, bool)
{
	vq_command_not_available("DECLARE CURSOR");
}

void
PerformPortalFetch(FetchMoveStmt *stmt, DestReceiver *, char *)
{
	vq_command_not_available(CreateCommandTag(reinterpret_cast<Node *>(stmt)));
}

void
PerformPortalClose(const char *name)
{
	vq_command_not_available(name != nullptr ? "CLOSE CURSOR" : "CLOSE CURSOR ALL");
}
