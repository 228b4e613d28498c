/*
 * plan_cluster.cpp
 *	  CLUSTER's choice between reading the table through its index and a
 *	  sequential scan followed by a sort.
 */
#include "vortaq.h"

#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "optimizer/cost.h"
#include "optimizer/pathnode.h"
#include "optimizer/plancat.h"
#include "optimizer/planner.h"
#include "utils/guc.h"

bool
plan_cluster_use_sort(Oid tableOid, Oid indexOid)
{
	/* A planning state of its own: one SELECT level over the table alone. */
	Query	   *query = makeNode(Query);

	query->commandType = CMD_SELECT;

	PlannerGlobal *glob = makeNode(PlannerGlobal);
	PlannerInfo *root = makeNode(PlannerInfo);

	root->parse = query;
	root->glob = glob;
	root->query_level = 1;
	root->planner_context = CurrentMemoryContext;
	root->wt_param_id = -1;

	RangeTblEntry *rte = makeNode(RangeTblEntry);

	rte->rtekind = RTE_RELATION;
	rte->relid = tableOid;
	rte->relkind = 'r';
	rte->lateral = false;
	rte->inh = false;
	rte->inFromCl = true;
	query->rtable = lappend(NIL, rte);

	setup_simple_rel_arrays(root);
	RelOptInfo *rel = build_simple_rel(root, 1, RELOPT_BASEREL);

	IndexOptInfo *indexInfo = nullptr;
	const ListElement *lc;

	foreach(lc, rel->indexlist)
	{
		IndexOptInfo *candidate = static_cast<IndexOptInfo *>(lfirst(lc));

		if (candidate->indexoid == indexOid)
		{
			indexInfo = candidate;
			break;
		}
	}

	/* An index the planner would not use leaves only the sort. */
	if (indexInfo == nullptr)
		return true;

	rel->rows = rel->tuples;
	rel->width = get_relation_data_width(tableOid, nullptr);
	root->total_table_pages = rel->pages;

	/* Every comparison computes the keys of both rows. */
	EvalCost	indexExprCost;

	cost_qual_eval(&indexExprCost, indexInfo->key_expressions, root);
	const Cost	comparisonCost = 2.0 * (indexExprCost.startup + indexExprCost.per_tuple);

	Path	   *seqScanPath = create_seqscan_path(root, rel, nullptr);
	Path		seqScanAndSortPath {};

	cost_sort(&seqScanAndSortPath, root, NIL, seqScanPath->total_cost, rel->tuples, rel->width, comparisonCost,
			  maintenance_work_mem, -1.0);

	IndexPath  *indexScanPath = create_index_path(root, indexInfo, NIL, NIL, NIL, NIL, NIL, ForwardScanDirection,
												  false, nullptr, 1.0);

	return seqScanAndSortPath.total_cost < indexScanPath->total_cost;
}
