/*
 * nodeSort.cpp
 *	  The Sort plan node.
 *
 * The first fetch reads every row of the child into a tuple sort and
 * sorts it; every fetch then returns the next row in the executor's
 * direction.  The node shields its child from rewind, backward and mark
 * requirements by keeping them itself (a random-access sort), so the child
 * is started without them.  A rescan with nothing changed below and the
 * same bound only rewinds the sorted result; otherwise the sort is thrown
 * away and made again on the next fetch.
 */
#include "vortaq.h"

#include "executor/execProcnode.h"
#include "executor/execstate.h"
#include "executor/nodeSort.h"
#include "executor/planstate_setup.h"
#include "executor/tupleslot.h"
#include "nodes/nodetags.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "utils/tuplesort.h"

namespace
{

constexpr int32 kAbsorbedFlags = XFLAG_REWIND | XFLAG_BACKWARD | XFLAG_MARK;

/* Sets the executor's direction for one scope, whatever unwinds it. */
class DirectionScope
{
public:
	DirectionScope(ExecutorState *estate, ScanDirection direction) : estate_(estate), saved_(estate->direction)
	{
		estate->direction = direction;
	}
	~DirectionScope() { estate_->direction = saved_; }
	DirectionScope(const DirectionScope &) = delete;
	DirectionScope &operator=(const DirectionScope &) = delete;

private:
	ExecutorState *estate_;
	ScanDirection saved_;
};

void
sort_input(SortExec *node)
{
	const Sort *plan = static_cast<const Sort *>(node->plan);
	ExecutorState *estate = node->state;
	PlanState  *outer = node->outer_child;
	DirectionScope forward(estate, ForwardScanDirection);
	TupleSorter *sort = tuplesort_begin_heap(ExecGetResultType(outer), plan->numCols, plan->sortColIdx,
											 plan->sortOperators, plan->collations, plan->nullsFirst, work_mem,
											 node->random_access);

	node->sort = sort;
	if (node->bounded)
		tuplesort_set_bound(sort, node->bound);
	for (;;)
	{
		TupleTableSlot *slot = ExecProcNode(outer);

		if (slot == nullptr || slot->is_empty)
			break;
		tuplesort_puttupleslot(sort, slot);
	}
	tuplesort_performsort(sort);
	node->sorted = true;
	node->sorted_bounded = node->bounded;
	node->sorted_bound = node->bound;
}

void
end_sort(SortExec *node)
{
	if (node->sort != nullptr)
		tuplesort_end(node->sort);
	node->sort = nullptr;
	node->sorted = false;
}

}								/* namespace */

SortExec *
ExecInitSort(Sort *node, ExecutorState *estate, int32 eflags)
{
	SortExec   *sortstate = palloc0_object<SortExec>();

	sortstate->type = T_SortState;
	sortstate->plan = node;
	sortstate->state = estate;
	sortstate->random_access = (eflags & kAbsorbedFlags) != 0;
	sortstate->bounded = false;
	sortstate->sorted = false;
	sortstate->sort = nullptr;

	ExecInitResultTupleSlot(estate, sortstate);
	ExecInitScanTupleSlot(estate, sortstate);

	sortstate->outer_child = ExecInitNode(node->lefttree, estate, eflags & ~kAbsorbedFlags);

	ExecAssignScanTypeFromOuterPlan(sortstate);
	ExecAssignResultTypeFromTL(sortstate);
	return sortstate;
}

TupleTableSlot *
ExecSort(SortExec *node)
{
	if (!node->sorted)
		sort_input(node);

	TupleTableSlot *slot = node->result_slot;

	(void) tuplesort_gettupleslot(node->sort, node->state->direction != BackwardScanDirection, slot);
	return slot;
}

void
ExecEndSort(SortExec *node)
{
	ExecClearTuple(node->result_slot);
	ExecClearTuple(node->scan_slot);
	end_sort(node);
	ExecEndNode(node->outer_child);
}

void
ExecReScanSort(SortExec *node)
{
	if (node->sort == nullptr)
		return;

	/* The slot may hold a row the sort handed over. */
	ExecClearTuple(node->result_slot);

	PlanState  *outer = node->outer_child;
	const bool	sameBound = node->bounded == node->sorted_bounded && node->bound == node->sorted_bound;

	if (node->sorted && outer->changed_params == nullptr && sameBound && node->random_access)
	{
		tuplesort_rescan(node->sort);
		return;
	}
	end_sort(node);
	if (outer->changed_params == nullptr)
		ExecReScan(outer);
}

void
ExecSortMarkPos(SortExec *node)
{
	if (node->sorted)
		tuplesort_markpos(node->sort);
}

void
ExecSortRestrPos(SortExec *node)
{
	if (node->sorted)
		tuplesort_restorepos(node->sort);
}
