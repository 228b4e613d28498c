/*
 * execCurrent.cpp
 *	  The lookup behind WHERE CURRENT OF (executor/execGrouping.h): which
 *	  row of a table the named cursor stands on.
 *
 * A cursor with FOR UPDATE/SHARE answers through its row mark on the
 * table, which holds the row it locked last; any other cursor must be a
 * simply updatable scan of the table, whose scan slot holds the current
 * row.
 */
#include "vortaq.h"

#include "executor/execGrouping.h"

#include "access/htup.h"
#include "catalog/vq_type_oids.h"
#include "executor/execstate.h"
#include "executor/nodeAppend.h"
#include "executor/nodeMergeAppend.h"
#include "executor/nodeSubqueryscan.h"
#include "executor/tupleslot.h"
#include "nodes/nodetags.h"
#include "nodes/params.h"
#include "tcop/querydesc.h"
#include "utils/builtins.h"
#include "utils/errcodes.h"
#include "utils/lsyscache_rels.h"
#include "utils/portal.h"
#include "utils/rel.h"

namespace
{

/* The cursor's name: the expression's own, or the text of its parameter. */
char *
cursor_name_of(CurrentOfExpr *expr, ExprContext *econtext)
{
	if (expr->cursor_name != nullptr)
		return expr->cursor_name;

	const int32 paramid = expr->cursor_param;
	ParamList  *params = econtext->external_params;

	if (params != nullptr && paramid > 0 && paramid <= params->param_count)
	{
		ParamListEntry *entry = &params->params[paramid - 1];

		if (entry->type == InvalidOid && params->fetch_hook != nullptr)
			params->fetch_hook(params, paramid);
		if (entry->type != InvalidOid && !entry->is_null)
		{
			if (entry->type != type_oid::refcursor)
				ereport(ERROR,
						(errcode(ERRCODE_DATATYPE_MISMATCH),
						 errmsg("type of parameter %d (%s) does not match that when preparing the plan (%s)",
								paramid, format_type_be(entry->type),
								format_type_be(type_oid::refcursor))));
			return text_to_cstring(reinterpret_cast<const text *>(DatumGetPointer(entry->value)));
		}
	}
	ereport(ERROR,
			(errcode(ERRCODE_UNDEFINED_OBJECT),
			 errmsg("no value found for parameter %d", paramid)));
	__builtin_unreachable();
}

void
check_positioned(Portal portal, const char *cursor_name)
{
	if (portal->at_start || portal->at_end)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_CURSOR_STATE),
				 errmsg("cursor \"%s\" is not positioned on a row", cursor_name)));
}

bool
is_valid_tid(const ItemPointerData *tid)
{
	return ItemPointerGetOffsetNumber(tid) != InvalidOffsetNumber;
}

ScanState  *search_plan_tree(PlanState *node, Oid table);

/* The one child whose tree has the scan, or null when none or several have one. */
ScanState *
search_child_list(PlanState **children, int32 count, Oid table)
{
	ScanState  *found = nullptr;

	for (int32 i = 0; i < count; i++)
	{
		ScanState  *scan = search_plan_tree(children[i], table);

		if (scan == nullptr)
			continue;
		if (found != nullptr)
			return nullptr;
		found = scan;
	}
	return found;
}

/*
 * The one scan of the table in a plan-state tree, or null when there is
 * none or more than one can be it.
 */
ScanState *
search_plan_tree(PlanState *node, Oid table)
{
	if (node == nullptr)
		return nullptr;

	switch (nodeTag(node))
	{
		case T_SeqScanState:
		case T_IndexScanState:
		case T_IndexOnlyScanState:
		case T_BitmapHeapScanState:
		case T_TidScanState:
			{
				auto	   *scan = reinterpret_cast<ScanState *>(node);

				if (scan->scan_relation != nullptr && RelationGetRelid(scan->scan_relation) == table)
					return scan;
				return nullptr;
			}
		case T_ResultState:
		case T_LimitState:
			return search_plan_tree(node->outer_child, table);
		case T_SubqueryScanState:
			return search_plan_tree(reinterpret_cast<SubqueryScanExec *>(node)->subplan, table);
		case T_AppendState:
			return search_child_list(reinterpret_cast<AppendExec *>(node)->children,
									 reinterpret_cast<AppendExec *>(node)->child_count, table);
		case T_MergeAppendState:
			return search_child_list(reinterpret_cast<MergeAppendExec *>(node)->children,
									 reinterpret_cast<MergeAppendExec *>(node)->child_count, table);
		default:
			return nullptr;
	}
}

/* The answer of a cursor whose query has row marks. */
bool
current_of_row_mark(Portal portal, ExecutorState *estate, const char *cursor_name, Oid table,
					ItemPointer out)
{
	ExecRowMark *found = nullptr;
	ListElement *l;

	foreach(l, estate->row_marks)
	{
		auto	   *mark = static_cast<ExecRowMark *>(lfirst(l));

		if (mark->markType > ROW_MARK_KEYSHARE || mark->relation == nullptr ||
			RelationGetRelid(mark->relation) != table)
			continue;
		if (found != nullptr)
			ereport(ERROR,
					(errcode(ERRCODE_INVALID_CURSOR_STATE),
					 errmsg("cursor \"%s\" has multiple FOR UPDATE/SHARE references to table \"%s\"",
							cursor_name, get_rel_name(table))));
		found = mark;
	}
	if (found == nullptr)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_CURSOR_STATE),
				 errmsg("cursor \"%s\" does not have a FOR UPDATE/SHARE reference to table \"%s\"",
						cursor_name, get_rel_name(table))));

	check_positioned(portal, cursor_name);
	if (!is_valid_tid(&found->current_tid))
		return false;			/* not locked: the row went away */
	*out = found->current_tid;
	return true;
}

}								/* namespace */

bool
execCurrentOf(CurrentOfExpr *expr, ExprContext *econtext, Oid table, ItemPointer out)
{
	const char *cursor_name = cursor_name_of(expr, econtext);
	char	   *table_name = get_rel_name(table);

	if (table_name == nullptr)
		elog(ERROR, "cache lookup failed for relation %u", table);

	Portal		portal = GetPortalByName(cursor_name);

	if (portal == nullptr)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_CURSOR_NAME),
				 errmsg("cursor \"%s\" does not exist", cursor_name)));
	if (portal->strategy != STRATEGY_SINGLE_SELECT)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_CURSOR_STATE),
				 errmsg("cursor \"%s\" is not a SELECT query", cursor_name)));

	QueryDesc  *query = portal->query_desc;

	if (query == nullptr || query->executor_state == nullptr)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_CURSOR_STATE),
				 errmsg("cursor \"%s\" is held from a previous transaction", cursor_name)));

	ExecutorState *estate = query->executor_state;

	if (estate->row_marks != NIL)
		return current_of_row_mark(portal, estate, cursor_name, table, out);

	ScanState  *scan = search_plan_tree(query->plan_state_tree, table);

	if (scan == nullptr)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_CURSOR_STATE),
				 errmsg("cursor \"%s\" is not a simply updatable scan of table \"%s\"",
						cursor_name, table_name)));
	check_positioned(portal, cursor_name);

	TupleTableSlot *slot = scan->scan_slot;

	if (slot == nullptr || slot->is_empty)
		return false;

	bool		is_null;
	const Datum tid = slot_getattr(slot, SelfItemPointerAttributeNumber, &is_null);
	const Datum row_table = slot_getattr(slot, TableOidAttributeNumber, &is_null);

	Assert(DatumGetObjectId(row_table) == table);
	(void) row_table;
	*out = *reinterpret_cast<const ItemPointerData *>(DatumGetPointer(tid));
	return true;
}
