/*
 * nodeUnique.cpp
 *	  The Unique node.
 *
 * The last row returned is kept as a copy in the result slot: the child
 * overwrites its own slot with the next row.
 */
#include "vortaq.h"

#include "executor/execGrouping.h"
#include "executor/execProcnode.h"
#include "executor/execstate.h"
#include "executor/nodeUnique.h"
#include "executor/planstate_setup.h"
#include "executor/tupleslot.h"
#include "nodes/nodetags.h"
#include "utils/memutils.h"

// Returns one row for each run of equal neighbouring rows from the child, so equal rows must
// arrive next to each other to collapse into one. Setup builds the result slot, the child and the
// equality functions. A fetch pulls child rows until one differs from the copy in the result slot.
// An empty result slot means that no run has begun.
UniqueExec *
ExecInitUnique(Unique *node, ExecutorState *estate, int32 eflags)
{
	UniqueExec *uniquestate = palloc0_object<UniqueExec>();

	uniquestate->type = T_UniqueState;
	uniquestate->plan = node;
	uniquestate->state = estate;
	uniquestate->temp_context = AllocSetContextCreate(CurrentMemoryContext, "Unique", ALLOCSET_DEFAULT_SIZES);

	ExecInitResultTupleSlot(estate, uniquestate);
	uniquestate->outer_child = ExecInitNode(node->lefttree, estate, eflags);
	ExecAssignResultTypeFromTL(uniquestate);
	uniquestate->projection = nullptr;
	uniquestate->eq_functions = execTuplesMatchPrepare(node->numCols, node->uniqOperators);
	return uniquestate;
}

TupleTableSlot *
ExecUnique(UniqueExec *node)
{
	Unique	   *plan = static_cast<Unique *>(node->plan);
	TupleTableSlot *result = node->result_slot;

	// Child values 1, 1, 2, 1 come out as 1, 2, 1.
	for (;;)
	{
		TupleTableSlot *slot = ExecProcNode(node->outer_child);

		if (slot == nullptr || slot->is_empty)
		{
			ExecClearTuple(result);
			return nullptr;
		}
		/* The first row always starts a run. */
		if (result->is_empty ||
			!execTuplesMatch(slot, result, plan->numCols, plan->uniqColIdx, node->eq_functions,
							 node->temp_context))
			return ExecCopySlot(result, slot);
	}
}

void
ExecEndUnique(UniqueExec *node)
{
	ExecClearTuple(node->result_slot);
	MemoryContextDelete(node->temp_context);
	ExecEndNode(node->outer_child);
}

void
ExecReScanUnique(UniqueExec *node)
{
	// Left filled, the slot would swallow the new scan's first row whenever it equals the last row
	// returned before.
	ExecClearTuple(node->result_slot);
	if (node->outer_child->changed_params == nullptr)
		ExecReScan(node->outer_child);
}
