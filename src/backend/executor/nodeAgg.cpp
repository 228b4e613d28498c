/*
 * nodeAgg.cpp
 *	  The aggregation node.
 *
 * For each group the node runs every aggregate's transition function row
 * by row, then its final function, and stores the results in the
 * aggregate values of its expression context, where the target list and
 * the HAVING qualification read them.  Plain: one group of all rows (one
 * row out even for empty input).  Sorted: runs of rows equal on the
 * grouping columns.  Hashed: groups collected in a hash table first.
 *
 * Aggregates with DISTINCT or ORDER BY in the call collect their inputs in
 * a sort per group and feed the transition function in sorted order,
 * skipping duplicates for DISTINCT.
 *
 * Memory: transition values live in "AggContext", reset at every group
 * start (plain, sorted) and at rescan; transition functions run in the
 * per-input-row memory, reset after every row; final functions and the
 * projection run in the node's per-output-row memory.
 */
#include "vortaq.h"

#include "access/htup.h"
#include "catalog/objectaccess.h"
#include "catalog/vq_aggregate.h"
#include "catalog/vq_proc.h"
#include "catalog/vq_syscache_table.h"
#include "catalog/vq_type_oids.h"
#include "executor/aggcontext.h"
#include "executor/execExpr.h"
#include "executor/execGrouping.h"
#include "executor/execProcnode.h"
#include "executor/execProject.h"
#include "executor/execstate.h"
#include "executor/instrument.h"
#include "executor/nodeAgg.h"
#include "executor/nodeJoin.h"
#include "executor/planstate_setup.h"
#include "executor/rowtype.h"
#include "executor/tupleslot.h"
#include "executor/vq_hash_ceiling.h"
#include "miscadmin.h"
#include "funcapi.h"
#include "nodes/bitmapset.h"
#include "nodes/nodeFuncs.h"
#include "executor/nodeWindowAgg.h"
#include "nodes/nodetags.h"
#include "optimizer/clauses.h"
#include "optimizer/tlist.h"
#include "optimizer/var.h"
#include "parser/parse_agg.h"
#include "parser/parse_coerce.h"
#include "utils/acl.h"
#include "utils/builtins.h"
#include "utils/datum.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
#include "utils/fmgrprotos.h"
#include "utils/guc.h"
#include "utils/lsyscache_funcs.h"
#include "utils/lsyscache_ops.h"
#include "utils/lsyscache_types.h"
#include "utils/memutils.h"
#include "utils/syscache.h"
#include "utils/tuplesort.h"

Datum
aggregate_dummy(FunctionCallFrame *fcinfo)
{
	elog(ERROR, "aggregate function %u called as normal function",
		 fcinfo->flinfo ? fcinfo->flinfo->fn_oid : InvalidOid);
	return 0;
}

int
AggCheckCallContext(FunctionCallFrame *fcinfo, MemoryContext *aggcontext)
{
	int			kind = 0;

	if (fcinfo->context != nullptr && IsA(fcinfo->context, AggState))
		kind = AGG_CONTEXT_AGGREGATE;
	else if (fcinfo->context != nullptr && IsA(fcinfo->context, WindowAggState))
		kind = AGG_CONTEXT_WINDOW;
	if (aggcontext == nullptr)
		return kind;
	if (kind == AGG_CONTEXT_AGGREGATE)
		*aggcontext = reinterpret_cast<AggExec *>(fcinfo->context)->aggcontext;
	else if (kind == AGG_CONTEXT_WINDOW)
		*aggcontext = WindowAggAggregateMemory(reinterpret_cast<const WindowAggExec *>(fcinfo->context));
	else
		*aggcontext = nullptr;
	return kind;
}

/*
 * The table head plus one group value per aggregate, rounded up to a
 * multiple of 8, plus 24 bytes of allocation overhead.
 */
Size
hash_agg_entry_size(int numAggs)
{
	return static_cast<Size>((numAggs - 1) * 16 + 48);
}

static Size
agg_entry_size(int numaggs)
{
	return offsetof(AggGroupEntry, pergroup) + static_cast<Size>(Max(numaggs, 1)) * sizeof(AggregateGroupValue);
}

static bool
is_hashed(const AggExec *node)
{
	return static_cast<const Agg *>(node->plan)->aggstrategy == AGG_HASHED;
}

/* The transition values of a group start from the initial values. */
static void
initialize_aggregates(AggExec *aggstate, AggregateGroupValue *pergroup)
{
	for (int aggno = 0; aggno < aggstate->numaggs; aggno++)
	{
		AggregateCallState *peraggstate = &aggstate->peragg[aggno];
		AggregateGroupValue *pergroupstate = &pergroup[aggno];

		if (peraggstate->numSortCols > 0)
		{
			if (peraggstate->sortstate != nullptr)
				tuplesort_end(peraggstate->sortstate);
			peraggstate->sortstate =
				peraggstate->numInputs == 1
					? tuplesort_begin_datum(peraggstate->evaldesc->attrs[0]->atttypid,
											peraggstate->sortOperators[0], peraggstate->sortCollations[0],
											peraggstate->sortNullsFirst[0], work_mem, false)
					: tuplesort_begin_heap(peraggstate->evaldesc, peraggstate->numSortCols,
										   peraggstate->sortColIdx, peraggstate->sortOperators,
										   peraggstate->sortCollations, peraggstate->sortNullsFirst, work_mem,
										   false);
		}

		if (peraggstate->initValueIsNull)
			pergroupstate->transValue = peraggstate->initValue;
		else
		{
			MemoryContext oldContext = SwitchToMemoryContext(aggstate->aggcontext);

			pergroupstate->transValue = datumCopy(peraggstate->initValue, peraggstate->transtypeByVal,
												  peraggstate->transtypeLen);
			SwitchToMemoryContext(oldContext);
		}
		pergroupstate->transValueIsNull = peraggstate->initValueIsNull;
		pergroupstate->noTransValue = peraggstate->initValueIsNull;
	}
}

/* In hashed mode, by-reference transition values count against the table's ceiling too. */
static void
charge_transition_value(AggExec *aggstate, Datum newVal, Datum oldVal, bool oldIsNull)
{
	if (!is_hashed(aggstate))
		return;
	if (!oldIsNull)
	{
		Size		old_space = GetMemoryChunkSpace(DatumGetPointer(oldVal));

		aggstate->table_space -= Min(old_space, aggstate->table_space);
	}
	vq_hash_table_charge(&aggstate->table_space, DatumGetPointer(newVal), 0, "Agg");
}

/* The first non-null input of a strict transition becomes the state. */
[[gnu::noinline]] static void
take_first_input(AggExec *aggstate, const AggregateCallState *peraggstate, AggregateGroupValue *pergroupstate,
				 const FunctionCallFrame *fcinfo)
{
	MemoryContext oldContext = SwitchToMemoryContext(aggstate->aggcontext);

	pergroupstate->transValue = datumCopy(fcinfo->arg[1], peraggstate->transtypeByVal,
										  peraggstate->transtypeLen);
	SwitchToMemoryContext(oldContext);
	if (!peraggstate->transtypeByVal)
		charge_transition_value(aggstate, pergroupstate->transValue, 0, true);
	pergroupstate->transValueIsNull = false;
	pergroupstate->noTransValue = false;
}

/*
 * A new by-reference state of variable length, or one next to a null:
 * copied into "AggContext", the old one freed.  Returns the stored value.
 */
[[gnu::noinline]] static Datum
move_new_state(AggExec *aggstate, const AggregateCallState *peraggstate, const AggregateGroupValue *pergroupstate,
			   Datum newVal, bool isnull)
{
	if (!isnull)
	{
		MemoryContext oldContext = SwitchToMemoryContext(aggstate->aggcontext);

		newVal = datumCopy(newVal, peraggstate->transtypeByVal, peraggstate->transtypeLen);
		SwitchToMemoryContext(oldContext);
		charge_transition_value(aggstate, newVal, pergroupstate->transValue, pergroupstate->transValueIsNull);
	}
	if (!pergroupstate->transValueIsNull)
		pfree(DatumGetPointer(pergroupstate->transValue));
	return newVal;
}

/*
 * One transition: the arguments are in fcinfo->arg[1..numArguments].  Runs
 * in the per-input-row memory.  Inlined into the loops over input rows; the
 * rare steps are calls of their own.
 */
[[gnu::always_inline]] static inline void
advance_transition_function(AggExec *aggstate, AggregateCallState *peraggstate,
							AggregateGroupValue *pergroupstate, FunctionCallFrame *fcinfo)
{
	const int	numArguments = peraggstate->numArguments;

	if (peraggstate->transfn.fn_strict)
	{
		/* A null input leaves the state as it is. */
		for (int i = 1; i <= numArguments; i++)
		{
			if (fcinfo->argnull[i])
				return;
		}
		if (pergroupstate->noTransValue)
		{
			take_first_input(aggstate, peraggstate, pergroupstate, fcinfo);
			return;
		}
		/* A strict function that returned null once keeps the null to the end. */
		if (pergroupstate->transValueIsNull)
			return;
	}

	MemoryContext oldContext = SwitchToMemoryContext(vq_per_tuple_memory(aggstate->tmpcontext));

	InitFunctionCallFrame(fcinfo, &peraggstate->transfn, numArguments + 1, peraggstate->aggCollation,
						  reinterpret_cast<Node *>(aggstate), nullptr);
	fcinfo->arg[0] = pergroupstate->transValue;
	fcinfo->argnull[0] = pergroupstate->transValueIsNull;
	fcinfo->isnull = false;

	Datum		newVal = FunctionCallInvoke(fcinfo);

	/*
	 * A new by-reference value moves into "AggContext"; the old one goes.  A
	 * value of fixed length overwrites the old state's bytes, which the
	 * aggregate owns and which have that length.
	 */
	if (!peraggstate->transtypeByVal && DatumGetPointer(newVal) != DatumGetPointer(pergroupstate->transValue))
	{
		if (!fcinfo->isnull && !pergroupstate->transValueIsNull && peraggstate->transtypeLen > 0)
		{
			memmove(DatumGetPointer(pergroupstate->transValue), DatumGetPointer(newVal),
					static_cast<size_t>(peraggstate->transtypeLen));
			newVal = pergroupstate->transValue;
		}
		else
			newVal = move_new_state(aggstate, peraggstate, pergroupstate, newVal, fcinfo->isnull);
	}

	pergroupstate->transValue = newVal;
	pergroupstate->transValueIsNull = fcinfo->isnull;
	SwitchToMemoryContext(oldContext);
}

/* Feeds the input row in the per-input-row context's outer row to every aggregate. */
static void
advance_aggregates(AggExec *aggstate, AggregateGroupValue *pergroup)
{
	TupleTableSlot *input = aggstate->tmpcontext->outer_tuple;

	/* The columns the calls read straight from the input row, extracted once for all of them. */
	if (aggstate->last_input_column > 0)
		slot_getsomeattrs(input, Min(aggstate->last_input_column, input->descriptor->natts));

	for (int aggno = 0; aggno < aggstate->numaggs; aggno++)
	{
		AggregateCallState *peraggstate = &aggstate->peragg[aggno];
		AggregateGroupValue *pergroupstate = &pergroup[aggno];

		if (peraggstate->input_columns != nullptr)
		{
			FunctionCallFrame fcinfo;

			for (int i = 0; i < peraggstate->numArguments; i++)
			{
				const int32 column = peraggstate->input_columns[i] - 1;

				fcinfo.arg[i + 1] = input->values[column];
				fcinfo.argnull[i + 1] = input->nulls[column];
			}
			advance_transition_function(aggstate, peraggstate, pergroupstate, &fcinfo);
		}
		else if (peraggstate->numSortCols == 0)
		{
			FunctionCallFrame fcinfo;

			/* Inputs that are columns or constants go straight into the frame. */
			if (peraggstate->numInputs != peraggstate->numArguments ||
				!ExecProjectWithoutEvaluation(peraggstate->evalproj, &fcinfo.arg[1], &fcinfo.argnull[1]))
			{
				TupleTableSlot *slot = ExecProject(peraggstate->evalproj, nullptr);

				slot_getsomeattrs(slot, peraggstate->numArguments);
				for (int i = 0; i < peraggstate->numArguments; i++)
				{
					fcinfo.arg[i + 1] = slot->values[i];
					fcinfo.argnull[i + 1] = slot->nulls[i];
				}
			}
			advance_transition_function(aggstate, peraggstate, pergroupstate, &fcinfo);
		}
		else
		{
			TupleTableSlot *slot = ExecProject(peraggstate->evalproj, nullptr);

			/* Rows a strict transition function would skip never enter the sort. */
			if (peraggstate->transfn.fn_strict)
			{
				bool		skip = false;

				slot_getsomeattrs(slot, peraggstate->numArguments);
				for (int i = 0; i < peraggstate->numArguments && !skip; i++)
					skip = slot->nulls[i];
				if (skip)
					continue;
			}
			if (peraggstate->numInputs == 1)
			{
				bool		isnull;
				Datum		value = slot_getattr(slot, 1, &isnull);

				tuplesort_putdatum(peraggstate->sortstate, value, isnull);
			}
			else
				tuplesort_puttupleslot(peraggstate->sortstate, slot);
		}
	}
}

/* The group's values of an ordered aggregate with one input, in sorted order. */
static void
process_ordered_aggregate_single(AggExec *aggstate, AggregateCallState *peraggstate,
								 AggregateGroupValue *pergroupstate)
{
	Datum		oldVal = 0;
	bool		oldIsNull = true;
	bool		haveOldVal = false;
	MemoryContext workcontext = vq_per_tuple_memory(aggstate->tmpcontext);
	const bool	isDistinct = peraggstate->numDistinctCols > 0;
	FunctionCallFrame fcinfo;
	Datum		newVal;
	bool		isNull;

	tuplesort_performsort(peraggstate->sortstate);

	for (;;)
	{
		MemoryContextReset(workcontext);
		if (!tuplesort_getdatum(peraggstate->sortstate, true, &newVal, &isNull))
			break;

		if (isDistinct && haveOldVal &&
			((oldIsNull && isNull) ||
			 (!oldIsNull && !isNull &&
			  DatumGetBool(FunctionCall2Coll(&peraggstate->equalfns[0], InvalidOid, oldVal, newVal)))))
		{
			/* A duplicate of the value accepted before. */
			if (!peraggstate->inputtypeByVal && !isNull)
				pfree(DatumGetPointer(newVal));
			continue;
		}

		fcinfo.arg[1] = newVal;
		fcinfo.argnull[1] = isNull;
		advance_transition_function(aggstate, peraggstate, pergroupstate, &fcinfo);

		if (!oldIsNull && !peraggstate->inputtypeByVal)
			pfree(DatumGetPointer(oldVal));
		oldVal = newVal;
		oldIsNull = isNull;
		haveOldVal = true;
	}

	if (!oldIsNull && !peraggstate->inputtypeByVal)
		pfree(DatumGetPointer(oldVal));
	tuplesort_end(peraggstate->sortstate);
	peraggstate->sortstate = nullptr;
}

/* The group's rows of an ordered aggregate with several inputs, in sorted order. */
static void
process_ordered_aggregate_multi(AggExec *aggstate, AggregateCallState *peraggstate,
								AggregateGroupValue *pergroupstate)
{
	MemoryContext workcontext = vq_per_tuple_memory(aggstate->tmpcontext);
	TupleTableSlot *slot1 = peraggstate->evalslot;
	TupleTableSlot *slot2 = peraggstate->uniqslot;
	const int	numArguments = peraggstate->numArguments;
	const int	numDistinctCols = peraggstate->numDistinctCols;
	bool		haveOldValue = false;
	FunctionCallFrame fcinfo;

	tuplesort_performsort(peraggstate->sortstate);
	ExecClearTuple(slot1);
	if (slot2 != nullptr)
		ExecClearTuple(slot2);

	while (tuplesort_gettupleslot(peraggstate->sortstate, true, slot1))
	{
		slot_getsomeattrs(slot1, numArguments);

		if (numDistinctCols == 0 || !haveOldValue ||
			!execTuplesMatch(slot1, slot2, numDistinctCols, peraggstate->sortColIdx, peraggstate->equalfns,
							 workcontext))
		{
			for (int i = 0; i < numArguments; i++)
			{
				fcinfo.arg[i + 1] = slot1->values[i];
				fcinfo.argnull[i + 1] = slot1->nulls[i];
			}
			advance_transition_function(aggstate, peraggstate, pergroupstate, &fcinfo);

			if (numDistinctCols > 0)
			{
				/* The accepted row stays in slot2 for the next comparison. */
				TupleTableSlot *tmpslot = slot2;

				slot2 = slot1;
				slot1 = tmpslot;
				haveOldValue = true;
			}
		}
		if (numDistinctCols == 0)
			MemoryContextReset(workcontext);
	}

	ExecClearTuple(slot1);
	if (slot2 != nullptr)
		ExecClearTuple(slot2);
	tuplesort_end(peraggstate->sortstate);
	peraggstate->sortstate = nullptr;
}

/* The aggregate's result for the group, in the per-output-row memory. */
static void
finalize_aggregate(AggExec *aggstate, AggregateCallState *peraggstate, AggregateGroupValue *pergroupstate,
				   Datum *resultVal, bool *resultIsNull)
{
	MemoryContext oldContext = SwitchToMemoryContext(vq_per_tuple_memory(aggstate->expr_context));

	if (OidIsValid(peraggstate->finalfn_oid))
	{
		if (peraggstate->finalfn.fn_strict && pergroupstate->transValueIsNull)
		{
			*resultVal = 0;
			*resultIsNull = true;
		}
		else
		{
			FunctionCallFrame fcinfo;

			InitFunctionCallFrame(&fcinfo, &peraggstate->finalfn, 1, peraggstate->aggCollation,
								  reinterpret_cast<Node *>(aggstate), nullptr);
			fcinfo.arg[0] = pergroupstate->transValue;
			fcinfo.argnull[0] = pergroupstate->transValueIsNull;
			fcinfo.isnull = false;
			*resultVal = FunctionCallInvoke(&fcinfo);
			*resultIsNull = fcinfo.isnull;
		}
	}
	else
	{
		*resultVal = pergroupstate->transValue;
		*resultIsNull = pergroupstate->transValueIsNull;
	}

	/* The result must outlive the group's transition values. */
	if (!peraggstate->resulttypeByVal && !*resultIsNull &&
		!MemoryContextContains(CurrentMemoryContext, DatumGetPointer(*resultVal)))
		*resultVal = datumCopy(*resultVal, peraggstate->resulttypeByVal, peraggstate->resulttypeLen);

	SwitchToMemoryContext(oldContext);
}

/* Ordered inputs are fed, then every aggregate's result goes into the node's context. */
static void
finalize_group(AggExec *aggstate, AggregateGroupValue *pergroup)
{
	ExprContext *econtext = aggstate->expr_context;

	for (int aggno = 0; aggno < aggstate->numaggs; aggno++)
	{
		AggregateCallState *peraggstate = &aggstate->peragg[aggno];
		AggregateGroupValue *pergroupstate = &pergroup[aggno];

		if (peraggstate->numSortCols > 0)
		{
			if (peraggstate->numInputs == 1)
				process_ordered_aggregate_single(aggstate, peraggstate, pergroupstate);
			else
				process_ordered_aggregate_multi(aggstate, peraggstate, pergroupstate);
		}
		finalize_aggregate(aggstate, peraggstate, pergroupstate, &econtext->agg_values[aggno],
						   &econtext->agg_nulls[aggno]);
	}
}

/* Plain and sorted strategies: the next group's row, or null at the end. */
static TupleTableSlot *
agg_retrieve_direct(AggExec *aggstate)
{
	Agg		   *node = static_cast<Agg *>(aggstate->plan);
	ExprContext *econtext = aggstate->expr_context;
	ExprContext *tmpcontext = aggstate->tmpcontext;
	TupleTableSlot *firstSlot = aggstate->scan_slot;

	while (!aggstate->agg_done)
	{
		if (aggstate->grp_firstTuple == nullptr)
		{
			TupleTableSlot *outerslot = ExecProcNode(aggstate->outer_child);

			if (outerslot != nullptr && !outerslot->is_empty)
				aggstate->grp_firstTuple = ExecCopySlotTuple(outerslot);
			else
			{
				aggstate->agg_done = true;
				/* A grouping node has no group without rows; a plain node still makes its one row. */
				if (node->aggstrategy != AGG_PLAIN)
					return nullptr;
			}
		}

		vq_reset_per_tuple_memory(econtext);
		MemoryContextResetAndDeleteChildren(aggstate->aggcontext);
		initialize_aggregates(aggstate, aggstate->pergroup);

		if (aggstate->grp_firstTuple != nullptr)
		{
			ExecStoreTuple(aggstate->grp_firstTuple, firstSlot, InvalidBuffer, true);
			aggstate->grp_firstTuple = nullptr;

			for (TupleTableSlot *outerslot = firstSlot;;)
			{
				tmpcontext->outer_tuple = outerslot;
				advance_aggregates(aggstate, aggstate->pergroup);
				vq_reset_per_tuple_memory(tmpcontext);

				outerslot = ExecProcNode(aggstate->outer_child);
				if (outerslot == nullptr || outerslot->is_empty)
				{
					aggstate->agg_done = true;
					break;
				}
				if (node->aggstrategy == AGG_SORTED &&
					!execTuplesMatch(firstSlot, outerslot, node->numCols, node->grpColIdx,
									 aggstate->eqfunctions, vq_per_tuple_memory(tmpcontext)))
				{
					aggstate->grp_firstTuple = ExecCopySlotTuple(outerslot);
					break;
				}
			}
		}
		else
		{
			/* No input at all: the columns of the representative row read as null. */
			ExecStoreAllNullTuple(firstSlot);
		}

		finalize_group(aggstate, aggstate->pergroup);

		econtext->outer_tuple = firstSlot;
		TupleTableSlot *result = vq_emit_if_qual(aggstate, true);

		if (result != nullptr)
			return result;
	}
	return nullptr;
}

/* Copies the needed columns of the input row into the hash slot (the others null). */
static TupleTableSlot *
prepare_hash_slot(AggExec *aggstate, TupleTableSlot *inputslot)
{
	TupleTableSlot *hashslot = aggstate->hashslot;

	if (hashslot->descriptor == nullptr)
		ExecSetSlotDescriptor(hashslot, inputslot->descriptor);
	ExecClearTuple(hashslot);
	for (int i = 0; i < hashslot->descriptor->natts; i++)
	{
		hashslot->values[i] = 0;
		hashslot->nulls[i] = true;
	}
	if (aggstate->hash_needed != NIL)
		slot_getsomeattrs(inputslot, lfirst_int(list_head(aggstate->hash_needed)));
	for (ListElement *cell = list_head(aggstate->hash_needed); cell != nullptr; cell = lnext(cell))
	{
		int			varNumber = lfirst_int(cell) - 1;

		hashslot->values[varNumber] = inputslot->values[varNumber];
		hashslot->nulls[varNumber] = inputslot->nulls[varNumber];
	}
	return ExecStoreVirtualTuple(hashslot);
}

static void
agg_fill_hash_table(AggExec *aggstate)
{
	ExprContext *tmpcontext = aggstate->tmpcontext;

	for (;;)
	{
		TupleTableSlot *outerslot = ExecProcNode(aggstate->outer_child);

		if (outerslot == nullptr || outerslot->is_empty)
			break;
		tmpcontext->outer_tuple = outerslot;

		bool		isnew;
		auto	   *entry = reinterpret_cast<AggGroupEntry *>(
			LookupTupleHashEntry(aggstate->hashtable, prepare_hash_slot(aggstate, outerslot), &isnew));

		if (isnew)
		{
			vq_hash_table_charge(&aggstate->table_space, entry->shared.first_row,
								 agg_entry_size(aggstate->numaggs), "Agg");
			initialize_aggregates(aggstate, entry->pergroup);
		}
		advance_aggregates(aggstate, entry->pergroup);
		vq_reset_per_tuple_memory(tmpcontext);
	}

	aggstate->table_filled = true;
	hash_freeze(aggstate->hashtable->table);
	hash_seq_init(&aggstate->hashiter, aggstate->hashtable->table);
	aggstate->iterating = true;
}

static TupleTableSlot *
agg_retrieve_hash_table(AggExec *aggstate)
{
	ExprContext *econtext = aggstate->expr_context;
	TupleTableSlot *firstSlot = aggstate->scan_slot;

	while (!aggstate->agg_done)
	{
		auto	   *entry = static_cast<AggGroupEntry *>(hash_seq_search(&aggstate->hashiter));

		if (entry == nullptr)
		{
			/* The scan ended itself with its last entry. */
			aggstate->iterating = false;
			aggstate->agg_done = true;
			return nullptr;
		}

		vq_reset_per_tuple_memory(econtext);
		ExecStoreMinimalTuple(entry->shared.first_row, firstSlot, false);
		finalize_group(aggstate, entry->pergroup);

		econtext->outer_tuple = firstSlot;
		TupleTableSlot *result = vq_emit_if_qual(aggstate, true);

		if (result != nullptr)
			return result;
	}
	return nullptr;
}

TupleTableSlot *
ExecAgg(AggExec *node)
{
	if (TupleTableSlot *pending = vq_resume_tlist_set(node))
		return pending;
	if (node->agg_done)
		return nullptr;

	if (is_hashed(node))
	{
		if (!node->table_filled)
			agg_fill_hash_table(node);
		return agg_retrieve_hash_table(node);
	}
	return agg_retrieve_direct(node);
}

static void
build_hash_table(AggExec *aggstate)
{
	Agg		   *node = static_cast<Agg *>(aggstate->plan);
	int32		buckets = static_cast<int32>(Min(Max(node->numGroups, 1L), static_cast<long>(INT32_MAX)));

	aggstate->hashtable = BuildTupleHashTable(node->numCols, node->grpColIdx, aggstate->eqfunctions,
											  aggstate->hashfunctions, buckets, agg_entry_size(aggstate->numaggs),
											  aggstate->aggcontext, vq_per_tuple_memory(aggstate->tmpcontext));
	aggstate->table_filled = false;
	aggstate->iterating = false;
	aggstate->table_space = 0;
}

/*
 * The child columns a group's representative row must keep: those the
 * target list and qualification read outside aggregate calls, and the
 * grouping columns; in descending order, so that the first tells how far
 * to deform an input row.
 */
static List *
find_hash_columns(AggExec *aggstate)
{
	Agg		   *node = static_cast<Agg *>(aggstate->plan);
	Bitmapset  *colnos = nullptr;
	List	   *vars = list_concat(
		pull_var_clause(reinterpret_cast<Node *>(node->targetlist), VAR_CLAUSE_AGGREGATES_LIST,
						VAR_CLAUSE_PLACEHOLDERS_REFUSE),
		pull_var_clause(reinterpret_cast<Node *>(node->qual), VAR_CLAUSE_AGGREGATES_LIST,
						VAR_CLAUSE_PLACEHOLDERS_REFUSE));

	for (ListElement *cell = list_head(vars); cell != nullptr; cell = lnext(cell))
	{
		Node	   *item = static_cast<Node *>(lfirst(cell));

		if (IsA(item, Var))
			colnos = bms_add_member(colnos, reinterpret_cast<Var *>(item)->varattno);
	}
	for (int i = 0; i < node->numCols; i++)
		colnos = bms_add_member(colnos, node->grpColIdx[i]);

	List	   *result = NIL;
	int			colno;

	while ((colno = bms_first_member(colnos)) >= 0)
		result = lcons_int(colno, result);
	return result;
}

/* Fills the record of a newly met aggregate call. */
static void
init_aggregate_call(AggExec *aggstate, AggrefExprState *aggrefstate, AggregateCallState *peraggstate)
{
	ExecutorState *estate = aggstate->state;
	Aggref	   *aggref = reinterpret_cast<Aggref *>(aggrefstate->expr);
	Oid			inputTypes[FUNC_MAX_ARGS];
	int			numArguments = 0;

	peraggstate->aggrefstate = aggrefstate;
	peraggstate->aggref = aggref;
	peraggstate->numInputs = list_length(aggref->args);
	for (ListElement *cell = list_head(aggref->args); cell != nullptr; cell = lnext(cell))
	{
		const auto *tle = static_cast<const TargetEntry *>(lfirst(cell));

		if (!tle->resjunk && numArguments < FUNC_MAX_ARGS)
			inputTypes[numArguments++] = exprType(reinterpret_cast<Node *>(tle->expr));
	}
	peraggstate->numArguments = numArguments;

	HeapTuple	aggTuple = SearchSysCache(AggregateByFunction, ObjectIdGetDatum(aggref->aggfnoid));

	if (aggTuple == nullptr)
		elog(ERROR, "cache lookup failed for aggregate %u", aggref->aggfnoid);
	const auto *aggform = vq_row_fixed_part<FormData_vq_aggregate>(aggTuple);

	AclResult	aclresult = vq_proc_aclcheck(aggref->aggfnoid, GetUserId(), ACL_EXECUTE);

	if (aclresult != ACLCHECK_OK)
		aclcheck_error(aclresult, VQ_PRIVKIND_FUNCTION, get_func_name(aggref->aggfnoid));
	if (object_access_hook != nullptr)
		RunFunctionExecuteHook(aggref->aggfnoid);

	const Oid	transfn_oid = aggform->aggtransfn;
	const Oid	finalfn_oid = aggform->aggfinalfn;

	peraggstate->transfn_oid = transfn_oid;
	peraggstate->finalfn_oid = finalfn_oid;

	/* The support functions run with the rights the aggregate's owner gave. */
	{
		HeapTuple	procTuple = SearchSysCache(FunctionByOid, ObjectIdGetDatum(aggref->aggfnoid));
		bool		isnull;

		if (procTuple == nullptr)
			elog(ERROR, "cache lookup failed for function %u", aggref->aggfnoid);
		const Oid	aggOwner = DatumGetObjectId(SysCacheGetAttr(FunctionByOid, procTuple, Anum_vq_proc_proowner,
															  &isnull));

		ReleaseSysCache(procTuple);
		for (Oid fn : {transfn_oid, finalfn_oid})
		{
			if (!OidIsValid(fn))
				continue;
			aclresult = vq_proc_aclcheck(fn, aggOwner, ACL_EXECUTE);
			if (aclresult != ACLCHECK_OK)
				aclcheck_error(aclresult, VQ_PRIVKIND_FUNCTION, get_func_name(fn));
			if (object_access_hook != nullptr)
				RunFunctionExecuteHook(fn);
		}
	}

	/* A polymorphic state type takes its type from the actual arguments. */
	Oid			aggtranstype = aggform->aggtranstype;

	if (IsPolymorphicType(aggtranstype))
	{
		Oid		   *declaredArgTypes;
		int			agg_nargs;

		(void) get_func_signature(aggref->aggfnoid, &declaredArgTypes, &agg_nargs);
		aggtranstype = enforce_generic_type_consistency(inputTypes, declaredArgTypes, agg_nargs, aggtranstype,
														false);
		pfree(declaredArgTypes);
	}

	Expr	   *transfnexpr;
	Expr	   *finalfnexpr;

	build_aggregate_fnexprs(inputTypes, numArguments, aggtranstype, aggref->aggtype, aggref->inputcollid,
							transfn_oid, finalfn_oid, &transfnexpr, &finalfnexpr);
	fmgr_info(transfn_oid, &peraggstate->transfn);
	peraggstate->transfn.fn_expr = reinterpret_cast<Node *>(transfnexpr);
	if (OidIsValid(finalfn_oid))
	{
		fmgr_info(finalfn_oid, &peraggstate->finalfn);
		peraggstate->finalfn.fn_expr = reinterpret_cast<Node *>(finalfnexpr);
	}
	peraggstate->aggCollation = aggref->inputcollid;
	get_typlenbyval(aggref->aggtype, &peraggstate->resulttypeLen, &peraggstate->resulttypeByVal);
	get_typlenbyval(aggtranstype, &peraggstate->transtypeLen, &peraggstate->transtypeByVal);

	bool		initValueIsNull;
	Datum		textInitVal = SysCacheGetAttr(AggregateByFunction, aggTuple, Anum_vq_aggregate_agginitval,
											  &initValueIsNull);

	peraggstate->initValueIsNull = initValueIsNull;
	if (initValueIsNull)
		peraggstate->initValue = 0;
	else
	{
		Oid			typinput;
		Oid			typioparam;
		char	   *strInitVal = text_to_cstring(reinterpret_cast<varlena *>(DatumGetPointer(textInitVal)));

		getTypeInputInfo(aggtranstype, &typinput, &typioparam);
		peraggstate->initValue = OidInputFunctionCall(typinput, strInitVal, typioparam, -1);
		pfree(strInitVal);
	}
	ReleaseSysCache(aggTuple);

	/*
	 * A strict transition function with no initial value takes the first
	 * input as its state, which needs an input of the state's type.
	 */
	if (peraggstate->transfn.fn_strict && peraggstate->initValueIsNull &&
		(numArguments < 1 || !IsBinaryCoercible(inputTypes[0], aggtranstype)))
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
				 errmsg("aggregate %u needs to have compatible input type and transition type",
						aggref->aggfnoid)));

	peraggstate->evaldesc = ExecTypeFromTL(aggref->args, false);
	peraggstate->evalslot = ExecInitExtraTupleSlot(estate);
	ExecSetSlotDescriptor(peraggstate->evalslot, peraggstate->evaldesc);
	peraggstate->evalproj = ExecBuildProjectionInfo(aggrefstate->args, aggstate->tmpcontext,
													peraggstate->evalslot, nullptr);

	/* DISTINCT sorts on its own list (ORDER BY is its prefix); else ORDER BY alone. */
	List	   *sortlist;

	if (aggref->aggdistinct != NIL)
	{
		sortlist = aggref->aggdistinct;
		peraggstate->numDistinctCols = list_length(sortlist);
	}
	else
	{
		sortlist = aggref->aggorder;
		peraggstate->numDistinctCols = 0;
	}
	const int	numSortCols = list_length(sortlist);

	peraggstate->numSortCols = numSortCols;
	if (numSortCols > 0)
	{
		if (peraggstate->numInputs == 1)
			get_typlenbyval(inputTypes[0], &peraggstate->inputtypeLen, &peraggstate->inputtypeByVal);
		else if (peraggstate->numDistinctCols > 0)
		{
			peraggstate->uniqslot = ExecInitExtraTupleSlot(estate);
			ExecSetSlotDescriptor(peraggstate->uniqslot, peraggstate->evaldesc);
		}

		peraggstate->sortColIdx = palloc_array<int16>(numSortCols);
		peraggstate->sortOperators = palloc_array<Oid>(numSortCols);
		peraggstate->sortCollations = palloc_array<Oid>(numSortCols);
		peraggstate->sortNullsFirst = palloc_array<bool>(numSortCols);

		int			i = 0;

		for (ListElement *cell = list_head(sortlist); cell != nullptr; cell = lnext(cell))
		{
			auto	   *sortcl = static_cast<SortGroupClause *>(lfirst(cell));
			TargetEntry *tle = get_sortgroupclause_tle(sortcl, aggref->args);

			peraggstate->sortColIdx[i] = tle->resno;
			peraggstate->sortOperators[i] = sortcl->sortop;
			peraggstate->sortCollations[i] = exprCollation(reinterpret_cast<Node *>(tle->expr));
			peraggstate->sortNullsFirst[i] = sortcl->nulls_first;
			i++;
		}

		if (peraggstate->numDistinctCols > 0)
		{
			peraggstate->equalfns = palloc_array<FunctionLookupInfo>(peraggstate->numDistinctCols);
			i = 0;
			for (ListElement *cell = list_head(sortlist); cell != nullptr; cell = lnext(cell))
			{
				auto	   *sortcl = static_cast<SortGroupClause *>(lfirst(cell));

				fmgr_info(get_opcode(sortcl->eqop), &peraggstate->equalfns[i]);
				i++;
			}
		}
	}

	/*
	 * Inputs that are all plain columns of the input row (in order, output i
	 * from copy i) are read from it directly, without the projection.
	 */
	const ProjectionInfo *proj = peraggstate->evalproj;
	bool		plain = numSortCols == 0 && peraggstate->numInputs == numArguments && proj->generic_exprs == NIL &&
		proj->constant_count == 0 && proj->direct_map && proj->simple_count == numArguments;

	for (int i = 0; plain && i < numArguments; i++)
		plain = proj->var_slot_kinds[i] == VQ_VAR_SLOT_OUTER && proj->var_columns[i] > 0;
	peraggstate->input_columns = plain ? proj->var_columns : nullptr;
}

AggExec *
ExecInitAgg(Agg *node, ExecutorState *estate, int32 eflags)
{
	AggExec    *aggstate = palloc0_object<AggExec>();

	aggstate->type = T_AggState;
	aggstate->plan = node;
	aggstate->state = estate;

	/* The first context is the per-input-row one, the second the node's own. */
	ExecAssignExprContext(estate, aggstate);
	aggstate->tmpcontext = aggstate->expr_context;
	ExecAssignExprContext(estate, aggstate);

	aggstate->aggcontext = AllocSetContextCreate(CurrentMemoryContext, "AggContext", ALLOCSET_DEFAULT_SIZES);

	ExecInitScanTupleSlot(estate, aggstate);
	ExecInitResultTupleSlot(estate, aggstate);
	aggstate->hashslot = ExecInitExtraTupleSlot(estate);

	/* Initialising the target list and the qualification collects the aggregate calls. */
	aggstate->target_states = reinterpret_cast<List *>(
		ExecInitExpr(reinterpret_cast<Expr *>(node->targetlist), aggstate));
	aggstate->qual_states = reinterpret_cast<List *>(
		ExecInitExpr(reinterpret_cast<Expr *>(node->qual), aggstate));

	/* The node reads its child forward once per scan; a hashed rescan rereads its table. */
	eflags &= ~(XFLAG_BACKWARD | XFLAG_MARK);
	if (node->aggstrategy == AGG_HASHED)
		eflags &= ~XFLAG_REWIND;
	aggstate->outer_child = ExecInitNode(node->lefttree, estate, eflags);

	ExecAssignScanTypeFromOuterPlan(aggstate);
	ExecAssignResultTypeFromTL(aggstate);
	ExecAssignProjectionInfo(aggstate, nullptr);

	if (node->numCols > 0)
	{
		if (node->aggstrategy == AGG_HASHED)
			execTuplesHashPrepare(node->numCols, node->grpOperators, &aggstate->eqfunctions,
								  &aggstate->hashfunctions);
		else
			aggstate->eqfunctions = execTuplesMatchPrepare(node->numCols, node->grpOperators);
	}

	const int	numaggs = list_length(aggstate->aggs);
	ExprContext *econtext = aggstate->expr_context;

	/* At least one entry each: a node may only group. */
	econtext->agg_values = palloc0_array<Datum>(Max(numaggs, 1));
	econtext->agg_nulls = palloc0_array<bool>(Max(numaggs, 1));
	aggstate->peragg = palloc0_array<AggregateCallState>(Max(numaggs, 1));
	if (node->aggstrategy != AGG_HASHED)
		aggstate->pergroup = palloc0_array<AggregateGroupValue>(Max(numaggs, 1));

	/* Equal calls without volatile functions share one record, so they are computed once. */
	int			aggno = 0;

	for (ListElement *cell = list_head(aggstate->aggs); cell != nullptr; cell = lnext(cell))
	{
		auto	   *aggrefstate = static_cast<AggrefExprState *>(lfirst(cell));
		Aggref	   *aggref = reinterpret_cast<Aggref *>(aggrefstate->expr);
		int			same = -1;

		for (int earlier = 0; earlier < aggno && same < 0; earlier++)
		{
			if (equal(aggref, aggstate->peragg[earlier].aggref) &&
				!contain_volatile_functions(reinterpret_cast<Node *>(aggref)))
				same = earlier;
		}
		if (same >= 0)
		{
			aggrefstate->agg_index = same;
			continue;
		}
		aggrefstate->agg_index = aggno;
		init_aggregate_call(aggstate, aggrefstate, &aggstate->peragg[aggno]);

		const AggregateCallState *call = &aggstate->peragg[aggno];

		for (int i = 0; call->input_columns != nullptr && i < call->numArguments; i++)
			aggstate->last_input_column = Max(aggstate->last_input_column, call->input_columns[i]);
		aggno++;
	}
	aggstate->numaggs = aggno;

	if (node->aggstrategy == AGG_HASHED)
	{
		build_hash_table(aggstate);
		aggstate->hash_needed = find_hash_columns(aggstate);
	}
	return aggstate;
}

/* Ends the sorts of ordered aggregates that a group left open. */
static void
end_aggregate_sorts(AggExec *node)
{
	for (int aggno = 0; aggno < node->numaggs; aggno++)
	{
		AggregateCallState *peraggstate = &node->peragg[aggno];

		if (peraggstate->sortstate != nullptr)
			tuplesort_end(peraggstate->sortstate);
		peraggstate->sortstate = nullptr;
	}
}

static void
end_hash_iteration(AggExec *node)
{
	if (node->iterating)
		hash_seq_term(&node->hashiter);
	node->iterating = false;
}

void
ExecEndAgg(AggExec *node)
{
	end_aggregate_sorts(node);
	if (is_hashed(node))
		end_hash_iteration(node);

	/* Both expression contexts: the node's own, then the per-input-row one. */
	ExecFreeExprContext(node);
	node->expr_context = node->tmpcontext;
	ExecFreeExprContext(node);

	ExecClearTuple(node->scan_slot);
	if (node->grp_firstTuple != nullptr)
		heap_freetuple(node->grp_firstTuple);
	node->grp_firstTuple = nullptr;
	MemoryContextDelete(node->aggcontext);
	ExecEndNode(node->outer_child);
}

void
ExecReScanAgg(AggExec *node)
{
	ExprContext *econtext = node->expr_context;

	node->agg_done = false;
	node->more_from_tlist = false;

	if (is_hashed(node))
	{
		/* Nothing was read yet: the first call fills the table anyway. */
		if (!node->table_filled)
			return;
		/* Same parameters below: the groups are still right, so only the iteration restarts. */
		if (node->outer_child->changed_params == nullptr)
		{
			end_hash_iteration(node);
			hash_seq_init(&node->hashiter, node->hashtable->table);
			node->iterating = true;
			return;
		}
		end_hash_iteration(node);
	}

	end_aggregate_sorts(node);
	if (node->grp_firstTuple != nullptr)
		heap_freetuple(node->grp_firstTuple);
	node->grp_firstTuple = nullptr;
	ExecClearTuple(node->scan_slot);

	for (int i = 0; i < Max(node->numaggs, 1); i++)
	{
		econtext->agg_values[i] = 0;
		econtext->agg_nulls[i] = false;
	}
	MemoryContextResetAndDeleteChildren(node->aggcontext);

	if (is_hashed(node))
		build_hash_table(node);
	else
	{
		for (int i = 0; i < Max(node->numaggs, 1); i++)
			node->pergroup[i] = AggregateGroupValue{0, false, false};
	}

	if (node->outer_child->changed_params == nullptr)
		ExecReScan(node->outer_child);
}
