/*
 * allpaths.cpp
 *	  The entry of path generation for one query level: the sizes and the
 *	  paths of every base relation, then the relation of the whole join
 *	  tree from the join list.
 */
#include "vortaq.h"

#include "optimizer/cost.h"
#include "optimizer/pathnode.h"
#include "optimizer/paths.h"
#include "optimizer/plancat.h"
#include "optimizer/planner.h"
#include "utils/elog.h"

join_search_hook_type join_search_hook = nullptr;

namespace
{

/* rows 0, width 0 and only the empty append path. */
void
make_rel_empty(RelOptInfo *rel)
{
	rel->rows = 0;
	rel->width = 0;
	rel->pathlist = NIL;
	add_path(rel, reinterpret_cast<Path *>(create_append_path(rel, NIL, nullptr)));
	set_cheapest(rel);
}

bool
rel_is_empty(RelOptInfo *rel)
{
	Path	   *cheapest = rel->cheapest_total_path;

	return cheapest != nullptr && IsA(cheapest, AppendPath) &&
		reinterpret_cast<AppendPath *>(cheapest)->subpaths == NIL;
}

void
set_param_startup_for_semijoins(PlannerInfo *root)
{
	ListElement *lc;

	foreach(lc, root->join_info_list)
	{
		SpecialJoinInfo *sjinfo = static_cast<SpecialJoinInfo *>(lfirst(lc));

		if ((sjinfo->jointype == JOIN_SEMI || sjinfo->jointype == JOIN_ANTI) &&
			bms_membership(sjinfo->syn_righthand) == BMS_SINGLETON)
			find_base_rel(root, bms_singleton_member(sjinfo->syn_righthand))
				->consider_param_startup = true;
	}
}

/*
 * Partial-index predicates and restrictions derived from OR-of-AND join
 * clauses are not considered yet; the size is the plain restriction
 * estimate.
 * stand-in [base-rel-index-steps] until index paths
 */
void
size_plain_rel(PlannerInfo *root, RelOptInfo *rel)
{
	set_baserel_size_estimates(root, rel);
}

/*
 * Only the sequential scan: index and TID paths are not built yet.
 * stand-in [base-rel-index-steps] until index paths
 */
void
paths_for_plain_rel(PlannerInfo *root, RelOptInfo *rel)
{
	add_path(rel, create_seqscan_path(root, rel, rel->lateral_relids));
	set_cheapest(rel);
}

/*
 * Foreign tables have no wrapper routines to size or scan them yet.
 * stand-in [foreign-rel-paths] until foreign-data wrappers
 */
void
refuse_foreign_rel()
{
	ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
					errmsg("scans of foreign tables are not available yet")));
}

/*
 * An inheritance entry with member relations is refused; one without
 * member relations (expansion found no children) is planned as the plain
 * relation it is.
 * stand-in [append-rel-paths] until inheritance expansion
 */
bool
has_member_rels(PlannerInfo *root, int rti)
{
	ListElement *lc;

	foreach(lc, root->append_rel_list)
	{
		if (static_cast<AppendRelInfo *>(lfirst(lc))->parent_relid == static_cast<uint32>(rti))
		{
			ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
							errmsg("inheritance and UNION ALL member relations are not available yet")));
			return true;
		}
	}
	return false;
}

bool
more_than_one_base_rel(PlannerInfo *root)
{
	int			count = 0;

	for (int rti = 1; rti < root->base_rel_array_size; rti++)
	{
		RelOptInfo *brel = root->base_rel_array[rti];

		if (brel != nullptr && brel->reloptkind == RELOPT_BASEREL && ++count > 1)
			return true;
	}
	return false;
}

/*
 * Plans a subquery in FROM. Restriction clauses are not pushed into the
 * subquery yet: all of them stay on the scan of its output.
 * stand-in [subquery-qual-pushdown] until subquery qualifier push-down
 */
void
plan_subquery_rel(PlannerInfo *root, RelOptInfo *rel, RangeTblEntry *rte)
{
	Query	   *parse = root->parse;
	Query	   *subquery = static_cast<Query *>(copyObject(rte->subquery));
	double		tuple_fraction;

	if (parse->hasAggs || parse->groupClause != NIL || parse->havingQual != nullptr ||
		parse->distinctClause != NIL || parse->sortClause != NIL ||
		more_than_one_base_rel(root))
		tuple_fraction = 0.0;
	else
		tuple_fraction = root->tuple_fraction;

	PlannerInfo *subroot = nullptr;

	rel->subplan = subquery_planner(root->glob, subquery, root, false, tuple_fraction, &subroot);
	rel->subroot = subroot;
	rel->subplan_params = root->plan_params;
	root->plan_params = NIL;

	if (is_dummy_plan(rel->subplan))
	{
		make_rel_empty(rel);
		return;
	}
	set_subquery_size_estimates(root, rel);

	List	   *pathkeys = convert_subquery_pathkeys(root, rel, subroot->query_pathkeys);

	add_path(rel, create_subqueryscan_path(root, rel, pathkeys, rel->lateral_relids));
	set_cheapest(rel);
}

/* The planner level ctelevelsup levels above root. */
PlannerInfo *
climb_levels(PlannerInfo *root, uint32 levelsup, const char *ctename)
{
	PlannerInfo *cteroot = root;

	while (levelsup-- > 0)
	{
		cteroot = cteroot->parent_info;
		if (cteroot == nullptr)
			elog(ERROR, "bad levelsup for CTE \"%s\"", ctename);
	}
	return cteroot;
}

void
set_cte_pathlist(PlannerInfo *root, RelOptInfo *rel, RangeTblEntry *rte)
{
	PlannerInfo *cteroot = climb_levels(root, rte->ctelevelsup, rte->ctename);
	int			ndx = 0;
	bool		found = false;
	ListElement *lc;

	foreach(lc, cteroot->parse->cteList)
	{
		CommonTableExpr *cte = static_cast<CommonTableExpr *>(lfirst(lc));

		if (strcmp(cte->ctename, rte->ctename) == 0)
		{
			found = true;
			break;
		}
		ndx++;
	}
	if (!found)
		elog(ERROR, "could not find CTE \"%s\"", rte->ctename);
	if (ndx >= list_length(cteroot->cte_plan_ids))
		elog(ERROR, "could not find plan for CTE \"%s\"", rte->ctename);

	const int	plan_id = list_nth_int(cteroot->cte_plan_ids, ndx);
	Plan	   *cteplan = static_cast<Plan *>(list_nth(root->glob->subplans, plan_id - 1));

	set_cte_size_estimates(root, rel, cteplan);
	add_path(rel, create_ctescan_path(root, rel, rel->lateral_relids));
	set_cheapest(rel);
}

void
set_worktable_pathlist(PlannerInfo *root, RelOptInfo *rel, RangeTblEntry *rte)
{
	if (rte->ctelevelsup == 0)
		elog(ERROR, "bad levelsup for CTE \"%s\"", rte->ctename);

	PlannerInfo *cteroot = climb_levels(root, rte->ctelevelsup - 1, rte->ctename);
	Plan	   *cteplan = cteroot->recursion_base_plan;

	if (cteplan == nullptr)
		elog(ERROR, "could not find plan for CTE \"%s\"", rte->ctename);
	set_cte_size_estimates(root, rel, cteplan);
	add_path(rel, create_worktablescan_path(root, rel, rel->lateral_relids));
	set_cheapest(rel);
}

/* Runs step on every base relation of the level, in slot order. */
template <typename Step>
void
for_all_base_rels(PlannerInfo *root, Step step)
{
	for (int rti = 1; rti < root->base_rel_array_size; rti++)
	{
		RelOptInfo *rel = root->base_rel_array[rti];

		if (rel != nullptr && rel->reloptkind == RELOPT_BASEREL)
			step(rel, rti, root->range_entry_array[rti]);
	}
}

/*
 * Joins of several relations have no search yet: only a join search hook
 * can build them.
 * stand-in [join-search] until the join search
 */
RelOptInfo *
join_search(PlannerInfo *root, int levels_needed, List *initial_rels)
{
	if (join_search_hook != nullptr)
		return join_search_hook(root, levels_needed, initial_rels);
	ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
					errmsg("joins of more than one relation are not available yet")));
	return nullptr;
}

}							/* namespace */

RelOptInfo *
make_one_rel(PlannerInfo *root, List *joinlist)
{
	root->all_baserels = nullptr;
	for_all_base_rels(root, [root](RelOptInfo *rel, int, RangeTblEntry *) {
		root->all_baserels = bms_add_members(root->all_baserels, rel->relids);
	});

	set_param_startup_for_semijoins(root);

	for_all_base_rels(root, [root](RelOptInfo *rel, int rti, RangeTblEntry *rte) {
		set_rel_size(root, rel, rti, rte);
	});
	for_all_base_rels(root, [root](RelOptInfo *rel, int rti, RangeTblEntry *rte) {
		set_rel_pathlist(root, rel, rti, rte);
	});

	return make_rel_from_joinlist(root, joinlist);
}

void
set_rel_size(PlannerInfo *root, RelOptInfo *rel, int rti, RangeTblEntry *rte)
{
	if (rel->reloptkind == RELOPT_BASEREL && relation_excluded_by_constraints(root, rel, rte))
	{
		make_rel_empty(rel);
		return;
	}
	if (rte->inh)
		(void) has_member_rels(root, rti);

	switch (rel->rtekind)
	{
		case RTE_RELATION:
			if (rte->relkind == 'f')
				refuse_foreign_rel();
			size_plain_rel(root, rel);
			break;
		case RTE_SUBQUERY:
			plan_subquery_rel(root, rel, rte);
			break;
		case RTE_FUNCTION:
			set_function_size_estimates(root, rel);
			break;
		case RTE_VALUES:
			set_values_size_estimates(root, rel);
			break;
		case RTE_CTE:
			if (rte->self_reference)
				set_worktable_pathlist(root, rel, rte);
			else
				set_cte_pathlist(root, rel, rte);
			break;
		default:
			elog(ERROR, "unexpected rtekind: %d", static_cast<int>(rel->rtekind));
	}
}

void
set_rel_pathlist(PlannerInfo *root, RelOptInfo *rel, int rti, RangeTblEntry *rte)
{
	(void) rti;
	if (rel_is_empty(rel))
		return;

	switch (rel->rtekind)
	{
		case RTE_RELATION:
			if (rte->relkind == 'f')
				refuse_foreign_rel();
			paths_for_plain_rel(root, rel);
			break;
		case RTE_SUBQUERY:
		case RTE_CTE:
			break;
		case RTE_FUNCTION:
			add_path(rel, create_functionscan_path(root, rel, rel->lateral_relids));
			set_cheapest(rel);
			break;
		case RTE_VALUES:
			add_path(rel, create_valuesscan_path(root, rel, rel->lateral_relids));
			set_cheapest(rel);
			break;
		default:
			elog(ERROR, "unexpected rtekind: %d", static_cast<int>(rel->rtekind));
	}
}

RelOptInfo *
make_rel_from_joinlist(PlannerInfo *root, List *joinlist)
{
	const int	levels_needed = list_length(joinlist);

	if (levels_needed <= 0)
		return nullptr;

	List	   *initial_rels = NIL;
	ListElement *lc;

	foreach(lc, joinlist)
	{
		Node	   *jlnode = static_cast<Node *>(lfirst(lc));
		RelOptInfo *thisrel;

		if (IsA(jlnode, RangeTblRef))
			thisrel = find_base_rel(root, reinterpret_cast<RangeTblRef *>(jlnode)->rtindex);
		else if (IsA(jlnode, List))
			thisrel = make_rel_from_joinlist(root, reinterpret_cast<List *>(jlnode));
		else
		{
			elog(ERROR, "unrecognized joinlist node type: %d", static_cast<int>(nodeTag(jlnode)));
			thisrel = nullptr;
		}
		initial_rels = lappend(initial_rels, thisrel);
	}

	if (levels_needed == 1)
		return static_cast<RelOptInfo *>(lfirst(list_head(initial_rels)));

	root->initial_join_items = initial_rels;
	return join_search(root, levels_needed, initial_rels);
}
