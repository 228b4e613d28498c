/*
 * pathnode.cpp
 *	  Candidate paths: their comparison, the pruned path list of each
 *	  relation, and one constructor per path kind, including the
 *	  unique-ified inner side of a semi join.
 */
#include "vortaq.h"

#include "miscadmin.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "optimizer/clauses.h"
#include "optimizer/cost.h"
#include "optimizer/pathnode.h"
#include "optimizer/paths.h"
#include "optimizer/restrictinfo.h"
#include "optimizer/tlist.h"
#include "optimizer/var.h"
#include "utils/elog.h"
#include "utils/guc.h"
#include "utils/lsyscache_ops.h"
#include "utils/selfuncs.h"

namespace
{

/* Costs within 1% count as equal when paths compete for a relation. */
constexpr double kFuzzFactor = 1.01;
/* Between paths equal in everything else, only a real cost difference counts. */
constexpr double kExactTieFuzzFactor = 1.0000000001;

/* Bytes a hash table entry of the unique step takes beyond the row itself. */
constexpr int kUniqueHashEntryOverhead = 64;

/* Whether the path's relation keeps paths that win only on start-up cost. */
bool
considers_startup(const Path *path)
{
	// The flag follows the path's own kind, so two paths of one relation can be judged by
	// different rules.
	if (path->parameterization != nullptr)
		return path->parent_rel->consider_param_startup;
	return path->parent_rel->consider_startup;
}

/* A parameterised path's sort order is never an advantage. */
List *
comparable_pathkeys(const Path *path)
{
	// With the order taken as NIL, add_path can drop a parameterised path for a cheaper unsorted
	// one. The path keeps its real pathkeys; only the comparison ignores them.
	return path->parameterization != nullptr ? NIL : path->pathkeys;
}

/* Frees a path taken out of (or refused by) a path list; bitmap paths may still use an index path. */
void
free_rejected_path(Path *path)
{
	// pfree releases the top node alone; the subpaths and clause lists it points to were handed in
	// by callers and stay allocated.
	if (!IsA(path, IndexPath))
		pfree(path);
}

/* The position of colno in colnos and the operator at that position of opids, or 0. */
Oid
column_operator_lookup(List *colnos, List *opids, int colno)
{
	const ListElement *lc1;
	// The lists are parallel: lc2 moves in step with lc1, so opids must be at least as long as
	// colnos. With colnos (3, 1) and opids (A, B), column 1 gives B and column 2 gives InvalidOid.
	// A column listed twice gets its first operator.
	const ListElement *lc2 = list_head(opids);

	foreach(lc1, colnos)
	{
		if (lfirst_int(lc1) == colno)
			return lfirst_oid(lc2);
		lc2 = lnext(lc2);
	}
	return InvalidOid;
}

/* Whether the output column of tle is matched by an operator compatible with eqop. */
bool
column_is_matched(List *colnos, List *opids, const TargetEntry *tle, Oid eqop)
{
	// Finding the column is not enough: rows that are distinct under one notion of equality may
	// still be equal under another.
	const Oid	opid = column_operator_lookup(colnos, opids, tle->resno);

	return OidIsValid(opid) && equality_ops_are_compatible(opid, eqop);
}

/* Whether every column of the sort/group clauses is matched. */
bool
all_columns_matched(List *clauses, List *targetList, List *colnos, List *opids)
{
	const ListElement *lc;

	// The test is one way: colnos may hold extra columns, but every clause column must be among
	// them. Rows distinct on (a) are also distinct on (a, b), while DISTINCT a, b proves nothing
	// for a alone. An empty clause list would pass, so the callers test for NIL first.
	foreach(lc, clauses)
	{
		SortGroupClause *sgc = static_cast<SortGroupClause *>(lfirst(lc));

		if (!column_is_matched(colnos, opids, get_sortgroupclause_tle(sgc, targetList), sgc->eqop))
			return false;
	}
	return true;
}

/* Whether the rows of query are distinct on the columns colnos under the operators opids. */
bool
subquery_output_is_distinct(Query *query, List *colnos, List *opids)
{
	const ListElement *lc;

	// A set-returning function in the target list can multiply the rows, so it overrules every
	// proof below.
	if (expression_returns_set(reinterpret_cast<Node *>(query->targetList)))
		return false;

	if (query->distinctClause != NIL &&
		all_columns_matched(query->distinctClause, query->targetList, colnos, opids))
		return true;

	// Grouping yields one row per combination of the group columns. Without GROUP BY, aggregates
	// or HAVING leave at most one row, which is distinct under whatever operators are asked for.
	if (query->groupClause != NIL)
	{
		if (all_columns_matched(query->groupClause, query->targetList, colnos, opids))
			return true;
	}
	else if (query->hasAggs || query->havingQual != nullptr)
		return true;			/* a single row */

	if (query->setOperations != nullptr)
	{
		// UNION, INTERSECT and EXCEPT without ALL make whole rows distinct. Every visible column
		// must therefore be matched, since a column outside colnos could be the only difference
		// between two rows.
		SetOperationStmt *topop = reinterpret_cast<SetOperationStmt *>(query->setOperations);

		if (topop->all)
			return false;

		const ListElement *lg = list_head(topop->groupClauses);

		foreach(lc, query->targetList)
		{
			TargetEntry *tle = static_cast<TargetEntry *>(lfirst(lc));

			// lg is paired with the visible columns in order, so a junk entry is skipped without
			// advancing it.
			if (tle->resjunk)
				continue;
			if (lg == nullptr)
				return false;

			SortGroupClause *sgc = static_cast<SortGroupClause *>(lfirst(lg));

			lg = lnext(lg);
			if (!column_is_matched(colnos, opids, tle, sgc->eqop))
				return false;
		}
		return true;
	}
	return false;
}

/* The column numbers of uniq_exprs when each is a plain column of rel, else none. */
List *
subquery_column_numbers(RelOptInfo *rel, List *uniq_exprs)
{
	// The result must stay parallel to the operator list used with it. One unsuitable expression
	// therefore discards the whole list instead of leaving a gap.
	List	   *result = NIL;
	const ListElement *lc;

	foreach(lc, uniq_exprs)
	{
		Node	   *node = static_cast<Node *>(lfirst(lc));

		if (!IsA(node, Var))
			return NIL;

		Var		   *var = reinterpret_cast<Var *>(node);

		// A Var of another relation or of an outer query level does not name an output column of
		// this subquery.
		if (var->varno != rel->relid || var->varlevelsup != 0)
			return NIL;
		result = lappend_int(result, var->varattno);
	}
	return result;
}

/*
 * A plain scan path of kind pathtype over rel with the base relation's
 * parameterisation, costed by cost(path, root, rel, parameterisation).
 */
template <typename CostFn>
Path *
new_scan_path(PlannerInfo *root, RelOptInfo *rel, NodeTag pathtype, Relids required_outer,
			  List *pathkeys, CostFn cost)
{
	Path	   *path = makeNode(Path);

	path->pathtype = pathtype;
	path->parent_rel = rel;
	path->parameterization = get_baserel_parampathinfo(root, rel, required_outer);
	path->pathkeys = pathkeys;
	// Costing comes last because it is handed the parameterisation looked up above.
	cost(path, root, rel, path->parameterization);
	return path;
}

/* Fills the join head shared by the three join path kinds. */
void
fill_join_path(JoinPath *path, PlannerInfo *root, RelOptInfo *joinrel, NodeTag pathtype,
			   JoinType jointype, SpecialJoinInfo *sjinfo, Path *outer_path, Path *inner_path,
			   List *restrict_clauses, List *pathkeys, Relids required_outer)
{
	// No costs are set here. Each join constructor calls its own final cost function after adding
	// the fields of its kind.
	path->pathtype = pathtype;
	path->parent_rel = joinrel;
	/* The lookup may prepend the clauses a parameterised join must enforce. */
	path->parameterization = get_joinrel_parampathinfo(root, joinrel, outer_path, inner_path,
													   sjinfo, required_outer, &restrict_clauses);
	path->pathkeys = pathkeys;
	path->jointype = jointype;
	path->outerjoinpath = outer_path;
	path->innerjoinpath = inner_path;
	// This store must follow the lookup, which may have changed the list. Only the local parameter
	// is passed by address, so the caller's list pointer stays as it was.
	path->joinrestrictinfo = restrict_clauses;
}

}							/* namespace */

Relids
path_required_outer(const Path *path)
{
	return path->parameterization != nullptr ? path->parameterization->ppi_req_outer : nullptr;
}

/* ---- comparison ---- */

int
compare_path_costs(Path *path1, Path *path2, CostCriterion criterion)
{
	// The other cost breaks a tie in the chosen one, and 0 means that both are exactly equal. No
	// fuzz is applied here.
	if (criterion == COST_CRITERION_STARTUP)
	{
		if (path1->startup_cost < path2->startup_cost)
			return -1;
		if (path1->startup_cost > path2->startup_cost)
			return +1;
		if (path1->total_cost < path2->total_cost)
			return -1;
		if (path1->total_cost > path2->total_cost)
			return +1;
		return 0;
	}
	if (path1->total_cost < path2->total_cost)
		return -1;
	if (path1->total_cost > path2->total_cost)
		return +1;
	if (path1->startup_cost < path2->startup_cost)
		return -1;
	if (path1->startup_cost > path2->startup_cost)
		return +1;
	return 0;
}

int
compare_fractional_path_costs(Path *path1, Path *path2, double fraction)
{
	if (fraction <= 0.0 || fraction >= 1.0)
		return compare_path_costs(path1, path2, COST_CRITERION_TOTAL);

	// Cost is taken to grow linearly from start-up to total. At fraction 0.1, a path with start-up
	// 0 and total 100 costs 10, and one with start-up 20 and total 50 costs 23, so the first wins
	// despite its higher total.
	const Cost	cost1 = path1->startup_cost + fraction * (path1->total_cost - path1->startup_cost);
	const Cost	cost2 = path2->startup_cost + fraction * (path2->total_cost - path2->startup_cost);

	if (cost1 < cost2)
		return -1;
	if (cost1 > cost2)
		return +1;
	return 0;
}

PathCostComparison
compare_costs_with_fuzz(Path *path1, Path *path2, double fuzz_factor)
{
	// With a factor of 1.01, totals of 102 and 100 differ because 102 > 101, while 100.5 and 100
	// count as equal. The dearer path is rescued only by a start-up cost that is lower by more
	// than the same factor; add_path then keeps both.
	if (path1->total_cost > path2->total_cost * fuzz_factor)
	{
		/* path1 is dearer in total; it may still win on start-up. */
		if (considers_startup(path1) && path2->startup_cost > path1->startup_cost * fuzz_factor)
			return PATH_COSTS_DIFFERENT;
		return PATH_COSTS_BETTER2;
	}
	if (path2->total_cost > path1->total_cost * fuzz_factor)
	{
		if (considers_startup(path2) && path1->startup_cost > path2->startup_cost * fuzz_factor)
			return PATH_COSTS_DIFFERENT;
		return PATH_COSTS_BETTER1;
	}
	/* Totals fuzzily equal: start-up decides, for unparameterised paths only. */
	if (path1->startup_cost > path2->startup_cost * fuzz_factor &&
		path2->parameterization == nullptr)
		return PATH_COSTS_BETTER2;
	// The parameterisation test looks at the path that would win, so a parameterised one gets no
	// credit for a cheaper start and the pair falls through to equal.
	if (path2->startup_cost > path1->startup_cost * fuzz_factor &&
		path1->parameterization == nullptr)
		return PATH_COSTS_BETTER1;
	return PATH_COSTS_EQUAL;
}

// Picks the relation's cheapest paths from the list that add_path built. It must run again if
// add_path changes the list later, because a path it points to may then have been freed.
void
set_cheapest(RelOptInfo *parent_rel)
{
	if (parent_rel->pathlist == NIL)
		elog(ERROR, "could not devise a query plan for the given query");

	Path	   *cheapest_startup_path = nullptr;
	Path	   *cheapest_total_path = nullptr;
	Path	   *best_param_path = nullptr;
	List	   *parameterized_paths = NIL;
	const ListElement *lc;

	foreach(lc, parent_rel->pathlist)
	{
		Path	   *path = static_cast<Path *>(lfirst(lc));

		if (path->parameterization != nullptr)
		{
			// Parameterised paths are collected whatever their cost; add_path has already dropped
			// those that another path dominates.
			parameterized_paths = lappend(parameterized_paths, path);

			/* Compete for the best parameterised path only while no plain path exists. */
			if (cheapest_total_path != nullptr)
				continue;
			if (best_param_path == nullptr)
				best_param_path = path;
			else
			{
				// Needing fewer relations beats being cheaper: a path that requires {1} replaces
				// one that requires {1, 2} even at a higher cost. Cost decides only between equal
				// sets, and for unrelated sets such as {1} and {2} the earlier path stays.
				switch (bms_subset_compare(path_required_outer(path),
										   path_required_outer(best_param_path)))
				{
					case BMS_EQUAL:
						if (compare_path_costs(path, best_param_path, COST_CRITERION_TOTAL) < 0)
							best_param_path = path;
						break;
					case BMS_SUBSET1:
						best_param_path = path;
						break;
					case BMS_SUBSET2:
					case BMS_DIFFERENT:
						break;
				}
			}
			continue;
		}

		if (cheapest_total_path == nullptr)
		{
			cheapest_startup_path = cheapest_total_path = path;
			continue;
		}

		// A positive result means the new path is strictly cheaper. On an exact tie a better sort
		// order wins, otherwise the earlier path stays.
		int			cmp = compare_path_costs(cheapest_startup_path, path, COST_CRITERION_STARTUP);

		if (cmp > 0 ||
			(cmp == 0 && compare_pathkeys(cheapest_startup_path->pathkeys,
										  path->pathkeys) == PATHKEYS_BETTER2))
			cheapest_startup_path = path;

		cmp = compare_path_costs(cheapest_total_path, path, COST_CRITERION_TOTAL);
		if (cmp > 0 ||
			(cmp == 0 && compare_pathkeys(cheapest_total_path->pathkeys,
										  path->pathkeys) == PATHKEYS_BETTER2))
			cheapest_total_path = path;
	}

	// The cheapest plain path heads the parameterised list, so code walking that list sees it too.
	// Without any plain path, best_param_path serves as the cheapest total and
	// cheapest_startup_path stays null.
	if (cheapest_total_path != nullptr)
		parameterized_paths = lcons(cheapest_total_path, parameterized_paths);
	else
		cheapest_total_path = best_param_path;

	parent_rel->cheapest_startup_path = cheapest_startup_path;
	parent_rel->cheapest_total_path = cheapest_total_path;
	// Drops the path cached by create_unique_path, which may rest on a subpath that is no longer
	// the cheapest.
	parent_rel->cheapest_unique_path = nullptr;
	parent_rel->cheapest_parameterized_paths = parameterized_paths;
}

// Offers new_path to the relation and takes it over: the path is either linked into pathlist or
// given to free_rejected_path, so a caller must not use it afterwards without knowing which. An
// old path goes only if the new one is at least as good in cost, sort order, required relations
// and row count; the mirrored test refuses the new one. pathlist stays in ascending total cost,
// which add_path_precheck relies on.
void
add_path(RelOptInfo *parent_rel, Path *new_path)
{
	InterruptCheck();

	bool		accept_new = true;
	ListElement *insert_after = nullptr;
	ListElement *prev = nullptr;
	List	   *new_keys = comparable_pathkeys(new_path);
	Relids		new_outer = path_required_outer(new_path);
	ListElement *next;

	for (ListElement *cell = list_head(parent_rel->pathlist); cell != nullptr; cell = next)
	{
		Path	   *old_path = static_cast<Path *>(lfirst(cell));
		bool		remove_old = false;

		// Fetched now because cell may be deleted from the list below.
		next = lnext(cell);

		const PathCostComparison costcmp = compare_costs_with_fuzz(new_path, old_path, kFuzzFactor);

		// When each path wins on one of the two costs, both stay whatever else they offer. The
		// same goes for sort orders of which neither contains the other.
		if (costcmp != PATH_COSTS_DIFFERENT)
		{
			const PathKeysComparison keyscmp = compare_pathkeys(new_keys,
																comparable_pathkeys(old_path));

			if (keyscmp != PATHKEYS_DIFFERENT)
			{
				const BitmapsetComparison outercmp = bms_subset_compare(new_outer,
																		path_required_outer(old_path));
				// A path covers another when its required relations are the same or a subset, as
				// {1} is of {1, 2}: it can then be used wherever the other can.
				const bool	new_covers = outercmp == BMS_EQUAL || outercmp == BMS_SUBSET1;
				const bool	old_covers = outercmp == BMS_EQUAL || outercmp == BMS_SUBSET2;

				switch (costcmp)
				{
					case PATH_COSTS_EQUAL:
						// At equal cost, a better sort order removes the other path only if the
						// winner also needs no further relations and returns no more rows.
						// Otherwise both survive.
						if (keyscmp == PATHKEYS_BETTER1)
						{
							if (new_covers && new_path->rows <= old_path->rows)
								remove_old = true;
						}
						else if (keyscmp == PATHKEYS_BETTER2)
						{
							if (old_covers && new_path->rows >= old_path->rows)
								accept_new = false;
						}
						else if (outercmp == BMS_EQUAL)
						{
							/* Alike in everything: fewer rows win, then a real cost difference. */
							if (new_path->rows < old_path->rows)
								remove_old = true;
							else if (new_path->rows > old_path->rows)
								accept_new = false;
							else if (compare_costs_with_fuzz(new_path, old_path,
															 kExactTieFuzzFactor) == PATH_COSTS_BETTER1)
								remove_old = true;
							else
								accept_new = false;
						}
						else if (outercmp == BMS_SUBSET1)
						{
							// Cost and sort order are equal here, so needing fewer relations
							// decides, provided the row count is not higher.
							if (new_path->rows <= old_path->rows)
								remove_old = true;
						}
						else if (outercmp == BMS_SUBSET2)
						{
							if (new_path->rows >= old_path->rows)
								accept_new = false;
						}
						break;
					case PATH_COSTS_BETTER1:
						// A cheaper new path still leaves the old one alone if that has a better
						// order, fewer required relations or fewer rows. An unsorted path of total
						// 50 thus does not remove a sorted one of total 100 when both are plain.
						if (keyscmp != PATHKEYS_BETTER2 && new_covers &&
							new_path->rows <= old_path->rows)
							remove_old = true;
						break;
					case PATH_COSTS_BETTER2:
						if (keyscmp != PATHKEYS_BETTER1 && old_covers &&
							new_path->rows >= old_path->rows)
							accept_new = false;
						break;
					case PATH_COSTS_DIFFERENT:
						break;
				}
			}
		}

		if (remove_old)
		{
			// Unlinking a cell needs its predecessor, so prev does not move when a cell is
			// removed.
			parent_rel->pathlist = list_delete_cell(parent_rel->pathlist, cell, prev);
			free_rejected_path(old_path);
		}
		else
		{
			// Remembers the last surviving cell whose total is not above the new one. With totals
			// 10, 20 and 30, a new path of 20 goes right after the existing 20 and the order
			// holds.
			if (new_path->total_cost >= old_path->total_cost)
				insert_after = cell;
			prev = cell;
		}

		if (!accept_new)
			break;
	}

	if (accept_new)
	{
		// A null insert_after means the list is empty or every survivor costs more in total, so
		// the new path becomes the head.
		if (insert_after != nullptr)
			(void) lappend_cell(parent_rel->pathlist, insert_after, new_path);
		else
			parent_rel->pathlist = lcons(new_path, parent_rel->pathlist);
	}
	else
		free_rejected_path(new_path);
}

// Tells from estimates alone whether a path is worth building, without changing the list. Row
// counts are not considered and costs are compared without fuzz, so a true result does not promise
// that add_path will keep the path.
bool
add_path_precheck(RelOptInfo *parent_rel, Cost startup_cost, Cost total_cost, List *pathkeys,
				  Relids required_outer)
{
	// The rule of comparable_pathkeys, applied directly because there is no Path yet.
	List	   *new_keys = bms_is_empty(required_outer) ? pathkeys : NIL;
	const ListElement *lc;

	foreach(lc, parent_rel->pathlist)
	{
		Path	   *old_path = static_cast<Path *>(lfirst(lc));

		/* The list is in ascending total cost: no later path can dominate. */
		if (total_cost < old_path->total_cost)
			return true;
		// The old path is at least as cheap in total here, and a lower start-up cost can save only
		// an unparameterised candidate. Against an old path of start-up 5 and total 50, a plain
		// candidate of 2 and 60 survives, while one of 6 and 60 is refused if its order is no
		// better and the required relations are equal.
		if (startup_cost >= old_path->startup_cost || !bms_is_empty(required_outer))
		{
			const PathKeysComparison keyscmp = compare_pathkeys(new_keys,
																comparable_pathkeys(old_path));

			if ((keyscmp == PATHKEYS_EQUAL || keyscmp == PATHKEYS_BETTER2) &&
				bms_equal(required_outer, path_required_outer(old_path)))
				return false;
		}
	}
	return true;
}

/* ---- scan paths ---- */

Path *
create_seqscan_path(PlannerInfo *root, RelOptInfo *rel, Relids required_outer)
{
	return new_scan_path(root, rel, T_SeqScan, required_outer, NIL, cost_seqscan);
}

IndexPath *
create_index_path(PlannerInfo *root, IndexOptInfo *index, List *indexclauses,
				  List *indexclausecols, List *indexorderbys, List *indexorderbycols,
				  List *pathkeys, ScanDirection indexscandir, bool indexonly,
				  Relids required_outer, double loop_count)
{
	IndexPath  *path = makeNode(IndexPath);
	RelOptInfo *rel = index->owner_rel;
	List	   *indexquals;
	List	   *indexqualcols;

	path->pathtype = indexonly ? T_IndexOnlyScan : T_IndexScan;
	path->parent_rel = rel;
	path->parameterization = get_baserel_parampathinfo(root, rel, required_outer);
	path->pathkeys = pathkeys;

	// Derives the index quals and their column numbers from the clauses. cost_index receives them
	// only through the path, so the path must be filled in before that call.
	expand_indexqual_conditions(index, indexclauses, indexclausecols, &indexquals, &indexqualcols);

	path->indexinfo = index;
	path->indexclauses = indexclauses;
	path->indexquals = indexquals;
	path->indexqualcols = indexqualcols;
	path->indexorderbys = indexorderbys;
	path->indexorderbycols = indexorderbycols;
	path->indexscandir = indexscandir;

	cost_index(path, root, loop_count);
	return path;
}

BitmapHeapPath *
create_bitmap_heap_path(PlannerInfo *root, RelOptInfo *rel, Path *bitmapqual,
						Relids required_outer, double loop_count)
{
	BitmapHeapPath *path = makeNode(BitmapHeapPath);

	path->pathtype = T_BitmapHeapScan;
	path->parent_rel = rel;
	path->parameterization = get_baserel_parampathinfo(root, rel, required_outer);
	// A bitmap scan visits the heap in physical order, so any index order is lost.
	path->pathkeys = NIL;
	path->bitmapqual = bitmapqual;

	cost_bitmap_heap_scan(path, root, rel, path->parameterization, bitmapqual, loop_count);
	return path;
}

BitmapAndPath *
create_bitmap_and_path(PlannerInfo *root, RelOptInfo *rel, List *bitmapquals)
{
	BitmapAndPath *path = makeNode(BitmapAndPath);

	path->pathtype = T_BitmapAnd;
	path->parent_rel = rel;
	// The BitmapHeapPath above carries the parameterisation for the whole bitmap tree.
	path->parameterization = nullptr;
	path->pathkeys = NIL;
	path->bitmapquals = bitmapquals;

	cost_bitmap_and_node(path, root);
	return path;
}

BitmapOrPath *
create_bitmap_or_path(PlannerInfo *root, RelOptInfo *rel, List *bitmapquals)
{
	BitmapOrPath *path = makeNode(BitmapOrPath);

	path->pathtype = T_BitmapOr;
	path->parent_rel = rel;
	// As for BitmapAnd, the parameterisation belongs to the heap path above.
	path->parameterization = nullptr;
	path->pathkeys = NIL;
	path->bitmapquals = bitmapquals;

	cost_bitmap_or_node(path, root);
	return path;
}

TidPath *
create_tidscan_path(PlannerInfo *root, RelOptInfo *rel, List *tidquals, Relids required_outer)
{
	TidPath    *path = makeNode(TidPath);

	path->pathtype = T_TidScan;
	path->parent_rel = rel;
	path->parameterization = get_baserel_parampathinfo(root, rel, required_outer);
	path->pathkeys = NIL;
	path->tidquals = tidquals;

	cost_tidscan(path, root, rel, tidquals, path->parameterization);
	return path;
}

AppendPath *
create_append_path(RelOptInfo *rel, List *subpaths, Relids required_outer)
{
	AppendPath *path = makeNode(AppendPath);
	const ListElement *lc;

	path->pathtype = T_Append;
	path->parent_rel = rel;
	path->parameterization = get_appendrel_parampathinfo(rel, required_outer);
	// The inputs run one after another, so even sorted inputs give no overall order.
	path->pathkeys = NIL;
	path->subpaths = subpaths;

	/* The append itself is free; an append of nothing is the proven-empty path. */
	path->rows = 0;
	path->startup_cost = 0;
	path->total_cost = 0;
	foreach(lc, subpaths)
	{
		Path	   *subpath = static_cast<Path *>(lfirst(lc));

		// Rows can flow as soon as the first input delivers, so only its start-up cost counts.
		// Inputs of start-up 1, total 10, 5 rows and start-up 8, total 20, 7 rows give start-up 1,
		// total 30 and 12 rows.
		if (lc == list_head(subpaths))
			path->startup_cost = subpath->startup_cost;
		path->rows += subpath->rows;
		path->total_cost += subpath->total_cost;
	}
	return path;
}

MergeAppendPath *
create_merge_append_path(PlannerInfo *root, RelOptInfo *rel, List *subpaths, List *pathkeys,
						 Relids required_outer)
{
	MergeAppendPath *path = makeNode(MergeAppendPath);
	Cost		input_startup_cost = 0;
	Cost		input_total_cost = 0;
	const ListElement *lc;

	path->pathtype = T_MergeAppend;
	path->parent_rel = rel;
	path->parameterization = get_appendrel_parampathinfo(rel, required_outer);
	path->pathkeys = pathkeys;
	path->subpaths = subpaths;

	/* A LIMIT bounds the sorts only when this relation is the whole query level. */
	path->limit_tuples = bms_equal(rel->relids, root->all_baserels) ? root->limit_tuples : -1.0;

	path->rows = 0;
	foreach(lc, subpaths)
	{
		Path	   *subpath = static_cast<Path *>(lfirst(lc));

		path->rows += subpath->rows;
		if (pathkeys_contained_in(pathkeys, subpath->pathkeys))
		{
			// A merge needs the first row of every input before it can return one, so start-up
			// costs add up, unlike in create_append_path.
			input_startup_cost += subpath->startup_cost;
			input_total_cost += subpath->total_cost;
		}
		else
		{
			// An input without the wanted order is costed as if it were sorted first. sort_path
			// only carries the estimates out of cost_sort; subpaths still holds the unsorted
			// input.
			Path		sort_path = {};

			cost_sort(&sort_path, root, pathkeys, subpath->total_cost,
					  subpath->parent_rel->tuples, subpath->parent_rel->width, 0.0, work_mem,
					  path->limit_tuples);
			input_startup_cost += sort_path.startup_cost;
			input_total_cost += sort_path.total_cost;
		}
	}

	cost_merge_append(path, root, pathkeys, length(subpaths), input_startup_cost,
					  input_total_cost, rel->tuples);
	return path;
}

ResultPath *
create_result_path(List *quals)
{
	ResultPath *path = makeNode(ResultPath);

	path->pathtype = T_Result;
	// No relation is scanned. Code that follows parent_rel, such as considers_startup, must not be
	// given this path.
	path->parent_rel = nullptr;
	path->parameterization = nullptr;
	path->pathkeys = NIL;
	path->quals = quals;
	path->rows = 1;
	path->startup_cost = 0;
	path->total_cost = cpu_tuple_cost;
	return path;
}

MaterialPath *
create_material_path(RelOptInfo *rel, Path *subpath)
{
	MaterialPath *path = makeNode(MaterialPath);

	path->pathtype = T_Material;
	path->parent_rel = rel;
	// Materialising changes neither the row order nor the required relations, so both come from
	// the input.
	path->parameterization = subpath->parameterization;
	path->pathkeys = subpath->pathkeys;
	path->subpath = subpath;

	cost_material(path, subpath->startup_cost, subpath->total_cost, subpath->rows, rel->width);
	return path;
}

// Builds the path that removes duplicates from the inner side of a semi join, or returns null if
// that is impossible. It gathers inner expressions and operators from join_quals, then chooses
// between no step, hashing and sorting. Success is cached in rel->cheapest_unique_path and failure
// by emptying sjinfo->join_quals, so subpath counts only when nothing is cached. set_cheapest
// clears the cached path but not the failure mark.
UniquePath *
create_unique_path(PlannerInfo *root, RelOptInfo *rel, Path *subpath, SpecialJoinInfo *sjinfo)
{
	if (rel->cheapest_unique_path != nullptr)
		return reinterpret_cast<UniquePath *>(rel->cheapest_unique_path);
	/* An earlier call found the inner side cannot be made unique. */
	if (sjinfo->join_quals == NIL)
		return nullptr;

	/* The result is cached in the relation, so it must outlive a join-search trial. */
	MemoryContext oldcontext = SwitchToMemoryContext(root->planner_context);
	// Both flags can only be cleared by the clauses, never set again. With enable_hashagg off,
	// sorting is the only method left from the start.
	bool		sortable = true;
	bool		hashable = enable_hashagg;
	List	   *in_operators = NIL;
	List	   *uniq_exprs = NIL;
	bool		ok = true;
	const ListElement *lc;

	foreach(lc, sjinfo->join_quals)
	{
		Expr	   *clause = static_cast<Expr *>(lfirst(lc));
		Node	   *cnode = reinterpret_cast<Node *>(clause);

		if (IsA(clause, OpExpr) && length(reinterpret_cast<OpExpr *>(clause)->args) == 2)
		{
			OpExpr	   *op = reinterpret_cast<OpExpr *>(clause);
			Oid			opno = op->opno;
			Node	   *left_expr = get_leftop(clause);
			Node	   *right_expr = get_rightop(clause);
			Relids		left_varnos = pull_varnos(left_expr);
			Relids		right_varnos = pull_varnos(right_expr);
			Relids		all_varnos = bms_union(left_varnos, right_varnos);
			Oid			opinputtype = exprType(left_expr);

			/* A clause of one side only does not take part. */
			if (!bms_overlap(all_varnos, sjinfo->syn_righthand) ||
				bms_is_subset(all_varnos, sjinfo->syn_righthand))
			{
				// A one-sided clause may be ignored only if it has no volatile function; otherwise
				// the whole attempt fails.
				if (contain_volatile_functions(cnode))
				{
					ok = false;
					break;
				}
				continue;
			}

			// Each operand must belong wholly to one side. With inner relation {2}, t1.a = t2.x
			// fits as it stands, t2.x = t1.a fits after commuting, and t1.a + t2.b = t2.x fails
			// because its left operand mixes both sides.
			if (!bms_is_empty(right_varnos) && bms_is_subset(right_varnos, sjinfo->syn_righthand) &&
				!bms_overlap(left_varnos, sjinfo->syn_righthand))
			{
				/* the clause is outer = inner already */
			}
			else if (!bms_is_empty(left_varnos) &&
					 bms_is_subset(left_varnos, sjinfo->syn_righthand) &&
					 !bms_overlap(right_varnos, sjinfo->syn_righthand))
			{
				/* inner = outer: use the commutator */
				opno = get_commutator(opno);
				if (!OidIsValid(opno))
				{
					ok = false;
					break;
				}
				// From here on right_expr is the inner expression in both cases, which the code
				// below depends on.
				right_expr = left_expr;
			}
			else
			{
				ok = false;
				break;
			}

			// One method has to handle all columns, so a clause that can only be sorted together
			// with one that can only be hashed clears both flags and ends the attempt.
			if (sortable && (!op_mergejoinable(opno, opinputtype) ||
							 get_mergejoin_opfamilies(opno) == NIL))
				sortable = false;
			if (hashable && !op_hashjoinable(opno, opinputtype))
				hashable = false;
			if (!sortable && !hashable)
			{
				ok = false;
				break;
			}
			// The lists grow together: entry n of in_operators compares entry n of uniq_exprs. The
			// copy gives the path an expression tree separate from the clause.
			in_operators = lappend_oid(in_operators, opno);
			uniq_exprs = lappend(uniq_exprs, copyObject(right_expr));
		}
		else
		{
			// Other kinds of clause supply no column to make unique. They are ignored when they
			// stay on one side without volatile functions, but one that links both sides ends the
			// attempt.
			Relids		varnos = pull_varnos(cnode);

			if ((bms_overlap(varnos, sjinfo->syn_righthand) &&
				 !bms_is_subset(varnos, sjinfo->syn_righthand)) ||
				contain_volatile_functions(cnode))
			{
				ok = false;
				break;
			}
		}
	}

	// Without a usable equality clause there is nothing to be unique on, and a volatile expression
	// could give a new value at each evaluation, so its duplicates would have no fixed meaning.
	if (ok && (uniq_exprs == NIL ||
			   contain_volatile_functions(reinterpret_cast<Node *>(uniq_exprs))))
		ok = false;

	if (!ok)
	{
		// Each exit after the context switch must restore the caller's context. The emptied
		// join_quals makes the next call with this sjinfo return null at once, unless rel has a
		// cached path.
		SwitchToMemoryContext(oldcontext);
		sjinfo->join_quals = NIL;
		return nullptr;
	}

	UniquePath *pathnode = makeNode(UniquePath);

	pathnode->pathtype = T_Unique;
	pathnode->parent_rel = rel;
	pathnode->parameterization = subpath->parameterization;
	// No order is claimed, not even when sorting is chosen; only the no-op case replaces this.
	pathnode->pathkeys = NIL;
	pathnode->subpath = subpath;
	pathnode->in_operators = in_operators;
	pathnode->uniq_exprs = uniq_exprs;

	/* Inputs already known distinct need no unique step. */
	bool		noop = false;

	// A unique index proves distinctness under btree equality, so the proof is tried only while
	// every operator is known to be sortable.
	if (rel->rtekind == RTE_RELATION && sortable &&
		relation_has_unique_index_for(root, rel, NIL, uniq_exprs, in_operators))
		noop = true;
	else if (rel->rtekind == RTE_SUBQUERY)
	{
		RangeTblEntry *rte = root->range_entry_array[rel->relid];
		List	   *colnos = subquery_column_numbers(rel, uniq_exprs);

		// NIL means that some expression is not a plain column of the subquery, and then no proof
		// is attempted.
		if (colnos != NIL && subquery_output_is_distinct(rte->subquery, colnos, in_operators))
			noop = true;
	}
	if (noop)
	{
		pathnode->umethod = UNIQUE_PATH_NOOP;
		// Nothing is removed, so row count, costs and order pass through from the input.
		pathnode->rows = rel->rows;
		pathnode->startup_cost = subpath->startup_cost;
		pathnode->total_cost = subpath->total_cost;
		pathnode->pathkeys = subpath->pathkeys;
		rel->cheapest_unique_path = pathnode;
		SwitchToMemoryContext(oldcontext);
		return pathnode;
	}

	// The estimated number of distinct combinations; the hash table check below uses it, so it
	// must be set first.
	pathnode->rows = estimate_num_groups(root, uniq_exprs, rel->rows);

	const int	numCols = length(uniq_exprs);
	Path		sort_path = {};
	Path		agg_path = {};

	if (sortable)
	{
		// The sort is charged for rel->rows, not for the reduced count, since the duplicates have
		// to be sorted before they can be dropped.
		cost_sort(&sort_path, root, NIL, subpath->total_cost, rel->rows, rel->width, 0.0,
				  work_mem, -1.0);
		/* The unique step compares every column of every row. */
		sort_path.total_cost += cpu_operator_cost * rel->rows * numCols;
	}
	if (hashable)
	{
		const double hashentrysize = static_cast<double>(rel->width) + kUniqueHashEntryOverhead;

		// work_mem is in kilobytes. With a width of 36, an entry takes 100 bytes; at a work_mem of
		// 1024, the limit is 1048576 bytes, so 10000 groups fit and 10500 do not.
		if (hashentrysize * pathnode->rows > work_mem * 1024.0)
			hashable = false;
		else
			cost_agg(&agg_path, root, AGG_HASHED, nullptr, numCols, pathnode->rows,
					 subpath->startup_cost, subpath->total_cost, rel->rows);
	}

	// Hashing must be strictly cheaper, so sorting wins a tie. A method that was not costed still
	// has zero costs, which is why the flags are tested before the costs are compared.
	if (hashable && (!sortable || agg_path.total_cost < sort_path.total_cost))
	{
		pathnode->umethod = UNIQUE_PATH_HASH;
		pathnode->startup_cost = agg_path.startup_cost;
		pathnode->total_cost = agg_path.total_cost;
	}
	else if (sortable)
	{
		pathnode->umethod = UNIQUE_PATH_SORT;
		pathnode->startup_cost = sort_path.startup_cost;
		pathnode->total_cost = sort_path.total_cost;
	}
	else
	{
		/* Hashing was the only way and the table would not fit. */
		SwitchToMemoryContext(oldcontext);
		// This failure is remembered as well, so later calls with this sjinfo do not try again.
		sjinfo->join_quals = NIL;
		return nullptr;
	}

	rel->cheapest_unique_path = pathnode;
	SwitchToMemoryContext(oldcontext);
	return pathnode;
}

Path *
create_subqueryscan_path(PlannerInfo *root, RelOptInfo *rel, List *pathkeys, Relids required_outer)
{
	// The caller supplies pathkeys because a subquery's output can already be ordered; the simple
	// scans below claim no order.
	return new_scan_path(root, rel, T_SubqueryScan, required_outer, pathkeys, cost_subqueryscan);
}

Path *
create_functionscan_path(PlannerInfo *root, RelOptInfo *rel, Relids required_outer)
{
	return new_scan_path(root, rel, T_FunctionScan, required_outer, NIL, cost_functionscan);
}

Path *
create_valuesscan_path(PlannerInfo *root, RelOptInfo *rel, Relids required_outer)
{
	return new_scan_path(root, rel, T_ValuesScan, required_outer, NIL, cost_valuesscan);
}

Path *
create_ctescan_path(PlannerInfo *root, RelOptInfo *rel, Relids required_outer)
{
	return new_scan_path(root, rel, T_CteScan, required_outer, NIL, cost_ctescan);
}

Path *
create_worktablescan_path(PlannerInfo *root, RelOptInfo *rel, Relids required_outer)
{
	/* A work-table scan costs what a CTE scan costs. */
	return new_scan_path(root, rel, T_WorkTableScan, required_outer, NIL, cost_ctescan);
}

ForeignPath *
create_foreignscan_path(PlannerInfo *root, RelOptInfo *rel, double rows, Cost startup_cost,
						Cost total_cost, List *pathkeys, Relids required_outer, List *fdw_private)
{
	ForeignPath *path = makeNode(ForeignPath);

	path->pathtype = T_ForeignScan;
	path->parent_rel = rel;
	path->parameterization = get_baserel_parampathinfo(root, rel, required_outer);
	// Rows and costs are taken from the caller as given; no cost function runs here, so they must
	// already allow for the parameterisation.
	path->rows = rows;
	path->startup_cost = startup_cost;
	path->total_cost = total_cost;
	path->pathkeys = pathkeys;
	path->fdw_private = fdw_private;
	return path;
}

/* ---- join paths ---- */

Relids
calc_nestloop_required_outer(Path *outer_path, Path *inner_path)
{
	Relids		outer_paramrels = path_required_outer(outer_path);
	Relids		inner_paramrels = path_required_outer(inner_path);

	/* The inner path may need the outer relation; the outer never needs the inner. */
	if (inner_paramrels == nullptr)
		return bms_copy(outer_paramrels);

	// If the outer path scans {1} and needs {3}, and the inner scans {2} and needs {1, 3}, the
	// union {1, 3} loses {1} and the join needs {3}. The deletion works on the new union, so the
	// inputs' own sets are untouched.
	Relids		required_outer = bms_union(outer_paramrels, inner_paramrels);

	required_outer = bms_del_members(required_outer, outer_path->parent_rel->relids);
	// An empty set is returned as nullptr because code such as the inner_paramrels test above
	// checks for null, not for emptiness.
	if (bms_is_empty(required_outer))
		return nullptr;
	return required_outer;
}

Relids
calc_non_nestloop_required_outer(Path *outer_path, Path *inner_path)
{
	// Only a nested loop feeds outer values to its inner side. In the other joins neither input
	// meets the other's needs, so these simply add up.
	return bms_union(path_required_outer(outer_path), path_required_outer(inner_path));
}

NestPath *
create_nestloop_path(PlannerInfo *root, RelOptInfo *joinrel, JoinType jointype,
					 JoinCostScratch *scratch, SpecialJoinInfo *sjinfo,
					 SemiJoinFactors *semifactors, Path *outer_path, Path *inner_path,
					 List *restrict_clauses, List *pathkeys, Relids required_outer)
{
	Relids		inner_req_outer = path_required_outer(inner_path);

	/* Clauses the parameterised inner path enforces already are not repeated at the join. */
	if (bms_overlap(inner_req_outer, outer_path->parent_rel->relids))
	{
		// If the inner path scans {2} and needs {1}, a clause such as t1.a = t2.b can be evaluated
		// inside the inner scan and is dropped here. Clauses that cannot be moved there must stay,
		// or nothing would enforce them.
		Relids		inner_relids = inner_path->parent_rel->relids;
		Relids		inner_and_outer = bms_union(inner_relids, inner_req_outer);
		List	   *kept = NIL;
		const ListElement *lc;

		foreach(lc, restrict_clauses)
		{
			RestrictInfo *rinfo = static_cast<RestrictInfo *>(lfirst(lc));

			if (!join_clause_is_movable_into(rinfo, inner_relids, inner_and_outer))
				kept = lappend(kept, rinfo);
		}
		restrict_clauses = kept;
	}

	NestPath   *path = makeNode(NestPath);

	fill_join_path(path, root, joinrel, T_NestLoop, jointype, sjinfo, outer_path, inner_path,
				   restrict_clauses, pathkeys, required_outer);

	// The cost function gets the clauses through the path, so it sees the reduced list and not the
	// caller's.
	final_cost_nestloop(root, path, scratch, sjinfo, semifactors);
	return path;
}

MergePath *
create_mergejoin_path(PlannerInfo *root, RelOptInfo *joinrel, JoinType jointype,
					  JoinCostScratch *scratch, SpecialJoinInfo *sjinfo, Path *outer_path,
					  Path *inner_path, List *restrict_clauses, List *pathkeys,
					  Relids required_outer, List *mergeclauses, List *outersortkeys,
					  List *innersortkeys)
{
	MergePath  *path = makeNode(MergePath);

	fill_join_path(path, root, joinrel, T_MergeJoin, jointype, sjinfo, outer_path, inner_path,
				   restrict_clauses, pathkeys, required_outer);

	// These must be stored before costing, since final_cost_mergejoin receives them only through
	// the path.
	path->path_mergeclauses = mergeclauses;
	path->outersortkeys = outersortkeys;
	path->innersortkeys = innersortkeys;

	final_cost_mergejoin(root, path, scratch, sjinfo);
	return path;
}

HashPath *
create_hashjoin_path(PlannerInfo *root, RelOptInfo *joinrel, JoinType jointype,
					 JoinCostScratch *scratch, SpecialJoinInfo *sjinfo,
					 SemiJoinFactors *semifactors, Path *outer_path, Path *inner_path,
					 List *restrict_clauses, Relids required_outer, List *hashclauses)
{
	HashPath   *path = makeNode(HashPath);

	/* A hash join delivers no order. */
	fill_join_path(path, root, joinrel, T_HashJoin, jointype, sjinfo, outer_path, inner_path,
				   restrict_clauses, NIL, required_outer);

	// As in the merge join, the clauses have to be in the path before it is costed.
	path->path_hashclauses = hashclauses;

	final_cost_hashjoin(root, path, scratch, sjinfo, semifactors);
	return path;
}

// Builds a version of path that may require more outer relations and leaves the original
// unchanged. Callers must expect null, both when the new set lacks a relation the path already
// needs and for path kinds not handled below.
Path *
reparameterize_path(PlannerInfo *root, Path *path, Relids required_outer, double loop_count)
{
	RelOptInfo *rel = path->parent_rel;

	/* A parameterisation can only grow. */
	if (!bms_is_subset(path_required_outer(path), required_outer))
		return nullptr;

	switch (path->pathtype)
	{
		case T_SeqScan:
			return create_seqscan_path(root, rel, required_outer);
		case T_IndexScan:
		case T_IndexOnlyScan:
			{
				IndexPath  *ipath = reinterpret_cast<IndexPath *>(path);
				// The struct copy brings the node tag and all index fields along, so both paths
				// share the same lists. Costing must follow the new parameterisation, as it
				// overwrites estimates copied from the old path.
				IndexPath  *newpath = palloc_object<IndexPath>();

				/* The index clauses stay as they are; only the parameterisation and costs change. */
				*newpath = *ipath;
				newpath->parameterization = get_baserel_parampathinfo(root, rel, required_outer);
				cost_index(newpath, root, loop_count);
				return newpath;
			}
		case T_BitmapHeapScan:
			{
				BitmapHeapPath *bpath = reinterpret_cast<BitmapHeapPath *>(path);

				// The bitmap tree is reused as it is; only the heap scan on top is built and
				// costed anew.
				return create_bitmap_heap_path(root, rel, bpath->bitmapqual, required_outer,
											   loop_count);
			}
		case T_SubqueryScan:
			return create_subqueryscan_path(root, rel, path->pathkeys, required_outer);
		default:
			break;
	}
	return nullptr;
}
