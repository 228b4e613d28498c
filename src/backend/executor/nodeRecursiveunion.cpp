/*
 * nodeRecursiveunion.cpp
 *	  The RecursiveUnion node.
 *
 * The work-table scans of the recursive term find this state through the
 * internal parameter wtParam and read its working table.  After each run
 * of the recursive term the rows it produced become the working table and
 * wtParam is marked changed in the recursive term, which restarts over
 * them on its next fetch.  With UNION (numCols > 0) a row already returned
 * is dropped, so a run that finds only known rows ends the recursion.
 */
#include "vortaq.h"

#include "executor/execGrouping.h"
#include "executor/execProcnode.h"
#include "executor/execstate.h"
#include "executor/nodeRecursiveunion.h"
#include "executor/planstate_setup.h"
#include "executor/tupleslot.h"
#include "executor/vq_hash_ceiling.h"
#include "nodes/bitmapset.h"
#include "nodes/nodetags.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "utils/tuplestore.h"

static void
recursive_union_build_hash_table(RecursiveUnionExec *node)
{
	RecursiveUnion *plan = static_cast<RecursiveUnion *>(node->plan);
	int32		expected = static_cast<int32>(Min(Max(plan->numGroups, 1L), static_cast<long>(INT32_MAX)));

	node->hash_table = BuildTupleHashTable(plan->numCols, plan->dupColIdx, node->eq_functions,
										   node->hash_functions, expected, sizeof(TupleHashEntry),
										   node->table_context, node->temp_context);
	node->table_space = 0;
}

RecursiveUnionExec *
ExecInitRecursiveUnion(RecursiveUnion *node, ExecutorState *estate, int32 eflags)
{
	RecursiveUnionExec *rustate = palloc0_object<RecursiveUnionExec>();

	rustate->type = T_RecursiveUnionState;
	rustate->plan = node;
	rustate->state = estate;
	rustate->recursing = false;
	rustate->intermediate_empty = true;
	rustate->working_table = tuplestore_begin_heap(false, false, work_mem);
	rustate->intermediate_table = tuplestore_begin_heap(false, false, work_mem);
	if (node->numCols > 0)
	{
		rustate->table_context = AllocSetContextCreate(CurrentMemoryContext, "RecursiveUnion hash table",
													   ALLOCSET_DEFAULT_SIZES);
		rustate->temp_context = AllocSetContextCreate(CurrentMemoryContext, "RecursiveUnion",
													  ALLOCSET_DEFAULT_SIZES);
	}

	/* The work-table scans below find this state through the parameter. */
	ParamExecValue *prm = &estate->internal_params[node->wtParam];

	prm->value = PointerGetDatum(rustate);
	prm->is_null = false;

	ExecInitResultTupleSlot(estate, rustate);
	ExecAssignResultTypeFromTL(rustate);
	rustate->projection = nullptr;
	rustate->outer_child = ExecInitNode(node->lefttree, estate, eflags);
	rustate->inner_child = ExecInitNode(node->righttree, estate, eflags);

	if (node->numCols > 0)
	{
		execTuplesHashPrepare(node->numCols, node->dupOperators, &rustate->eq_functions, &rustate->hash_functions);
		recursive_union_build_hash_table(rustate);
	}
	return rustate;
}

/* False when deduplicating and the row was returned before; else remembers it. */
static bool
recursive_union_new_row(RecursiveUnionExec *node, TupleTableSlot *slot)
{
	if (node->hash_table == nullptr)
		return true;

	bool		created;
	TupleHashEntry *entry = LookupTupleHashEntry(node->hash_table, slot, &created);

	MemoryContextReset(node->temp_context);
	if (created)
		vq_hash_table_charge(&node->table_space, entry->first_row, sizeof(TupleHashEntry), "RecursiveUnion");
	return created;
}

TupleTableSlot *
ExecRecursiveUnion(RecursiveUnionExec *node)
{
	RecursiveUnion *plan = static_cast<RecursiveUnion *>(node->plan);

	if (!node->recursing)
	{
		for (;;)
		{
			TupleTableSlot *slot = ExecProcNode(node->outer_child);

			if (slot == nullptr || slot->is_empty)
				break;
			if (!recursive_union_new_row(node, slot))
				continue;
			tuplestore_puttupleslot(node->working_table, slot);
			return slot;
		}
		node->recursing = true;
	}

	for (;;)
	{
		TupleTableSlot *slot = ExecProcNode(node->inner_child);

		if (slot == nullptr || slot->is_empty)
		{
			if (node->intermediate_empty)
				return nullptr;

			/* The rows of this run are what the next run reads. */
			tuplestore_end(node->working_table);
			node->working_table = node->intermediate_table;
			node->intermediate_table = tuplestore_begin_heap(false, false, work_mem);
			node->intermediate_empty = true;
			node->inner_child->changed_params = bms_add_member(node->inner_child->changed_params, plan->wtParam);
			continue;
		}
		if (!recursive_union_new_row(node, slot))
			continue;
		node->intermediate_empty = false;
		tuplestore_puttupleslot(node->intermediate_table, slot);
		return slot;
	}
}

void
ExecEndRecursiveUnion(RecursiveUnionExec *node)
{
	tuplestore_end(node->working_table);
	tuplestore_end(node->intermediate_table);
	if (node->table_context != nullptr)
	{
		MemoryContextDelete(node->table_context);
		MemoryContextDelete(node->temp_context);
	}
	ExecClearTuple(node->result_slot);
	ExecEndNode(node->outer_child);
	ExecEndNode(node->inner_child);
}

void
ExecReScanRecursiveUnion(RecursiveUnionExec *node)
{
	RecursiveUnion *plan = static_cast<RecursiveUnion *>(node->plan);

	node->inner_child->changed_params = bms_add_member(node->inner_child->changed_params, plan->wtParam);
	if (node->outer_child->changed_params == nullptr)
		ExecReScan(node->outer_child);

	if (node->table_context != nullptr)
	{
		MemoryContextResetAndDeleteChildren(node->table_context);
		recursive_union_build_hash_table(node);
	}
	node->recursing = false;
	node->intermediate_empty = true;
	tuplestore_clear(node->working_table);
	tuplestore_clear(node->intermediate_table);
}
