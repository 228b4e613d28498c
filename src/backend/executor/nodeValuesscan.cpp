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
 * projection, as in every scan, and is made only for a scan that has one.  The position is an index into the rows, so
 * the scan runs backward and marks and restores its position for free.
 */
#include "vortaq.h"

#include <cstring>

#include "access/tupdesc.h"
#include "catalog/vq_type_oids.h"
#include "executor/execExpr.h"
#include "executor/execGrouping.h"
#include "executor/execProject.h"
#include "executor/execScanLoop.h"
#include "executor/execstate.h"
#include "executor/nodeValuesscan.h"
#include "executor/planstate_setup.h"
#include "executor/rowtype.h"
#include "executor/tupleslot.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "nodes/parsenodes.h"
#include "utils/memutils.h"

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

	/*
	 * The constants' values go straight into the slot; a row of constants
	 * alone is then complete.  At the first expression of another kind the
	 * whole row is evaluated instead, every column written again.
	 */
	int			column = 0;
	ListElement *l;

	Assert(list_length(expressions) == slot->descriptor->natts);
	foreach(l, expressions)
	{
		const Node *expr = static_cast<const Node *>(lfirst(l));

		if (!IsA(expr, Const))
			break;
		slot->values[column] = reinterpret_cast<const Const *>(expr)->constvalue;
		slot->nulls[column] = reinterpret_cast<const Const *>(expr)->constisnull;
		column++;
	}
	if (l == nullptr)
		return ExecStoreVirtualTuple(slot);

	if (node->row_context == nullptr)
		node->row_context = CreateExprContext(node->state);

	ExprContext *econtext = node->row_context;
	MemoryContext oldcontext = SwitchToMemoryContext(vq_per_tuple_memory(econtext));
	List	   *states = reinterpret_cast<List *>(ExecInitExpr(reinterpret_cast<Expr *>(expressions), nullptr));

	column = 0;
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
 * The row type: one column per expression of the first row, typed from it,
 * with the collation the VALUES entry resolved for the column when the
 * entry still carries them.  A column is named as in the entry, except that
 * a column the target list passes through in its own place takes the name
 * the target list gives it (an alias of the VALUES list in FROM, which the
 * plan carries once the sub-query around the list is gone).  A row that
 * leaves the node without projection then reads with the names its header
 * has.  (A column past the entry's names stays unnamed.)
 */
static TupleDesc
values_row_type(const ValuesScan *node, const ExecutorState *estate)
{
	const RangeTblEntry *rte = static_cast<const RangeTblEntry *>(
		list_nth(estate->range_table, static_cast<int>(node->scanrelid) - 1));
	List	   *first = static_cast<List *>(lfirst(list_head(node->values_lists)));
	TupleDesc	tupdesc = CreateTemplateTupleDesc(list_length(first), false);
	const ListElement *name = list_head(rte->eref != nullptr ? rte->eref->colnames : NIL);
	const ListElement *target = list_head(node->targetlist);
	const ListElement *collation = list_length(rte->values_collations) == list_length(first)
		? list_head(rte->values_collations) : nullptr;
	int			column = 1;
	const ListElement *l;

	foreach(l, first)
	{
		const Node *expr = static_cast<const Node *>(lfirst(l));
		const char *colname = "";

		if (name != nullptr)
		{
			colname = strVal(lfirst(name));
			name = lnext(name);
			if (target != nullptr)
			{
				const TargetEntry *tle = static_cast<const TargetEntry *>(lfirst(target));
				const Node *passed = reinterpret_cast<const Node *>(tle->expr);

				if (tle->resname != nullptr && passed != nullptr && IsA(passed, Var) &&
					reinterpret_cast<const Var *>(passed)->varattno == column)
					colname = tle->resname;
			}
		}
		if (target != nullptr)
			target = lnext(target);
		TupleDescInitEntry(tupdesc, column, colname, exprType(expr), exprTypmod(expr), 0);
		TupleDescInitEntryCollation(tupdesc, column,
									collation != nullptr ? lfirst_oid(collation) : exprCollation(expr));
		if (collation != nullptr)
			collation = lnext(collation);
		column++;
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

	/* The rows' context comes with the first row that needs it; the node's own is made below if needed. */
	scanstate->expr_context = nullptr;
	scanstate->row_context = nullptr;

	/*
	 * The column references of the target list get no state: they are read
	 * only by a projection, which copies them (ExecAssignScanProjectionInfo
	 * below), and a target list that passes the row through unchanged needs
	 * no projection at all.
	 */
	scanstate->target_states = ExecInitTargetList(node->targetlist, scanstate);
	scanstate->qual_states = reinterpret_cast<List *>(
		ExecInitExpr(reinterpret_cast<Expr *>(node->qual), scanstate));

	ExecInitResultTupleSlot(estate, scanstate);
	ExecInitScanTupleSlot(estate, scanstate);
	ExecAssignResultTypeFromTL(scanstate);

	/*
	 * When the row type agrees with the result type in every attribute, the
	 * scan slot takes the result type's descriptor itself.  A node that
	 * needs no projection returns its scan slot, so whoever is handed the
	 * result type (the portal's receiver) then meets that very descriptor
	 * on every row and can keep what it prepared for it.  Equal contents
	 * make the two interchangeable for every reader.
	 */
	TupleDesc	rowtype = values_row_type(node, estate);

	if (equalTupleDescs(rowtype, ExecGetResultType(scanstate)))
	{
		FreeTupleDesc(rowtype);
		rowtype = ExecGetResultType(scanstate);
	}
	ExecAssignScanType(scanstate, rowtype);

	scanstate->list_count = list_length(node->values_lists);
	scanstate->expression_lists = palloc_array<List *>(static_cast<Size>(scanstate->list_count));
	scanstate->current_index = -1;
	scanstate->marked_index = -1;

	int			i = 0;
	ListElement *l;

	foreach(l, node->values_lists)
		scanstate->expression_lists[i++] = static_cast<List *>(lfirst(l));

	/*
	 * The node's own context serves only its qualification and projection
	 * (the rows are evaluated in theirs): a scan with neither, whose rows
	 * leave as they are, never reads one and makes none.
	 */
	if (scanstate->qual_states != NIL || !vq_scan_returns_scan_row(scanstate))
	{
		ExecAssignExprContext(estate, scanstate);
		ExecAssignScanProjectionInfo(scanstate);
	}
	return scanstate;
}

TupleTableSlot *
ExecValuesScan(ValuesScanExec *node)
{
	/*
	 * Without a context of its own the scan has no qualification and no
	 * projection: its row is the row fetched, which is all the scan loop
	 * would do besides resetting that context's empty per-row memory.
	 */
	if (node->expr_context == nullptr)
		return vq_scan_fetch_next(node, values_next, values_recheck);
	return ExecScan(node, values_next, values_recheck);
}

void
ExecEndValuesScan(ValuesScanExec *node)
{
	/* The contexts made (the node's and the rows') stay with the executor state, which frees them. */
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
