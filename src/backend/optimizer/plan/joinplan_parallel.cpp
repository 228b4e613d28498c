/*
 * joinplan_parallel.cpp
 *	  Weak bodies of routines written in parallel that the join-tree
 *	  planning entry calls.
 */
#include "vortaq.h"

#include "optimizer/pathnode.h"
#include "optimizer/paths.h"
#include "optimizer/planmain.h"
#include "utils/elog.h"

/* weak: written in parallel (equivalence classes), deleted at merge */
__attribute__((weak)) bool
process_equivalence(PlannerInfo *, RestrictInfo *, bool)
{
	return false;
}

/* weak: written in parallel (equivalence classes), deleted at merge */
__attribute__((weak)) void
reconsider_outer_join_clauses(PlannerInfo *root)
{
	List	   *lists[] = {root->left_join_clauses, root->right_join_clauses,
						   root->full_join_clauses};
	ListElement *lc;

	root->left_join_clauses = root->right_join_clauses = root->full_join_clauses = NIL;
	for (List *l : lists)
		foreach(lc, l)
			distribute_restrictinfo_to_rels(root, static_cast<RestrictInfo *>(lfirst(lc)));
}

/* weak: written in parallel (equivalence classes), deleted at merge */
__attribute__((weak)) void
generate_base_implied_equalities(PlannerInfo *)
{
}

/* weak: written in parallel (sort orders), deleted at merge */
__attribute__((weak)) void
initialize_mergeclause_eclasses(PlannerInfo *, RestrictInfo *)
{
}

/* weak: written in parallel (sort orders), deleted at merge */
__attribute__((weak)) Path *
get_cheapest_fractional_path_for_pathkeys(List *paths, List *pathkeys, Relids required_outer,
										  double fraction)
{
	Path	   *best = nullptr;
	ListElement *lc;

	foreach(lc, paths)
	{
		Path	   *path = static_cast<Path *>(lfirst(lc));

		if (!pathkeys_contained_in(pathkeys, path->pathkeys) ||
			!bms_is_subset(path_required_outer(path), required_outer))
			continue;
		if (best == nullptr || compare_fractional_path_costs(best, path, fraction) > 0)
			best = path;
	}
	return best;
}

/* weak: written in parallel (sort orders), deleted at merge */
__attribute__((weak)) List *
convert_subquery_pathkeys(PlannerInfo *, RelOptInfo *, List *)
{
	return NIL;
}
