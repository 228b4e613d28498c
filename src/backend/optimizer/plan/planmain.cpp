/*
 * planmain.cpp
 *	  Planning of the join tree of one query level: the base relations,
 *	  qualifier distribution, the path search and the choice of the
 *	  cheapest and the cheapest presorted path.
 */
#include "vortaq.h"

#include "nodes/nodetags.h"
#include "optimizer/cost.h"
#include "optimizer/pathnode.h"
#include "optimizer/paths.h"
#include "optimizer/placeholder.h"
#include "optimizer/planmain.h"
#include "optimizer/tlist.h"
#include "utils/elog.h"
#include "utils/guc.h"
#include "utils/selfuncs.h"

namespace
{

/* A fraction that is an absolute row count becomes a fraction of count rows. */
double
fraction_of(double tuple_fraction, double count)
{
	if (tuple_fraction >= 1.0)
		return tuple_fraction / count;
	return tuple_fraction;
}

/* The sum of the pages of the base and member relations still in the query. */
double
sum_table_pages(PlannerInfo *root)
{
	double		total_pages = 0;

	for (int rti = 1; rti < root->base_rel_array_size; rti++)
	{
		RelOptInfo *brel = root->base_rel_array[rti];

		if (brel == nullptr)
			continue;
		if (brel->reloptkind == RELOPT_BASEREL || brel->reloptkind == RELOPT_OTHER_MEMBER_REL)
			total_pages += static_cast<double>(brel->pages);
	}
	return total_pages;
}

/* The general steps: base relations, qualifiers, joins and the path search of the whole join tree. */
RelOptInfo *
plan_join_tree(PlannerInfo *root, List *tlist, query_pathkeys_callback qp_callback, void *qp_extra)
{
	setup_simple_rel_arrays(root);
	add_base_rels_to_query(root, reinterpret_cast<Node *>(root->parse->jointree));
	build_base_rel_tlists(root, tlist);
	find_placeholders_in_jointree(root);
	find_lateral_references(root);

	List	   *joinlist = deconstruct_jointree(root);

	reconsider_outer_join_clauses(root);
	generate_base_implied_equalities(root);

	qp_callback(root, qp_extra);

	fix_placeholder_input_needed_levels(root);
	joinlist = remove_useless_joins(root, joinlist);
	add_placeholders_to_base_rels(root);
	create_lateral_join_info(root);

	root->total_table_pages = sum_table_pages(root);

	return make_one_rel(root, joinlist);
}

/*
 * The relation of a join tree that is one VALUES list and nothing else (a
 * VALUES statement, or a query that reads one VALUES list and no condition),
 * with its one path; null for any other join tree.  Such a tree has nothing
 * the general steps would find: no condition to distribute, no join, no
 * placeholder, no lateral reference (a lone entry has no sibling to refer
 * to), no member relations and no constraints to exclude it by.  What they
 * would still do, done here in their order: the relation, the columns the
 * target list needs from it, the query's orderings (qp_callback), its size
 * and its path.
 */
RelOptInfo *
lone_values_rel(PlannerInfo *root, List *tlist, query_pathkeys_callback qp_callback, void *qp_extra)
{
	const FromExpr *jointree = root->parse->jointree;

	if (jointree->quals != nullptr || list_length(jointree->fromlist) != 1 ||
		!IsA(static_cast<Node *>(lfirst(list_head(jointree->fromlist))), RangeTblRef) ||
		root->glob->lastPHId != 0 || root->append_rel_list != NIL)
		return nullptr;

	const int	rti = static_cast<RangeTblRef *>(lfirst(list_head(jointree->fromlist)))->rtindex;
	const RangeTblEntry *rte = static_cast<RangeTblEntry *>(list_nth(root->parse->rtable, rti - 1));

	if (rte->rtekind != RTE_VALUES || rte->lateral || rte->inh)
		return nullptr;

	setup_simple_rel_arrays(root);

	RelOptInfo *rel = build_simple_rel(root, rti, RELOPT_BASEREL);

	build_base_rel_tlists(root, tlist);
	root->nullable_baserels = nullptr;
	qp_callback(root, qp_extra);
	root->total_table_pages = sum_table_pages(root);
	root->all_baserels = bms_copy(rel->relids);
	set_values_size_estimates(root, rel);
	add_path(rel, create_valuesscan_path(root, rel, rel->lateral_relids));
	set_cheapest(rel);
	return rel;
}

}							/* namespace */

void
query_planner(PlannerInfo *root, List *tlist, double tuple_fraction, double limit_tuples,
			  query_pathkeys_callback qp_callback, void *qp_extra, Path **cheapest_path,
			  Path **sorted_path, double *num_groups)
{
	Query	   *parse = root->parse;

	root->tuple_fraction = tuple_fraction;
	root->limit_tuples = limit_tuples;
	*num_groups = 1;

	if (parse->jointree->fromlist == NIL)
	{
		*cheapest_path = reinterpret_cast<Path *>(
			create_result_path(reinterpret_cast<List *>(parse->jointree->quals)));
		*sorted_path = nullptr;
		root->canon_pathkeys = NIL;
		qp_callback(root, qp_extra);
		return;
	}

	root->join_rel_list = NIL;
	root->join_rel_index = nullptr;
	root->join_rel_levels = nullptr;
	root->join_cur_level = 0;
	root->canon_pathkeys = NIL;
	root->left_join_clauses = NIL;
	root->right_join_clauses = NIL;
	root->full_join_clauses = NIL;
	root->join_info_list = NIL;
	root->lateral_info_list = NIL;
	root->placeholder_list = NIL;
	root->initial_join_items = NIL;

	RelOptInfo *final_rel = lone_values_rel(root, tlist, qp_callback, qp_extra);

	if (final_rel == nullptr)
		final_rel = plan_join_tree(root, tlist, qp_callback, qp_extra);
	if (final_rel == nullptr || final_rel->cheapest_total_path == nullptr ||
		final_rel->cheapest_total_path->parameterization != nullptr)
		elog(ERROR, "failed to construct the join relation");

	if (parse->groupClause != NIL)
	{
		List	   *groupExprs = get_sortgrouplist_exprs(parse->groupClause, parse->targetList);

		*num_groups = estimate_num_groups(root, groupExprs, final_rel->rows);
		tuple_fraction = fraction_of(tuple_fraction, *num_groups);
		if (!pathkeys_contained_in(root->sort_pathkeys, root->group_pathkeys) ||
			!pathkeys_contained_in(root->distinct_pathkeys, root->group_pathkeys) ||
			!pathkeys_contained_in(root->window_pathkeys, root->group_pathkeys))
			tuple_fraction = 0.0;
	}
	else if (parse->hasAggs || root->hasHavingQual)
		tuple_fraction = 0.0;
	else if (parse->distinctClause != NIL)
	{
		List	   *distinctExprs = get_sortgrouplist_exprs(parse->distinctClause,
															parse->targetList);

		*num_groups = estimate_num_groups(root, distinctExprs, final_rel->rows);
		tuple_fraction = fraction_of(tuple_fraction, *num_groups);
	}
	else
		tuple_fraction = fraction_of(tuple_fraction, final_rel->rows);

	Path	   *cheapestpath = final_rel->cheapest_total_path;
	Path	   *sortedpath = get_cheapest_fractional_path_for_pathkeys(
		final_rel->pathlist, root->query_pathkeys, nullptr, tuple_fraction);

	if (sortedpath == cheapestpath)
		sortedpath = nullptr;

	if (sortedpath != nullptr)
	{
		Path		sort_path;

		sort_path = Path();
		if (root->query_pathkeys == NIL ||
			pathkeys_contained_in(root->query_pathkeys, cheapestpath->pathkeys))
		{
			sort_path.startup_cost = cheapestpath->startup_cost;
			sort_path.total_cost = cheapestpath->total_cost;
		}
		else
			cost_sort(&sort_path, root, root->query_pathkeys, cheapestpath->total_cost,
					  final_rel->rows, final_rel->width, 0.0, work_mem, root->limit_tuples);
		if (compare_fractional_path_costs(sortedpath, &sort_path, tuple_fraction) > 0)
			sortedpath = nullptr;
	}

	*cheapest_path = cheapestpath;
	*sorted_path = sortedpath;
}
