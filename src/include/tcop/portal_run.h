/*
 * portal_run.h
 *	  Running portals: how a portal's statement list is run (its strategy),
 *	  starting it, running it for a row count or to completion, fetching
 *	  from it in any direction with its position kept, and the completion
 *	  tags of planned statements.
 *
 * A portal is started once (PortalStart leaves it ready), then run any
 * number of times; each run makes it active and returns it to ready,
 * except that a run of a STRATEGY_MULTIPLE portal marks it done and a
 * failed run marks it failed.  The position counts the row last fetched
 * from 1 (0 before the first); "all" is FETCH_ALL, given to the executor
 * as 0.
 */
#ifndef VQ_TCOP_PORTAL_RUN_H
#define VQ_TCOP_PORTAL_RUN_H

#include "nodes/params.h"
#include "nodes/parsenodes.h"
#include "nodes/vq_list.h"
#include "tcop/dest.h"
#include "utils/portal.h"
#include "utils/snapshot.h"

struct PlannedStmt;

/* The strategy of a list of analysed queries, planned statements or utility statements. */
extern PortalStrategy ChoosePortalStrategy(List *stmts);

/* The target list of the portal's primary statement (none for a multi-statement portal). */
extern List *FetchPortalTargetList(Portal portal);
/* The result target list of one statement, or none. */
extern List *FetchStatementTargetList(Node *stmt);

/*
 * Chooses the strategy and prepares the run: a single SELECT starts its
 * executor (with the snapshot given, or the transaction snapshot), the
 * others get their result row type.  eflags are executor start flags.
 */
extern void PortalStart(Portal portal, ParamList *params, int eflags, Snapshot snapshot);

/* The result format code of every result column (none: text for all; one: that code for all). */
extern void PortalSetResultFormat(Portal portal, int nFormats, const int16 *formats);

/*
 * Runs the portal forward for count rows (FETCH_ALL: to its end); rows go
 * to dest, those of statements that set no tag to altdest.  completionTag,
 * when given, receives the tag (COMPLETION_TAG_BUFSIZE bytes).  True when
 * the portal ran to its end.
 */
extern bool PortalRun(Portal portal, int32 count, bool isTopLevel, DestReceiver *dest, DestReceiver *altdest,
					  char *completionTag);

/* Fetches in any direction (FETCH and MOVE); the rows processed. */
extern uint32 PortalRunFetch(Portal portal, FetchDirection fdirection, int32 count, DestReceiver *dest);

/*
 * Runs one planned statement to completion (start, run, finish, end) with
 * the active snapshot; completionTag, when given, receives its tag.
 */
extern void ProcessQuery(PlannedStmt *plan, const char *sourceText, ParamList *params, DestReceiver *dest,
						 char *completionTag);

#endif							/* VQ_TCOP_PORTAL_RUN_H */
