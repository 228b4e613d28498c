/*
 * geqo_eval.cpp
 *	  The worth of a tour: the join relation it describes, built greedily,
 *	  and the cost of that relation's cheapest path.
 *
 * Every trial builds its join relations and paths in a memory context of
 * its own that is deleted afterwards.  While it runs, the join-relation
 * hash index is hidden (it would keep pointers to the trial's relations)
 * and afterwards the join-relation list is cut back to its old length, so
 * nothing outside the trial can reach what was freed.
 */
#include "vortaq.h"

#include <cfloat>

#include "optimizer/geqo.h"
#include "optimizer/pathnode.h"
#include "optimizer/paths.h"
#include "utils/memutils.h"
#include "utils/palloc.h"

namespace
{

constexpr Size kTrialInitBlockSize = 8192;
constexpr Size kTrialMaxBlockSize = 8388608;

/* A join relation built so far and how many initial relations it holds. */
struct PartialJoin
{
	RelOptInfo *joinrel;
	int			size;
};

bool
join_is_desirable(PlannerInfo *root, RelOptInfo *outer_rel, RelOptInfo *inner_rel)
{
	return have_relevant_joinclause(root, outer_rel, inner_rel) ||
		have_join_order_restriction(root, outer_rel, inner_rel);
}

/*
 * Joins new_clump with the first partial join of the list it can join
 * (any legal partner when force, else a desirable one); the result is
 * merged again.  Without a partner the clump goes into the list, which
 * stays in descending size order.
 */
List *
merge_into_clumps(PlannerInfo *root, List *clumps, PartialJoin *new_clump, bool force)
{
	ListElement *prev = nullptr;

	for (ListElement *l = list_head(clumps); l != nullptr; prev = l, l = lnext(l))
	{
		auto	   *old_clump = static_cast<PartialJoin *>(lfirst(l));

		if (!force && !join_is_desirable(root, old_clump->joinrel, new_clump->joinrel))
			continue;

		RelOptInfo *joinrel = make_join_rel(root, old_clump->joinrel, new_clump->joinrel);

		if (joinrel == nullptr)
			continue;
		set_cheapest(joinrel);
		old_clump->joinrel = joinrel;
		old_clump->size += new_clump->size;
		pfree(new_clump);
		clumps = list_delete_cell(clumps, l, prev);
		return merge_into_clumps(root, clumps, old_clump, force);
	}

	if (clumps == NIL || new_clump->size == 1)
		return lappend(clumps, new_clump);

	/* before the first smaller clump, after the run of ones at least as large */
	prev = nullptr;
	for (ListElement *l = list_head(clumps); l != nullptr; prev = l, l = lnext(l))
	{
		if (new_clump->size > static_cast<PartialJoin *>(lfirst(l))->size)
			break;
	}
	if (prev == nullptr)
		return lcons(new_clump, clumps);
	lappend_cell(clumps, prev, new_clump);
	return clumps;
}

}								/* namespace */

RelOptInfo *
gimme_tree(PlannerInfo *root, Gene *tour, int num_gene)
{
	auto	   *state = static_cast<GeneticSearchState *>(root->join_search_state);
	List	   *clumps = NIL;

	for (int rel_count = 0; rel_count < num_gene; rel_count++)
	{
		auto	   *cur_clump = palloc_object<PartialJoin>();

		cur_clump->joinrel = static_cast<RelOptInfo *>(list_nth(state->initial_rels, tour[rel_count] - 1));
		cur_clump->size = 1;
		clumps = merge_into_clumps(root, clumps, cur_clump, false);
	}

	if (length(clumps) > 1)
	{
		List	   *fclumps = NIL;

		for (ListElement *l = list_head(clumps); l != nullptr; l = lnext(l))
			fclumps = merge_into_clumps(root, fclumps, static_cast<PartialJoin *>(lfirst(l)), true);
		clumps = fclumps;
	}

	if (length(clumps) != 1)
		return nullptr;
	return static_cast<PartialJoin *>(lfirst(list_head(clumps)))->joinrel;
}

double
geqo_eval(PlannerInfo *root, Gene *tour, int num_gene)
{
	MemoryContext trial_context = AllocSetContextCreate(CurrentMemoryContext, "GEQO", 0,
														kTrialInitBlockSize, kTrialMaxBlockSize);
	MemoryContext oldcxt = SwitchToMemoryContext(trial_context);

	const int	savelength = length(root->join_rel_list);
	DynaHashTable *savehash = root->join_rel_index;

	root->join_rel_index = nullptr;

	RelOptInfo *joinrel = gimme_tree(root, tour, num_gene);
	const double worth = joinrel != nullptr && joinrel->cheapest_total_path != nullptr
		? joinrel->cheapest_total_path->total_cost
		: DBL_MAX;

	root->join_rel_list = list_truncate(root->join_rel_list, savelength);
	root->join_rel_index = savehash;

	SwitchToMemoryContext(oldcxt);
	MemoryContextDelete(trial_context);
	return worth;
}
