/*
 * pquery.cpp
 *	  Portal execution.  So far only the target list of a portal's primary
 *	  statement, which the row description of its results reports.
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
