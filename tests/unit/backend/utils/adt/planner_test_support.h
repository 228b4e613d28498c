/*
 * planner_test_support.h
 *	  The planner record the estimator tests hand to a restriction
 *	  estimator: one base relation, range-table index 1, over a table of
 *	  the test (1000 rows on 10 pages), as planning a scan of it would
 *	  leave it.
 */
#ifndef VQ_TEST_PLANNER_TEST_SUPPORT_H
#define VQ_TEST_PLANNER_TEST_SUPPORT_H

#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "nodes/relation.h"
#include "utils/palloc.h"

static inline PlannerInfo *
planner_over_table(Oid relid, const char *alias)
{
	PlannerInfo *root = makeNode(PlannerInfo);

	root->parse = makeNode(Query);
	root->base_rel_array_size = 2;
	root->base_rel_array = palloc0_array<RelOptInfo *>(2);
	root->range_entry_array = palloc0_array<RangeTblEntry *>(2);

	RangeTblEntry *rte = makeNode(RangeTblEntry);

	rte->rtekind = RTE_RELATION;
	rte->relid = relid;
	rte->eref = makeAlias(alias, NIL);
	root->range_entry_array[1] = rte;

	RelOptInfo *rel = makeNode(RelOptInfo);

	rel->reloptkind = RELOPT_BASEREL;
	rel->relid = 1;
	rel->relids = bms_make_singleton(1);
	rel->rtekind = RTE_RELATION;
	rel->tuples = 1000;
	rel->rows = 1000;
	rel->pages = 10;
	root->base_rel_array[1] = rel;
	return root;
}

#endif							/* VQ_TEST_PLANNER_TEST_SUPPORT_H */
