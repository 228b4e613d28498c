/*
 * costsize_parallel.cpp
 *	  Weak definitions of the routines the cost model calls while their
 *	  owners write them, so that the tree links before they land.
 */
#include "vortaq.h"

#include "optimizer/clauses.h"
#include "optimizer/cost.h"
#include "optimizer/pathnode.h"
#include "optimizer/placeholder.h"
#include "optimizer/plancat.h"
#include "optimizer/restrictinfo.h"
#include "utils/selfuncs.h"
#include "utils/spccache.h"

/* weak: written in parallel (relation records), deleted at merge */
__attribute__((weak)) RelOptInfo *
find_base_rel(PlannerInfo *root, int relid)
{
	return root->base_rel_array[relid];
}

/* weak: written in parallel (placeholders), deleted at merge */
__attribute__((weak)) PlaceHolderInfo *
find_placeholder_info(PlannerInfo *root, PlaceHolderVar *phv, bool create_new_ph)
{
	ListElement *lc;

	(void) create_new_ph;
	foreach(lc, root->placeholder_list)
	{
		PlaceHolderInfo *phinfo = static_cast<PlaceHolderInfo *>(lfirst(lc));

		if (phinfo->phid == phv->phid)
			return phinfo;
	}
	elog(ERROR, "too late to create a new PlaceHolderInfo");
	__builtin_unreachable();
}

/* weak: written in parallel (relation facts), deleted at merge */
__attribute__((weak)) int32
get_relation_data_width(Oid relid, int32 *attr_widths)
{
	(void) relid;
	(void) attr_widths;
	return 0;
}

/* weak: written in parallel (restriction clauses), deleted at merge */
__attribute__((weak)) bool
join_clause_is_movable_into(RestrictInfo *rinfo, Relids currentrelids, Relids current_and_outer)
{
	return bms_is_subset(rinfo->clause_relids, current_and_outer) &&
		bms_overlap(currentrelids, rinfo->clause_relids) && !bms_overlap(currentrelids, rinfo->outer_relids) &&
		!bms_overlap(currentrelids, rinfo->nullable_relids);
}

/* weak: written in parallel (estimators), deleted at merge */
__attribute__((weak)) Selectivity
booltestsel(PlannerInfo *root, BoolTestType booltesttype, Node *arg, int varRelid, JoinType jointype,
			SpecialJoinInfo *sjinfo)
{
	return 0.5;
}

/* weak: written in parallel (estimators), deleted at merge */
__attribute__((weak)) Selectivity
nulltestsel(PlannerInfo *root, NullTestType nulltesttype, Node *arg, int varRelid, JoinType jointype,
			SpecialJoinInfo *sjinfo)
{
	return nulltesttype == IS_NULL ? 0.005 : 0.995;
}

/* weak: written in parallel (estimators), deleted at merge */
__attribute__((weak)) Selectivity
scalararraysel(PlannerInfo *root, ScalarArrayOpExpr *clause, bool is_join_clause, int varRelid, JoinType jointype,
			   SpecialJoinInfo *sjinfo)
{
	return 0.5;
}

/* weak: written in parallel (estimators), deleted at merge */
__attribute__((weak)) int
estimate_array_length(Node *arrayexpr)
{
	return 10;
}

/* weak: written in parallel (estimators), deleted at merge */
__attribute__((weak)) Selectivity
rowcomparesel(PlannerInfo *root, RowCompareExpr *clause, int varRelid, JoinType jointype, SpecialJoinInfo *sjinfo)
{
	return 0.5;
}

/* weak: written in parallel (estimators), deleted at merge */
__attribute__((weak)) void
mergejoinscansel(PlannerInfo *root, Node *clause, Oid opfamily, int strategy, bool nulls_first,
				 Selectivity *leftstart, Selectivity *leftend, Selectivity *rightstart, Selectivity *rightend)
{
	*leftstart = *rightstart = 0.0;
	*leftend = *rightend = 1.0;
}

/* weak: written in parallel (estimators), deleted at merge */
__attribute__((weak)) Selectivity
estimate_hash_bucketsize(PlannerInfo *root, Node *hashkey, double nbuckets)
{
	return 0.1;
}

/* weak: written in parallel (estimators), deleted at merge */
__attribute__((weak)) void
get_tablespace_page_costs(Oid spcid, double *spc_random_page_cost, double *spc_seq_page_cost)
{
	if (spc_random_page_cost)
		*spc_random_page_cost = random_page_cost;
	if (spc_seq_page_cost)
		*spc_seq_page_cost = seq_page_cost;
}

/* weak: written in parallel (estimators), deleted at merge */
__attribute__((weak)) Node *
estimate_expression_value(PlannerInfo *root, Node *node)
{
	return node;
}
