/*
 * analyzejoins.cpp
 *	  Removal of left joins whose inner side contributes nothing.
 *
 * A LEFT JOIN to one table returns exactly its outer rows when no column of
 * that table is used above the join and a unique index proves that the
 * join condition matches at most one inner row per outer row.  Such a
 * relation is taken out of the planner state (its record marked dead, its
 * relid dropped from every relation set that names it, the clauses that
 * mention it re-distributed or dropped) and out of the join list.  One
 * removal can make another join removable, so the search starts over after
 * each.
 */
#include "vortaq.h"

#include "nodes/nodetags.h"
#include "optimizer/joininfo.h"
#include "optimizer/paths.h"
#include "optimizer/pathnode.h"
#include "optimizer/planmain.h"
#include "optimizer/var.h"
#include "utils/elog.h"

namespace
{

bool
clause_matches_join_sides(RestrictInfo *rinfo, Relids outerrelids, Relids innerrelids)
{
	if (bms_is_subset(rinfo->left_relids, outerrelids) &&
		bms_is_subset(rinfo->right_relids, innerrelids))
	{
		rinfo->outer_is_left = true;
		return true;
	}
	if (bms_is_subset(rinfo->left_relids, innerrelids) &&
		bms_is_subset(rinfo->right_relids, outerrelids))
	{
		rinfo->outer_is_left = false;
		return true;
	}
	return false;
}

/* Whether a clause is the join's own condition rather than one pushed down onto it. */
bool
is_own_join_clause(const RestrictInfo *rinfo, Relids joinrelids)
{
	return !rinfo->is_pushed_down && bms_equal(rinfo->required_relids, joinrelids);
}

/* Whether no placeholder needs the inner relation above the join. */
bool
placeholders_allow_removal(PlannerInfo *root, int innerrelid, Relids joinrelids)
{
	ListElement *l;

	foreach(l, root->placeholder_list)
	{
		auto	   *phinfo = (PlaceHolderInfo *) lfirst(l);

		if (bms_is_member(innerrelid, phinfo->ph_lateral))
			return false;
		if (bms_is_subset(phinfo->ph_needed, joinrelids) ||
			!bms_is_member(innerrelid, phinfo->ph_eval_at))
			continue;
		if (bms_is_subset(phinfo->ph_eval_at, bms_make_singleton(innerrelid)))
			return false;
		if (bms_is_member(innerrelid, pull_varnos((Node *) phinfo->ph_var->phexpr)))
			return false;
	}
	return true;
}

bool
left_join_removable(PlannerInfo *root, SpecialJoinInfo *sjinfo)
{
	if (sjinfo->jointype != JOIN_LEFT || sjinfo->delay_upper_joins ||
		bms_membership(sjinfo->min_righthand) != BMS_SINGLETON)
		return false;

	const int	innerrelid = bms_singleton_member(sjinfo->min_righthand);
	RelOptInfo *innerrel = find_base_rel(root, innerrelid);

	if (innerrel->reloptkind != RELOPT_BASEREL || innerrel->rtekind != RTE_RELATION ||
		innerrel->indexlist == NIL)
		return false;

	Relids		joinrelids = bms_union(sjinfo->min_lefthand, sjinfo->min_righthand);

	/* no column of the inner relation may be used above the join */
	for (int i = innerrel->max_attr - innerrel->min_attr; i >= 0; i--)
	{
		if (!bms_is_subset(innerrel->attr_needed_by[i], joinrelids))
			return false;
	}
	if (!placeholders_allow_removal(root, innerrelid, joinrelids))
		return false;

	List	   *clause_list = NIL;
	ListElement *l;

	foreach(l, innerrel->joininfo)
	{
		auto	   *rinfo = (RestrictInfo *) lfirst(l);

		if (!is_own_join_clause(rinfo, joinrelids))
		{
			/* a condition above the join that uses the inner relation keeps it */
			if (bms_is_member(innerrelid, rinfo->clause_relids))
				return false;
			continue;
		}
		if (rinfo->can_join && rinfo->mergeopfamilies != NIL &&
			clause_matches_join_sides(rinfo, sjinfo->min_lefthand, innerrel->relids))
			clause_list = lappend(clause_list, rinfo);
	}
	return relation_has_unique_index_for(root, innerrel, clause_list, NIL, NIL);
}

void
drop_rel_from_planner_state(PlannerInfo *root, int relid, Relids joinrelids)
{
	RelOptInfo *rel = find_base_rel(root, relid);

	rel->reloptkind = RELOPT_DEADREL;

	for (int rti = 1; rti < root->base_rel_array_size; rti++)
	{
		RelOptInfo *otherrel = root->base_rel_array[rti];

		if (otherrel == nullptr || otherrel == rel)
			continue;
		for (int i = otherrel->max_attr - otherrel->min_attr; i >= 0; i--)
			otherrel->attr_needed_by[i] = bms_del_member(otherrel->attr_needed_by[i], relid);
	}

	ListElement *l;

	foreach(l, root->join_info_list)
	{
		auto	   *sjinfo = (SpecialJoinInfo *) lfirst(l);

		sjinfo->min_lefthand = bms_del_member(sjinfo->min_lefthand, relid);
		sjinfo->min_righthand = bms_del_member(sjinfo->min_righthand, relid);
		sjinfo->syn_lefthand = bms_del_member(sjinfo->syn_lefthand, relid);
		sjinfo->syn_righthand = bms_del_member(sjinfo->syn_righthand, relid);
	}

	List	   *kept = NIL;

	foreach(l, root->placeholder_list)
	{
		auto	   *phinfo = (PlaceHolderInfo *) lfirst(l);

		if (bms_is_subset(phinfo->ph_needed, joinrelids) && bms_is_member(relid, phinfo->ph_eval_at))
			continue;			/* only the removed join needed it */
		phinfo->ph_eval_at = bms_del_member(phinfo->ph_eval_at, relid);
		phinfo->ph_needed = bms_del_member(phinfo->ph_needed, relid);
		kept = lappend(kept, phinfo);
	}
	root->placeholder_list = kept;

	/*
	 * The join's own clauses go with it; a clause pushed down from above
	 * that mentions other relations too is placed again without relid.
	 */
	List	   *joininfos = list_copy(rel->joininfo);

	foreach(l, joininfos)
	{
		auto	   *rinfo = (RestrictInfo *) lfirst(l);

		remove_join_clause_from_rels(root, rinfo, rinfo->required_relids);
		if (!is_own_join_clause(rinfo, joinrelids))
		{
			rinfo->required_relids = bms_del_member(bms_copy(rinfo->required_relids), relid);
			distribute_restrictinfo_to_rels(root, rinfo);
		}
	}
}

List *
remove_rel_from_joinlist(List *joinlist, int relid, int *nremoved)
{
	List	   *result = NIL;
	ListElement *l;

	foreach(l, joinlist)
	{
		auto	   *item = (Node *) lfirst(l);

		if (IsA(item, RangeTblRef))
		{
			if (((RangeTblRef *) item)->rtindex == relid)
			{
				(*nremoved)++;
				continue;
			}
			result = lappend(result, item);
		}
		else if (IsA(item, List))
		{
			List	   *sublist = remove_rel_from_joinlist((List *) item, relid, nremoved);

			if (sublist != NIL)
				result = lappend(result, sublist);
		}
		else
			elog(ERROR, "unrecognized joinlist node type: %d", static_cast<int>(nodeTag(item)));
	}
	return result;
}

/* The first removable special join of the list, or null. */
SpecialJoinInfo *
first_removable_join(PlannerInfo *root)
{
	ListElement *l;

	foreach(l, root->join_info_list)
	{
		auto	   *sjinfo = (SpecialJoinInfo *) lfirst(l);

		if (left_join_removable(root, sjinfo))
			return sjinfo;
	}
	return nullptr;
}

}								/* namespace */

List *
remove_useless_joins(PlannerInfo *root, List *joinlist)
{
	SpecialJoinInfo *sjinfo;

	while ((sjinfo = first_removable_join(root)) != nullptr)
	{
		const int	innerrelid = bms_singleton_member(sjinfo->min_righthand);

		drop_rel_from_planner_state(root, innerrelid,
									bms_union(sjinfo->min_lefthand, sjinfo->min_righthand));

		int			nremoved = 0;

		joinlist = remove_rel_from_joinlist(joinlist, innerrelid, &nremoved);
		if (nremoved != 1)
			elog(ERROR, "failed to find relation %d in joinlist", innerrelid);
		root->join_info_list = list_delete_ptr(root->join_info_list, sjinfo);
	}
	return joinlist;
}
