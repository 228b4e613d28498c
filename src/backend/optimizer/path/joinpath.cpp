/*
 * joinpath.cpp
 *	  The candidate paths of one join relation for one ordered pair of
 *	  inputs and one join type: merge joins on sorted inputs, nested loops
 *	  and merge joins on the orders the outer paths have, and hash joins.
 *	  Each candidate is costed cheaply first and built only when it could
 *	  survive in the join relation's path list.
 */
#include "vortaq.h"

#include "executor/plancaps.h"
#include "nodes/nodetags.h"
#include "optimizer/cost.h"
#include "optimizer/pathnode.h"
#include "optimizer/paths.h"
#include "utils/elog.h"

namespace
{

/* What every candidate of one add_paths_to_joinrel call shares. */
struct VqJoinPathContext
{
	PlannerInfo *root;
	RelOptInfo *joinrel;
	RelOptInfo *outerrel;
	RelOptInfo *innerrel;
	// Stays as the caller passed it, JOIN_UNIQUE_OUTER and JOIN_UNIQUE_INNER included. The methods
	// below switch to JOIN_INNER in a local copy or argument once one input has been made
	// distinct, and still test this field to know which input that was.
	JoinType	jointype;
	SpecialJoinInfo *sjinfo;
	List	   *restrictlist;
	List	   *mergeclauses;	/* all usable merge clauses */
	// Filled for JOIN_SEMI and JOIN_ANTI; for other join types it keeps the zeros it was
	// initialised with.
	SemiJoinFactors semifactors;
	// Relations outside the join that a parameterized join path may depend on; null is the empty
	// set.
	Relids		param_source_rels;
};

// True when the path needs values from rel at run time. Such a path cannot be merge or hash joined
// with rel; a nested loop with rel on the outer side can feed it.
bool
path_param_by_rel(Path *path, RelOptInfo *rel)
{
	return bms_overlap(path_required_outer(path), rel->relids);
}

// JOIN_SEMI and the two unique types do not count, so their pushed-down clauses are still looked
// at as join clauses.
bool
is_outer_join_type(JoinType jointype)
{
	return jointype == JOIN_LEFT || jointype == JOIN_FULL || jointype == JOIN_RIGHT || jointype == JOIN_ANTI;
}

/* Sets outer_is_left when the clause's sides fall one on each input. */
bool
clause_fits_join_sides(RestrictInfo *rinfo, RelOptInfo *outerrel, RelOptInfo *innerrel)
{
	// The flag is written into the clause itself, which both input orders share, so it holds for
	// the order tested last. With outer {1,3} and inner {2}, a clause with sides {1} and {2} gives
	// true, and false once the inputs are swapped. A side that spans both inputs, such as {1,2},
	// fits neither way and leaves the flag untouched.
	if (bms_is_subset(rinfo->left_relids, outerrel->relids) && bms_is_subset(rinfo->right_relids, innerrel->relids))
	{
		rinfo->outer_is_left = true;
		return true;
	}
	if (bms_is_subset(rinfo->left_relids, innerrel->relids) && bms_is_subset(rinfo->right_relids, outerrel->relids))
	{
		rinfo->outer_is_left = false;
		return true;
	}
	return false;
}

// Outside an outer join, a class with a constant pins its members to one value, so sorting on it
// orders nothing. A null class counts as not redundant.
bool
ec_is_redundant_const(EquivalenceClass *ec)
{
	return ec != nullptr && ec->ec_has_const && !ec->ec_below_outer_join;
}

/* The usable merge clauses; *mergejoin_allowed tells whether a merge join may be built at all. */
List *
mergeable_join_clauses(VqJoinPathContext *cx, bool *mergejoin_allowed)
{
	List	   *result = NIL;
	// Matters for right and full joins alone: they must emit unmatched inner rows, so every join
	// clause has to take part in the merge. For ON a.x = b.x AND a.y < b.y, a left join gets the
	// first clause and may merge, while a full join gets mergejoin_allowed = false.
	bool		have_nonmergeable = false;
	const bool	outer_join = is_outer_join_type(cx->jointype);
	ListElement *lc;

	foreach(lc, cx->restrictlist)
	{
		RestrictInfo *rinfo = static_cast<RestrictInfo *>(lfirst(lc));

		// At an outer join a pushed-down clause filters the joined rows and does not decide which
		// rows match, so it neither drives the merge nor counts as an obstacle.
		if (outer_join && rinfo->is_pushed_down)
			continue;
		if (!rinfo->can_join || rinfo->mergeopfamilies == NIL)
		{
			// A constant clause cannot be a merge clause, but it does not rule out a right or full
			// merge join either.
			if (!(rinfo->clause != nullptr && IsA(rinfo->clause, Const)))
				have_nonmergeable = true;
			continue;
		}
		if (!clause_fits_join_sides(rinfo, cx->outerrel, cx->innerrel))
		{
			have_nonmergeable = true;
			continue;
		}
		// Comes before the class fields are read, so that the test below sees the classes as this
		// call leaves them.
		update_mergeclause_eclasses(cx->root, rinfo);
		if (ec_is_redundant_const(rinfo->left_equivalence_class) ||
			ec_is_redundant_const(rinfo->right_equivalence_class))
		{
			have_nonmergeable = true;
			continue;
		}
		result = lappend(result, rinfo);
	}
	*mergejoin_allowed = !((cx->jointype == JOIN_RIGHT || cx->jointype == JOIN_FULL) && have_nonmergeable);
	return result;
}

// While the join relation lies on one side of a special join and has not reached the other, its
// parameters may come from anywhere outside that side. With base relations {1,2,3} and a left join
// of {1} to {2,3}, join relation {2,3} gets {1}; join relation {1,2} touches both sides and gets
// nothing. Full joins are handled from either side.
Relids
compute_param_source_rels(PlannerInfo *root, RelOptInfo *joinrel)
{
	Relids		sources = nullptr;
	ListElement *lc;

	foreach(lc, root->join_info_list)
	{
		SpecialJoinInfo *sjinfo = static_cast<SpecialJoinInfo *>(lfirst(lc));

		if (bms_overlap(joinrel->relids, sjinfo->min_righthand) && !bms_overlap(joinrel->relids, sjinfo->min_lefthand))
			sources = bms_join(sources, bms_difference(root->all_baserels, sjinfo->min_righthand));
		if (sjinfo->jointype == JOIN_FULL && bms_overlap(joinrel->relids, sjinfo->min_lefthand) &&
			!bms_overlap(joinrel->relids, sjinfo->min_righthand))
			sources = bms_join(sources, bms_difference(root->all_baserels, sjinfo->min_lefthand));
	}
	// Lateral references have to be met by parameters whatever the join order, so their relations
	// are always acceptable sources.
	return bms_add_members(sources, joinrel->lateral_relids);
}

/* The inner path's parameters come partly from the outer relation and partly from elsewhere. */
bool
params_allow_star_join(Path *outer_path, Path *inner_path)
{
	// With an outer relation {1}, an inner path needing {1,3} qualifies, since the loop supplies 1
	// and 3 stays a parameter of the join. One needing just {1} or just {3} does not.
	Relids		inner_paramrels = path_required_outer(inner_path);
	Relids		outer_relids = outer_path->parent_rel->relids;

	return bms_overlap(inner_paramrels, outer_relids) && bms_nonempty_difference(inner_paramrels, outer_relids);
}

void
consider_nestloop_path(VqJoinPathContext *cx, JoinType jointype, Path *outer_path, Path *inner_path,
					   List *pathkeys)
{
	// What the join still needs from outside once the outer path has fed the inner one. The set is
	// freed here on each rejection and handed on to the new path otherwise.
	Relids		required_outer = calc_nestloop_required_outer(outer_path, inner_path);

	if (!bms_is_empty(required_outer))
	{
		if (!bms_overlap(required_outer, cx->param_source_rels) && !params_allow_star_join(outer_path, inner_path))
		{
			bms_free(required_outer);
			return;
		}
	}
	// Refuses an inner path that would need a placeholder computed partly from the outer relation
	// and partly from elsewhere, because the outer side alone cannot supply its value. With outer
	// {1} and inner parameters {1,3}, a placeholder evaluated at {1,3} is such a case.
	if (have_dangerous_phv(cx->root, outer_path->parent_rel->relids, path_required_outer(inner_path)))
	{
		bms_free(required_outer);
		return;
	}

	JoinCostScratch scratch{};

	initial_cost_nestloop(cx->root, &scratch, jointype, outer_path, inner_path, cx->sjinfo, &cx->semifactors);
	if (add_path_precheck(cx->joinrel, scratch.startup, scratch.total, pathkeys, required_outer))
		add_path(cx->joinrel,
				 reinterpret_cast<Path *>(create_nestloop_path(cx->root, cx->joinrel, jointype, &scratch, cx->sjinfo,
																&cx->semifactors, outer_path, inner_path,
																cx->restrictlist, pathkeys, required_outer)));
	else
		bms_free(required_outer);
}

void
consider_mergejoin_path(VqJoinPathContext *cx, JoinType jointype, Path *outer_path, Path *inner_path,
						List *pathkeys, List *mergeclauses, List *outersortkeys, List *innersortkeys)
{
	// In a merge join neither input can feed the other, so the needs of both remain. Callers leave
	// out input paths parameterized by the opposite relation beforehand.
	Relids		required_outer = calc_non_nestloop_required_outer(outer_path, inner_path);

	if (!bms_is_empty(required_outer) && !bms_overlap(required_outer, cx->param_source_rels))
	{
		bms_free(required_outer);
		return;
	}
	// A sort key list that is not NIL asks for an explicit sort of that input, so it is dropped
	// when the path already has the order. Keys (x) are met by a path sorted on (x, y); keys (x,
	// y) are not met by one sorted on (x). This must precede the costing, or a needless sort would
	// be charged.
	if (outersortkeys != NIL && pathkeys_contained_in(outersortkeys, outer_path->pathkeys))
		outersortkeys = NIL;
	if (innersortkeys != NIL && pathkeys_contained_in(innersortkeys, inner_path->pathkeys))
		innersortkeys = NIL;

	JoinCostScratch scratch{};

	initial_cost_mergejoin(cx->root, &scratch, jointype, mergeclauses, outer_path, inner_path, outersortkeys,
						   innersortkeys);
	if (add_path_precheck(cx->joinrel, scratch.startup, scratch.total, pathkeys, required_outer))
		add_path(cx->joinrel,
				 reinterpret_cast<Path *>(create_mergejoin_path(cx->root, cx->joinrel, jointype, &scratch,
																 cx->sjinfo, outer_path, inner_path,
																 cx->restrictlist, pathkeys, required_outer,
																 mergeclauses, outersortkeys, innersortkeys)));
	else
		bms_free(required_outer);
}

void
consider_hashjoin_path(VqJoinPathContext *cx, JoinType jointype, Path *outer_path, Path *inner_path,
					   List *hashclauses)
{
	Relids		required_outer = calc_non_nestloop_required_outer(outer_path, inner_path);

	// There is no star join exception here as there is for nested loops, since a hash join passes
	// no values from one input to the other.
	if (!bms_is_empty(required_outer) && !bms_overlap(required_outer, cx->param_source_rels))
	{
		bms_free(required_outer);
		return;
	}

	JoinCostScratch scratch{};

	initial_cost_hashjoin(cx->root, &scratch, jointype, hashclauses, outer_path, inner_path, cx->sjinfo,
						  &cx->semifactors);
	// NIL path keys: the output of a hash join is not taken to have any order.
	if (add_path_precheck(cx->joinrel, scratch.startup, scratch.total, NIL, required_outer))
		add_path(cx->joinrel,
				 reinterpret_cast<Path *>(create_hashjoin_path(cx->root, cx->joinrel, jointype, &scratch,
																cx->sjinfo, &cx->semifactors, outer_path,
																inner_path, cx->restrictlist, required_outer,
																hashclauses)));
	else
		bms_free(required_outer);
}

void
sorted_merge_joins(VqJoinPathContext *cx)
{
	Path	   *outer_path = cx->outerrel->cheapest_total_path;
	Path	   *inner_path = cx->innerrel->cheapest_total_path;
	JoinType	jointype = cx->jointype;

	// Both inputs can be sorted explicitly here, so one pair, the cheapest by total cost, is
	// enough.
	if (outer_path == nullptr || inner_path == nullptr || path_param_by_rel(outer_path, cx->innerrel) ||
		path_param_by_rel(inner_path, cx->outerrel))
		return;
	// Once the input is distinct, a plain inner join gives the semijoin's result, hence the switch
	// to JOIN_INNER.
	if (jointype == JOIN_UNIQUE_OUTER)
	{
		outer_path = reinterpret_cast<Path *>(create_unique_path(cx->root, cx->outerrel, outer_path, cx->sjinfo));
		jointype = JOIN_INNER;
	}
	else if (jointype == JOIN_UNIQUE_INNER)
	{
		inner_path = reinterpret_cast<Path *>(create_unique_path(cx->root, cx->innerrel, inner_path, cx->sjinfo));
		jointype = JOIN_INNER;
	}
	if (outer_path == nullptr || inner_path == nullptr)
		return;

	List	   *all_keys = select_outer_pathkeys_for_merge(cx->root, cx->mergeclauses, cx->joinrel);
	ListElement *lc;

	// Each key leads once, with the others following in their original order. Keys (a, b, c) give
	// (a, b, c), (b, a, c) and (c, a, b), so the number of candidates grows with the keys and not
	// with their permutations.
	foreach(lc, all_keys)
	{
		PathKey    *front = static_cast<PathKey *>(lfirst(lc));
		List	   *outerkeys = all_keys;

		// The deletion works on a copy because the loop is still walking all_keys.
		if (lc != list_head(all_keys))
			outerkeys = lcons(front, list_delete_ptr(list_copy(all_keys), front));

		// The clauses and the inner keys are derived again for each order, since they have to line
		// up with the outer keys position by position.
		List	   *cur_clauses = find_mergeclauses_for_pathkeys(cx->root, outerkeys, true, cx->mergeclauses);
		List	   *innerkeys = make_inner_pathkeys_for_merge(cx->root, cur_clauses, outerkeys);
		List	   *merge_pathkeys = build_join_pathkeys(cx->root, cx->joinrel, jointype, outerkeys);

		consider_mergejoin_path(cx, jointype, outer_path, inner_path, merge_pathkeys, cur_clauses, outerkeys,
								innerkeys);
	}
}

/* Merge joins of one outer path with presorted inner paths, longest usable key prefix first. */
void
presorted_inner_merge_joins(VqJoinPathContext *cx, JoinType jointype, Path *outer_path, Path *inner_cheapest,
							List *merge_pathkeys, List *mergeclauses, List *innersortkeys, bool use_all_clauses)
{
	// The cheapest presorted inner paths so far. A shorter prefix merges on fewer clauses, so its
	// path is proposed only when it is strictly cheaper than these.
	Path	   *best_total = nullptr;
	Path	   *best_startup = nullptr;
	const int	num_sortkeys = list_length(innersortkeys);

	// The caller has already proposed this path; starting from it keeps it from being proposed
	// again.
	if (pathkeys_contained_in(innersortkeys, inner_cheapest->pathkeys))
		best_total = best_startup = inner_cheapest;

	// With keys (a, b) and a path of total cost 100 found for both, a path sorted on (a) alone is
	// proposed at cost 80 and passed over at cost 120.
	for (int n = num_sortkeys; n > 0; n--)
	{
		// Right and full joins cannot leave a merge clause out, so for them the full key list is
		// the only trial.
		if (use_all_clauses && n < num_sortkeys)
			break;

		// Truncation changes the list in place, so it is given a copy.
		List	   *trialkeys = list_truncate(list_copy(innersortkeys), n);
		List	   *trialclauses = nullptr;
		// A separate flag is needed because NIL, a null pointer, can also be a computed answer.
		bool		clauses_known = false;
		// Worked out when a candidate first wins and then shared by the total and startup cases,
		// so a trial without a winner costs no clause search.
		auto		clauses_for_trial = [&]() {
			if (!clauses_known)
			{
				trialclauses = n < num_sortkeys ?
					find_mergeclauses_for_pathkeys(cx->root, trialkeys, false, mergeclauses) :
					mergeclauses;
				clauses_known = true;
			}
			return trialclauses;
		};

		Path	   *by_total = get_cheapest_path_for_pathkeys(cx->innerrel->pathlist, trialkeys, nullptr,
															  COST_CRITERION_TOTAL);

		if (by_total != nullptr &&
			(best_total == nullptr || compare_path_costs(by_total, best_total, COST_CRITERION_TOTAL) < 0))
		{
			consider_mergejoin_path(cx, jointype, outer_path, by_total, merge_pathkeys, clauses_for_trial(), NIL,
									NIL);
			best_total = by_total;
		}

		Path	   *by_startup = get_cheapest_path_for_pathkeys(cx->innerrel->pathlist, trialkeys, nullptr,
																COST_CRITERION_STARTUP);

		if (by_startup != nullptr &&
			(best_startup == nullptr || compare_path_costs(by_startup, best_startup, COST_CRITERION_STARTUP) < 0))
		{
			// A path that is also the best by total cost has been proposed already, in this loop
			// or by the caller.
			if (by_startup != best_total)
				consider_mergejoin_path(cx, jointype, outer_path, by_startup, merge_pathkeys, clauses_for_trial(),
										NIL, NIL);
			best_startup = by_startup;
		}
	}
}

void
match_unsorted_outer(VqJoinPathContext *cx)
{
	JoinType	jointype = cx->jointype;
	bool		nestjoin_ok;
	bool		use_all_clauses;

	switch (jointype)
	{
		case JOIN_INNER:
		case JOIN_LEFT:
		case JOIN_SEMI:
		case JOIN_ANTI:
			nestjoin_ok = true;
			use_all_clauses = false;
			break;
		// A nested loop has no way to emit unmatched inner rows, so these two types depend on
		// merge joins here, and on all merge clauses being used.
		case JOIN_RIGHT:
		case JOIN_FULL:
			nestjoin_ok = false;
			use_all_clauses = true;
			break;
		case JOIN_UNIQUE_OUTER:
		case JOIN_UNIQUE_INNER:
			jointype = JOIN_INNER;
			nestjoin_ok = true;
			use_all_clauses = false;
			break;
		default:
			elog(ERROR, "unrecognized join type: %d", static_cast<int>(jointype));
			return;
	}

	Path	   *inner_cheapest = cx->innerrel->cheapest_total_path;
	// A materialized copy of the inner path, cheaper to rescan for each outer row. It stays null
	// when nested loops are ruled out, materialization is disabled, the inner input is made
	// distinct, or the path's node already materializes its output.
	Path	   *matpath = nullptr;

	// An inner path that needs the outer relation is no use for a merge join. Nested loops can
	// still reach such paths through cheapest_parameterized_paths.
	if (inner_cheapest != nullptr && path_param_by_rel(inner_cheapest, cx->outerrel))
		inner_cheapest = nullptr;
	if (cx->jointype == JOIN_UNIQUE_INNER)
	{
		// The distinct inner path is the sole inner input for this join type, so without it there
		// is nothing to build.
		if (inner_cheapest == nullptr)
			return;
		inner_cheapest =
			reinterpret_cast<Path *>(create_unique_path(cx->root, cx->innerrel, inner_cheapest, cx->sjinfo));
		if (inner_cheapest == nullptr)
			return;
	}
	else if (nestjoin_ok && enable_material && inner_cheapest != nullptr &&
			 !ExecMaterializesOutput(inner_cheapest->pathtype))
		matpath = reinterpret_cast<Path *>(create_material_path(cx->innerrel, inner_cheapest));

	ListElement *lc;

	foreach(lc, cx->outerrel->pathlist)
	{
		Path	   *outer_path = static_cast<Path *>(lfirst(lc));

		if (path_param_by_rel(outer_path, cx->innerrel))
			continue;
		if (cx->jointype == JOIN_UNIQUE_OUTER)
		{
			// Only the cheapest path is made distinct; the other outer paths are not tried for
			// this type.
			if (outer_path != cx->outerrel->cheapest_total_path)
				continue;
			outer_path =
				reinterpret_cast<Path *>(create_unique_path(cx->root, cx->outerrel, outer_path, cx->sjinfo));
			if (outer_path == nullptr)
				continue;
		}

		List	   *merge_pathkeys = build_join_pathkeys(cx->root, cx->joinrel, jointype, outer_path->pathkeys);

		if (cx->jointype == JOIN_UNIQUE_INNER)
			consider_nestloop_path(cx, jointype, outer_path, inner_cheapest, merge_pathkeys);
		else if (nestjoin_ok)
		{
			ListElement *lc2;

			foreach(lc2, cx->innerrel->cheapest_parameterized_paths)
				consider_nestloop_path(cx, jointype, outer_path, static_cast<Path *>(lfirst(lc2)), merge_pathkeys);
			if (matpath != nullptr)
				consider_nestloop_path(cx, jointype, outer_path, matpath, merge_pathkeys);
		}

		// Merge joins of a distinct outer input are left to sorted_merge_joins.
		if (cx->jointype == JOIN_UNIQUE_OUTER || inner_cheapest == nullptr)
			continue;

		List	   *mergeclauses =
			find_mergeclauses_for_pathkeys(cx->root, outer_path->pathkeys, true, cx->mergeclauses);

		// A full join goes on even without merge clauses, because no nested loop can stand in for
		// it.
		if (mergeclauses == NIL && jointype != JOIN_FULL)
			continue;
		// With merge clauses on a and b, an outer path sorted on a alone matches one of two, which
		// a right or full join cannot accept.
		if (use_all_clauses && list_length(mergeclauses) != list_length(cx->mergeclauses))
			continue;

		List	   *innersortkeys = make_inner_pathkeys_for_merge(cx->root, mergeclauses, outer_path->pathkeys);

		// No outer sort keys are passed, since the clauses were chosen to fit the order the outer
		// path already has.
		consider_mergejoin_path(cx, jointype, outer_path, inner_cheapest, merge_pathkeys, mergeclauses, NIL,
								innersortkeys);
		// The presorted paths of the inner relation are not distinct, so joining them as
		// JOIN_INNER could repeat outer rows.
		if (cx->jointype == JOIN_UNIQUE_INNER)
			continue;
		presorted_inner_merge_joins(cx, jointype, outer_path, inner_cheapest, merge_pathkeys, mergeclauses,
									innersortkeys, use_all_clauses);
	}
}

void
hash_joins_for_rel(VqJoinPathContext *cx)
{
	const bool	outer_join = is_outer_join_type(cx->jointype);
	List	   *hashclauses = NIL;
	ListElement *lc;

	// Unlike the merge case, a clause that cannot be hashed does not rule out any join type; it is
	// merely left out of the hash clauses. One usable clause is enough to go on.
	foreach(lc, cx->restrictlist)
	{
		RestrictInfo *rinfo = static_cast<RestrictInfo *>(lfirst(lc));

		if (outer_join && rinfo->is_pushed_down)
			continue;
		if (!rinfo->can_join || rinfo->hashjoinoperator == InvalidOid)
			continue;
		if (clause_fits_join_sides(rinfo, cx->outerrel, cx->innerrel))
			hashclauses = lappend(hashclauses, rinfo);
	}
	if (hashclauses == NIL)
		return;

	Path	   *outer_startup = cx->outerrel->cheapest_startup_path;
	Path	   *outer_total = cx->outerrel->cheapest_total_path;
	Path	   *inner_total = cx->innerrel->cheapest_total_path;

	// When either cheapest path depends on the other input, no hash join is tried, the
	// parameterized pairs below included.
	if (outer_total == nullptr || inner_total == nullptr || path_param_by_rel(outer_total, cx->innerrel) ||
		path_param_by_rel(inner_total, cx->outerrel))
		return;

	if (cx->jointype == JOIN_UNIQUE_OUTER)
	{
		Path	   *unique_outer =
			reinterpret_cast<Path *>(create_unique_path(cx->root, cx->outerrel, outer_total, cx->sjinfo));

		if (unique_outer != nullptr)
			consider_hashjoin_path(cx, JOIN_INNER, unique_outer, inner_total, hashclauses);
		return;
	}
	if (cx->jointype == JOIN_UNIQUE_INNER)
	{
		Path	   *unique_inner =
			reinterpret_cast<Path *>(create_unique_path(cx->root, cx->innerrel, inner_total, cx->sjinfo));

		if (unique_inner == nullptr)
			return;
		consider_hashjoin_path(cx, JOIN_INNER, outer_total, unique_inner, hashclauses);
		// A cheap start helps on the outer side alone: the inner input is read in full to build
		// the hash table before rows are joined.
		if (outer_startup != nullptr && outer_startup != outer_total)
			consider_hashjoin_path(cx, JOIN_INNER, outer_startup, unique_inner, hashclauses);
		return;
	}

	if (outer_startup != nullptr)
		consider_hashjoin_path(cx, cx->jointype, outer_startup, inner_total, hashclauses);

	ListElement *lco;

	foreach(lco, cx->outerrel->cheapest_parameterized_paths)
	{
		Path	   *outer_path = static_cast<Path *>(lfirst(lco));

		if (path_param_by_rel(outer_path, cx->innerrel))
			continue;

		ListElement *lci;

		foreach(lci, cx->innerrel->cheapest_parameterized_paths)
		{
			Path	   *inner_path = static_cast<Path *>(lfirst(lci));

			if (path_param_by_rel(inner_path, cx->outerrel))
				continue;
			// This pair was already proposed just before the loops.
			if (outer_path == outer_startup && inner_path == inner_total)
				continue;
			consider_hashjoin_path(cx, cx->jointype, outer_path, inner_path, hashclauses);
		}
	}
}

}							/* namespace */

void
add_paths_to_joinrel(PlannerInfo *root, RelOptInfo *joinrel, RelOptInfo *outerrel, RelOptInfo *innerrel,
					 JoinType jointype, SpecialJoinInfo *sjinfo, List *restrictlist)
{
	// Zeroed so that the merge clauses are NIL when the search for them is skipped.
	VqJoinPathContext cx{};

	cx.root = root;
	cx.joinrel = joinrel;
	cx.outerrel = outerrel;
	cx.innerrel = innerrel;
	cx.jointype = jointype;
	cx.sjinfo = sjinfo;
	cx.restrictlist = restrictlist;

	bool		mergejoin_allowed = true;

	// A full join ignores the enable switches, here and for hashing, because merge and hash joins
	// are the only methods it has.
	if (enable_mergejoin || jointype == JOIN_FULL)
		cx.mergeclauses = mergeable_join_clauses(&cx, &mergejoin_allowed);
	if (jointype == JOIN_SEMI || jointype == JOIN_ANTI)
		compute_semi_anti_join_factors(root, outerrel, innerrel, jointype, sjinfo, restrictlist, &cx.semifactors);
	// Has to be set before any candidate is considered, as the parameter tests read it.
	cx.param_source_rels = compute_param_source_rels(root, joinrel);

	// Skipping match_unsorted_outer loses no nested loops: the flag is false for right and full
	// joins alone, which get none there. With merge joins switched off it stays true, so the other
	// types still get their nested loops.
	if (mergejoin_allowed)
	{
		sorted_merge_joins(&cx);
		match_unsorted_outer(&cx);
	}
	if (enable_hashjoin || jointype == JOIN_FULL)
		hash_joins_for_rel(&cx);
}
