/*
 * planner_rowmarks.cpp
 *	  The row marks of one query level: a lock mark per locking clause on a
 *	  plain table, a reference or copy mark for every other relation of a
 *	  query that locks or modifies rows.
 */
#include "vortaq.h"

#include "nodes/bitmapset.h"
#include "nodes/nodetags.h"
#include "optimizer/planner.h"
#include "optimizer/prep.h"
#include "parser/analyze.h"
#include "utils/elog.h"

namespace
{

RowMarkKind
mark_type_for_strength(LockClauseStrength strength)
{
	switch (strength)
	{
		case LCS_FORUPDATE:
			return ROW_MARK_EXCLUSIVE;
		case LCS_FORNOKEYUPDATE:
			return ROW_MARK_NOKEYEXCLUSIVE;
		case LCS_FORSHARE:
			return ROW_MARK_SHARE;
		case LCS_FORKEYSHARE:
			return ROW_MARK_KEYSHARE;
	}
	elog(ERROR, "unrecognized LockClauseStrength %d", static_cast<int>(strength));
	return ROW_MARK_EXCLUSIVE;	/* not reached */
}

PlanRowMark *
new_rowmark(PlannerInfo *root, uint32 rti, RowMarkKind type, bool noWait)
{
	PlanRowMark *mark = makeNode(PlanRowMark);

	mark->rti = rti;
	mark->prti = rti;
	// The counter lives in the planner-wide glob rather than in root, so marks made for different
	// query levels of one run never share an id; with lastRowMarkId at 4 the next mark gets 5.
	mark->rowmarkId = ++root->glob->lastRowMarkId;
	mark->markType = type;
	mark->noWait = noWait;
	mark->isParent = false;
	return mark;
}

bool
is_plain_table(const RangeTblEntry *rte)
{
	return rte->rtekind == RTE_RELATION && rte->relkind != 'f';
}

}								/* namespace */

void
build_plan_rowmarks(PlannerInfo *root)
{
	Query	   *parse = root->parse;

	// A query with no locking clause that is neither UPDATE nor DELETE leaves here, with
	// root->rowMarks untouched.
	if (parse->rowMarks != NIL)
		CheckSelectLocking(parse, ((RowMarkClause *) lfirst(list_head(parse->rowMarks)))->strength);
	else if (parse->commandType != CMD_UPDATE && parse->commandType != CMD_DELETE)
		return;

	Relids		rels = get_relids_in_jointree((Node *) parse->jointree, false);

	// The relation being modified must not pick up a reference or copy mark in the last loop.
	if (parse->resultRelation > 0)
		rels = bms_del_member(rels, parse->resultRelation);

	List	   *marks = NIL;
	ListElement *lc;

	foreach(lc, parse->rowMarks)
	{
		auto	   *rc = (RowMarkClause *) lfirst(lc);
		auto	   *rte = (RangeTblEntry *) list_nth(parse->rtable, static_cast<int>(rc->rti) - 1);

		// A skipped relation stays in rels, so a locking clause on a subquery still yields a
		// ROW_MARK_COPY below.
		if (!is_plain_table(rte))
			continue;
		// Taking the relation out of rels keeps the last loop from giving it a second mark.
		rels = bms_del_member(rels, static_cast<int>(rc->rti));
		marks = lappend(marks, new_rowmark(root, rc->rti, mark_type_for_strength(rc->strength),
										   rc->noWait));
	}

	int			i;

	// bms_first_member removes the member it returns, so this loop empties rels and ends on a
	// negative result. Members are range-table indexes counted from 1, hence i - 1 for list_nth.
	while ((i = bms_first_member(rels)) >= 0)
	{
		auto	   *rte = (RangeTblEntry *) list_nth(parse->rtable, i - 1);

		marks = lappend(marks, new_rowmark(root, static_cast<uint32>(i),
										   is_plain_table(rte) ? ROW_MARK_REFERENCE : ROW_MARK_COPY,
										   false));
	}
	root->rowMarks = marks;
}

// Returns the first mark whose rti matches, or null when the relation has none, so callers must
// test the result.
PlanRowMark *
get_plan_rowmark(List *rowmarks, uint32 rtindex)
{
	ListElement *lc;

	foreach(lc, rowmarks)
	{
		auto	   *mark = (PlanRowMark *) lfirst(lc);

		if (mark->rti == rtindex)
			return mark;
	}
	return nullptr;
}
