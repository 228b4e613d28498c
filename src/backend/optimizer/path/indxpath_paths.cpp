/*
 * indxpath_paths.cpp
 *	  The index paths of a plain base relation: for each index whose
 *	  predicate (if any) is proven, plain and index-only scans with the
 *	  restriction clauses it can use, in forward and backward order when
 *	  the order is useful to the query; the same parameterised by the
 *	  outer relations of join clauses it can use; and bitmap heap scans
 *	  over the best AND of the bitmap-capable paths.
 */
#include "vortaq.h"

#include "access/htup.h"
#include "indxpath_internal.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "optimizer/cost.h"
#include "optimizer/pathnode.h"
#include "optimizer/paths.h"
#include "optimizer/var.h"

namespace
{

/* Whether column attno of the table is a plain key column of the index. */
bool
index_has_key_column(const IndexOptInfo *index, int attno)
{
	for (int i = 0; i < index->ncolumns; i++)
		if (index->key_columns[i] == attno)
			return true;
	return false;
}

/* Whether node is a column of the relation that is no plain key column of the index. */
bool
is_uncovered_column(const Node *node, const RelOptInfo *rel, const IndexOptInfo *index)
{
	if (node == nullptr || !IsA(node, Var))
		return false;

	const Var  *var = reinterpret_cast<const Var *>(node);

	return var->varno == rel->relid && var->varlevelsup == 0 && !index_has_key_column(index, var->varattno);
}

/*
 * Whether the expression, a column or an operator with columns among its
 * arguments (the commonest output items and restrictions), shows a column
 * the index cannot return; false when it shows none or has another form.
 */
bool
shows_uncovered_column(const Node *node, const RelOptInfo *rel, const IndexOptInfo *index)
{
	if (is_uncovered_column(node, rel, index))
		return true;
	if (node == nullptr || !IsA(node, OpExpr))
		return false;

	const ListElement *lc;

	foreach(lc, reinterpret_cast<const OpExpr *>(node)->args)
		if (is_uncovered_column(static_cast<const Node *>(lfirst(lc)), rel, index))
			return true;
	return false;
}

/* Every column the relation's output and restrictions need is a plain key column of the index. */
bool
index_covers_needed_columns(RelOptInfo *rel, IndexOptInfo *index)
{
	if (!enable_indexonlyscan || !index->can_return_columns)
		return false;

	const ListElement *lc;

	/*
	 * A column of the output or of a restriction that the index cannot
	 * return settles it without collecting every column needed.
	 */
	foreach(lc, rel->reltargetlist)
		if (shows_uncovered_column(static_cast<const Node *>(lfirst(lc)), rel, index))
			return false;
	foreach(lc, rel->baserestrictinfo)
		if (shows_uncovered_column(reinterpret_cast<const Node *>(static_cast<RestrictInfo *>(lfirst(lc))->clause),
								   rel, index))
			return false;

	Bitmapset  *attrs_used = nullptr;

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

}							/* namespace */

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

namespace
{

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

bool
relids_in_list(Relids relids, List *list)
{
	const ListElement *lc;

	foreach(lc, list)
		if (bms_equal(relids, static_cast<Relids>(lfirst(lc))))
			return true;
	return false;
}

/* The three clause sets of one index: restrictions, loose join clauses, class-generated join clauses. */
struct IndexClauseSets
{
	IndexColumnClauses *restriction;
	IndexColumnClauses *join;
	IndexColumnClauses *eclass;
};

/*
 * The paths of the index parameterised by exactly the outer relations of
 * relids: every join clause that fits in it, the first class clause per
 * column that does (the others of a column say the same), and the
 * restrictions.
 */
void
make_join_index_paths_for_outer_set(PlannerInfo *root, RelOptInfo *rel, IndexOptInfo *index,
									const IndexClauseSets &sets, List **bitindexpaths, Relids relids,
									List **tried_relids)
{
	if (relids_in_list(relids, *tried_relids))
		return;

	IndexColumnClauses clauseset{};

	for (int indexcol = 0; indexcol < index->ncolumns; indexcol++)
	{
		List	   *column = NIL;
		const ListElement *lc;

		foreach(lc, sets.join->column_clauses[indexcol])
		{
			RestrictInfo *rinfo = static_cast<RestrictInfo *>(lfirst(lc));

			if (bms_is_subset(rinfo->clause_relids, relids))
				column = lappend(column, rinfo);
		}
		foreach(lc, sets.eclass->column_clauses[indexcol])
		{
			RestrictInfo *rinfo = static_cast<RestrictInfo *>(lfirst(lc));

			if (bms_is_subset(rinfo->clause_relids, relids))
			{
				column = lappend(column, rinfo);
				break;
			}
		}
		column = list_concat(column, list_copy(sets.restriction->column_clauses[indexcol]));
		clauseset.column_clauses[indexcol] = column;
		if (column != NIL)
			clauseset.clauses_found = true;
	}

	submit_index_paths(root, rel, index, &clauseset, bitindexpaths);
	/* At the front, so that the pass over the sets tried before does not meet it. */
	*tried_relids = lcons(relids, *tried_relids);
}

/* Whether a clause of ec's class in clauses would already be used with the outer relations relids. */
bool
eclass_already_used(EquivalenceClass *ec, Relids relids, List *clauses)
{
	const ListElement *lc;

	foreach(lc, clauses)
	{
		const RestrictInfo *rinfo = static_cast<const RestrictInfo *>(lfirst(lc));

		if (rinfo->parent_equivalence_class == ec && bms_is_subset(rinfo->clause_relids, relids))
			return true;
	}
	return false;
}

/*
 * Each clause's outer relations alone, and joined with each set tried
 * before that is neither a subset nor a superset of them, up to ten sets
 * per clause considered so far.
 */
void
try_outer_relation_sets(PlannerInfo *root, RelOptInfo *rel, IndexOptInfo *index, const IndexClauseSets &sets,
						List **bitindexpaths, List *clauses, int considered_clauses, List **tried_relids)
{
	const ListElement *lc;

	foreach(lc, clauses)
	{
		RestrictInfo *rinfo = static_cast<RestrictInfo *>(lfirst(lc));
		Relids		clause_relids = rinfo->clause_relids;

		if (relids_in_list(clause_relids, *tried_relids))
			continue;

		/* New sets go to the front: the cells from the head as it is now are the older ones. */
		const ListElement *lc2;

		foreach(lc2, *tried_relids)
		{
			Relids		oldrelids = static_cast<Relids>(lfirst(lc2));

			if (bms_subset_compare(clause_relids, oldrelids) != BMS_DIFFERENT)
				continue;
			if (rinfo->parent_equivalence_class != nullptr &&
				eclass_already_used(rinfo->parent_equivalence_class, oldrelids, clauses))
				continue;
			if (length(*tried_relids) >= 10 * considered_clauses)
				break;
			make_join_index_paths_for_outer_set(root, rel, index, sets, bitindexpaths,
												bms_union(clause_relids, oldrelids), tried_relids);
		}
		make_join_index_paths_for_outer_set(root, rel, index, sets, bitindexpaths, clause_relids, tried_relids);
	}
}

void
make_parameterized_index_paths(PlannerInfo *root, RelOptInfo *rel, IndexOptInfo *index,
							   const IndexClauseSets &sets, List **bitindexpaths)
{
	int			considered_clauses = 0;
	List	   *tried_relids = NIL;

	for (int indexcol = 0; indexcol < index->ncolumns; indexcol++)
	{
		considered_clauses += length(sets.join->column_clauses[indexcol]);
		try_outer_relation_sets(root, rel, index, sets, bitindexpaths, sets.join->column_clauses[indexcol],
								considered_clauses, &tried_relids);
		considered_clauses += length(sets.eclass->column_clauses[indexcol]);
		try_outer_relation_sets(root, rel, index, sets, bitindexpaths, sets.eclass->column_clauses[indexcol],
								considered_clauses, &tried_relids);
	}
}

/*
 * Bitmap heap paths over the parameterised bitmap paths: for each distinct
 * set of outer relations, the AND choice over the paths that need no more
 * than it, together with the unparameterised ones.
 */
void
add_parameterized_bitmap_heap_paths(PlannerInfo *root, RelOptInfo *rel, List *bitjoinpaths,
									List *bitindexpaths)
{
	List	   *path_outer = NIL;
	List	   *all_path_outers = NIL;
	const ListElement *lc;

	foreach(lc, bitjoinpaths)
	{
		Relids		required_outer = get_bitmap_tree_required_outer(static_cast<Path *>(lfirst(lc)));

		path_outer = lappend(path_outer, required_outer);
		if (!relids_in_list(required_outer, all_path_outers))
			all_path_outers = lappend(all_path_outers, required_outer);
	}

	foreach(lc, all_path_outers)
	{
		Relids		max_outers = static_cast<Relids>(lfirst(lc));
		List	   *this_path_set = NIL;
		const ListElement *lcp;
		const ListElement *lco = list_head(path_outer);

		foreach(lcp, bitjoinpaths)
		{
			if (bms_is_subset(static_cast<Relids>(lfirst(lco)), max_outers))
				this_path_set = lappend(this_path_set, lfirst(lcp));
			lco = lnext(lco);
		}
		this_path_set = list_concat(this_path_set, list_copy(bitindexpaths));

		Path	   *bitmapqual = pick_bitmap_and_combination(root, rel, this_path_set);
		Relids		required_outer = get_bitmap_tree_required_outer(bitmapqual);

		add_path(rel, reinterpret_cast<Path *>(
					 create_bitmap_heap_path(root, rel, bitmapqual, required_outer,
											 estimate_outer_loop_count(root, required_outer))));
	}
}

}							/* namespace */

void
create_index_paths(PlannerInfo *root, RelOptInfo *rel)
{
	if (rel->indexlist == NIL)
		return;

	List	   *bitindexpaths = NIL;
	List	   *bitjoinpaths = NIL;
	List	   *joinorclauses = NIL;
	const ListElement *lc;

	foreach(lc, rel->indexlist)
	{
		IndexOptInfo *index = static_cast<IndexOptInfo *>(lfirst(lc));

		/* A partial index whose predicate is not implied by the query cannot be scanned alone. */
		if (index->indpred != NIL && !index->predOK)
			continue;

		IndexColumnClauses rclauseset{};
		IndexColumnClauses jclauseset{};
		IndexColumnClauses eclauseset{};

		collect_restriction_clauses_for_index(rel, index, &rclauseset);
		submit_index_paths(root, rel, index, &rclauseset, &bitindexpaths);

		collect_join_clauses_for_index(root, rel, index, &jclauseset, &joinorclauses);
		collect_eclass_clauses_for_index(root, index, &eclauseset);
		if (jclauseset.clauses_found || eclauseset.clauses_found)
			make_parameterized_index_paths(root, rel, index, {&rclauseset, &jclauseset, &eclauseset},
										   &bitjoinpaths);
	}

	bitindexpaths = list_concat(bitindexpaths,
								generate_bitmap_or_paths(root, rel, rel->baserestrictinfo, NIL, false));
	bitjoinpaths = list_concat(bitjoinpaths,
							   generate_bitmap_or_paths(root, rel, joinorclauses, rel->baserestrictinfo, false));

	if (bitindexpaths != NIL)
	{
		Path	   *bitmapqual = pick_bitmap_and_combination(root, rel, bitindexpaths);

		add_path(rel, reinterpret_cast<Path *>(
					 create_bitmap_heap_path(root, rel, bitmapqual, rel->lateral_relids, 1.0)));
	}
	if (bitjoinpaths != NIL)
		add_parameterized_bitmap_heap_paths(root, rel, bitjoinpaths, bitindexpaths);
}
