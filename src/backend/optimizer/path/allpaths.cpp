/*
 * allpaths.cpp
 *	  The entry of path generation for one query level: the sizes and the
 *	  paths of every base relation, then the relation of the whole join
 *	  tree from the join list.
 */
#include "vortaq.h"

#include <cmath>

#include "foreign/fdwapi.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "optimizer/clauses.h"
#include "optimizer/cost.h"
#include "optimizer/geqo.h"
#include "optimizer/pathnode.h"
#include "optimizer/paths.h"
#include "optimizer/plancat.h"
#include "optimizer/planner.h"
#include "optimizer/prep.h"
#include "optimizer/restrictinfo.h"
#include "optimizer/var.h"
#include "parser/parse_clause.h"
#include "rewrite/rewriteManip.h"
#include "utils/elog.h"
#include "utils/guc.h"
#include "utils/lsyscache_types.h"

// Null unless a plug-in installs a function; join_search tests it first, so an installed hook also
// takes the joins that would have gone to the genetic search.
join_search_hook_type join_search_hook = nullptr;

namespace
{

/* rows 0, width 0 and only the empty append path. */
void
make_rel_empty(RelOptInfo *rel)
{
	rel->rows = 0;
	rel->width = 0;
	// The old paths are dropped before the empty append path is added, so no earlier and
	// cheaper-looking path can remain for set_cheapest to choose.
	rel->pathlist = NIL;
	add_path(rel, reinterpret_cast<Path *>(create_append_path(rel, NIL, nullptr)));
	set_cheapest(rel);
}

// Turns on consider_param_startup for the inner relation of a semijoin or antijoin when that side
// is a single relation. Such a join can stop at the first match, so a parameterised path that
// starts quickly is worth keeping there even if its total cost is higher. The flag has to be set
// before paths are added.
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

// Sizes a plain table in one or two passes. The estimates come first because the search for index
// conditions inside OR clauses needs them; if that search adds a restriction, the partial index
// checks and the estimates are out of date and are both done again.
void
size_plain_rel(PlannerInfo *root, RelOptInfo *rel)
{
	check_partial_indexes(root, rel);
	set_baserel_size_estimates(root, rel);
	if (create_or_index_quals(root, rel))
	{
		check_partial_indexes(root, rel);
		set_baserel_size_estimates(root, rel);
	}
}

// Collects the sequential, index and TID scan paths. set_cheapest comes last because it chooses
// among the paths already in the list.
void
paths_for_plain_rel(PlannerInfo *root, RelOptInfo *rel)
{
	add_path(rel, create_seqscan_path(root, rel, rel->lateral_relids));
	create_index_paths(root, rel);
	create_tidscan_paths(root, rel);
	set_cheapest(rel);
}

/*
 * A foreign table: the default estimates, which the wrapper may change,
 * then the wrapper's own paths.
 */
void
size_foreign_rel(PlannerInfo *root, RelOptInfo *rel, RangeTblEntry *rte)
{
	set_foreign_size_estimates(root, rel);
	rel->fdw_handlers->estimate_size(root, rel, rte->relid);
	// The wrapper may have stored any row count, so the value is clamped after its callback and
	// not before.
	rel->rows = clamp_row_est(rel->rows);
}

void
paths_for_foreign_rel(PlannerInfo *root, RelOptInfo *rel, RangeTblEntry *rte)
{
	rel->fdw_handlers->add_paths(root, rel, rte->relid);
	set_cheapest(rel);
}

/* Runs step(appinfo, childrel, child index, child entry) on each member of the append relation rti. */
template <typename Step>
void
for_each_member_rel(PlannerInfo *root, int rti, Step step)
{
	ListElement *lc;

	foreach(lc, root->append_rel_list)
	{
		AppendRelInfo *appinfo = static_cast<AppendRelInfo *>(lfirst(lc));

		// The list holds the members of all append relations of the level, so the others are
		// skipped. Only direct members match: a member that is itself a parent reaches its own
		// members when set_rel_size or set_rel_pathlist is called on it.
		if (appinfo->parent_relid != static_cast<uint32>(rti))
			continue;

		const int	childRTindex = static_cast<int>(appinfo->child_relid);

		step(appinfo, find_base_rel(root, childRTindex), childRTindex, root->range_entry_array[childRTindex]);
	}
}

/*
 * Whether rti is the parent of an append relation.  A table entry still
 * marked for inheritance without member relations (its expansion was not
 * run) is the plain table it names, not an empty set.
 */
bool
is_append_parent(PlannerInfo *root, RangeTblEntry *rte, int rti)
{
	if (!rte->inh)
		return false;
	// For entries other than tables the inh flag alone decides; only a table needs the search
	// below for an actual member.
	if (rte->rtekind != RTE_RELATION)
		return true;

	ListElement *lc;

	foreach(lc, root->append_rel_list)
	{
		if (static_cast<AppendRelInfo *>(lfirst(lc))->parent_relid == static_cast<uint32>(rti))
			return true;
	}
	return false;
}

// Tells whether a folded qualifier can never accept a row. NULL counts like false because a
// qualifier passes a row only when it is true. A null node means no qualifier, and an expression
// that did not fold to a constant is undecided; both give false.
bool
is_false_or_null_constant(Node *node)
{
	if (node == nullptr || !IsA(node, Const))
		return false;

	Const	   *c = reinterpret_cast<Const *>(node);

	// The null flag is tested first, since constvalue has no meaning for a null constant.
	return c->constisnull || !DatumGetBool(c->constvalue);
}

/*
 * The size of an append relation: each member gets the parent's
 * restrictions, join clauses and target list translated to it and is
 * sized; members proven empty are left out; the parent's rows and widths
 * are the sums over the live members.
 */
void
size_append_rel(PlannerInfo *root, RelOptInfo *rel, int rti)
{
	// One slot for each attribute number from min_attr to max_attr, which may start below zero for
	// system columns. With min_attr -7 and max_attr 3 there are 11 slots, and column 1 uses slot 1
	// - (-7) = 8.
	const int	nattrs = rel->max_attr - rel->min_attr + 1;
	double		parent_rows = 0;
	double		parent_size = 0;
	double	   *parent_attrsizes = palloc0_array<double>(nattrs);
	bool		has_live_children = false;

	for_each_member_rel(root, rti, [&](AppendRelInfo *appinfo, RelOptInfo *childrel, int childRTindex,
									   RangeTblEntry *childRTE) {
		/*
		 * Every restriction goes to the member, the ones that name no column
		 * too: a constant one folds here or gates the member's scan.
		 */
		Node	   *childqual = adjust_appendrel_attrs(root,
													   reinterpret_cast<Node *>(get_actual_clauses(rel->baserestrictinfo)),
													   appinfo);

		// The clause list is joined into one AND expression so that a single contradictory clause
		// can fold the whole condition to false.
		childqual = eval_const_expressions(root, reinterpret_cast<Node *>(
			make_ands_explicit(reinterpret_cast<List *>(childqual))));
		if (is_false_or_null_constant(childqual))
		{
			make_rel_empty(childrel);
			// Leaves only the lambda, so the loop goes on with the next member; the empty one adds
			// nothing to the sums.
			return;
		}
		// The clauses are wrapped again from the folded expression, as folding may have changed,
		// removed or split them. This has to precede the exclusion test, which looks at the
		// member's own restrictions.
		childrel->baserestrictinfo = make_restrictinfos_from_actual_clauses(
			root, make_ands_implicit(reinterpret_cast<Expr *>(childqual)));
		if (relation_excluded_by_constraints(root, childrel, childRTE))
		{
			make_rel_empty(childrel);
			return;
		}

		// The join clauses, target list and equivalence data must be in place before set_rel_size:
		// when the member is itself an append parent, that call translates these same fields for
		// the next level down.
		childrel->joininfo = reinterpret_cast<List *>(
			adjust_appendrel_attrs(root, reinterpret_cast<Node *>(rel->joininfo), appinfo));
		childrel->reltargetlist = reinterpret_cast<List *>(
			adjust_appendrel_attrs(root, reinterpret_cast<Node *>(rel->reltargetlist), appinfo));
		if (rel->has_eclass_joins || has_useful_pathkeys(root, rel))
			add_child_rel_equivalences(root, appinfo, rel, childrel);
		childrel->has_eclass_joins = rel->has_eclass_joins;

		set_rel_size(root, childrel, childRTindex, childRTE);
		// Sizing can still prove a member empty, for example a subquery whose plan is a dummy or a
		// nested parent without live members.
		if (rel_is_empty(childrel))
			return;

		has_live_children = true;
		parent_rows += childrel->rows;
		// Widths are weighted by rows. Members of 100 rows at width 8 and 300 rows at width 16
		// give 800 + 4800 = 5600, and 5600 / 400 makes a parent width of 14. The row count is a
		// double, so the product is not computed in integers.
		parent_size += childrel->width * childrel->rows;

		/* The two target lists are parallel: each parent column's width from its member column. */
		ListElement *pv = list_head(rel->reltargetlist);
		ListElement *cv = list_head(childrel->reltargetlist);

		for (; pv != nullptr && cv != nullptr; pv = lnext(pv), cv = lnext(cv))
		{
			Node	   *parentvar = static_cast<Node *>(lfirst(pv));
			Node	   *childvar = static_cast<Node *>(lfirst(cv));

			// Only a plain parent column has a slot in parent_attrsizes; other target expressions
			// are passed over, while both lists still advance together.
			if (!IsA(parentvar, Var))
				continue;

			const int	pndx = reinterpret_cast<Var *>(parentvar)->varattno - rel->min_attr;
			int32		child_width = 0;

			// The member's side may be an expression instead of a column, and then it has no width
			// estimate of its own. The varno test makes sure that the attribute number indexes
			// this member's array.
			if (IsA(childvar, Var) && reinterpret_cast<Var *>(childvar)->varno == childrel->relid)
				child_width = childrel->attr_width_est[reinterpret_cast<Var *>(childvar)->varattno -
													   childrel->min_attr];
			// No usable estimate was found, so the average width of the expression's type stands
			// in.
			if (child_width <= 0)
				child_width = get_typavgwidth(exprType(childvar), exprTypmod(childvar));
			parent_attrsizes[pndx] += child_width * childrel->rows;
		}
	});

	// Requiring positive rows keeps the divisions below from dividing by zero.
	if (has_live_children && parent_rows > 0)
	{
		rel->rows = parent_rows;
		rel->width = static_cast<int32>(std::rint(parent_size / parent_rows));
		for (int i = 0; i < nattrs; i++)
			rel->attr_width_est[i] = static_cast<int32>(std::rint(parent_attrsizes[i] / parent_rows));
		rel->tuples = parent_rows;
	}
	else if (has_live_children)
	{
		// Live members that together expect no rows are not proof of emptiness, so the relation is
		// not given the empty path and still gets real ones from set_rel_pathlist.
		rel->rows = 0;
		rel->width = 0;
		rel->tuples = 0;
	}
	else
		make_rel_empty(rel);
	pfree(parent_attrsizes);
}

/* Adds a member's path to an append list; the members of a nested append are added instead. */
List *
flatten_append_subpath(List *subpaths, Path *path)
{
	// The nested list is copied because list_concat may link its cells into the result, which
	// would alter the nested path's own list.
	if (IsA(path, AppendPath))
		return list_concat(subpaths, list_copy(reinterpret_cast<AppendPath *>(path)->subpaths));
	if (IsA(path, MergeAppendPath))
		return list_concat(subpaths, list_copy(reinterpret_cast<MergeAppendPath *>(path)->subpaths));
	return lappend(subpaths, path);
}

Relids
required_outer_of(Path *path)
{
	return path->parameterization != nullptr ? path->parameterization->ppi_req_outer : nullptr;
}

/*
 * The member's cheapest path by total cost for exactly required_outer,
 * re-parameterising a path of a smaller set when that is cheaper; null
 * when there is none.
 */
Path *
cheapest_child_path_for_param(PlannerInfo *root, RelOptInfo *rel, Relids required_outer)
{
	Path	   *cheapest = get_cheapest_path_for_pathkeys(rel->pathlist, NIL, required_outer, COST_CRITERION_TOTAL);

	// The lookup also accepts paths that need fewer outer relations than allowed, so its answer is
	// final only if the set matches exactly. An Append needs the same parameterisation from every
	// member.
	if (cheapest != nullptr && bms_equal(required_outer_of(cheapest), required_outer))
		return cheapest;

	cheapest = nullptr;

	ListElement *lc;

	foreach(lc, rel->pathlist)
	{
		Path	   *path = static_cast<Path *>(lfirst(lc));

		// A path that needs a relation outside the set cannot be used: for {2}, a path requiring
		// {2,3} is skipped, while for {2,3} a path requiring {2} is a candidate.
		if (!bms_is_subset(required_outer_of(path), required_outer))
			continue;
		// Checked before re-parameterising, which is not expected to make a path cheaper, so a
		// path that already loses needs no further work.
		if (cheapest != nullptr && compare_path_costs(cheapest, path, COST_CRITERION_TOTAL) <= 0)
			continue;
		if (!bms_equal(required_outer_of(path), required_outer))
		{
			path = reparameterize_path(root, path, required_outer, 1.0);
			if (path == nullptr)
				continue;
			// The extra join clauses may have raised the cost, so the new path must win again
			// before it replaces the current best.
			if (cheapest != nullptr && compare_path_costs(cheapest, path, COST_CRITERION_TOTAL) <= 0)
				continue;
		}
		cheapest = path;
	}
	return cheapest;
}

/* Merge-append paths for every ordering some member offers. */
void
add_merge_append_paths(PlannerInfo *root, RelOptInfo *rel, List *live_childrels, List *all_child_pathkeys)
{
	ListElement *lcp;

	foreach(lcp, all_child_pathkeys)
	{
		List	   *pathkeys = static_cast<List *>(lfirst(lcp));
		List	   *startup_subpaths = NIL;
		List	   *total_subpaths = NIL;
		bool		startup_neq_total = false;
		ListElement *lcr;

		foreach(lcr, live_childrels)
		{
			RelOptInfo *childrel = static_cast<RelOptInfo *>(lfirst(lcr));
			// A null outer set restricts both lookups to unparameterised paths, which the
			// resulting merge append needs.
			Path	   *cheapest_startup = get_cheapest_path_for_pathkeys(childrel->pathlist, pathkeys, nullptr,
																		  COST_CRITERION_STARTUP);
			Path	   *cheapest_total = get_cheapest_path_for_pathkeys(childrel->pathlist, pathkeys, nullptr,
																		COST_CRITERION_TOTAL);

			// A member without this ordering offers its cheapest total path instead, so one
			// unordered member does not rule out the merge append.
			if (cheapest_startup == nullptr || cheapest_total == nullptr)
				cheapest_startup = cheapest_total = childrel->cheapest_total_path;
			else if (cheapest_startup != cheapest_total)
				startup_neq_total = true;
			startup_subpaths = flatten_append_subpath(startup_subpaths, cheapest_startup);
			total_subpaths = flatten_append_subpath(total_subpaths, cheapest_total);
		}
		add_path(rel, reinterpret_cast<Path *>(
			create_merge_append_path(root, rel, startup_subpaths, pathkeys, nullptr)));
		// If each member's startup and total choices were the same path, a second merge append
		// would only repeat the first.
		if (startup_neq_total)
			add_path(rel, reinterpret_cast<Path *>(
				create_merge_append_path(root, rel, total_subpaths, pathkeys, nullptr)));
	}
}

/*
 * The paths of an append relation: an Append of the members' cheapest
 * paths, merge appends for their orderings, and a parameterised Append
 * for each parameterisation every member can offer.
 */
void
paths_for_append_rel(PlannerInfo *root, RelOptInfo *rel, int rti)
{
	List	   *live_childrels = NIL;
	List	   *subpaths = NIL;
	bool		subpaths_valid = true;
	List	   *all_child_pathkeys = NIL;
	List	   *all_child_outers = NIL;

	for_each_member_rel(root, rti, [&](AppendRelInfo *, RelOptInfo *childrel, int childRTindex,
									   RangeTblEntry *childRTE) {
		// The member's paths must exist before its cheapest path and the orderings in its pathlist
		// are read below.
		set_rel_pathlist(root, childrel, childRTindex, childRTE);
		if (rel_is_empty(childrel))
			return;
		live_childrels = lappend(live_childrels, childrel);
		// One member whose cheapest path depends on outer relations rules out the unparameterised
		// Append and the merge appends. Such relations can still get the parameterised Appends
		// built at the end.
		if (childrel->cheapest_total_path->parameterization == nullptr)
			subpaths = flatten_append_subpath(subpaths, childrel->cheapest_total_path);
		else
			subpaths_valid = false;

		ListElement *lcp;

		foreach(lcp, childrel->pathlist)
		{
			Path	   *childpath = static_cast<Path *>(lfirst(lcp));
			List	   *childkeys = childpath->pathkeys;
			Relids		childouter = required_outer_of(childpath);

			if (childkeys != NIL)
			{
				bool		found = false;
				ListElement *lpk;

				// Orderings are kept once each, so no merge append is built twice. Only equal ones
				// are merged: (a) and (a, b) stay separate entries.
				foreach(lpk, all_child_pathkeys)
				{
					if (compare_pathkeys(static_cast<List *>(lfirst(lpk)), childkeys) == PATHKEYS_EQUAL)
					{
						found = true;
						break;
					}
				}
				if (!found)
					all_child_pathkeys = lappend(all_child_pathkeys, childkeys);
			}
			if (childouter != nullptr)
			{
				bool		found = false;
				ListElement *lco;

				foreach(lco, all_child_outers)
				{
					if (bms_equal(static_cast<Relids>(lfirst(lco)), childouter))
					{
						found = true;
						break;
					}
				}
				if (!found)
					all_child_outers = lappend(all_child_outers, childouter);
			}
		}
	});

	if (subpaths_valid)
	{
		add_path(rel, reinterpret_cast<Path *>(create_append_path(rel, subpaths, nullptr)));
		add_merge_append_paths(root, rel, live_childrels, all_child_pathkeys);
	}

	ListElement *lco;

	// Each distinct outer set seen on some member path is tried on all live members. If one member
	// has no path for it, the set is dropped, since an Append must cover every live member.
	foreach(lco, all_child_outers)
	{
		Relids		required_outer = static_cast<Relids>(lfirst(lco));
		List	   *param_subpaths = NIL;
		bool		param_valid = true;
		ListElement *lcr;

		foreach(lcr, live_childrels)
		{
			Path	   *subpath = cheapest_child_path_for_param(root, static_cast<RelOptInfo *>(lfirst(lcr)),
																required_outer);

			if (subpath == nullptr)
			{
				param_valid = false;
				break;
			}
			param_subpaths = flatten_append_subpath(param_subpaths, subpath);
		}
		if (param_valid)
			add_path(rel, reinterpret_cast<Path *>(create_append_path(rel, param_subpaths, required_outer)));
	}
	set_cheapest(rel);
}

// Stops at the second base relation found. Member relations have another reloptkind and do not
// count, so a scan of one inheritance parent is still a single relation.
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
 * Marks the output columns of a leaf query that a pushed-down qualifier
 * must not reference: set-returning or volatile ones, and with DISTINCT ON
 * the columns outside the DISTINCT ON list.
 */
void
mark_unsafe_output_columns(Query *subquery, bool *unsafe_columns)
{
	ListElement *lc;

	foreach(lc, subquery->targetList)
	{
		TargetEntry *tle = static_cast<TargetEntry *>(lfirst(lc));

		// Junk columns cannot be referenced from outside. A column marked by an earlier leg stays
		// marked, because the array is shared by all legs and one bad leg is enough.
		if (tle->resjunk || unsafe_columns[tle->resno])
			continue;
		Node	   *expr = reinterpret_cast<Node *>(tle->expr);

		if (expression_returns_set(expr) || contain_volatile_functions(expr) ||
			(subquery->hasDistinctOn &&
			 !targetIsInSortList(tle, InvalidOid, subquery->distinctClause)))
			unsafe_columns[tle->resno] = true;
	}
}

/* Marks the columns of a set-operation leg whose type differs from the operation's. */
void
compare_tlist_datatypes(List *tlist, List *colTypes, bool *unsafe_columns)
{
	// The operation's types hold one entry for each non-junk column, so the type pointer moves
	// only past those. Running out of either list early means that the two do not describe the
	// same columns.
	ListElement *colType = list_head(colTypes);
	ListElement *lc;

	foreach(lc, tlist)
	{
		TargetEntry *tle = static_cast<TargetEntry *>(lfirst(lc));

		if (tle->resjunk)
			continue;
		if (colType == nullptr)
			elog(ERROR, "wrong number of tlist entries");
		// An int4 leg column under an int8 result is marked, because the clause was written for
		// int8 and could act differently on the leg's own type.
		if (exprType(reinterpret_cast<Node *>(tle->expr)) != lfirst_oid(colType))
			unsafe_columns[tle->resno] = true;
		colType = lnext(colType);
	}
	if (colType != nullptr)
		elog(ERROR, "wrong number of tlist entries");
}

bool subquery_accepts_pushdown(Query *subquery, Query *topquery, bool *unsafe_columns);

// Walks the set-operation tree down to its legs, which subquery_accepts_pushdown checks in turn.
// One refusal anywhere refuses the whole tree, since a clause goes either into all legs or into
// none. A walk cut short may leave columns unmarked, but then the caller does not use the array.
bool
recurse_pushdown_safe(Node *setOp, Query *topquery, bool *unsafe_columns)
{
	if (IsA(setOp, RangeTblRef))
	{
		// Range table indexes count from 1 and list_nth from 0, so rtindex 3 is list item 2.
		RangeTblEntry *rte = static_cast<RangeTblEntry *>(
			list_nth(topquery->rtable, reinterpret_cast<RangeTblRef *>(setOp)->rtindex - 1));

		return subquery_accepts_pushdown(rte->subquery, topquery, unsafe_columns);
	}
	if (IsA(setOp, SetOperationStmt))
	{
		SetOperationStmt *op = reinterpret_cast<SetOperationStmt *>(setOp);

		if (op->op == SETOP_EXCEPT)
			return false;
		return recurse_pushdown_safe(op->larg, topquery, unsafe_columns) &&
			recurse_pushdown_safe(op->rarg, topquery, unsafe_columns);
	}
	elog(ERROR, "unrecognized node type: %d", static_cast<int>(nodeTag(setOp)));
	return false;
}

/*
 * Whether qualifiers may be pushed into the subquery (the top one, or a leg
 * of the top one's set operations), marking unsafe columns on the way.
 */
bool
subquery_accepts_pushdown(Query *subquery, Query *topquery, bool *unsafe_columns)
{
	// Filtering below a LIMIT would change which rows it counts, and filtering below window
	// functions would change the rows they compute over.
	if (subquery->limitOffset != nullptr || subquery->limitCount != nullptr ||
		subquery->hasWindowFuncs)
		return false;
	// A query with set operations has no column expressions of its own to judge; its legs mark the
	// columns instead.
	if (subquery->setOperations == nullptr)
		mark_unsafe_output_columns(subquery, unsafe_columns);

	if (subquery == topquery)
	{
		if (subquery->setOperations != nullptr &&
			!recurse_pushdown_safe(subquery->setOperations, topquery, unsafe_columns))
			return false;
	}
	else
	{
		// A leg with set operations inside its own query is refused. Nested operations of the top
		// query are nodes of its own tree and are handled by recurse_pushdown_safe.
		if (subquery->setOperations != nullptr)
			return false;

		SetOperationStmt *topop = reinterpret_cast<SetOperationStmt *>(topquery->setOperations);

		compare_tlist_datatypes(subquery->targetList, topop->colTypes, unsafe_columns);
	}
	return true;
}

/* A clause may be pushed when it has no sub-plans and only plain, safe column references. */
bool
qual_can_be_pushed(Node *qual, const bool *unsafe_columns)
{
	if (contain_subplans(qual))
		return false;

	List	   *vars = pull_var_clause(qual, VAR_CLAUSE_AGGREGATES_REFUSE,
									   VAR_CLAUSE_PLACEHOLDERS_LIST);
	bool		safe = true;
	ListElement *lc;

	foreach(lc, vars)
	{
		Node	   *node = static_cast<Node *>(lfirst(lc));

		// A placeholder, a whole-row reference or a system column refuses the clause. The test for
		// varattno <= 0 must come before the array lookup, which has entries only for columns from
		// 1 up.
		if (!IsA(node, Var) || reinterpret_cast<Var *>(node)->varattno <= 0 ||
			unsafe_columns[reinterpret_cast<Var *>(node)->varattno])
		{
			safe = false;
			break;
		}
	}
	list_free(vars);
	return safe;
}

void push_qual_into_subquery(Query *subquery, RangeTblEntry *rte, int rti, Node *qual);

void
recurse_push_qual(Node *setOp, Query *topquery, RangeTblEntry *rte, int rti, Node *qual)
{
	if (IsA(setOp, RangeTblRef))
	{
		RangeTblEntry *subrte = static_cast<RangeTblEntry *>(
			list_nth(topquery->rtable, reinterpret_cast<RangeTblRef *>(setOp)->rtindex - 1));

		push_qual_into_subquery(subrte->subquery, rte, rti, qual);
		return;
	}
	if (IsA(setOp, SetOperationStmt))
	{
		SetOperationStmt *op = reinterpret_cast<SetOperationStmt *>(setOp);

		// Both sides must receive the clause, because the caller removes it from the outer scan
		// and nothing above would filter the other side's rows.
		recurse_push_qual(op->larg, topquery, rte, rti, qual);
		recurse_push_qual(op->rarg, topquery, rte, rti, qual);
		return;
	}
	elog(ERROR, "unrecognized node type: %d", static_cast<int>(nodeTag(setOp)));
}

/* Moves one clause into a subquery: its legs each, or a leaf's WHERE or HAVING clause. */
void
push_qual_into_subquery(Query *subquery, RangeTblEntry *rte, int rti, Node *qual)
{
	if (subquery->setOperations != nullptr)
	{
		recurse_push_qual(subquery->setOperations, subquery, rte, rti, qual);
		return;
	}

	// Works on a copy, since the same clause may go into several legs, each with its own target
	// list. References to the subquery's output become the expressions behind them: with s defined
	// as sum(x), s > 10 turns into sum(x) > 10. hasSubLinks is updated if an inserted expression
	// brings in a sublink.
	Node	   *replaced = ReplaceVarsFromTargetList(static_cast<Node *>(copyObject(qual)), rti, 0,
													 rte, subquery->targetList,
													 REPLACEVARS_REPORT_ERROR, 0,
													 &subquery->hasSubLinks);

	// With grouping or aggregates the clause must see finished groups, so it goes to HAVING; in
	// WHERE it would drop input rows before they are aggregated.
	if (subquery->hasAggs || subquery->groupClause != NIL || subquery->havingQual != nullptr)
		subquery->havingQual = make_and_qual(subquery->havingQual, replaced);
	else
		subquery->jointree->quals = make_and_qual(subquery->jointree->quals, replaced);
}

/* Plans a subquery in FROM, first pushing into it the restrictions it can take. */
void
plan_subquery_rel(PlannerInfo *root, RelOptInfo *rel, int rti, RangeTblEntry *rte)
{
	Query	   *parse = root->parse;
	// Pushing clauses and planning both change the query tree, so they work on a copy and the
	// range table entry keeps its own.
	Query	   *subquery = static_cast<Query *>(copyObject(rte->subquery));
	// One extra entry because columns are numbered from 1; entry 0 stays unused.
	bool	   *unsafe_columns = palloc0_array<bool>(list_length(subquery->targetList) + 1);
	double		tuple_fraction;

	if (rel->baserestrictinfo != NIL &&
		subquery_accepts_pushdown(subquery, subquery, unsafe_columns))
	{
		List	   *upperrestrictlist = NIL;
		ListElement *lc;

		foreach(lc, rel->baserestrictinfo)
		{
			RestrictInfo *rinfo = static_cast<RestrictInfo *>(lfirst(lc));
			Node	   *clause = reinterpret_cast<Node *>(rinfo->clause);

			// Pseudoconstant clauses stay above the subquery. With a security barrier, a clause
			// with leaky functions stays there too, as it could reveal rows that the subquery is
			// meant to filter out.
			if (!rinfo->pseudoconstant &&
				(!rte->security_barrier || !contain_leaky_functions(clause)) &&
				qual_can_be_pushed(clause, unsafe_columns))
				push_qual_into_subquery(subquery, rte, rti, clause);
			else
				upperrestrictlist = lappend(upperrestrictlist, rinfo);
		}
		// Pushed clauses leave the outer list before the size estimate, which would otherwise
		// apply their selectivity a second time on top of the subquery's own plan.
		rel->baserestrictinfo = upperrestrictlist;
	}
	pfree(unsafe_columns);

	// The outer query's fraction holds for the subquery only if its rows pass straight through.
	// Grouping, DISTINCT, sorting or a join may need all of them, and 0.0 asks for a plan that
	// fetches everything.
	if (parse->hasAggs || parse->groupClause != NIL || parse->havingQual != nullptr ||
		parse->distinctClause != NIL || parse->sortClause != NIL ||
		more_than_one_base_rel(root))
		tuple_fraction = 0.0;
	else
		tuple_fraction = root->tuple_fraction;

	PlannerInfo *subroot = nullptr;

	rel->subplan = subquery_planner(root->glob, subquery, root, false, tuple_fraction, &subroot);
	rel->subroot = subroot;
	// The parameters gathered while planning this subquery move to its relation, and the list is
	// emptied so that the next subquery starts without them.
	rel->subplan_params = root->plan_params;
	root->plan_params = NIL;

	if (is_dummy_plan(rel->subplan))
	{
		make_rel_empty(rel);
		return;
	}
	set_subquery_size_estimates(root, rel);

	// Restates the subplan's sort order in terms of this level's columns, so that the scan can
	// advertise it and a later sort may be avoided.
	List	   *pathkeys = convert_subquery_pathkeys(root, rel, subroot->query_pathkeys);

	add_path(rel, create_subqueryscan_path(root, rel, pathkeys, rel->lateral_relids));
	set_cheapest(rel);
}

/* The planner level ctelevelsup levels above root. */
PlannerInfo *
climb_levels(PlannerInfo *root, uint32 levelsup, const char *ctename)
{
	PlannerInfo *cteroot = root;

	// Zero levels returns root itself and two climbs to its parent's parent. Running out of
	// parents means the reference names a level that does not exist.
	while (levelsup-- > 0)
	{
		cteroot = cteroot->parent_info;
		if (cteroot == nullptr)
			elog(ERROR, "bad levelsup for CTE \"%s\"", ctename);
	}
	return cteroot;
}

// Finds the plan already made for the CTE and adds a scan of it. The CTE's position in cteList is
// also its position in cte_plan_ids, so ndx must count every entry passed over.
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
	// Plan ids count from 1: id 3 is item 2 of the subplans list.
	Plan	   *cteplan = static_cast<Plan *>(list_nth(root->glob->subplans, plan_id - 1));

	set_cte_size_estimates(root, rel, cteplan);
	add_path(rel, create_ctescan_path(root, rel, rel->lateral_relids));
	set_cheapest(rel);
}

// Handles the recursive reference inside a recursive CTE. The plan of the non-recursive part
// serves as the size estimate, so it must be stored in recursion_base_plan before the recursive
// part is planned.
void
set_worktable_pathlist(PlannerInfo *root, RelOptInfo *rel, RangeTblEntry *rte)
{
	// Also guards the subtraction below, where an unsigned zero would wrap around to a huge level
	// count.
	if (rte->ctelevelsup == 0)
		elog(ERROR, "bad levelsup for CTE \"%s\"", rte->ctename);

	// The base plan is kept one level below the query that owns the CTE: a reference with
	// ctelevelsup 1 finds it on root itself.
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

		// Slots may be empty, and append members are left out here because their parent sizes them
		// and builds their paths.
		if (rel != nullptr && rel->reloptkind == RELOPT_BASEREL)
			step(rel, rti, root->range_entry_array[rti]);
	}
}

/*
 * The search for the order of several joined relations: a plug-in's hook
 * when one is installed, the genetic search for long join lists, else the
 * exhaustive search, in a memory context of its own.
 */
RelOptInfo *
join_search(PlannerInfo *root, int levels_needed, List *initial_rels)
{
	if (join_search_hook != nullptr)
		return join_search_hook(root, levels_needed, initial_rels);
	// The threshold is inclusive: with geqo_threshold 12, a list of 12 items goes to the genetic
	// search and one of 11 to the exhaustive search.
	if (enable_geqo && levels_needed >= geqo_threshold)
		return geqo(root, levels_needed, initial_rels);
	return standard_join_search_in_own_context(root, levels_needed, initial_rels);
}

}							/* namespace */

// The order of the passes matters. The startup flags come before sizing because subqueries and
// CTEs already add their paths there. Every relation is sized before the main path pass because
// the cost of a parameterised path can depend on the row counts of other relations.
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

// Estimates one relation and, for subqueries and CTEs, builds its path as well. It calls itself
// through size_append_rel for each member not already excluded. An empty relation leaves here with
// its empty append path, which set_rel_pathlist recognises.
void
set_rel_size(PlannerInfo *root, RelOptInfo *rel, int rti, RangeTblEntry *rte)
{
	// Only base relations are tested here; size_append_rel has already tested each member against
	// its translated restrictions.
	if (rel->reloptkind == RELOPT_BASEREL && relation_excluded_by_constraints(root, rel, rte))
	{
		make_rel_empty(rel);
		return;
	}
	if (is_append_parent(root, rte, rti))
	{
		size_append_rel(root, rel, rti);
		return;
	}

	switch (rel->rtekind)
	{
		case RTE_RELATION:
			if (rte->relkind == 'f')
				size_foreign_rel(root, rel, rte);
			else
				size_plain_rel(root, rel);
			break;
		case RTE_SUBQUERY:
			plan_subquery_rel(root, rel, rti, rte);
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

// Second pass over a relation, valid only after set_rel_size. An empty relation returns at once,
// keeping the path that make_rel_empty gave it.
void
set_rel_pathlist(PlannerInfo *root, RelOptInfo *rel, int rti, RangeTblEntry *rte)
{
	if (rel_is_empty(rel))
		return;
	if (is_append_parent(root, rte, rti))
	{
		paths_for_append_rel(root, rel, rti);
		return;
	}

	switch (rel->rtekind)
	{
		case RTE_RELATION:
			if (rte->relkind == 'f')
				paths_for_foreign_rel(root, rel, rte);
			else
				paths_for_plain_rel(root, rel);
			break;
		// These got their path and their cheapest choice during sizing, since their size comes
		// from a finished plan.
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

// Builds the join from the bottom up: sub-lists are joined by recursion, and each result counts as
// one item in the list above. For ((1 2) 3), relations 1 and 2 are joined first, then that result
// and 3 are searched as two items. An empty list gives null.
RelOptInfo *
make_rel_from_joinlist(PlannerInfo *root, List *joinlist)
{
	const int	levels_needed = list_length(joinlist);

	if (levels_needed <= 0)
		return nullptr;

	/* The relation of one item: a base relation, or the join of a sub-list. */
	auto		item_rel = [root](Node *jlnode) -> RelOptInfo * {
		if (IsA(jlnode, RangeTblRef))
			return find_base_rel(root, reinterpret_cast<RangeTblRef *>(jlnode)->rtindex);
		if (IsA(jlnode, List))
			return make_rel_from_joinlist(root, reinterpret_cast<List *>(jlnode));
		elog(ERROR, "unrecognized joinlist node type: %d", static_cast<int>(nodeTag(jlnode)));
		return nullptr;
	};

	/* A single item is the answer itself: no list of initial relations is needed. */
	if (levels_needed == 1)
		return item_rel(static_cast<Node *>(lfirst(list_head(joinlist))));

	List	   *initial_rels = NIL;
	ListElement *lc;

	foreach(lc, joinlist)
		initial_rels = lappend(initial_rels, item_rel(static_cast<Node *>(lfirst(lc))));

	// Set only after all items are built, because the recursion for a sub-list stores its own list
	// in the same field. During each search the field therefore holds that search's items.
	root->initial_join_items = initial_rels;
	return join_search(root, levels_needed, initial_rels);
}
