/*
 * createplan_parallel.cpp
 *	  Plan-node constructors plan creation calls that are being written at
 *	  the same time.
 */
#include "vortaq.h"

#include "optimizer/planmain.h"

/* weak: written in parallel (plan-node constructors), deleted at merge */
__attribute__((weak)) Result *
make_result(PlannerInfo *root, List *tlist, Node *resconstantqual, Plan *subplan)
{
	Result	   *node = makeNode(Result);

	node->targetlist = tlist;
	node->resconstantqual = resconstantqual;
	node->lefttree = subplan;
	costs_from_plan(node, subplan);
	return node;
}

/* weak: written in parallel (plan-node constructors), deleted at merge */
__attribute__((weak)) Append *
make_append(List *appendplans, List *tlist)
{
	Append	   *node = makeNode(Append);

	node->targetlist = tlist;
	node->appendplans = appendplans;
	return node;
}

/* weak: written in parallel (plan-node constructors), deleted at merge */
__attribute__((weak)) SubqueryScan *
make_subqueryscan(List *tlist, List *qpqual, uint32 scanrelid, Plan *subplan)
{
	SubqueryScan *node = makeNode(SubqueryScan);

	node->targetlist = tlist;
	node->qual = qpqual;
	node->scanrelid = scanrelid;
	node->subplan = subplan;
	return node;
}

/* weak: written in parallel (plan-node constructors), deleted at merge */
__attribute__((weak)) Sort *
make_sort_from_sortclauses(PlannerInfo *root, List *sortcls, Plan *lefttree)
{
	Sort	   *node = makeNode(Sort);

	node->targetlist = lefttree->targetlist;
	node->lefttree = lefttree;
	return node;
}

/* weak: written in parallel (plan-node constructors), deleted at merge */
__attribute__((weak)) Sort *
new_sort_node(PlannerInfo *root, Plan *lefttree, int numCols, int16 *sortColIdx, Oid *sortOperators,
			  Oid *collations, bool *nullsFirst, double limit_tuples)
{
	Sort	   *node = makeNode(Sort);

	node->targetlist = lefttree->targetlist;
	node->lefttree = lefttree;
	node->numCols = numCols;
	node->sortColIdx = sortColIdx;
	node->sortOperators = sortOperators;
	node->collations = collations;
	node->nullsFirst = nullsFirst;
	return node;
}

/* weak: written in parallel (plan-node constructors), deleted at merge */
__attribute__((weak)) Material *
new_material_node(Plan *lefttree)
{
	Material   *node = makeNode(Material);

	node->targetlist = lefttree->targetlist;
	node->lefttree = lefttree;
	return node;
}

/* weak: written in parallel (plan-node constructors), deleted at merge */
__attribute__((weak)) Agg *
make_agg(PlannerInfo *root, List *tlist, List *qual, AggStrategy aggstrategy, const AggregateCostSummary *aggcosts,
		 int numGroupCols, int16 *grpColIdx, Oid *grpOperators, long numGroups, Plan *lefttree)
{
	Agg		   *node = makeNode(Agg);

	node->targetlist = tlist;
	node->qual = qual;
	node->aggstrategy = aggstrategy;
	node->numCols = numGroupCols;
	node->grpColIdx = grpColIdx;
	node->grpOperators = grpOperators;
	node->numGroups = static_cast<int32>(numGroups);
	node->lefttree = lefttree;
	return node;
}

/* weak: written in parallel (plan-node constructors), deleted at merge */
__attribute__((weak)) Unique *
make_unique(Plan *lefttree, List *distinctList)
{
	Unique	   *node = makeNode(Unique);

	node->targetlist = lefttree->targetlist;
	node->lefttree = lefttree;
	node->numCols = list_length(distinctList);
	return node;
}

/* weak: written in parallel (plan-node constructors), deleted at merge */
__attribute__((weak)) Plan *
prepare_sort_from_pathkeys(PlannerInfo *root, Plan *lefttree, List *pathkeys, Relids relids,
						   const int16 *reqColIdx, bool adjust_tlist_in_place, int *p_numsortkeys,
						   int16 **p_sortColIdx, Oid **p_sortOperators, Oid **p_collations, bool **p_nullsFirst)
{
	*p_numsortkeys = 0;
	*p_sortColIdx = nullptr;
	*p_sortOperators = nullptr;
	*p_collations = nullptr;
	*p_nullsFirst = nullptr;
	return lefttree;
}

/* weak: written in parallel (plan-node constructors), deleted at merge */
__attribute__((weak)) bool
is_projection_capable_plan(Plan *plan)
{
	switch (nodeTag(plan))
	{
		case T_Hash:
		case T_Material:
		case T_Sort:
		case T_Unique:
		case T_SetOp:
		case T_LockRows:
		case T_Limit:
		case T_ModifyTable:
		case T_Append:
		case T_MergeAppend:
		case T_RecursiveUnion:
			return false;
		default:
			return true;
	}
}
