/*
 * portalcmds.h
 *	  The cursor commands' side of portals: clean-up of a portal's executor
 *	  state and persistence of a holdable cursor's rows.
 */
#ifndef VQ_COMMANDS_PORTALCMDS_H
#define VQ_COMMANDS_PORTALCMDS_H

#include "nodes/parsenodes.h"
#include "nodes/params.h"
#include "tcop/dest.h"

#include "utils/portal.h"

/* The default clean-up hook of a portal: ends its executor run, if any. */
extern void PortalCleanup(Portal portal);

/* Runs a holdable cursor's query to the end into its hold store, keeping its position. */
extern void PersistHoldablePortal(Portal portal);

/* Entry points of the utility statements (the dispatcher's calls). */
extern void PerformCursorOpen(PlannedStmt *stmt, ParamList *params, const char *queryString, bool isTopLevel);
extern void PerformPortalFetch(FetchMoveStmt *stmt, DestReceiver *dest, char *completionTag);
extern void PerformPortalClose(const char *name);

#endif /* VQ_COMMANDS_PORTALCMDS_H */
