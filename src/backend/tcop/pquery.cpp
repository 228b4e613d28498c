/*
 * pquery.cpp
 *	  Portal execution.  So far the query descriptors that portals hand the
 *	  executor, and the target list of a portal's primary statement, which
 *	  the row description of its results reports.
 *
 * An analysed query answers with its target list when it is a plain
 * SELECT, else with its RETURNING list; a planned statement with its plan's
 * target list when it is a SELECT or has RETURNING; an analysed utility
 * query stands for its utility statement.  Utility statements that return
 * rows (FETCH, EXECUTE) need cursors and prepared statements, which do not
 * exist yet, and answer none.
 */
#include "vortaq.h"

#include "nodes/parsenodes.h"
#include "nodes/plannodes.h"
#include "tcop/pquery.h"
#include "tcop/querydesc.h"
#include "utils/snapmgr.h"

List *
FetchStatementTargetList(Node *stmt)
{
	if (stmt == nullptr)
		return NIL;
	if (IsA(stmt, Query))
	{
		Query	   *query = reinterpret_cast<Query *>(stmt);

		if (query->commandType == CMD_UTILITY && query->utilityStmt != nullptr)
			return FetchStatementTargetList(query->utilityStmt);
		if (query->commandType == CMD_SELECT && query->utilityStmt == nullptr)
			return query->targetList;
		return query->returningList;
	}
	if (IsA(stmt, PlannedStmt))
	{
		PlannedStmt *pstmt = reinterpret_cast<PlannedStmt *>(stmt);

		if ((pstmt->commandType == CMD_SELECT && pstmt->utilityStmt == nullptr) || pstmt->hasReturning)
			return pstmt->planTree ? pstmt->planTree->targetlist : NIL;
		return NIL;
	}
	return NIL;
}

/* stand-in [portal-target-lists] until cursors and prepared statements */
List *
FetchPortalTargetList(Portal portal)
{
	if (portal->strategy == PORTAL_MULTI_QUERY)
		return NIL;
	return FetchStatementTargetList(PortalListGetPrimaryStmt(portal->statements));
}

/*
 * Query descriptors.  Each is allocated in the current memory context;
 * its snapshots are registered here so that they live as long as the
 * description, whatever the caller does with its own references.
 */
QueryDesc *
CreateQueryDesc(PlannedStmt *plannedstmt, const char *sourceText, Snapshot snapshot,
				Snapshot crosscheck_snapshot, DestReceiver *dest, ParamList *params, int instrument_options)
{
	QueryDesc  *qd = palloc0_object<QueryDesc>();

	qd->command_type = plannedstmt->commandType;
	qd->planned_statement = plannedstmt;
	qd->utility_statement = plannedstmt->utilityStmt;
	qd->query_text = sourceText;
	qd->query_snapshot = RegisterSnapshot(snapshot);
	qd->check_snapshot = RegisterSnapshot(crosscheck_snapshot);
	qd->dest_receiver = dest;
	qd->parameters = params;
	qd->instrumentation = instrument_options;
	return qd;
}

QueryDesc *
CreateUtilityQueryDesc(Node *utilitystmt, const char *sourceText, Snapshot snapshot, DestReceiver *dest,
					   ParamList *params)
{
	QueryDesc  *qd = palloc0_object<QueryDesc>();

	qd->command_type = CMD_UTILITY;
	qd->utility_statement = utilitystmt;
	qd->query_text = sourceText;
	qd->query_snapshot = RegisterSnapshot(snapshot);
	qd->dest_receiver = dest;
	qd->parameters = params;
	return qd;
}

void
FreeQueryDesc(QueryDesc *qdesc)
{
	/* The executor must have been shut down: its state would be left behind. */
	Assert(qdesc->executor_state == nullptr);

	UnregisterSnapshot(qdesc->query_snapshot);
	UnregisterSnapshot(qdesc->check_snapshot);
	pfree(qdesc);
}
