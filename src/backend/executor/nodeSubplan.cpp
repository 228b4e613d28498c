/*
 * nodeSubplan.cpp
 *	  Sub-selects inside expressions and initialisation plans.
 *
 * A correlated sub-select is rerun for every evaluation with the current
 * values of the outer columns it reads (parParam).  An uncorrelated one
 * that sets parameters (an initialisation plan) runs only when one of
 * those parameters is read while pending, and again only after something
 * it depends on changed.  x = ANY (sub-select) may read the sub-select once
 * into hash tables and answer each evaluation with a lookup: rows with a
 * null go to a second, small table, so that SQL's three-valued answer
 * (null when a match cannot be ruled out) needs a walk only over those.
 */
#include "vortaq.h"

#include "executor/execExpr.h"
#include "executor/execGrouping.h"
#include "executor/execProcnode.h"
#include "executor/execProject.h"
#include "executor/execstate.h"
#include "executor/nodeSubplan.h"
#include "executor/rowtype.h"
#include "executor/setresult.h"
#include "executor/tupleslot.h"
#include "executor/vq_hash_ceiling.h"
#include "nodes/bitmapset.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "utils/array.h"
#include "utils/elog.h"
#include "utils/hsearch.h"
#include "utils/lsyscache_ops.h"
#include "utils/memutils.h"

// Evaluates sub-selects that appear in expressions, and the plans whose single result is kept in
// executor parameters. ExecInitSubPlan ties a SubPlan to an entry of estate->subplan_states, and
// ExecSubPlan then sends each evaluation either to ExecScanSubPlan, which reruns the plan, or to
// ExecHashSubPlan, which probes tables built on demand. Values travel through the internal_params
// array: outer values go in under parParam, and each sub-select row goes in under paramIds for the
// comparison to read. Plans with setParam take another path: a parameter's pending_plan names the
// node that ExecSetParamPlan runs, and ExecReScanSetParamPlan sets that mark again.
static Datum ExecSubPlan(ExpressionState *state, ExprContext *econtext, bool *is_null, SetProgress *progress);
static Datum AlternativeSubPlanEval(ExpressionState *state, ExprContext *econtext, bool *is_null,
									SetProgress *progress);

/* ---- building ---- */

/* The operator clauses of a combining expression: one OpExpr or an AND of them. */
static List *
combining_clauses(Node *testexpr)
{
	if (IsA(testexpr, OpExpr))
		return lappend(NIL, testexpr);
	if (IsA(testexpr, BoolExpr) && reinterpret_cast<BoolExpr *>(testexpr)->boolop == AND_EXPR)
	{
		ListElement *lc;

		// Each member is checked here because init_hashing casts the clauses to OpExpr without
		// looking at their tags.
		foreach(lc, reinterpret_cast<BoolExpr *>(testexpr)->args)
		{
			Node	   *clause = static_cast<Node *>(lfirst(lc));

			if (!IsA(clause, OpExpr))
				elog(ERROR, "unrecognized testexpr type: %d", static_cast<int>(nodeTag(clause)));
		}
		// This is the AND's own argument list and not a copy, so callers may read it but must not
		// change it.
		return reinterpret_cast<BoolExpr *>(testexpr)->args;
	}
	elog(ERROR, "unrecognized testexpr type: %d", static_cast<int>(nodeTag(testexpr)));
	__builtin_unreachable();
}

// Splits every clause "left op right" into two projections that produce rows of the same width.
// For (a, b) = ANY (select x, y) the clauses are a = $1 and b = $2, so the left row is (a, b) and
// the right row is ($1, $2). The tables themselves are not built here but at the first evaluation.
static void
init_hashing(SubPlanExec *sstate, PlanState *parent)
{
	SubPlan    *subplan = sstate->subplan;
	ExecutorState *estate = parent->state;
	int32		ncols = list_length(subplan->paramIds);

	// Tables and their entries share this context, so a rebuild can drop them with one reset.
	// Scratch memory for hashing and comparing is kept apart in hash_temp_context.
	sstate->hash_table_context = AllocSetContextCreate(CurrentMemoryContext, "Subplan HashTable Context",
													   ALLOCSET_DEFAULT_SIZES);
	sstate->hash_temp_context = AllocSetContextCreate(CurrentMemoryContext, "Subplan HashTable Temp Context",
													  0, 1024, 8192);
	// The right side gets an expression context of its own, so its per-tuple memory can be reset
	// after each sub-select row without touching values the caller still holds in econtext.
	sstate->inner_context = CreateExprContext(estate);

	sstate->key_columns = palloc_array<int16>(static_cast<size_t>(ncols));
	sstate->table_eq_functions = palloc0_array<FunctionLookupInfo>(static_cast<size_t>(ncols));
	sstate->table_hash_functions = palloc0_array<FunctionLookupInfo>(static_cast<size_t>(ncols));
	sstate->left_hash_functions = palloc0_array<FunctionLookupInfo>(static_cast<size_t>(ncols));
	sstate->compare_functions = palloc0_array<FunctionLookupInfo>(static_cast<size_t>(ncols));

	List	   *clauses = combining_clauses(subplan->testexpr);

	Assert(list_length(clauses) == ncols);

	List	   *left_tlist = NIL;
	List	   *right_tlist = NIL;
	List	   *left_states = NIL;
	List	   *right_states = NIL;
	int16		i = 1;
	ListElement *lc;

	foreach(lc, clauses)
	{
		OpExpr	   *op = static_cast<OpExpr *>(lfirst(lc));
		Expr	   *left = static_cast<Expr *>(list_nth(op->args, 0));
		Expr	   *right = static_cast<Expr *>(list_nth(op->args, 1));
		TargetEntry *left_entry = makeTargetEntry(left, i, nullptr, false);
		TargetEntry *right_entry = makeTargetEntry(right, i, nullptr, false);

		left_tlist = lappend(left_tlist, left_entry);
		right_tlist = lappend(right_tlist, right_entry);
		left_states = lappend(left_states, ExecInitExpr(reinterpret_cast<Expr *>(left_entry), parent));
		right_states = lappend(right_states, ExecInitExpr(reinterpret_cast<Expr *>(right_entry), parent));

		// This is the clause's own operator, left value against right value. It serves the probes
		// and the walks, where an outer row meets a stored one.
		fmgr_info(op->opfuncid, &sstate->compare_functions[i - 1]);

		Oid			left_op;
		Oid			right_op;

		// Stored rows are compared with each other while a table is filled, which needs an
		// equality with the right-hand type on both sides; right_op is that operator. The two
		// types of the clause may differ.
		if (!get_compatible_hash_operators(op->opno, &left_op, &right_op))
			elog(ERROR, "could not find compatible hash operator for operator %u", op->opno);
		fmgr_info(get_opcode(right_op), &sstate->table_eq_functions[i - 1]);

		RegProcedure left_hash;
		RegProcedure right_hash;

		// Each side is hashed by the function for its own type. The pair must give equal hashes
		// for equal values, or a probe would miss a matching entry.
		if (!get_op_hash_functions(op->opno, &left_hash, &right_hash))
			elog(ERROR, "could not find hash function for hash operator %u", op->opno);
		fmgr_info(left_hash, &sstate->left_hash_functions[i - 1]);
		fmgr_info(right_hash, &sstate->table_hash_functions[i - 1]);

		// The projected rows hold just the compared columns in clause order, so the key columns
		// are simply 1, 2, 3 and so on.
		sstate->key_columns[i - 1] = i;
		i++;
	}

	/* The left side is evaluated in the caller's context, set at each evaluation. */
	TupleDesc	left_desc = ExecTypeFromTL(left_tlist, false);
	TupleTableSlot *left_slot = ExecInitExtraTupleSlot(estate);

	ExecSetSlotDescriptor(left_slot, left_desc);
	sstate->left_projection = ExecBuildProjectionInfo(left_states, nullptr, left_slot, nullptr);

	TupleDesc	right_desc = ExecTypeFromTL(right_tlist, false);
	TupleTableSlot *right_slot = ExecInitExtraTupleSlot(estate);

	ExecSetSlotDescriptor(right_slot, right_desc);
	// Bound to inner_context because SubPlanBuildHashTables loads each row's parameters through
	// that same context.
	sstate->right_projection = ExecBuildProjectionInfo(right_states, sstate->inner_context, right_slot, nullptr);

	// Stored entries are right-hand rows, so the slot used to read them back takes the right-hand
	// descriptor.
	sstate->entry_slot = ExecInitExtraTupleSlot(estate);
	ExecSetSlotDescriptor(sstate->entry_slot, right_desc);
}

SubPlanExec *
ExecInitSubPlan(SubPlan *subplan, PlanState *parent)
{
	ExecutorState *estate = parent->state;
	SubPlanExec *sstate = palloc0_object<SubPlanExec>();

	sstate->type = T_SubPlanState;
	sstate->expr = reinterpret_cast<Expr *>(subplan);
	sstate->evaluate = ExecSubPlan;
	sstate->subplan = subplan;
	// plan_id counts from 1 and list_nth from 0, so plan 1 is element 0. The plan's state must
	// already be in the list when this runs.
	sstate->planstate = static_cast<PlanState *>(list_nth(estate->subplan_states, subplan->plan_id - 1));
	sstate->testexpr = ExecInitExpr(reinterpret_cast<Expr *>(subplan->testexpr), parent);
	sstate->args = ExecInitExprList(subplan->args, parent);
	sstate->current_row = nullptr;
	sstate->current_array = 0;

	/* An initialisation plan computes its parameters on first use; a CTE's plan is read by its scans only. */
	if (subplan->setParam != NIL && subplan->subLinkType != CTE_SUBLINK)
	{
		ListElement *lc;

		foreach(lc, subplan->setParam)
			estate->internal_params[lfirst_int(lc)].pending_plan = sstate;
	}

	if (subplan->useHashTable)
		init_hashing(sstate, parent);
	return sstate;
}

// Initialises both alternatives but settles here, once, which of them every later evaluation uses.
AlternativeSubPlanExec *
ExecInitAlternativeSubPlan(AlternativeSubPlan *asplan, PlanState *parent)
{
	AlternativeSubPlanExec *astate = palloc0_object<AlternativeSubPlanExec>();

	astate->type = T_AlternativeSubPlanState;
	astate->expr = reinterpret_cast<Expr *>(asplan);
	astate->evaluate = AlternativeSubPlanEval;
	astate->subplans = ExecInitExprList(asplan->subplans, parent);

	/* The cheaper of the two over the expected number of evaluations; a tie goes to the second. */
	SubPlan    *first = static_cast<SubPlan *>(list_nth(asplan->subplans, 0));
	SubPlan    *second = static_cast<SubPlan *>(list_nth(asplan->subplans, 1));
	double		calls = parent->plan->plan_rows;
	// With costs of 0 + 10 per call against 100 + 1 per call, 5 calls give 50 < 105 and choose
	// index 0, while 50 calls give 500 against 150 and choose index 1.
	double		first_cost = first->startup_cost + calls * first->per_call_cost;
	double		second_cost = second->startup_cost + calls * second->per_call_cost;

	astate->active = first_cost < second_cost ? 0 : 1;
	return astate;
}

/* ---- evaluation ---- */

static Datum
AlternativeSubPlanEval(ExpressionState *state, ExprContext *econtext, bool *is_null, SetProgress *progress)
{
	AlternativeSubPlanExec *astate = static_cast<AlternativeSubPlanExec *>(state);
	ExpressionState *active = static_cast<ExpressionState *>(list_nth(astate->subplans, astate->active));

	// Calls ExecSubPlan directly, which casts the state without a check, so the alternatives must
	// be SubPlans.
	return ExecSubPlan(active, econtext, is_null, progress);
}

/* Raises the error of a second row where one at most is allowed. */
[[noreturn]] static void
more_than_one_row(void)
{
	ereport(ERROR,
			(errcode(ERRCODE_CARDINALITY_VIOLATION),
			 errmsg("more than one row returned by a subquery used as an expression")));
	__builtin_unreachable();
}

/* Replaces the kept copy of the last row by a copy of the slot's row. */
static HeapTuple
keep_row(SubPlanExec *node, TupleTableSlot *slot)
{
	if (node->current_row != nullptr)
		heap_freetuple(node->current_row);
	// The copy is made in the current memory context. Both callers have switched to
	// per_query_memory, so it lasts until the next call frees it.
	node->current_row = ExecCopySlotTuple(slot);
	return node->current_row;
}

/* Loads the row's columns into the parameters paramIds of econtext. */
static void
load_param_columns(SubPlan *subplan, TupleTableSlot *slot, ExprContext *econtext)
{
	// Columns are taken by position: the first id in paramIds gets column 1. Values passed by
	// reference point into the slot's row, so they must be used before the slot moves on.
	int			column = 1;
	ListElement *lc;

	foreach(lc, subplan->paramIds)
	{
		ParamExecValue *prm = &econtext->internal_params[lfirst_int(lc)];

		prm->value = slot_getattr(slot, column++, &prm->is_null);
	}
}

// Reruns the sub-select and folds its rows into one value according to the kind of link. EXISTS,
// ANY and ALL stop as soon as the answer is settled; the other kinds read to the end.
static Datum
ExecScanSubPlan(SubPlanExec *node, ExprContext *econtext, bool *is_null)
{
	SubPlan    *subplan = node->subplan;
	PlanState  *planstate = node->planstate;
	SubLinkType kind = subplan->subLinkType;
	MemoryContext caller = SwitchToMemoryContext(econtext->per_query_memory);

	/* The outer values the sub-select reads, then a fresh start of it. */
	ListElement *pvar = list_head(node->args);
	ListElement *lc;

	// args and parParam are walked in step, one expression for each parameter. Recording the id in
	// changed_params tells the plan which of its inputs are new, so this has to come before
	// ExecReScan.
	foreach(lc, subplan->parParam)
	{
		int32		paramid = lfirst_int(lc);
		ParamExecValue *prm = &econtext->internal_params[paramid];

		prm->value = ExecEvalExprSwitchContext(static_cast<ExpressionState *>(lfirst(pvar)), econtext,
											   &prm->is_null, nullptr);
		planstate->changed_params = bms_add_member(planstate->changed_params, paramid);
		pvar = lnext(pvar);
	}
	// Needed even without parameters, since an earlier evaluation may have left the plan part-way
	// through or at its end.
	ExecReScan(planstate);

	// The answer for no rows: ALL is true, EXISTS and ANY are false. The kinds that return null or
	// an empty array instead are handled after the loop.
	Datum		result = BoolGetDatum(kind == ALL_SUBLINK);
	bool		found = false;
	ArrayBuildAccumulator *array = nullptr;

	*is_null = false;
	for (;;)
	{
		TupleTableSlot *slot = ExecProcNode(planstate);

		if (slot == nullptr || slot->is_empty)
			break;

		if (kind == EXISTS_SUBLINK)
		{
			found = true;
			result = BoolGetDatum(true);
			break;
		}
		if (kind == EXPR_SUBLINK)
		{
			// Reading goes on after the first row only to find out whether a second one exists.
			if (found)
				more_than_one_row();
			found = true;

			HeapTuple	row = keep_row(node, slot);

			// A value passed by reference points into the kept copy, so it stays valid until this
			// node is evaluated again.
			result = heap_getattr(row, 1, slot->descriptor, is_null);
			continue;
		}
		if (kind == ARRAY_SUBLINK)
		{
			bool		null;
			Datum		value = slot_getattr(slot, 1, &null);

			found = true;
			// The array is built in the caller's context, because it is the result and not state
			// of this node.
			array = accumArrayResult(array, value, null, subplan->firstColType, caller);
			continue;
		}
		if (kind == ROWCOMPARE_SUBLINK && found)
			more_than_one_row();
		found = true;

		/* ALL, ANY and row comparison: test the row against the outer values. */
		load_param_columns(subplan, slot, econtext);

		bool		row_null;
		Datum		row_result = ExecEvalExprSwitchContext(node->testexpr, econtext, &row_null, nullptr);

		if (kind == ANY_SUBLINK)
		{
			// A null comparison only makes the answer uncertain, and a later match still wins. 5 =
			// ANY (1, null, 5) goes from false to null to true, while 5 = ANY (1, null) ends as
			// null.
			if (row_null)
				*is_null = true;
			else if (DatumGetBool(row_result))
			{
				result = BoolGetDatum(true);
				*is_null = false;
				break;
			}
		}
		else if (kind == ALL_SUBLINK)
		{
			// The mirror image of ANY: one false comparison decides. 5 > ALL (1, null, 7) passes
			// 1, turns null, then ends as false at 7.
			if (row_null)
				*is_null = true;
			else if (!DatumGetBool(row_result))
			{
				result = BoolGetDatum(false);
				*is_null = false;
				break;
			}
		}
		else
		{
			result = row_result;
			*is_null = row_null;
		}
	}

	SwitchToMemoryContext(caller);

	if (kind == ARRAY_SUBLINK)
	{
		*is_null = false;
		// No rows give an empty array, not null.
		if (array != nullptr)
			return makeArrayResult(array, caller);
		return PointerGetDatum(construct_empty_array(subplan->firstColType));
	}
	if (!found && (kind == EXPR_SUBLINK || kind == ROWCOMPARE_SUBLINK))
	{
		*is_null = true;
		return 0;
	}
	return result;
}

// Not the opposite of RowHasNoNull: a row such as (1, null) fails both tests.
static bool
RowIsEntirelyNull(TupleTableSlot *slot)
{
	for (int i = 1; i <= slot->descriptor->natts; i++)
	{
		if (!slot_attisnull(slot, i))
			return false;
	}
	return true;
}

static bool
RowHasNoNull(TupleTableSlot *slot)
{
	for (int i = 1; i <= slot->descriptor->natts; i++)
	{
		if (slot_attisnull(slot, i))
			return false;
	}
	return true;
}

/* True when some row of the table is not provably unequal to the row. */
static bool
SubPlanFindUnprovenMatch(SubPlanExec *node, TupleHashTable *table, TupleTableSlot *row)
{
	// Compares the row with every entry until one cannot be ruled out, so the cost grows with the
	// table. Against (1, 2), a stored (3, null) is ruled out by its first column, but (1, null) is
	// not, since the null might stand for 2.
	int32		ncols = list_length(node->subplan->paramIds);
	DynaHashScan scan;

	hash_seq_init(&scan, table->table);
	while (auto *entry = static_cast<TupleHashEntry *>(hash_seq_search(&scan)))
	{
		ExecStoreMinimalTuple(entry->first_row, node->entry_slot, false);
		// The outer row goes first and the stored row second, matching the left and right argument
		// types of compare_functions.
		if (!execTuplesUnequal(row, node->entry_slot, ncols, node->key_columns, node->compare_functions,
							   node->hash_temp_context))
		{
			// A sequential scan left before its end has to be closed by hand; one that runs out
			// closes itself.
			hash_seq_term(&scan);
			return true;
		}
	}
	return false;
}

// Drops the old tables, reruns the sub-select and sorts its rows into hash_table (no nulls) or
// hash_nulls (at least one null).
static void
SubPlanBuildHashTables(SubPlanExec *node, ExprContext *econtext)
{
	SubPlan    *subplan = node->subplan;
	PlanState  *planstate = node->planstate;
	int32		ncols = list_length(subplan->paramIds);
	ExprContext *inner = node->inner_context;

	// The reset frees the old tables, so the pointers, flags and space count that describe them
	// are cleared along with it.
	MemoryContextReset(node->hash_table_context);
	node->hash_table = nullptr;
	node->hash_nulls = nullptr;
	node->have_hash_rows = false;
	node->have_null_rows = false;
	node->table_space = 0;

	double		estimate = planstate->plan->plan_rows;
	// Converting a double outside the int32 range is undefined, so the estimate is capped first:
	// 3000000000 becomes INT32_MAX, and 0.4 is cut to 0 and raised to 1.
	int32		expected = estimate >= 2147483647.0 ? INT32_MAX : Max(static_cast<int32>(estimate), 1);

	node->hash_table = BuildTupleHashTable(ncols, node->key_columns, node->table_eq_functions,
										   node->table_hash_functions, expected, sizeof(TupleHashEntry),
										   node->hash_table_context, node->hash_temp_context);
	// With unknownEqFalse the caller does not tell null from false. hash_nulls then stays null,
	// rows containing a null are dropped during loading, and an outer row with a null gets false.
	if (!subplan->unknownEqFalse)
	{
		/* With one column the only row with a null is the row of one null. */
		int32		null_expected = ncols == 1 ? 1 : Max(expected / 16, 1);

		// For several columns a sixteenth of the estimate is used: 3200 expected rows give 200.
		// This only sizes the table.
		node->hash_nulls = BuildTupleHashTable(ncols, node->key_columns, node->table_eq_functions,
											   node->table_hash_functions, null_expected,
											   sizeof(TupleHashEntry), node->hash_table_context,
											   node->hash_temp_context);
	}

	MemoryContext caller = SwitchToMemoryContext(econtext->per_query_memory);

	ExecReScan(planstate);
	for (;;)
	{
		TupleTableSlot *slot = ExecProcNode(planstate);

		if (slot == nullptr || slot->is_empty)
			break;

		load_param_columns(subplan, slot, inner);

		TupleTableSlot *row = ExecProject(node->right_projection, nullptr);
		TupleHashTable *table = nullptr;

		if (RowHasNoNull(row))
		{
			table = node->hash_table;
			node->have_hash_rows = true;
		}
		else if (node->hash_nulls != nullptr)
		{
			table = node->hash_nulls;
			node->have_null_rows = true;
		}
		if (table != nullptr)
		{
			bool		created;
			TupleHashEntry *entry = LookupTupleHashEntry(table, row, &created);

			// A repeated row finds the existing entry and adds nothing, so space is charged once
			// per distinct row.
			if (created)
				vq_hash_table_charge(&node->table_space, entry->first_row, sizeof(TupleHashEntry), "SubPlan");
		}
		// Must follow the lookup, since the projected row may hold values computed in this memory.
		vq_reset_per_tuple_memory(inner);
	}
	// The slot would otherwise keep referring to a row whose memory has been reset.
	ExecClearTuple(node->right_projection->slot);
	SwitchToMemoryContext(caller);
}

// Probes for an exact match first and walks entries only when the answer could be null instead of
// false. With stored rows 1, 2 and null, x = 2 is found at once; x = 5 misses, then cannot be
// ruled out against the null, and gives null.
static Datum
ExecHashSubPlan(SubPlanExec *node, ExprContext *econtext, bool *is_null)
{
	SubPlan    *subplan = node->subplan;

	// One set of tables answers every outer row, so the sub-select's rows must not depend on the
	// outer row.
	if (subplan->parParam != NIL || node->args != NIL)
		elog(ERROR, "hashed subplan with direct correlation not supported");

	// Built at the first evaluation, and again when a parameter the plan reads has changed.
	if (node->hash_table == nullptr || node->planstate->changed_params != nullptr)
		SubPlanBuildHashTables(node, econtext);

	*is_null = false;
	// Nothing stored means false even for a null on the left, so the left side need not be
	// evaluated.
	if (!node->have_hash_rows && !node->have_null_rows)
		return BoolGetDatum(false);

	node->left_projection->context = econtext;

	TupleTableSlot *row = ExecProject(node->left_projection, nullptr);
	Datum		result = BoolGetDatum(false);

	if (RowHasNoNull(row))
	{
		// The probe hashes with the left type's functions and compares across the two types,
		// because the outer row is not of the stored rows' type in general.
		if (node->have_hash_rows &&
			FindTupleHashEntry(node->hash_table, row, node->compare_functions, node->left_hash_functions) != nullptr)
			result = BoolGetDatum(true);
		else if (node->have_null_rows && SubPlanFindUnprovenMatch(node, node->hash_nulls, row))
			*is_null = true;
	}
	else if (node->hash_nulls != nullptr)
	{
		/* A null on the left rules out true; null unless every stored row is provably unequal. */
		if (RowIsEntirelyNull(row))
			*is_null = true;
		else if (node->have_null_rows && SubPlanFindUnprovenMatch(node, node->hash_nulls, row))
			*is_null = true;
		else if (node->have_hash_rows && SubPlanFindUnprovenMatch(node, node->hash_table, row))
			*is_null = true;
	}
	// The row may refer to values in the caller's short-lived memory, so it is not left in the
	// slot; the result is a plain boolean and does not depend on it.
	ExecClearTuple(row);
	return result;
}

static Datum
ExecSubPlan(ExpressionState *state, ExprContext *econtext, bool *is_null, SetProgress *progress)
{
	SubPlanExec *node = static_cast<SubPlanExec *>(state);
	SubPlan    *subplan = node->subplan;

	*is_null = false;
	if (progress != nullptr)
		*progress = SET_SINGLE;

	if (subplan->subLinkType == CTE_SUBLINK)
		elog(ERROR, "CTE subplans should not be executed via ExecSubPlan");
	// Plans with setParam deliver through parameters and are run by ExecSetParamPlan, not as an
	// expression value.
	if (subplan->setParam != NIL)
		elog(ERROR, "cannot set parent params from subquery");

	if (subplan->useHashTable)
		return ExecHashSubPlan(node, econtext, is_null);
	return ExecScanSubPlan(node, econtext, is_null);
}

/* ---- initialisation plans ---- */

void
ExecSetParamPlan(SubPlanExec *node, ExprContext *econtext)
{
	// Runs the plan and stores its result in the setParam parameters. Every path clears
	// pending_plan, including the one without rows, so the result is not computed again at the
	// next read.
	SubPlan    *subplan = node->subplan;
	SubLinkType kind = subplan->subLinkType;
	PlanState  *planstate = node->planstate;

	if (kind == ANY_SUBLINK || kind == ALL_SUBLINK)
		elog(ERROR, "ANY/ALL subselect unsupported as initplan");
	if (kind == CTE_SUBLINK)
		elog(ERROR, "CTE subplans should not be executed via ExecSetParamPlan");

	MemoryContext caller = SwitchToMemoryContext(econtext->per_query_memory);
	ArrayBuildAccumulator *array = nullptr;
	bool		found = false;

	for (;;)
	{
		TupleTableSlot *slot = ExecProcNode(planstate);

		if (slot == nullptr || slot->is_empty)
			break;

		if (kind == EXISTS_SUBLINK)
		{
			ParamExecValue *prm = &econtext->internal_params[list_nth_int(subplan->setParam, 0)];

			prm->pending_plan = nullptr;
			prm->value = BoolGetDatum(true);
			prm->is_null = false;
			found = true;
			break;
		}
		if (kind == ARRAY_SUBLINK)
		{
			bool		null;
			Datum		value = slot_getattr(slot, 1, &null);

			// Accumulated in per-query memory, unlike in ExecScanSubPlan, because the parameter is
			// read long after this call returns.
			array = accumArrayResult(array, value, null, subplan->firstColType, econtext->per_query_memory);
			found = true;
			continue;
		}
		if (found && (kind == EXPR_SUBLINK || kind == ROWCOMPARE_SUBLINK))
			more_than_one_row();
		found = true;

		/* The parameters point into the copy, which the next copy replaces. */
		HeapTuple	row = keep_row(node, slot);
		int			column = 1;
		ListElement *lc;

		// Columns go to the parameters by position: with setParam (3, 4), column 1 goes to
		// parameter 3 and column 2 to parameter 4.
		foreach(lc, subplan->setParam)
		{
			ParamExecValue *prm = &econtext->internal_params[lfirst_int(lc)];

			prm->pending_plan = nullptr;
			prm->value = heap_getattr(row, column++, slot->descriptor, &prm->is_null);
		}
	}

	if (kind == ARRAY_SUBLINK)
	{
		ParamExecValue *prm = &econtext->internal_params[list_nth_int(subplan->setParam, 0)];

		// The previous array belongs to this node and is freed here. The parameter may still point
		// at it, and is given the new array a few lines below.
		if (node->current_array != 0)
			pfree(DatumGetPointer(node->current_array));
		node->current_array = array != nullptr ? makeArrayResult(array, econtext->per_query_memory)
			: PointerGetDatum(construct_empty_array(subplan->firstColType));
		prm->pending_plan = nullptr;
		prm->value = node->current_array;
		prm->is_null = false;
	}
	else if (!found)
	{
		ListElement *lc;

		foreach(lc, subplan->setParam)
		{
			ParamExecValue *prm = &econtext->internal_params[lfirst_int(lc)];

			prm->pending_plan = nullptr;
			// Without rows, EXISTS has a definite answer, false; the other kinds give null in
			// every parameter.
			if (kind == EXISTS_SUBLINK)
			{
				prm->value = BoolGetDatum(false);
				prm->is_null = false;
			}
			else
			{
				prm->value = 0;
				prm->is_null = true;
			}
		}
	}
	SwitchToMemoryContext(caller);
}

// Runs nothing itself: it marks the parameters as pending again and reports them as changed to the
// parent.
void
ExecReScanSetParamPlan(SubPlanExec *node, PlanState *parent)
{
	SubPlan    *subplan = node->subplan;
	PlanState  *planstate = node->planstate;
	ExecutorState *estate = parent->state;

	if (subplan->parParam != NIL)
		elog(ERROR, "direct correlated subquery unsupported as initplan");
	if (subplan->setParam == NIL)
		elog(ERROR, "setParam list of initplan is empty");
	// A plan that reads no outside parameter would give the same result again, so asking to
	// recompute it is an error.
	if (bms_is_empty(planstate->plan->extParam))
		elog(ERROR, "extParam set of initplan is empty");

	/* Recomputed when next read; the nodes that read the values rescan. */
	ListElement *lc;

	foreach(lc, subplan->setParam)
	{
		int32		paramid = lfirst_int(lc);

		if (subplan->subLinkType != CTE_SUBLINK)
			estate->internal_params[paramid].pending_plan = node;
		// Done for a CTE as well, although it gets no pending mark, so that nodes reading it still
		// learn of the change.
		parent->changed_params = bms_add_member(parent->changed_params, paramid);
	}
}
