/*
 * createplan_index.cpp
 *	  Plans of index, index-only and bitmap scan paths: the index
 *	  conditions rewritten into the form the index methods take (the key
 *	  on the left, as a reference to the index column), and the restriction
 *	  clauses that each fetched row must still pass.
 */
#include "vortaq.h"

#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "optimizer/clauses.h"
#include "optimizer/cost.h"
#include "optimizer/paths.h"
#include "optimizer/plan_references.h"
#include "optimizer/planmain.h"
#include "optimizer/planner.h"
#include "optimizer/predtest.h"
#include "optimizer/restrictinfo.h"
#include "utils/elog.h"

namespace
{

// Takes off one RelabelType, the no-op cast placed over an operand whose type is
// binary-compatible, so that a varchar column compared as text is seen as the bare Var. A single
// layer is removed, and a null node comes back as null.
Node *
strip_relabel(Node *node)
{
	if (node != nullptr && IsA(node, RelabelType))
		return reinterpret_cast<Node *>(reinterpret_cast<RelabelType *>(node)->arg);
	return node;
}

// elog(ERROR) does not return. The unreachable marker tells the compiler so, which lets callers
// use this as a final statement without a return value.
[[noreturn]] void
key_mismatch()
{
	elog(ERROR, "index key does not match expected index column");
	__builtin_unreachable();
}

/* The index column (from 0) as the reference an index scan's conditions use. */
Node *
fix_indexqual_operand(Node *node, IndexOptInfo *index, int indexcol)
{
	node = strip_relabel(node);

	// A nonzero entry is the table's attribute number of a plain key column; zero marks a column
	// computed from an expression, which is looked up further down.
	const int	key = index->key_columns[indexcol];

	if (key != 0)
	{
		if (node == nullptr || !IsA(node, Var))
			key_mismatch();
		const Var  *var = reinterpret_cast<const Var *>(node);

		// The operand must be the very table column that the index holds at this position.
		// Otherwise the scan would compare the wrong key, so a mismatch is an error.
		if (var->varno != index->owner_rel->relid || var->varattno != key)
			key_mismatch();
		// The copy keeps the column's type, typmod and collation, and leaves the original Var,
		// which other trees may share, untouched. With table column 5 as the second index column,
		// indexcol is 1 and the result is INDEX_COLUMN_VARNO with varattno 2.
		Var		   *result = static_cast<Var *>(copyObject(var));

		result->varno = INDEX_COLUMN_VARNO;
		result->varattno = static_cast<int16>(indexcol + 1);
		return reinterpret_cast<Node *>(result);
	}

	const ListElement *indexpr_item = list_head(index->key_expressions);

	// key_expressions has entries just for the expression columns, so the list moves on only at
	// positions whose key is zero. With key_columns {3, 0, 0} and indexcol 2, position 0 is
	// skipped, position 1 uses up the first expression and position 2 is compared with the second.
	for (int pos = 0; pos < index->ncolumns; pos++)
	{
		if (index->key_columns[pos] != 0)
			continue;
		if (indexpr_item == nullptr)
		{
			elog(ERROR, "too few entries in indexprs list");
			__builtin_unreachable();
		}
		if (pos == indexcol)
		{
			// The clause's operand lost its relabeling on entry, so the index's expression must
			// lose it as well or equal() would reject matching trees.
			Node	   *indexkey = strip_relabel(static_cast<Node *>(lfirst(indexpr_item)));

			if (!equal(indexkey, node))
				key_mismatch();
			// Type and collation come from the index's expression, as there is no table column to
			// copy them from.
			return reinterpret_cast<Node *>(makeVar(INDEX_COLUMN_VARNO, static_cast<int16>(indexcol + 1),
													exprType(indexkey), -1, exprCollation(indexkey), 0));
		}
		indexpr_item = lnext(indexpr_item);
	}
	key_mismatch();
}

/* The first argument of an expression's argument list replaced by the index column. */
void
fix_first_argument(List *args, IndexOptInfo *index, int indexcol)
{
	// The list cell is overwritten in place, so args must belong to a tree the caller may change,
	// and must not be empty.
	ListElement *first = list_head(args);

	lfirst(first) = fix_indexqual_operand(static_cast<Node *>(lfirst(first)), index, indexcol);
}

// Walks indexquals and indexqualcols in step: the nth number is the index column of the nth
// clause, so both lists must have the same length and order. The result has one rewritten clause
// for each input clause, in the same order.
List *
fix_indexqual_references(PlannerInfo *root, IndexPath *index_path)
{
	IndexOptInfo *index = index_path->indexinfo;
	List	   *fixed_indexquals = NIL;
	const ListElement *lcc = list_head(index_path->indexqualcols);
	const ListElement *lc;

	foreach(lc, index_path->indexquals)
	{
		RestrictInfo *rinfo = static_cast<RestrictInfo *>(lfirst(lc));
		const int	indexcol = lfirst_int(lcc);

		lcc = lnext(lcc);

		/* Always a fresh tree, so the rewriting leaves the path's clause alone. */
		Node	   *clause = substitute_outer_refs(root, reinterpret_cast<Node *>(rinfo->clause));

		if (IsA(clause, OpExpr))
		{
			OpExpr	   *op = reinterpret_cast<OpExpr *>(clause);

			// Putting the key on the left may mean swapping the two sides, which has a meaning
			// only for an operator with exactly two arguments.
			if (length(op->args) != 2)
			{
				elog(ERROR, "indexqual clause is not binary opclause");
				__builtin_unreachable();
			}
			// If the left side does not refer to exactly the indexed relation, the key is on the
			// right and the operator is commuted. For 42 > t.a the left side has no relations, so
			// the clause becomes t.a < 42 before its first argument is replaced.
			if (!bms_equal(rinfo->left_relids, index->owner_rel->relids))
				CommuteOpExpr(op);
			fix_first_argument(op->args, index, indexcol);
		}
		else if (IsA(clause, RowCompareExpr))
		{
			RowCompareExpr *rc = reinterpret_cast<RowCompareExpr *>(clause);
			List	   *indexcolnos;
			bool		var_on_left;
			// A row comparison can span several index columns. The call reports the column of each
			// member in indexcolnos and the side the key is on; any result but the same node is an
			// error, since the clause must already be in a form the index can use.
			Expr	   *newrc = adjust_rowcompare_for_index(rc, index, indexcol, &indexcolnos, &var_on_left);

			if (newrc != reinterpret_cast<Expr *>(rc))
			{
				elog(ERROR, "inconsistent results from adjust_rowcompare_for_index");
				__builtin_unreachable();
			}
			// The loop below rewrites largs, so the index's side has to be there first.
			if (!var_on_left)
				CommuteRowCompareExpr(rc);

			ListElement *lca;
			const ListElement *lcai = list_head(indexcolnos);

			// Each member is matched with its own column number instead of indexcol, which is just
			// that of the clause as a whole. For (a, b) < (1, 2) on an index over (a, b) the
			// numbers are 0 and 1.
			foreach(lca, rc->largs)
			{
				lfirst(lca) = fix_indexqual_operand(static_cast<Node *>(lfirst(lca)), index, lfirst_int(lcai));
				lcai = lnext(lcai);
			}
		}
		else if (IsA(clause, ScalarArrayOpExpr))
			fix_first_argument(reinterpret_cast<ScalarArrayOpExpr *>(clause)->args, index, indexcol);
		else if (IsA(clause, NullTest))
		{
			NullTest   *nt = reinterpret_cast<NullTest *>(clause);

			// A null test has a single operand held directly in a field, so it is replaced there
			// and not through an argument list.
			nt->arg = reinterpret_cast<Expr *>(fix_indexqual_operand(reinterpret_cast<Node *>(nt->arg), index,
																	 indexcol));
		}
		else
		{
			elog(ERROR, "unsupported indexqual type: %d", static_cast<int>(nodeTag(clause)));
			__builtin_unreachable();
		}
		fixed_indexquals = lappend(fixed_indexquals, clause);
	}
	return fixed_indexquals;
}

// Pairs clauses with columns as for the index conditions. The entries are bare expressions without
// a RestrictInfo, so no relation sets tell which side holds the key: it must already be the first
// argument, or the operand check raises an error.
List *
fix_indexorderby_references(PlannerInfo *root, IndexPath *index_path)
{
	IndexOptInfo *index = index_path->indexinfo;
	List	   *fixed_indexorderbys = NIL;
	const ListElement *lcc = list_head(index_path->indexorderbycols);
	const ListElement *lc;

	foreach(lc, index_path->indexorderbys)
	{
		Node	   *clause = substitute_outer_refs(root, static_cast<Node *>(lfirst(lc)));
		const int	indexcol = lfirst_int(lcc);

		lcc = lnext(lcc);
		if (!IsA(clause, OpExpr))
		{
			elog(ERROR, "unsupported indexorderby type: %d", static_cast<int>(nodeTag(clause)));
			__builtin_unreachable();
		}
		OpExpr	   *op = reinterpret_cast<OpExpr *>(clause);

		if (length(op->args) != 2)
		{
			elog(ERROR, "indexorderby clause is not binary opclause");
			__builtin_unreachable();
		}
		fix_first_argument(op->args, index, indexcol);
		fixed_indexorderbys = lappend(fixed_indexorderbys, clause);
	}
	return fixed_indexorderbys;
}

/*
 * Whether a scan clause is already enforced by the index conditions (or,
 * for a plain read of the relation, by the index's predicate).
 */
bool
clause_enforced_by_index(PlannerInfo *root, IndexPath *best_path, RestrictInfo *rinfo, uint32 baserelid)
{
	List	   *indexquals = best_path->indexquals;

	// True keeps a pseudoconstant clause out of the row filter. Its value is the same for all rows
	// of a scan, so testing it on each one would be wasted work.
	if (rinfo->pseudoconstant)
		return true;
	if (list_member_ptr(indexquals, rinfo))
		return true;
	// Catches a clause that comes from the same equivalence class as one of the index conditions
	// and therefore adds nothing, though it is a different node.
	if (is_redundant_derived_clause(rinfo, indexquals))
		return true;
	// The proofs below reason about the clause's text. A clause with a mutable function may give
	// another result each time it runs, so it stays in the filter.
	if (contain_mutable_functions(reinterpret_cast<Node *>(rinfo->clause)))
		return false;

	List	   *clausel = lappend(NIL, rinfo->clause);

	// For example, the index condition x = 42 proves the scan clause x < 50, which then needs no
	// test of its own.
	if (predicate_implied_by(clausel, indexquals))
		return true;

	/* Rows to be updated or locked must pass the clause themselves: the predicate holds only for the old version. */
	const IndexOptInfo *index = best_path->indexinfo;

	// A clause x > 0 can be dropped when the index itself covers just the rows with x > 0. The
	// proof stands last because it costs the most, and the cheaper tests can make it unnecessary.
	return index->indpred != NIL && root->parse->resultRelation != static_cast<int32>(baserelid) &&
		get_plan_rowmark(root->rowMarks, baserelid) == nullptr && predicate_implied_by(clausel, index->indpred);
}

}							/* namespace */

// Keeps the index conditions in two forms, one on index columns for the index method and one on
// table columns, and filters on the scan clauses that the index does not enforce.
// create_bitmap_subplan also calls this, with empty lists, to obtain the rewritten conditions.
Plan *
build_indexscan(PlannerInfo *root, IndexPath *best_path, List *tlist, List *scan_clauses, bool indexonly)
{
	IndexOptInfo *index = best_path->indexinfo;
	const uint32 baserelid = best_path->parent_rel->relid;
	List	   *stripped_indexquals = get_actual_clauses(best_path->indexquals);
	List	   *fixed_indexquals = fix_indexqual_references(root, best_path);
	List	   *fixed_indexorderbys = fix_indexorderby_references(root, best_path);
	List	   *indexorderbys = best_path->indexorderbys;
	List	   *qpqual = NIL;
	const ListElement *lc;

	// The choice is made on RestrictInfos, since the tests need their flags and their pointer
	// identity; they are reduced to bare clauses afterwards.
	foreach(lc, scan_clauses)
	{
		RestrictInfo *rinfo = static_cast<RestrictInfo *>(lfirst(lc));

		if (!clause_enforced_by_index(root, best_path, rinfo, baserelid))
			qpqual = lappend(qpqual, rinfo);
	}
	qpqual = extract_actual_clauses(sort_quals_by_cost(root, qpqual), false);

	// The fixed lists had their outer references replaced while they were rewritten, so just the
	// remaining lists are done here. This has to follow the choice of filter clauses, which
	// compares the original nodes.
	if (best_path->parameterization != nullptr)
	{
		stripped_indexquals = reinterpret_cast<List *>(
			substitute_outer_refs(root, reinterpret_cast<Node *>(stripped_indexquals)));
		qpqual = reinterpret_cast<List *>(substitute_outer_refs(root, reinterpret_cast<Node *>(qpqual)));
		indexorderbys = reinterpret_cast<List *>(
			substitute_outer_refs(root, reinterpret_cast<Node *>(indexorderbys)));
	}

	Scan	   *scan;

	if (indexonly)
	{
		IndexOnlyScan *node = makeNode(IndexOnlyScan);

		node->indexid = index->indexoid;
		node->indexqual = fixed_indexquals;
		node->indexorderby = fixed_indexorderbys;
		// The index's own column list describes the row this node reads, since its output is built
		// from index entries and not from table rows.
		node->indextlist = index->indextlist;
		node->indexorderdir = best_path->indexscandir;
		scan = node;
	}
	else
	{
		IndexScan  *node = makeNode(IndexScan);

		node->indexid = index->indexoid;
		node->indexqual = fixed_indexquals;
		// The conditions on table columns let the executor check a fetched row again when the
		// index's answer is inexact.
		node->indexqualorig = stripped_indexquals;
		node->indexorderby = fixed_indexorderbys;
		node->indexorderbyorig = indexorderbys;
		node->indexorderdir = best_path->indexscandir;
		scan = node;
	}
	scan->targetlist = tlist;
	scan->qual = qpqual;
	scan->scanrelid = baserelid;
	costs_from_path(scan, best_path);
	return scan;
}

namespace
{

// Fills in the scan's fields but no costs; the caller sets those from the index path.
BitmapIndexScan *
new_bitmap_indexscan_node(uint32 scanrelid, Oid indexid, List *indexqual, List *indexqualorig)
{
	BitmapIndexScan *node = makeNode(BitmapIndexScan);

	node->scanrelid = scanrelid;
	node->indexid = indexid;
	node->indexqual = indexqual;
	node->indexqualorig = indexqualorig;
	return node;
}

// The two condition lists differ in use: qual is tested on each fetched row, while bitmapqualorig
// is a recheck for pages where the bitmap is not exact. lefttree is the plan that builds the
// bitmap.
BitmapHeapScan *
new_bitmap_heapscan_node(List *tlist, List *qual, Plan *lefttree, List *bitmapqualorig, uint32 scanrelid)
{
	BitmapHeapScan *node = makeNode(BitmapHeapScan);

	node->targetlist = tlist;
	node->qual = qual;
	node->lefttree = lefttree;
	node->bitmapqualorig = bitmapqualorig;
	node->scanrelid = scanrelid;
	return node;
}

// The inputs go into the bitmapplans list, not into lefttree and righttree, because there may be
// more than two. The same holds for the OR node.
BitmapAnd *
new_bitmapand_node(List *bitmapplans)
{
	BitmapAnd  *node = makeNode(BitmapAnd);

	node->bitmapplans = bitmapplans;
	return node;
}

BitmapOr   *
new_bitmapor_node(List *bitmapplans)
{
	BitmapOr   *node = makeNode(BitmapOr);

	node->bitmapplans = bitmapplans;
	return node;
}

/* The costs of a bitmap AND or OR node: the path's, with its selectivity's share of the relation's rows. */
void
bitmap_combination_costs(Plan *plan, Path *path, Selectivity selectivity)
{
	plan->startup_cost = path->startup_cost;
	plan->total_cost = path->total_cost;
	// A selectivity of 0.02 over 10,000 tuples gives 200 rows. The width below is zero because the
	// node delivers a bitmap and no columns.
	plan->plan_rows = clamp_row_est(selectivity * path->parent_rel->tuples);
	plan->plan_width = 0;
}

/*
 * One child list of a bitmap OR as an alternative: an empty list makes
 * the whole OR constant true (*constant_true), which stops collecting.
 */
void
add_or_alternative(List **alternatives, bool *constant_true, List *sublist)
{
	if (*constant_true)
		return;
	// An empty list is an AND without members, hence true, and true OR anything is true. With the
	// lists {a = 1} and {} the first alternative is thrown away again.
	if (sublist == NIL)
	{
		*constant_true = true;
		*alternatives = NIL;
		return;
	}
	*alternatives = lappend(*alternatives, make_ands_explicit(sublist));
}

// The result is a list with an implied AND between its members. Two alternatives a = 1 and b = 2
// thus become one member, (a = 1 OR b = 2), while a single alternative needs no OR around it.
List *
or_alternatives_as_qual(List *alternatives)
{
	if (length(alternatives) <= 1)
		return alternatives;
	return lappend(NIL, make_orclause(alternatives));
}

}							/* namespace */

// Recurses through the tree of bitmap paths. Besides the plan it hands back the conditions to
// recheck (qual), the conditions the indexes enforce (indexqual) and the equivalence classes those
// came from (indexECs), from which the heap scan decides what is left to filter.
Plan *
create_bitmap_subplan(PlannerInfo *root, Path *bitmapqual, List **qual, List **indexqual, List **indexECs)
{
	Plan	   *plan;

	if (IsA(bitmapqual, BitmapAndPath))
	{
		BitmapAndPath *apath = reinterpret_cast<BitmapAndPath *>(bitmapqual);
		List	   *subplans = NIL;
		List	   *subquals = NIL;
		List	   *subindexquals = NIL;
		List	   *subindexECs = NIL;
		const ListElement *lc;

		foreach(lc, apath->bitmapquals)
		{
			List	   *childqual;
			List	   *childindexqual;
			List	   *childindexECs;

			subplans = lappend(subplans, create_bitmap_subplan(root, static_cast<Path *>(lfirst(lc)), &childqual,
																&childindexqual, &childindexECs));
			// Arms of an AND can share a condition, such as the predicate of two partial indexes,
			// and one copy is enough. The classes below are joined without this check because they
			// serve just for membership tests.
			subquals = list_concat_unique(subquals, childqual);
			subindexquals = list_concat_unique(subindexquals, childindexqual);
			subindexECs = list_concat(subindexECs, childindexECs);
		}
		plan = new_bitmapand_node(subplans);
		bitmap_combination_costs(plan, bitmapqual, apath->bitmapselectivity);
		*qual = subquals;
		*indexqual = subindexquals;
		*indexECs = subindexECs;
	}
	else if (IsA(bitmapqual, BitmapOrPath))
	{
		// An OR passes no equivalence classes upwards: a condition enforced in one arm need not
		// hold for rows found through another.
		BitmapOrPath *opath = reinterpret_cast<BitmapOrPath *>(bitmapqual);
		List	   *subplans = NIL;
		List	   *subquals = NIL;
		List	   *subindexquals = NIL;
		bool		const_true_subqual = false;
		bool		const_true_subindexqual = false;
		const ListElement *lc;

		foreach(lc, opath->bitmapquals)
		{
			List	   *childqual;
			List	   *childindexqual;
			List	   *childindexECs;

			subplans = lappend(subplans, create_bitmap_subplan(root, static_cast<Path *>(lfirst(lc)), &childqual,
																&childindexqual, &childindexECs));
			add_or_alternative(&subquals, &const_true_subqual, childqual);
			add_or_alternative(&subindexquals, &const_true_subindexqual, childindexqual);
		}

		/* One arm (an array condition's single index scan) needs no OR node. */
		if (length(subplans) == 1)
			plan = static_cast<Plan *>(lfirst(list_head(subplans)));
		else
		{
			plan = new_bitmapor_node(subplans);
			bitmap_combination_costs(plan, bitmapqual, opath->bitmapselectivity);
		}
		*qual = const_true_subqual ? NIL : or_alternatives_as_qual(subquals);
		*indexqual = const_true_subindexqual ? NIL : or_alternatives_as_qual(subindexquals);
		*indexECs = NIL;
	}
	else if (IsA(bitmapqual, IndexPath))
	{
		IndexPath  *ipath = reinterpret_cast<IndexPath *>(bitmapqual);
		// This IndexScan is temporary. It is built to reuse the rewriting of the index conditions,
		// and just four of its fields move into the bitmap node.
		IndexScan  *iscan = reinterpret_cast<IndexScan *>(build_indexscan(root, ipath, NIL, NIL, false));

		plan = new_bitmap_indexscan_node(iscan->scanrelid, iscan->indexid, iscan->indexqual, iscan->indexqualorig);
		plan->startup_cost = 0.0;
		// Only the cost of reading the index counts here; fetching table rows is the heap scan's
		// work.
		plan->total_cost = ipath->indextotalcost;
		plan->plan_rows = clamp_row_est(ipath->indexselectivity * ipath->parent_rel->tuples);
		plan->plan_width = 0;

		// The recheck list starts from indexclauses and the enforced list from indexquals. The two
		// can differ in form, so they are kept apart.
		List	   *subquals = get_actual_clauses(ipath->indexclauses);
		List	   *subindexquals = get_actual_clauses(ipath->indexquals);
		List	   *subindexECs = NIL;
		const ListElement *lc;

		/* The predicate clauses the index conditions do not prove must be rechecked too. */
		foreach(lc, ipath->indexinfo->indpred)
		{
			Expr	   *pred = static_cast<Expr *>(lfirst(lc));

			// With an index on rows where a > 0, the condition a = 5 proves the predicate and
			// nothing is added. The condition b = 5 does not, so a > 0 joins both lists; in the
			// second it also spares the heap scan a filter on a > 0.
			if (!predicate_implied_by(lappend(NIL, pred), ipath->indexclauses))
			{
				subquals = lappend(subquals, pred);
				subindexquals = lappend(subindexquals, pred);
			}
		}
		foreach(lc, ipath->indexquals)
		{
			const RestrictInfo *rinfo = static_cast<const RestrictInfo *>(lfirst(lc));

			if (rinfo->parent_equivalence_class != nullptr)
				subindexECs = lappend(subindexECs, rinfo->parent_equivalence_class);
		}
		*qual = subquals;
		*indexqual = subindexquals;
		*indexECs = subindexECs;
	}
	else
	{
		elog(ERROR, "unrecognized node type: %d", static_cast<int>(nodeTag(bitmapqual)));
		__builtin_unreachable();
	}
	return plan;
}

// The bitmap tree must be built first, because the lists it returns decide which scan clauses
// remain as a filter.
Plan *
build_bitmap_heapscan(PlannerInfo *root, BitmapHeapPath *best_path, List *tlist, List *scan_clauses)
{
	const uint32 baserelid = best_path->parent_rel->relid;
	List	   *bitmapqualorig;
	List	   *indexquals;
	List	   *indexECs;
	Plan	   *bitmapqualplan = create_bitmap_subplan(root, best_path->bitmapqual, &bitmapqualorig, &indexquals,
													   &indexECs);
	List	   *qpqual = NIL;
	const ListElement *lc;

	/*
	 * Partial-index predicates need no case of their own here: the bitmap
	 * tree already put the unproven ones into the recheck conditions.
	 */
	foreach(lc, scan_clauses)
	{
		RestrictInfo *rinfo = static_cast<RestrictInfo *>(lfirst(lc));
		Node	   *clause = reinterpret_cast<Node *>(rinfo->clause);

		if (rinfo->pseudoconstant)
			continue;
		// The list holds bare clauses, so they are compared by content and a separate but equal
		// node is found too.
		if (list_member(indexquals, clause))
			continue;
		// Clauses derived from one equivalence class are interchangeable at this scan, so one that
		// an index already enforces makes the others redundant.
		if (rinfo->parent_equivalence_class != nullptr &&
			list_member_ptr(indexECs, rinfo->parent_equivalence_class))
			continue;
		if (!contain_mutable_functions(clause) && predicate_implied_by(lappend(NIL, clause), indexquals))
			continue;
		qpqual = lappend(qpqual, rinfo);
	}
	qpqual = extract_actual_clauses(sort_quals_by_cost(root, qpqual), false);

	/* What every row is filtered on need not be rechecked as well. */
	List	   *recheck = NIL;

	// Members are matched by pointer, so this must come before the substitution below. That builds
	// new nodes, after which a clause present in both lists would no longer be recognised.
	foreach(lc, bitmapqualorig)
		if (!list_member_ptr(qpqual, lfirst(lc)))
			recheck = lappend(recheck, lfirst(lc));
	bitmapqualorig = recheck;

	// indexquals is left alone because it served just for the comparisons above; the conditions
	// inside the bitmap plans were substituted when they were built.
	if (best_path->parameterization != nullptr)
	{
		qpqual = reinterpret_cast<List *>(substitute_outer_refs(root, reinterpret_cast<Node *>(qpqual)));
		bitmapqualorig = reinterpret_cast<List *>(
			substitute_outer_refs(root, reinterpret_cast<Node *>(bitmapqualorig)));
	}

	BitmapHeapScan *scan = new_bitmap_heapscan_node(tlist, qpqual, bitmapqualplan, bitmapqualorig, baserelid);

	costs_from_path(scan, best_path);
	return scan;
}
