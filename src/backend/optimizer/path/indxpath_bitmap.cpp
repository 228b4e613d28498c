/*
 * indxpath_bitmap.cpp
 *	  Bitmap paths of a plain relation: an OR clause whose every arm some
 *	  index (or AND of indexes) can fetch becomes an OR of bitmap paths,
 *	  and of the bitmap-capable paths the cheapest AND is chosen, one
 *	  leader at a time, each later path joining the group only when it
 *	  makes the heap scan cheaper.
 */
#include "vortaq.h"

#include <algorithm>

#include "indxpath_internal.h"
#include "nodes/nodetags.h"
#include "optimizer/clauses.h"
#include "optimizer/cost.h"
#include "optimizer/pathnode.h"
#include "optimizer/paths.h"
#include "optimizer/predtest.h"
#include "optimizer/restrictinfo.h"

namespace
{

[[noreturn]] void
unrecognized_bitmap_node(const Path *path)
{
	elog(ERROR, "unrecognized node type: %d", static_cast<int>(nodeTag(path)));
	__builtin_unreachable();
}

/* The index clauses and predicates of every index path in a bitmap tree, AND and OR nodes alike. */
void
find_indexpath_quals(Path *bitmapqual, List **quals, List **preds)
{
	const ListElement *lc;

	switch (nodeTag(bitmapqual))
	{
		case T_BitmapAndPath:
			foreach(lc, reinterpret_cast<BitmapAndPath *>(bitmapqual)->bitmapquals)
				find_indexpath_quals(static_cast<Path *>(lfirst(lc)), quals, preds);
			return;
		case T_BitmapOrPath:
			foreach(lc, reinterpret_cast<BitmapOrPath *>(bitmapqual)->bitmapquals)
				find_indexpath_quals(static_cast<Path *>(lfirst(lc)), quals, preds);
			return;
		case T_IndexPath:
			{
				IndexPath  *ipath = reinterpret_cast<IndexPath *>(bitmapqual);

				*quals = list_concat(*quals, get_actual_clauses(ipath->indexclauses));
				*preds = list_concat(*preds, list_copy(ipath->indexinfo->indpred));
				return;
			}
		default:
			unrecognized_bitmap_node(bitmapqual);
	}
}

/* The position of node in *clauselist (by equal), appended when new. */
int
clause_position(Node *node, List **clauselist)
{
	int			i = 0;
	const ListElement *lc;

	foreach(lc, *clauselist)
	{
		if (equal(node, lfirst(lc)))
			return i;
		i++;
	}
	*clauselist = lappend(*clauselist, node);
	return i;
}

Cost
bitmap_tree_cost(Path *path)
{
	Cost		cost;
	Selectivity selec;

	cost_bitmap_tree_node(path, &cost, &selec);
	return cost;
}

/* Cheaper first; of equal cost the more selective. */
bool
bitmap_candidate_before(const BitmapCandidate &a, const BitmapCandidate &b)
{
	Cost		acost;
	Cost		bcost;
	Selectivity aselec;
	Selectivity bselec;

	cost_bitmap_tree_node(a.path, &acost, &aselec);
	cost_bitmap_tree_node(b.path, &bcost, &bselec);
	if (acost != bcost)
		return acost < bcost;
	return aselec < bselec;
}

/* The total cost of a heap scan over the bitmap tree, with the tree's own parameterisation. */
Cost
estimate_bitmap_heap_cost(PlannerInfo *root, RelOptInfo *rel, Path *bitmapqual)
{
	BitmapHeapPath bpath{};
	Relids		required_outer = get_bitmap_tree_required_outer(bitmapqual);

	bpath.type = T_BitmapHeapPath;
	bpath.pathtype = T_BitmapHeapScan;
	bpath.parent_rel = rel;
	bpath.parameterization = get_baserel_parampathinfo(root, rel, required_outer);
	bpath.bitmapqual = bitmapqual;
	cost_bitmap_heap_scan(&bpath, root, rel, bpath.parameterization, bitmapqual,
						  estimate_outer_loop_count(root, required_outer));
	return bpath.total_cost;
}

Cost
estimate_bitmap_and_cost(PlannerInfo *root, RelOptInfo *rel, List *paths)
{
	BitmapAndPath apath{};

	apath.type = T_BitmapAndPath;
	apath.pathtype = T_BitmapAnd;
	apath.parent_rel = rel;
	apath.bitmapquals = paths;
	cost_bitmap_and_node(&apath, root);
	return estimate_bitmap_heap_cost(root, rel, &apath);
}

/* Whether one of the predicates, taken alone, follows from the clauses. */
bool
some_predicate_implied(List *preds, List *clauses)
{
	const ListElement *lc;

	foreach(lc, preds)
		if (predicate_implied_by(lappend(NIL, lfirst(lc)), clauses))
			return true;
	return false;
}

/*
 * The bitmap paths of the indexes that can fetch the rows of one OR arm:
 * an index whose predicate is not proven for the relation is used only
 * when the arm's clauses with the other clauses prove it.
 */
List *
make_bitmap_paths_for_or_arm(PlannerInfo *root, RelOptInfo *rel, List *clauses, List *other_clauses)
{
	List	   *result = NIL;
	List	   *all_clauses = NIL;
	const ListElement *lc;

	foreach(lc, rel->indexlist)
	{
		IndexOptInfo *index = static_cast<IndexOptInfo *>(lfirst(lc));

		if (!index->am_bitmap_scan)
			continue;

		bool		useful_predicate = false;

		if (index->indpred != NIL && !index->predOK)
		{
			if (all_clauses == NIL)
				all_clauses = list_concat(list_copy(clauses), list_copy(other_clauses));
			if (!predicate_implied_by(index->indpred, all_clauses))
				continue;
			useful_predicate = !predicate_implied_by(index->indpred, other_clauses);
		}

		IndexColumnClauses clauseset{};

		collect_clauses_for_index(index, clauses, &clauseset);
		if (!clauseset.clauses_found && !useful_predicate)
			continue;
		collect_clauses_for_index(index, other_clauses, &clauseset);

		SkippedArrayClauses none;

		result = list_concat(result, make_index_paths_for_clauses(root, rel, index, &clauseset, useful_predicate,
																  IndexScanKind::bitmap, false, false, &none));
	}
	return result;
}

/* Without the non-OR clauses that mention other relations. */
List *
restriction_clauses_only(RelOptInfo *rel, List *clauses)
{
	List	   *result = NIL;
	const ListElement *lc;

	foreach(lc, clauses)
	{
		RestrictInfo *rinfo = static_cast<RestrictInfo *>(lfirst(lc));

		if (restriction_is_or_clause(rinfo) || bms_is_subset(rinfo->clause_relids, rel->relids))
			result = lappend(result, rinfo);
	}
	return result;
}

}							/* namespace */

Relids
get_bitmap_tree_required_outer(Path *bitmapqual)
{
	Relids		result = nullptr;
	const ListElement *lc;

	switch (nodeTag(bitmapqual))
	{
		case T_IndexPath:
			return bms_copy(path_required_outer(bitmapqual));
		case T_BitmapAndPath:
			foreach(lc, reinterpret_cast<BitmapAndPath *>(bitmapqual)->bitmapquals)
				result = bms_join(result, get_bitmap_tree_required_outer(static_cast<Path *>(lfirst(lc))));
			return result;
		case T_BitmapOrPath:
			foreach(lc, reinterpret_cast<BitmapOrPath *>(bitmapqual)->bitmapquals)
				result = bms_join(result, get_bitmap_tree_required_outer(static_cast<Path *>(lfirst(lc))));
			return result;
		default:
			unrecognized_bitmap_node(bitmapqual);
	}
}

List *
generate_bitmap_or_paths(PlannerInfo *root, RelOptInfo *rel, List *clauses, List *other_clauses,
						 bool restriction_only)
{
	List	   *result = NIL;
	/* every clause the arms may use, put together at the first OR clause */
	List	   *all_clauses = NIL;
	bool		have_all_clauses = false;
	const ListElement *lc;

	foreach(lc, clauses)
	{
		RestrictInfo *rinfo = static_cast<RestrictInfo *>(lfirst(lc));

		if (!restriction_is_or_clause(rinfo))
			continue;
		if (!have_all_clauses)
		{
			all_clauses = list_concat(list_copy(clauses), list_copy(other_clauses));
			have_all_clauses = true;
		}

		List	   *arm_trees = NIL;
		const ListElement *lca;

		foreach(lca, reinterpret_cast<BoolExpr *>(rinfo->orclause)->args)
		{
			Node	   *orarg = static_cast<Node *>(lfirst(lca));
			List	   *arm_paths;

			if (and_clause(orarg))
			{
				List	   *andargs = reinterpret_cast<BoolExpr *>(orarg)->args;

				if (restriction_only)
					andargs = restriction_clauses_only(rel, andargs);
				arm_paths = make_bitmap_paths_for_or_arm(root, rel, andargs, all_clauses);
				/* ORs nested inside the arm */
				arm_paths = list_concat(arm_paths, generate_bitmap_or_paths(root, rel, andargs, all_clauses,
																			restriction_only));
			}
			else
			{
				List	   *orargs = lappend(NIL, orarg);

				if (restriction_only)
					orargs = restriction_clauses_only(rel, orargs);
				arm_paths = make_bitmap_paths_for_or_arm(root, rel, orargs, all_clauses);
			}

			/* An arm no index can fetch leaves the whole OR to a sequential read. */
			if (arm_paths == NIL)
			{
				arm_trees = NIL;
				break;
			}
			arm_trees = lappend(arm_trees, pick_bitmap_and_combination(root, rel, arm_paths));
		}
		if (arm_trees != NIL)
			result = lappend(result, create_bitmap_or_path(root, rel, arm_trees));
	}
	return result;
}

int
collect_bitmap_candidates(PlannerInfo *root, List *paths, BitmapCandidate **candidates_p)
{
	(void) root;
	BitmapCandidate *candidates = palloc_array<BitmapCandidate>(static_cast<Size>(length(paths)));
	List	   *clauselist = NIL;
	int			count = 0;
	const ListElement *lc;

	foreach(lc, paths)
	{
		BitmapCandidate cand{static_cast<Path *>(lfirst(lc)), NIL, NIL, nullptr};
		const ListElement *lq;

		find_indexpath_quals(cand.path, &cand.clauses, &cand.preds);
		foreach(lq, cand.clauses)
			cand.positions = bms_add_member(cand.positions, clause_position(static_cast<Node *>(lfirst(lq)),
																			&clauselist));
		foreach(lq, cand.preds)
			cand.positions = bms_add_member(cand.positions, clause_position(static_cast<Node *>(lfirst(lq)),
																			&clauselist));

		/* Of paths using the same clauses only the cheaper takes part (a tie keeps the earlier). */
		int			same = 0;

		while (same < count && !bms_equal(candidates[same].positions, cand.positions))
			same++;
		if (same < count)
		{
			if (bitmap_tree_cost(cand.path) < bitmap_tree_cost(candidates[same].path))
				candidates[same] = cand;
			continue;
		}
		candidates[count++] = cand;
	}
	*candidates_p = candidates;
	return count;
}

Path *
pick_bitmap_and_combination(PlannerInfo *root, RelOptInfo *rel, List *paths)
{
	if (length(paths) == 1)
		return static_cast<Path *>(lfirst(list_head(paths)));

	BitmapCandidate *cands;
	const int	ncands = collect_bitmap_candidates(root, paths, &cands);

	if (ncands == 1)
		return cands[0].path;

	std::stable_sort(cands, cands + ncands, bitmap_candidate_before);

	List	   *best_paths = NIL;
	Cost		best_cost = 0;

	for (int i = 0; i < ncands; i++)
	{
		List	   *group = lappend(NIL, cands[i].path);
		Cost		group_cost = estimate_bitmap_heap_cost(root, rel, cands[i].path);
		List	   *qualsofar = list_concat(list_copy(cands[i].clauses), list_copy(cands[i].preds));
		Bitmapset  *positions = bms_copy(cands[i].positions);

		for (int j = i + 1; j < ncands; j++)
		{
			const BitmapCandidate &cand = cands[j];

			if (bms_overlap(cand.positions, positions))
				continue;
			if (some_predicate_implied(cand.preds, qualsofar))
				continue;

			group = lappend(group, cand.path);

			const Cost	newcost = estimate_bitmap_and_cost(root, rel, group);

			if (newcost < group_cost)
			{
				group_cost = newcost;
				qualsofar = list_concat(qualsofar, list_concat(list_copy(cand.clauses), list_copy(cand.preds)));
				positions = bms_add_members(positions, cand.positions);
			}
			else
				group = list_truncate(group, length(group) - 1);
		}
		if (i == 0 || group_cost < best_cost)
		{
			best_paths = group;
			best_cost = group_cost;
		}
	}

	if (length(best_paths) == 1)
		return static_cast<Path *>(lfirst(list_head(best_paths)));
	return reinterpret_cast<Path *>(create_bitmap_and_path(root, rel, best_paths));
}
