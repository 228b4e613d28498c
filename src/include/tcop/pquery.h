/*
 * pquery.h
 *	  Running portals: here only what the row printer asks of them, the
 *	  target list of a portal's primary statement.
 */
#ifndef VQ_TCOP_PQUERY_H
#define VQ_TCOP_PQUERY_H

#include "nodes/params.h"
#include "nodes/vq_list.h"
#include "tcop/dest.h"
#include "utils/portal.h"
#include "utils/snapshot.h"

/* The target list of the portal's primary statement (none for a multi-statement portal). */
extern List *FetchPortalTargetList(Portal portal);
/* The result target list of one statement, or none. */
extern List *FetchStatementTargetList(Node *stmt);

/* Readies the portal to run: chooses its strategy, starts the executor where it runs incrementally. */
extern void PortalStart(Portal portal, ParamList *params, int eflags, Snapshot snapshot);
/* The result format of each column: one code for all, or one per column. */
extern void PortalSetResultFormat(Portal portal, int nFormats, const int16 *formats);
/* Runs the portal for count rows (FETCH_ALL: all); true when it ran to its end. */
extern bool PortalRun(Portal portal, long count, bool isTopLevel, DestReceiver *dest, DestReceiver *altdest,
					  char *completionTag);

#endif							/* VQ_TCOP_PQUERY_H */
