/*
 * nodeValuesscan.cpp
 *	  The VALUES scan.
 *
 * Each VALUES row is a list of expressions, prepared and evaluated only
 * when the row is fetched, in a context of its own that is reset for every
 * row: the values live until the next fetch, and a set-returning call left
 * unfinished in one row is shut down before the next.  A row of constants
 * alone (what constant folding leaves of most lists) needs no evaluation:
 * its values are the constants' own, which live as long as the plan, so the
 * row context is made only when the first row with anything else to
 * evaluate is fetched.  The node's own context serves its qualification and
 * projection, as in every scan.  The position is an index into the rows, so
 * the scan runs backward and marks and restores its position for free.
 */
#include "vortaq.h"

#include "access/tupdesc.h"
#include "executor/execExpr.h"
#include "executor/execGrouping.h"
#include "executor/execProject.h"
#include "executor/execstate.h"
#include "executor/nodeValuesscan.h"
#include "executor/planstate_setup.h"
#include "executor/rowtype.h"
#include "executor/tupleslot.h"
#include "nodes/nodetags.h"
#include "nodes/parsenodes.h"
#include "utils/memutils.h"

/* Whether every expression of a VALUES row is a constant (true for a row of no columns). */
static bool
values_row_is_constant(const List *expressions)
{
	const ListElement *l;

	foreach(l, expressions)
	{
		if (!IsA(static_cast<const Node *>(lfirst(l)), Const))
			return false;
	}
	return true;
}

/* The next row in the executor's direction, evaluated into the scan slot (empty past either end). */
static TupleTableSlot *
values_next(ScanState *scan)
{
	ValuesScanExec *node = static_cast<ValuesScanExec *>(scan);
	TupleTableSlot *slot = node->scan_slot;
	if (node->state->direction == ForwardScanDirection)
	{
		if (node->current_index < node->list_count)
			node->current_index++;
	}
	else if (node->current_index >= 0)
		node->current_index--;

	ExecClearTuple(slot);
	if (node->current_index < 0 || node->current_index >= node->list_count)
		return slot;

	/* (A row of no columns is an empty list, still a row.) */
	List	   *expressions = node->expression_lists[node->current_index];

	/* Ends what the previous row left running and frees its values. */
	if (node->row_context != nullptr)
		ReScanExprContext(node->row_context);

	if (values_row_is_constant(expressions))
	{
		int			column = 0;
		ListElement *l;

		Assert(list_length(expressions) == slot->descriptor->natts);
		foreach(l, expressions)
		{
			const Const *value = static_cast<const Const *>(lfirst(l));

			slot->values[column] = value->constvalue;
			slot->nulls[column] = value->constisnull;
			column++;
		}
		return ExecStoreVirtualTuple(slot);
	}

	if (node->row_context == nullptr)
		node->row_context = CreateExprContext(node->state);

	ExprContext *econtext = node->row_context;
	MemoryContext oldcontext = SwitchToMemoryContext(econtext->per_tuple_memory);
	List	   *states = reinterpret_cast<List *>(ExecInitExpr(reinterpret_cast<Expr *>(expressions), nullptr));
	int			column = 0;
	ListElement *l;

	Assert(list_length(states) == slot->descriptor->natts);
	foreach(l, states)
	{
		ExpressionState *state = static_cast<ExpressionState *>(lfirst(l));

		slot->values[column] = ExecEvalExpr(state, econtext, &slot->nulls[column], nullptr);
		column++;
	}
	SwitchToMemoryContext(oldcontext);

	return ExecStoreVirtualTuple(slot);
}

/* A VALUES row carries no access condition to test again. */
static bool
values_recheck(ScanState *scan, TupleTableSlot *slot)
{
	(void) scan;
	(void) slot;
	return true;
}

/*
 * The names of the row type's columns: the entry's, except that a column
 * the target list passes through in its own place takes the name the
 * target list gives it (an alias of the VALUES list in FROM, which the plan
 * carries once the sub-query around the list is gone).  A row that leaves
 * the node without projection then reads with the names its header has.
 */
static List *
values_column_names(const ValuesScan *node, const RangeTblEntry *rte, int ncolumns)
{
	const char **passed = palloc0_array<const char *>(static_cast<Size>(ncolumns) + 1);
	int			position = 1;
	ListElement *l;

	foreach(l, node->targetlist)
	{
		const TargetEntry *tle = static_cast<const TargetEntry *>(lfirst(l));
		const Node *expr = reinterpret_cast<const Node *>(tle->expr);

		if (position <= ncolumns && tle->resname != nullptr && expr != nullptr && IsA(expr, Var) &&
			reinterpret_cast<const Var *>(expr)->varattno == position)
			passed[position] = tle->resname;
		position++;
	}

	List	   *names = NIL;

	position = 1;
	foreach(l, rte->eref != nullptr ? rte->eref->colnames : NIL)
	{
		const char *name = position <= ncolumns && passed[position] != nullptr
			? passed[position] : strVal(lfirst(l));

		names = lappend(names, makeString(pstrdup(name)));
		position++;
	}
	pfree(passed);
	return names;
}

/*
 * The row type: the first row's expressions with the column names above,
 * each column with the collation the VALUES entry resolved for it when the
 * entry still carries them.
 */
static TupleDesc
values_row_type(const ValuesScan *node, ExecutorState *estate)
{
	const RangeTblEntry *rte = static_cast<const RangeTblEntry *>(
		list_nth(estate->range_table, static_cast<int>(node->scanrelid) - 1));
	List	   *first = static_cast<List *>(lfirst(list_head(node->values_lists)));
	TupleDesc	tupdesc = ExecTypeFromExprList(first, values_column_names(node, rte, list_length(first)));

	if (list_length(rte->values_collations) == tupdesc->natts)
	{
		int			column = 1;
		ListElement *l;

		foreach(l, rte->values_collations)
			TupleDescInitEntryCollation(tupdesc, column++, lfirst_oid(l));
	}
	return tupdesc;
}

ValuesScanExec *
ExecInitValuesScan(ValuesScan *node, ExecutorState *estate, int32 eflags)
{
	(void) eflags;

	ValuesScanExec *scanstate = palloc0_object<ValuesScanExec>();

	scanstate->type = T_ValuesScanState;
	scanstate->plan = node;
	scanstate->state = estate;

	/* The node's context serves its conditions and projection; the rows' comes with the first row that needs it. */
	ExecAssignExprContext(estate, scanstate);
	scanstate->row_context = nullptr;

	scanstate->target_states = reinterpret_cast<List *>(
		ExecInitExpr(reinterpret_cast<Expr *>(node->targetlist), scanstate));
	scanstate->qual_states = reinterpret_cast<List *>(
		ExecInitExpr(reinterpret_cast<Expr *>(node->qual), scanstate));

	ExecInitResultTupleSlot(estate, scanstate);
	ExecInitScanTupleSlot(estate, scanstate);
	ExecAssignScanType(scanstate, values_row_type(node, estate));

	scanstate->list_count = list_length(node->values_lists);
	scanstate->expression_lists = palloc_array<List *>(static_cast<Size>(scanstate->list_count));
	scanstate->current_index = -1;
	scanstate->marked_index = -1;

	int			i = 0;
	ListElement *l;

	foreach(l, node->values_lists)
		scanstate->expression_lists[i++] = static_cast<List *>(lfirst(l));

	ExecAssignResultTypeFromTL(scanstate);
	ExecAssignScanProjectionInfo(scanstate);
	return scanstate;
}

TupleTableSlot *
ExecValuesScan(ValuesScanExec *node)
{
	return ExecScan(node, values_next, values_recheck);
}

void
ExecEndValuesScan(ValuesScanExec *node)
{
	/* Both contexts (the rows' if one was made) stay with the executor state, which frees them. */
	ExecFreeExprContext(node);
	node->row_context = nullptr;
	ExecClearTuple(node->result_slot);
	ExecClearTuple(node->scan_slot);
}

void
ExecReScanValuesScan(ValuesScanExec *node)
{
	ExecClearTuple(node->result_slot);
	ExecScanReScan(node);
	node->current_index = -1;
}

void
ExecValuesMarkPos(ValuesScanExec *node)
{
	node->marked_index = node->current_index;
}

void
ExecValuesRestrPos(ValuesScanExec *node)
{
	node->current_index = node->marked_index;
}
