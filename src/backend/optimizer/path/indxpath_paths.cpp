/*
 * indxpath_paths.cpp
 *	  The index paths of a plain base relation: for each index whose
 *	  predicate (if any) is proven, plain and index-only scans with the
 *	  restriction clauses it can use, in forward and backward order when
 *	  the order is useful to the query.
 */
#include "vortaq.h"

#include "access/htup.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "optimizer/cost.h"
#include "optimizer/pathnode.h"
#include "optimizer/paths.h"
#include "optimizer/var.h"

namespace
{

/* Which scans make_index_paths_for_clauses builds. */
enum class IndexScanKind
{
	plain,
	bitmap,
	any,
};


/* Every column the relation's output and restrictions need is a plain key column of the index. */
bool
index_covers_needed_columns(RelOptInfo *rel, IndexOptInfo *index)
{
	if (!enable_indexonlyscan || !index->can_return_columns)
		return false;

	Bitmapset  *attrs_used = nullptr;
	const ListElement *lc;

	pull_varattnos(reinterpret_cast<Node *>(rel->reltargetlist), rel->relid, &attrs_used);
	foreach(lc, rel->baserestrictinfo)
		pull_varattnos(reinterpret_cast<Node *>(static_cast<RestrictInfo *>(lfirst(lc))->clause), rel->relid,
					   &attrs_used);

	/* Offset as pull_varattnos offsets them, so that system columns are members too. */
	Bitmapset  *index_attrs = nullptr;

	for (int i = 0; i < index->ncolumns; i++)
		if (index->key_columns[i] != 0)
			index_attrs = bms_add_member(index_attrs, index->key_columns[i] - FirstLowInvalidHeapAttributeNumber);
	return bms_is_subset(attrs_used, index_attrs);
}

/*
 * The number of times a scan parameterised by these outer relations is
 * expected to run: the smallest row estimate among them (relations proven
 * empty aside), where an estimate of exactly one gives way to the next.
 */
double
estimate_outer_loop_count(PlannerInfo *root, Relids outer_relids)
{
	if (outer_relids == nullptr)
		return 1.0;

	double		result = 1.0;
	Bitmapset  *rest = bms_copy(outer_relids);
	int			relid;

	while ((relid = bms_first_member(rest)) >= 0)
	{
		if (relid >= root->base_rel_array_size)
			continue;
		RelOptInfo *outer_rel = root->base_rel_array[relid];

		if (outer_rel == nullptr)
			continue;
		const Path *cheapest = outer_rel->cheapest_total_path;

		if (cheapest != nullptr && IsA(cheapest, AppendPath) &&
			reinterpret_cast<const AppendPath *>(cheapest)->subpaths == NIL)
			continue;
		if (result == 1.0 || result > outer_rel->rows)
			result = outer_rel->rows;
	}
	return result;
}

struct SkippedArrayClauses
{
	bool		nonnative = false;	/* an array clause the method cannot take */
	bool		lower = false;	/* an array clause on a column after the first */
};

/* The clause lists and paths of one index for one set of clauses. */
List *
make_index_paths_for_clauses(PlannerInfo *root, RelOptInfo *rel, IndexOptInfo *index,
							 IndexColumnClauses *clauses, bool useful_predicate, IndexScanKind scantype,
							 bool skip_nonnative_saop, bool skip_lower_saop, SkippedArrayClauses *skipped)
{
	if (scantype == IndexScanKind::plain && !index->am_tuple_scan)
		return NIL;
	if (scantype == IndexScanKind::bitmap && !index->am_bitmap_scan)
		return NIL;

	List	   *index_clauses = NIL;
	List	   *clause_columns = NIL;
	Relids		outer_relids = bms_copy(rel->lateral_relids);
	bool		found_lower_saop_clause = false;

	for (int indexcol = 0; indexcol < index->ncolumns; indexcol++)
	{
		const ListElement *lc;

		foreach(lc, clauses->column_clauses[indexcol])
		{
			RestrictInfo *rinfo = static_cast<RestrictInfo *>(lfirst(lc));

			if (IsA(rinfo->clause, ScalarArrayOpExpr))
			{
				if (!index->am_array_keys && skip_nonnative_saop)
				{
					skipped->nonnative = true;
					continue;
				}
				if (indexcol > 0)
				{
					if (skip_lower_saop)
					{
						skipped->lower = true;
						continue;
					}
					found_lower_saop_clause = true;
				}
			}
			index_clauses = lappend(index_clauses, rinfo);
			clause_columns = lappend_int(clause_columns, indexcol);
			outer_relids = bms_add_members(outer_relids, rinfo->clause_relids);
		}
		if (index_clauses == NIL && !index->am_optional_key)
			return NIL;
	}

	outer_relids = bms_del_member(outer_relids, static_cast<int>(rel->relid));
	if (bms_is_empty(outer_relids))
		outer_relids = nullptr;

	const double loop_count = estimate_outer_loop_count(root, outer_relids);
	const bool	pathkeys_possibly_useful = scantype != IndexScanKind::bitmap && !found_lower_saop_clause &&
		has_useful_pathkeys(root, rel);
	const bool	index_is_ordered = index->sort_opfamilies != nullptr;
	List	   *useful_pathkeys = NIL;
	List	   *orderbyclauses = NIL;
	List	   *orderbyclausecols = NIL;

	if (index_is_ordered && pathkeys_possibly_useful)
		useful_pathkeys = truncate_useless_pathkeys(root, rel,
													build_index_pathkeys(root, index, ForwardScanDirection));
	else if (index->am_orders_by_operator && pathkeys_possibly_useful)
	{
		match_sort_keys_to_ordering_ops(index, root->query_pathkeys, &orderbyclauses, &orderbyclausecols);
		if (orderbyclauses != NIL)
			useful_pathkeys = root->query_pathkeys;
	}

	const bool	index_only_scan = scantype != IndexScanKind::bitmap && index_covers_needed_columns(rel, index);
	List	   *result = NIL;

	if (index_clauses != NIL || useful_pathkeys != NIL || useful_predicate || index_only_scan)
		result = lappend(result, create_index_path(root, index, index_clauses, clause_columns, orderbyclauses,
												   orderbyclausecols, useful_pathkeys,
												   index_is_ordered ? ForwardScanDirection
												   : NoMovementScanDirection,
												   index_only_scan, outer_relids, loop_count));

	if (index_is_ordered && pathkeys_possibly_useful)
	{
		List	   *backward = truncate_useless_pathkeys(root, rel,
														 build_index_pathkeys(root, index, BackwardScanDirection));

		if (backward != NIL)
			result = lappend(result, create_index_path(root, index, index_clauses, clause_columns, NIL, NIL,
													   backward, BackwardScanDirection, index_only_scan,
													   outer_relids, loop_count));
	}
	return result;
}

/*
 * The paths of one index and clause set: those with every usable clause,
 * and, when an array clause on a later column was left out, those with
 * it (unordered).  Plain paths go to the relation; the bitmap-capable
 * ones (not those made only for their order) to *bitindexpaths.
 */
void
submit_index_paths(PlannerInfo *root, RelOptInfo *rel, IndexOptInfo *index, IndexColumnClauses *clauses,
				   List **bitindexpaths)
{
	SkippedArrayClauses skipped;
	List	   *indexpaths = make_index_paths_for_clauses(root, rel, index, clauses, index->predOK,
														  IndexScanKind::any, true, true, &skipped);

	if (skipped.lower)
	{
		SkippedArrayClauses again;

		indexpaths = list_concat(indexpaths,
								 make_index_paths_for_clauses(root, rel, index, clauses, index->predOK,
															  IndexScanKind::any, true, false, &again));
	}

	const ListElement *lc;

	foreach(lc, indexpaths)
	{
		IndexPath  *ipath = static_cast<IndexPath *>(lfirst(lc));

		if (index->am_tuple_scan)
			add_path(rel, reinterpret_cast<Path *>(ipath));
		if (index->am_bitmap_scan && (ipath->pathkeys == NIL || ipath->indexselectivity < 1.0))
			*bitindexpaths = lappend(*bitindexpaths, ipath);
	}

	if (skipped.nonnative)
	{
		SkippedArrayClauses none;

		*bitindexpaths = list_concat(*bitindexpaths,
									 make_index_paths_for_clauses(root, rel, index, clauses, false,
																  IndexScanKind::bitmap, false, false, &none));
	}
}

/*
 * Paths parameterised by the relations of join clauses, and bitmap heap
 * scans over the bitmap-capable index paths, are not built yet: the
 * relation keeps its sequential and plain index paths only.
 * stand-in [bitmap-param-index-paths] until bitmap and parameterised index paths
 */
void
add_bitmap_and_parameterized_paths(PlannerInfo *root, RelOptInfo *rel, List *bitindexpaths)
{
	(void) root;
	(void) rel;
	(void) bitindexpaths;
}

}							/* namespace */

void
create_index_paths(PlannerInfo *root, RelOptInfo *rel)
{
	List	   *bitindexpaths = NIL;
	const ListElement *lc;

	foreach(lc, rel->indexlist)
	{
		IndexOptInfo *index = static_cast<IndexOptInfo *>(lfirst(lc));

		/* A partial index whose predicate is not implied by the query cannot be scanned. */
		if (index->indpred != NIL && !index->predOK)
			continue;

		IndexColumnClauses rclauseset{};

		collect_restriction_clauses_for_index(rel, index, &rclauseset);
		submit_index_paths(root, rel, index, &rclauseset, &bitindexpaths);
	}
	add_bitmap_and_parameterized_paths(root, rel, bitindexpaths);
}
