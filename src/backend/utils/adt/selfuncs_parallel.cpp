/*
 * selfuncs_parallel.cpp
 *	  Weak bodies of the planner routines the estimators call.
 */
#include "vortaq.h"

#include "optimizer/cost.h"
#include "optimizer/pathnode.h"
#include "optimizer/plancat.h"
#include "optimizer/predtest.h"
#include "utils/lsyscache.h"

/* weak: written in parallel (relation records), deleted at merge */
__attribute__((weak)) RelOptInfo *
find_base_rel(PlannerInfo *root, int relid)
{
	if (relid > 0 && relid < root->base_rel_array_size && root->base_rel_array[relid])
		return root->base_rel_array[relid];
	elog(ERROR, "no relation entry for relid %d", relid);
	__builtin_unreachable();
}

/* weak: written in parallel (relation records), deleted at merge */
__attribute__((weak)) RelOptInfo *
find_join_rel(PlannerInfo *root, Relids relids)
{
	ListElement *lc;

	foreach(lc, root->join_rel_list)
	{
		RelOptInfo *rel = static_cast<RelOptInfo *>(lfirst(lc));

		if (bms_equal(rel->relids, relids))
			return rel;
	}
	return nullptr;
}

/* weak: written in parallel (relation facts), deleted at merge */
__attribute__((weak)) bool
has_unique_index(RelOptInfo *rel, AttrNumber attno)
{
	(void) rel;
	(void) attno;
	return false;
}

/* weak: written in parallel (cost model), deleted at merge */
__attribute__((weak)) void
cost_qual_eval(EvalCost *cost, List *quals, PlannerInfo *root)
{
	(void) quals;
	(void) root;
	cost->startup = 0;
	cost->per_tuple = 0;
}

/* weak: written in parallel (cost model), deleted at merge */
__attribute__((weak)) double
index_pages_fetched(double tuples_fetched, BlockNumber pages, double index_pages, PlannerInfo *root)
{
	(void) index_pages;
	(void) root;
	return tuples_fetched < pages ? tuples_fetched : pages;
}

/* weak: written in parallel (clause selectivity), deleted at merge */
__attribute__((weak)) Selectivity
clauselist_selectivity(PlannerInfo *root, List *clauses, int varRelid, JoinType jointype, SpecialJoinInfo *sjinfo)
{
	Selectivity s = 1.0;
	ListElement *lc;

	foreach(lc, clauses)
		s *= clause_selectivity(root, static_cast<Node *>(lfirst(lc)), varRelid, jointype, sjinfo);
	return s;
}

/* weak: written in parallel (clause selectivity), deleted at merge */
__attribute__((weak)) Selectivity
clause_selectivity(PlannerInfo *root, Node *clause, int varRelid, JoinType jointype, SpecialJoinInfo *sjinfo)
{
	(void) root;
	(void) clause;
	(void) varRelid;
	(void) jointype;
	(void) sjinfo;
	return 0.5;
}

/* weak: written in parallel (clause selectivity), deleted at merge */
__attribute__((weak)) Selectivity
restriction_selectivity(PlannerInfo *root, Oid operatorid, List *args, Oid inputcollid, int varRelid)
{
	RegProcedure oprrest = get_oprrest(operatorid);

	if (!oprrest)
		return 0.5;
	return DatumGetFloat8(OidFunctionCall4Coll(oprrest, inputcollid, PointerGetDatum(root),
											   ObjectIdGetDatum(operatorid), PointerGetDatum(args),
											   Int32GetDatum(varRelid)));
}

/* weak: written in parallel (clause selectivity), deleted at merge */
__attribute__((weak)) Selectivity
join_selectivity(PlannerInfo *root, Oid operatorid, List *args, Oid inputcollid, JoinType jointype,
				 SpecialJoinInfo *sjinfo)
{
	RegProcedure oprjoin = get_oprjoin(operatorid);

	if (!oprjoin)
		return 0.5;
	return DatumGetFloat8(OidFunctionCall5Coll(oprjoin, inputcollid, PointerGetDatum(root),
											   ObjectIdGetDatum(operatorid), PointerGetDatum(args),
											   Int16GetDatum(static_cast<int16>(jointype)),
											   PointerGetDatum(sjinfo)));
}

/* weak: written in parallel (predicate proofs), deleted at merge */
__attribute__((weak)) bool
predicate_implied_by(List *predicate_list, List *restrictinfo_list)
{
	(void) restrictinfo_list;
	return predicate_list == NIL;
}
