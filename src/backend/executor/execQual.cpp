/*
 * execQual.cpp
 *	  Qualifications, projections and target lists (executor/execProject.h).
 *
 * Almost every plan node tests a condition list and computes its output
 * row from a target list for each row.  A projection record is built once
 * per node: target entries that are plain columns of an input row are
 * copied straight from the input slots; the others are evaluated.  Each
 * input slot is deformed once per row, up to the highest column the whole
 * target list reads from it.
 *
 * Set-returning functions in a target list run in step: a set that ends
 * while another still has rows starts again, and the list ends only in a
 * pass in which no set had rows left (sets of 2 and 3 rows give 6 rows).
 */
#include "vortaq.h"

#include "executor/execProject.h"

#include "access/tupdesc.h"
#include "executor/execExpr.h"
#include "executor/execstate.h"
#include "executor/setresult.h"
#include "executor/tupleslot.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "nodes/primnodes.h"
#include "optimizer/plan_references.h"
#include "utils/errcodes.h"

bool
ExecQual(List *states, ExprContext *econtext, bool null_result)
{
	/* An empty list holds; it needs no per-row memory, which may not be made yet. */
	if (states == NIL)
		return true;

	MemoryContext oldcontext = SwitchToMemoryContext(vq_per_tuple_memory(econtext));
	bool		result = true;
	ListElement *l;

	foreach(l, states)
	{
		auto	   *state = static_cast<ExpressionState *>(lfirst(l));
		bool		is_null;
		const Datum value = state->evaluate(state, econtext, &is_null, nullptr);

		if (is_null ? !null_result : !DatumGetBool(value))
		{
			result = false;
			break;
		}
	}

	SwitchToMemoryContext(oldcontext);
	return result;
}

int32
ExecTargetListLength(List *target_list)
{
	return list_length(target_list);
}

int32
ExecCleanTargetListLength(List *target_list)
{
	int32		count = 0;
	ListElement *l;

	foreach(l, target_list)
	{
		const auto *entry = static_cast<const TargetEntry *>(lfirst(l));

		if (!entry->resjunk)
			count++;
	}
	return count;
}

namespace
{

/* Which input slot of the context a column reference reads. */
VarSlotKind
slot_kind_of(const Var *var)
{
	if (var->varno == INNER_SIDE_VARNO)
		return VQ_VAR_SLOT_INNER;
	if (var->varno == OUTER_SIDE_VARNO)
		return VQ_VAR_SLOT_OUTER;
	return VQ_VAR_SLOT_SCAN;
}

/* Raises the highest-column counter of the slot a Var reads. */
void
note_column(ProjectionInfo *projection, const Var *var)
{
	if (var->varattno <= 0)
		return;

	int32	   *last = nullptr;

	switch (slot_kind_of(var))
	{
		case VQ_VAR_SLOT_INNER:
			last = &projection->last_inner_column;
			break;
		case VQ_VAR_SLOT_OUTER:
			last = &projection->last_outer_column;
			break;
		case VQ_VAR_SLOT_SCAN:
			last = &projection->last_scan_column;
			break;
	}
	*last = Max(*last, static_cast<int32>(var->varattno));
}

/*
 * Every Var of an evaluated entry raises its slot's counter; aggregate and
 * window-function arguments are not entered, since their values come from
 * the context's aggregate values.
 */
bool
note_columns_walker(Node *node, void *context)
{
	if (node == nullptr)
		return false;
	if (IsA(node, Var))
	{
		note_column(static_cast<ProjectionInfo *>(context), reinterpret_cast<Var *>(node));
		return false;
	}
	if (IsA(node, Aggref) || IsA(node, WindowFunc))
		return false;
	return expression_tree_walker(node, note_columns_walker, context);
}

/* Whether an entry's expression is a column that can be copied without evaluation. */
bool
is_plain_column(const Expr *expr, TupleDesc input_desc)
{
	if (expr == nullptr || !IsA(expr, Var))
		return false;

	const auto *var = reinterpret_cast<const Var *>(expr);

	if (var->varattno <= 0)
		return false;
	if (input_desc == nullptr)
		return true;
	if (var->varattno > input_desc->natts)
		return false;

	const auto *attr = input_desc->attrs[var->varattno - 1];

	return !attr->attisdropped && attr->atttypid == var->vartype;
}

/* Whether an entry is a column reference that can do without a state of its own when copied. */
bool
is_column_entry(const TargetEntry *entry)
{
	return entry->expr != nullptr && IsA(entry->expr, Var) &&
		reinterpret_cast<const Var *>(entry->expr)->varattno > 0;
}

/*
 * Whether an entry is a constant.  Its state would only return the value
 * and null flag of the Const node, one row after another, so a projection
 * that evaluates nothing else stores those itself and the entry needs no
 * state (ExecInitTargetList makes none; build_projection makes it when the
 * row evaluates other entries too).
 */
bool
is_constant_entry(const TargetEntry *entry)
{
	return entry->expr != nullptr && IsA(entry->expr, Const);
}

/*
 * The projection of a target list into slot.  items are the list's states
 * (items_are_states) or its TargetEntry nodes; in the second case states
 * holds the states made so far, in the list's order: those of every entry,
 * or (ExecInitTargetList) of every entry but the column references and the
 * constants, whose state is made here when one is evaluated after all (a
 * column that is no plain copy; a constant of a row that evaluates some
 * other entry, which then evaluates its constants in the same loop, so
 * that its per-row path is the one it would be without constants stored).
 * The record, the copy arrays, the constant entries and the set progress
 * of the entries are one chunk.
 */
ProjectionInfo *
build_projection(List *items, bool items_are_states, List *states, ExprContext *econtext,
				 TupleTableSlot *slot, TupleDesc input_desc, PlanState *parent)
{
	const int32 length = list_length(items);
	const Size	record_size = MAXALIGN(sizeof(ProjectionInfo));
	const Size	arrays_size = MAXALIGN(sizeof(int32) * static_cast<Size>(Max(3 * length, 1)));
	const Size	constants_size = MAXALIGN(sizeof(const TargetEntry *) * static_cast<Size>(Max(length, 1)));
	char	   *chunk = reinterpret_cast<char *>(
		newNode(record_size + arrays_size + constants_size +
				sizeof(SetProgress) * static_cast<Size>(Max(length, 1)),
				T_ProjectionInfo));
	auto	   *projection = reinterpret_cast<ProjectionInfo *>(chunk);
	auto	   *arrays = reinterpret_cast<int32 *>(chunk + record_size);
	int32		simple = 0;
	int32		constants = 0;
	int32		generic_count = 0;
	bool		direct_map = true;
	ListElement *l;

	projection->context = econtext;
	projection->slot = slot;
	projection->var_slot_kinds = arrays;
	projection->var_columns = arrays + length;
	projection->var_output_columns = arrays + 2 * length;
	projection->constant_entries = reinterpret_cast<const TargetEntry **>(chunk + record_size + arrays_size);

	foreach(l, items)
	{
		const auto *entry = items_are_states
			? reinterpret_cast<const TargetEntry *>(static_cast<GenericExprState *>(lfirst(l))->expr)
			: static_cast<const TargetEntry *>(lfirst(l));

		if (is_plain_column(entry->expr, input_desc))
		{
			const auto *var = reinterpret_cast<const Var *>(entry->expr);

			projection->var_slot_kinds[simple] = slot_kind_of(var);
			projection->var_columns[simple] = var->varattno;
			projection->var_output_columns[simple] = entry->resno;
			if (entry->resno != simple + 1)
				direct_map = false;
			note_column(projection, var);
			simple++;
		}
		else if (is_constant_entry(entry))
			projection->constant_entries[constants++] = entry;
		else
		{
			generic_count++;
			note_columns_walker(reinterpret_cast<Node *>(entry->expr), projection);
		}
	}

	/* Constants are stored only in a row that evaluates nothing else. */
	const bool	store_constants = generic_count == 0;

	if (!store_constants)
	{
		generic_count += constants;
		constants = 0;
	}

	/*
	 * The evaluated entries in their order.  When no entry is a plain copy
	 * and every entry has its state, that is the list of states itself,
	 * which nothing changes once built.
	 */
	List	   *generic = NIL;

	if (generic_count == length && list_length(states) == length)
		generic = states;
	else if (generic_count > 0)
	{
		ListElement *next_state = list_head(states);

		foreach(l, items)
		{
			GenericExprState *state = nullptr;
			Expr	   *item = static_cast<Expr *>(lfirst(l));

			if (items_are_states)
				state = reinterpret_cast<GenericExprState *>(item);
			else if (next_state != nullptr &&
					 static_cast<GenericExprState *>(lfirst(next_state))->expr == item)
			{
				state = static_cast<GenericExprState *>(lfirst(next_state));
				next_state = lnext(next_state);
			}

			const auto *entry = reinterpret_cast<const TargetEntry *>(state != nullptr ? state->expr : item);

			if (is_plain_column(entry->expr, input_desc))
				continue;
			/* A column reference or constant left without a state: neither state affects the plan state. */
			if (state == nullptr)
				state = reinterpret_cast<GenericExprState *>(ExecInitExpr(item, parent));
			generic = lappend(generic, state);
		}
	}

	projection->generic_exprs = generic;
	projection->simple_count = simple;
	projection->constant_count = constants;
	projection->direct_map = direct_map;
	projection->item_progress = generic != NIL
		? reinterpret_cast<SetProgress *>(chunk + record_size + arrays_size + constants_size)
		: nullptr;
	return projection;
}

}								/* namespace */

ProjectionInfo *
ExecBuildProjectionInfo(List *target_states, ExprContext *econtext, TupleTableSlot *slot,
						TupleDesc input_desc)
{
	return build_projection(target_states, true, target_states, econtext, slot, input_desc, nullptr);
}

void
ExecAssignProjectionInfo(PlanState *planstate, TupleDesc input_desc)
{
	planstate->projection = ExecBuildProjectionInfo(planstate->target_states, planstate->expr_context,
													planstate->result_slot, input_desc);
}

List *
ExecInitTargetList(List *target_list, PlanState *parent)
{
	List	   *states = NIL;
	ListElement *l;

	foreach(l, target_list)
	{
		auto	   *entry = static_cast<TargetEntry *>(lfirst(l));

		if (!is_column_entry(entry) && !is_constant_entry(entry))
			states = lappend(states, ExecInitExpr(reinterpret_cast<Expr *>(entry), parent));
	}
	return states;
}

void
ExecAssignTargetListProjection(PlanState *planstate, TupleDesc input_desc)
{
	planstate->projection = build_projection(planstate->plan->targetlist, false, planstate->target_states,
											 planstate->expr_context, planstate->result_slot, input_desc,
											 planstate);
}

namespace
{

/* Evaluates one entry into its output column with its own progress slot. */
void
evaluate_entry(GenericExprState *state, ExprContext *econtext, Datum *values, bool *nulls,
			   SetProgress *item_progress)
{
	const int16 resno = reinterpret_cast<const TargetEntry *>(state->expr)->resno;
	ExpressionState *arg = state->arg;

	values[resno - 1] = arg->evaluate(arg, econtext, &nulls[resno - 1], &item_progress[resno - 1]);
}

}								/* namespace */

bool
ExecTargetList(List *target_states, ExprContext *econtext, Datum *values, bool *nulls,
			   SetProgress *item_progress, SetProgress *progress)
{
	MemoryContext oldcontext = SwitchToMemoryContext(vq_per_tuple_memory(econtext));
	bool		have_more = false;
	bool		have_ended = false;
	bool		made_row = true;
	ListElement *l;

	foreach(l, target_states)
	{
		auto	   *state = static_cast<GenericExprState *>(lfirst(l));
		const int16 resno = reinterpret_cast<const TargetEntry *>(state->expr)->resno;

		evaluate_entry(state, econtext, values, nulls, item_progress);
		if (item_progress[resno - 1] == SET_SINGLE)
			continue;
		if (progress == nullptr)
			ereport(ERROR,
					(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
					 errmsg("set-valued function called in context that cannot accept a set")));
		if (item_progress[resno - 1] == SET_MORE)
		{
			have_more = true;
			*progress = SET_MORE;
		}
		else
			have_ended = true;
	}

	if (have_ended && !have_more)
	{
		/* Every set of the list is finished. */
		*progress = SET_END;
		made_row = false;
	}
	else if (have_ended)
	{
		/* Restart the sets that ended; an empty one means no row at all. */
		bool		found_empty = false;

		foreach(l, target_states)
		{
			auto	   *state = static_cast<GenericExprState *>(lfirst(l));
			const int16 resno = reinterpret_cast<const TargetEntry *>(state->expr)->resno;

			if (item_progress[resno - 1] != SET_END)
				continue;
			evaluate_entry(state, econtext, values, nulls, item_progress);
			if (item_progress[resno - 1] == SET_END)
				found_empty = true;
		}

		if (found_empty)
		{
			/* Run the other sets to their end so that they release their resources. */
			*progress = SET_END;
			made_row = false;
			foreach(l, target_states)
			{
				auto	   *state = static_cast<GenericExprState *>(lfirst(l));
				const int16 resno = reinterpret_cast<const TargetEntry *>(state->expr)->resno;

				while (item_progress[resno - 1] == SET_MORE)
					evaluate_entry(state, econtext, values, nulls, item_progress);
			}
		}
	}

	SwitchToMemoryContext(oldcontext);
	return made_row;
}

namespace
{

TupleTableSlot *
slot_of_kind(ExprContext *econtext, int32 kind)
{
	switch (kind)
	{
		case VQ_VAR_SLOT_INNER:
			return econtext->inner_tuple;
		case VQ_VAR_SLOT_OUTER:
			return econtext->outer_tuple;
		default:
			return econtext->scan_tuple;
	}
}

/*
 * Extracts the slot's columns up to last in one step.  A reference past
 * the slot's row type is left to its evaluator, which reports it.
 */
inline void
extract_columns(TupleTableSlot *slot, int32 last)
{
	if (last > 0)
		slot_getsomeattrs(slot, Min(last, slot->descriptor->natts));
}

/*
 * The plain column copies of a projection into values/nulls, their input
 * columns extracted first.  Inlined into both callers: a call here costs a
 * projection of nothing but an evaluated entry a fifth of its per-row work.
 */
[[gnu::always_inline]] inline void
copy_plain_columns(const ProjectionInfo *projection, Datum *values, bool *nulls)
{
	ExprContext *econtext = projection->context;

	extract_columns(econtext->inner_tuple, projection->last_inner_column);
	extract_columns(econtext->outer_tuple, projection->last_outer_column);
	extract_columns(econtext->scan_tuple, projection->last_scan_column);

	const int32 simple = projection->simple_count;

	if (simple == 0)
		return;

	const int32 *kinds = projection->var_slot_kinds;
	const int32 *columns = projection->var_columns;

	if (projection->direct_map)
	{
		for (int32 i = 0; i < simple; i++)
		{
			const TupleTableSlot *input = slot_of_kind(econtext, kinds[i]);
			const int32 column = columns[i] - 1;

			values[i] = input->values[column];
			nulls[i] = input->nulls[column];
		}
	}
	else
	{
		const int32 *outputs = projection->var_output_columns;

		for (int32 i = 0; i < simple; i++)
		{
			const TupleTableSlot *input = slot_of_kind(econtext, kinds[i]);
			const int32 column = columns[i] - 1;
			const int32 output = outputs[i] - 1;

			values[output] = input->values[column];
			nulls[output] = input->nulls[column];
		}
	}
}

/* A constant entry's value and null flag are the Const node's, the same for every row. */
[[gnu::always_inline]] inline void
store_constant_entries(const ProjectionInfo *projection, Datum *values, bool *nulls)
{
	for (int32 i = 0; i < projection->constant_count; i++)
	{
		const TargetEntry *entry = projection->constant_entries[i];
		const auto *constant = reinterpret_cast<const Const *>(entry->expr);

		values[entry->resno - 1] = constant->constvalue;
		nulls[entry->resno - 1] = constant->constisnull;
	}
}

}								/* namespace */

TupleTableSlot *
ExecProject(ProjectionInfo *projection, SetProgress *progress)
{
	ExprContext *econtext = projection->context;
	TupleTableSlot *slot = projection->slot;

	if (progress != nullptr)
		*progress = SET_SINGLE;
	ExecClearTuple(slot);

	Datum	   *values = slot->values;
	bool	   *nulls = slot->nulls;

	copy_plain_columns(projection, values, nulls);
	if (projection->generic_exprs != NIL)
	{
		if (!ExecTargetList(projection->generic_exprs, econtext, values, nulls,
							projection->item_progress, progress))
			return slot;
	}
	else
		store_constant_entries(projection, values, nulls);

	return ExecStoreVirtualTuple(slot);
}

bool
ExecProjectWithoutEvaluation(const ProjectionInfo *projection, Datum *values, bool *nulls)
{
	if (projection->generic_exprs != NIL)
		return false;
	copy_plain_columns(projection, values, nulls);
	store_constant_entries(projection, values, nulls);
	return true;
}
