/*
 * planner_window.cpp
 *	  Window functions above the grouping node: which window clauses are in
 *	  use and in what order they are evaluated, what the plan below the
 *	  windows delivers, the sort order each window needs and its split into
 *	  partitioning and ordering columns, and the stack of WindowAgg nodes
 *	  (with sorts where the order changes).
 */
#include "vortaq.h"

#include "nodes/bitmapset.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "optimizer/clauses.h"
#include "optimizer/paths.h"
#include "optimizer/planmain.h"
#include "optimizer/tlist.h"
#include "optimizer/var.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
#include "utils/lsyscache_ops.h"

namespace
{

/* Whether two windows need the same input order (frames do not matter). */
bool
same_window_order(const WindowClause *a, const WindowClause *b)
{
	return equal(a->partitionClause, b->partitionClause) && equal(a->orderClause, b->orderClause);
}

/* The window functions of the window wc (none when its reference is out of the lists' range). */
List *
window_functions_of(const WindowFunctionLists *wflists, const WindowClause *wc)
{
	return wc->winref <= wflists->max_winref ? wflists->by_winref[wc->winref] : NIL;
}

/* The sort/group references of clauses, added to refs. */
Bitmapset *
add_clause_refs(Bitmapset *refs, List *clauses)
{
	const ListElement *lc;

	foreach(lc, clauses)
		refs = bms_add_member(refs, static_cast<int>(static_cast<SortGroupClause *>(lfirst(lc))->tleSortGroupRef));
	return refs;
}

/*
 * Appends one sort column (its number and the equality operator of the
 * sort operator that orders it) to a growing pair of arrays.  The sort may
 * have taken another member of the clause's equivalence class, of another
 * type (PARTITION BY b over a join ON a = b with a int4 and b int8 sorts by
 * a), so the clause's own equality operator may not take the column.
 */
void
take_sort_column(int16 column, Oid sortop, int *count, int16 *colIdx, Oid *operators)
{
	Oid			eqop = get_equality_op_for_ordering_op(sortop, nullptr);

	if (!OidIsValid(eqop))
		elog(ERROR, "could not find equality operator for ordering operator %u", sortop);
	colIdx[*count] = column;
	operators[*count] = eqop;
	(*count)++;
}

}								/* namespace */

List *
collect_active_windows(PlannerInfo *root, WindowFunctionLists *wflists)
{
	List	   *remaining = NIL;
	List	   *result = NIL;
	const ListElement *lc;

	foreach(lc, root->parse->windowClause)
	{
		WindowClause *wc = static_cast<WindowClause *>(lfirst(lc));

		if (window_functions_of(wflists, wc) != NIL)
			remaining = lappend(remaining, wc);
	}

	/* Windows of equal order become neighbours, so that one sort serves them all. */
	while (remaining != NIL)
	{
		WindowClause *first = static_cast<WindowClause *>(lfirst(list_head(remaining)));
		List	   *rest = NIL;

		result = lappend(result, first);
		for (const ListElement *l = lnext(list_head(remaining)); l != nullptr; l = lnext(l))
		{
			WindowClause *wc = static_cast<WindowClause *>(lfirst(l));

			if (same_window_order(first, wc))
				result = lappend(result, wc);
			else
				rest = lappend(rest, wc);
		}
		list_free(remaining);
		remaining = rest;
	}
	return result;
}

List *
build_window_input_tlist(PlannerInfo *root, List *tlist, List *activeWindows)
{
	Query	   *parse = root->parse;
	Bitmapset  *sgrefs = nullptr;
	List	   *new_tlist = NIL;
	List	   *flattenable_cols = NIL;
	const ListElement *lc;

	foreach(lc, activeWindows)
	{
		WindowClause *wc = static_cast<WindowClause *>(lfirst(lc));

		sgrefs = add_clause_refs(sgrefs, wc->partitionClause);
		sgrefs = add_clause_refs(sgrefs, wc->orderClause);
	}
	sgrefs = add_clause_refs(sgrefs, parse->groupClause);

	foreach(lc, tlist)
	{
		TargetEntry *tle = static_cast<TargetEntry *>(lfirst(lc));

		/* A sort or grouping column is computed once, at the bottom, even when volatile. */
		if (tle->ressortgroupref != 0 && bms_is_member(static_cast<int>(tle->ressortgroupref), sgrefs))
		{
			TargetEntry *newtle = makeTargetEntry(tle->expr, static_cast<int16>(list_length(new_tlist) + 1),
												  nullptr, false);

			newtle->ressortgroupref = tle->ressortgroupref;
			new_tlist = lappend(new_tlist, newtle);
		}
		else
			flattenable_cols = lappend(flattenable_cols, tle->expr);
	}

	/* Aggregates come up whole from the grouping node below. */
	List	   *flattenable_vars = pull_var_clause(reinterpret_cast<Node *>(flattenable_cols),
												   VAR_CLAUSE_AGGREGATES_LIST, VAR_CLAUSE_PLACEHOLDERS_LIST);

	new_tlist = add_to_flat_tlist(new_tlist, flattenable_vars);
	list_free(flattenable_vars);
	list_free(flattenable_cols);
	bms_free(sgrefs);
	return new_tlist;
}

List *
make_pathkeys_for_window(PlannerInfo *root, WindowClause *wc, List *tlist)
{
	if (!grouping_is_sortable(wc->partitionClause))
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("could not implement window PARTITION BY"),
				 errdetail("Window partitioning columns must be of sortable datatypes.")));
	if (!grouping_is_sortable(wc->orderClause))
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("could not implement window ORDER BY"),
				 errdetail("Window ordering columns must be of sortable datatypes.")));

	List	   *sortclauses = list_concat(list_copy(wc->partitionClause), list_copy(wc->orderClause));
	List	   *pathkeys = make_pathkeys_for_sortclauses(root, sortclauses, tlist);

	list_free(sortclauses);
	return pathkeys;
}

void
get_column_info_for_window(PlannerInfo *root, WindowClause *wc, List *tlist, int numSortCols,
						   const int16 *sortColIdx, const Oid *sortOperators, int *partNumCols, int16 **partColIdx, Oid **partOperators,
						   int *ordNumCols, int16 **ordColIdx, Oid **ordOperators)
{
	const int	numPart = list_length(wc->partitionClause);
	const int	numOrder = list_length(wc->orderClause);

	*partNumCols = 0;
	*ordNumCols = 0;
	*partColIdx = numPart > 0 ? palloc_array<int16>(static_cast<Size>(numPart)) : nullptr;
	*partOperators = numPart > 0 ? palloc_array<Oid>(static_cast<Size>(numPart)) : nullptr;
	*ordColIdx = numOrder > 0 ? palloc_array<int16>(static_cast<Size>(numOrder)) : nullptr;
	*ordOperators = numOrder > 0 ? palloc_array<Oid>(static_cast<Size>(numOrder)) : nullptr;

	if (numSortCols == numPart + numOrder)
	{
		/* No key was redundant: the sort columns are the clauses, in order. */
		for (int i = 0; i < numPart; i++)
			take_sort_column(sortColIdx[i], sortOperators[i], partNumCols, *partColIdx, *partOperators);
		for (int i = numPart; i < numSortCols; i++)
			take_sort_column(sortColIdx[i], sortOperators[i], ordNumCols, *ordColIdx, *ordOperators);
		return;
	}

	/*
	 * Some keys were dropped as redundant: a clause has a sort column only
	 * when it adds a path key to those of the clauses before it.
	 */
	List	   *sortclauses = NIL;
	List	   *pathkeys = NIL;
	int			scidx = 0;

	for (int side = 0; side < 2; side++)
	{
		List	   *clauses = side == 0 ? wc->partitionClause : wc->orderClause;
		const ListElement *lc;

		foreach(lc, clauses)
		{
			SortGroupClause *sgc = static_cast<SortGroupClause *>(lfirst(lc));

			sortclauses = lappend(sortclauses, sgc);
			List	   *new_pathkeys = make_pathkeys_for_sortclauses(root, sortclauses, tlist);

			if (list_length(new_pathkeys) > list_length(pathkeys))
			{
				if (scidx >= numSortCols)
					elog(ERROR, "failed to deconstruct sort operators into partitioning/ordering operators");
				if (side == 0)
					take_sort_column(sortColIdx[scidx], sortOperators[scidx], partNumCols, *partColIdx,
									 *partOperators);
				else
					take_sort_column(sortColIdx[scidx], sortOperators[scidx], ordNumCols, *ordColIdx,
									 *ordOperators);
				scidx++;
			}
			pathkeys = new_pathkeys;
		}
	}
	if (scidx != numSortCols)
		elog(ERROR, "failed to deconstruct sort operators into partitioning/ordering operators");
	list_free(sortclauses);
}

Plan *
add_window_nodes(PlannerInfo *root, Plan *plan, List *tlist, List *activeWindows, WindowFunctionLists *wflists,
				 List **current_pathkeys)
{
	if (!is_projection_capable_plan(plan))
		plan = make_result(root, NIL, nullptr, plan);

	List	   *window_tlist = build_window_input_tlist(root, tlist, activeWindows);

	plan->targetlist = static_cast<List *>(copyObject(window_tlist));

	const ListElement *lc;

	foreach(lc, activeWindows)
	{
		WindowClause *wc = static_cast<WindowClause *>(lfirst(lc));
		List	   *window_pathkeys = make_pathkeys_for_window(root, wc, tlist);
		int			partNumCols = 0;
		int16	   *partColIdx = nullptr;
		Oid		   *partOperators = nullptr;
		int			ordNumCols = 0;
		int16	   *ordColIdx = nullptr;
		Oid		   *ordOperators = nullptr;

		if (window_pathkeys != NIL)
		{
			/*
			 * The sort's columns name the window's keys even when the input
			 * already has that order and the sort itself is not used.
			 */
			Sort	   *sort = make_sort_from_pathkeys(root, plan, window_pathkeys, -1.0);

			if (!pathkeys_contained_in(window_pathkeys, *current_pathkeys))
			{
				plan = sort;
				*current_pathkeys = window_pathkeys;
			}
			get_column_info_for_window(root, wc, tlist, sort->numCols, sort->sortColIdx, sort->sortOperators,
									   &partNumCols, &partColIdx, &partOperators, &ordNumCols, &ordColIdx,
									   &ordOperators);
		}

		List	   *functions = window_functions_of(wflists, wc);

		/* Each window's results travel up to the windows above; the last computes the final list. */
		if (lnext(lc) != nullptr)
			window_tlist = add_to_flat_tlist(window_tlist, functions);
		else
			window_tlist = tlist;

		plan = make_windowagg(root, static_cast<List *>(copyObject(window_tlist)), functions, wc->winref,
							  partNumCols, partColIdx, partOperators, ordNumCols, ordColIdx, ordOperators,
							  wc->frameOptions, wc->startOffset, wc->endOffset, plan);
	}
	return plan;
}
