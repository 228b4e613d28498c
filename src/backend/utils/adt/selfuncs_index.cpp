/*
 * selfuncs_index.cpp
 *	  The index cost estimators: the generic estimate every method shares
 *	  (pro-rata index pages, qualifier evaluation, cache effects of
 *	  repeated scans), with B-tree descent costs and physical-order
 *	  correlation, and GiST and SP-GiST descent costs.
 */
#include "vortaq.h"

#include <cmath>

#include "access/nbtree.h"
#include "nodes/nodetags.h"
#include "optimizer/clauses.h"
#include "optimizer/cost.h"
#include "optimizer/paths.h"
#include "optimizer/predtest.h"
#include "port/vq_math.h"
#include "utils/guc.h"
#include "utils/lsyscache_ops.h"
#include "utils/lsyscache_stats.h"
#include "utils/selfuncs.h"
#include "utils/spccache.h"
#include "utils/syscache.h"

namespace
{

/* ln 2: log2(x) is written ln(x) / kLn2 so that the costs come out the same everywhere. */
constexpr double kLn2 = 0.693147180559945;

// Has the shape of the release_stats callback, which btcostestimate sets together with a syscache
// row so that release_variable_stats can give the row back.
void
release_syscache_row(HeapTuple row)
{
	ReleaseSysCache(row);
}

/* Index estimator arguments: (root, path, loop count, out start-up, out total, out selectivity, out correlation). */
struct CostCall
{
	PlannerInfo *root;
	IndexPath  *path;
	double		loop_count;
	Cost	   *startup;
	Cost	   *total;
	Selectivity *selectivity;
	double	   *correlation;

	// The parameter must be called fcinfo, because the argument macros refer to it by that name.
	explicit CostCall(FunctionCallFrame *fcinfo)
	{
		root = reinterpret_cast<PlannerInfo *>(VQ_GETARG_POINTER(0));
		path = reinterpret_cast<IndexPath *>(VQ_GETARG_POINTER(1));
		loop_count = VQ_GETARG_FLOAT8(2);
		startup = reinterpret_cast<Cost *>(VQ_GETARG_POINTER(3));
		total = reinterpret_cast<Cost *>(VQ_GETARG_POINTER(4));
		selectivity = reinterpret_cast<Selectivity *>(VQ_GETARG_POINTER(5));
		correlation = reinterpret_cast<double *>(VQ_GETARG_POINTER(6));
	}

	// Call this last: it copies the finished estimate to the caller's four outputs, and later
	// changes to costs would be lost.
	void put(const IndexCostEstimate &costs) const
	{
		*startup = costs.startup_cost;
		*total = costs.total_cost;
		*selectivity = costs.selectivity;
		*correlation = costs.correlation;
	}
};

Node *
clause_of(Node *qual)
{
	if (IsA(qual, RestrictInfo))
		return reinterpret_cast<Node *>(reinterpret_cast<RestrictInfo *>(qual)->clause);
	return qual;
}

/* The descent costs of a tree index, added to a generic estimate. */
void
add_descent_costs(IndexCostEstimate *costs, Cost descent_cost)
{
	// The first descent happens before any row comes back, so start-up takes one, while the total
	// takes one per array scan. generic_index_cost must have run before, because it assigns both
	// costs and sets array_scans.
	costs->startup_cost += descent_cost;
	costs->total_cost += costs->array_scans * descent_cost;
}

// Shared by the GiST and SP-GiST estimators: the generic estimate plus a CPU charge for descending
// the tree.
void
tree_index_cost(FunctionCallFrame *fcinfo)
{
	CostCall	call(fcinfo);
	IndexOptInfo *index = call.path->indexinfo;
	IndexCostEstimate costs{};

	generic_index_cost(call.root, call.path, call.loop_count, &costs);

	// A negative height means not known. It is guessed from a fan-out of 100, so 20000 pages give
	// 2.15, cut to 2, and stored in the index's planner data, where later estimates find it.
	if (index->tree_height < 0)
	{
		if (index->pages > 1)
			index->tree_height = static_cast<int32>(std::log(static_cast<double>(index->pages)) / std::log(100.0));
		else
			index->tree_height = 0;
	}
	// Comparisons are counted with the natural logarithm, unlike the B-tree's base 2: a million
	// tuples cost 14 operator calls here and 20 there. One tuple or none adds nothing.
	if (index->tuples > 1)
		add_descent_costs(&costs, std::ceil(std::log(index->tuples)) * cpu_operator_cost);
	// Each page on the way down, the root included, costs 50 operator calls: height 2 gives 3
	// pages and 150 calls.
	add_descent_costs(&costs, (index->tree_height + 1) * 50.0 * cpu_operator_cost);
	call.put(costs);
}

}							/* namespace */

// Adds a partial index's predicate to the qualifiers, so that the selectivity counts only rows the
// index holds. Without a predicate the caller's own list comes back, so the result must not be
// modified.
List *
add_index_predicate(IndexOptInfo *index, List *indexQuals)
{
	if (index->indpred == NIL)
		return indexQuals;

	List	   *predExtraQuals = NIL;
	ListElement *lc;

	foreach(lc, index->indpred)
	{
		Node	   *predQual = static_cast<Node *>(lfirst(lc));
		List	   *oneQual = lappend(NIL, predQual);

		// A predicate clause that the qualifiers already imply is left out, or its selectivity
		// would count twice. With the predicate x > 0, the qualifier x = 42 adds nothing, but a
		// qualifier on y alone adds x > 0.
		if (!predicate_implied_by(oneQual, indexQuals))
			predExtraQuals = list_concat(predExtraQuals, oneQual);
	}
	// The copy keeps the result from sharing list cells with the caller's indexQuals.
	return list_concat(predExtraQuals, list_copy(indexQuals));
}

// Returns the one-time cost of computing the comparison values and stores in qual_op_cost the
// operator cost per index tuple. It evaluates the cost of the whole clauses, then takes off one
// operator call for each.
Cost
index_qual_arg_cost(PlannerInfo *root, List *indexQuals, List *indexOrderBys, Cost *qual_op_cost)
{
	EvalCost	index_qual_cost;

	cost_qual_eval(&index_qual_cost, indexQuals, root);

	Cost		qual_arg_cost = index_qual_cost.startup + index_qual_cost.per_tuple;

	cost_qual_eval(&index_qual_cost, indexOrderBys, root);
	qual_arg_cost += index_qual_cost.startup + index_qual_cost.per_tuple;
	*qual_op_cost = cpu_operator_cost * (list_length(indexQuals) + list_length(indexOrderBys));
	// Two clauses costing just one operator call each leave 0. Clauses cheaper than that would
	// leave a negative rest, so the result is held at 0 or above.
	qual_arg_cost -= *qual_op_cost;
	return qual_arg_cost < 0 ? 0 : qual_arg_cost;
}

// The estimate common to all the methods here. index_tuples in costs is also an input: a positive
// value is the caller's count for one array scan, zero asks for it to be derived. The costs it
// writes replace what was there, so callers add their own charges afterwards.
void
generic_index_cost(PlannerInfo *root, IndexPath *path, double loop_count, IndexCostEstimate *costs)
{
	IndexOptInfo *index = path->indexinfo;
	List	   *indexQuals = path->indexquals;
	List	   *indexOrderBys = path->indexorderbys;
	List	   *selectivityQuals = add_index_predicate(index, indexQuals);
	double		num_sa_scans = 1;
	ListElement *l;

	foreach(l, indexQuals)
	{
		Node	   *clause = clause_of(static_cast<Node *>(lfirst(l)));

		if (IsA(clause, ScalarArrayOpExpr))
		{
			ScalarArrayOpExpr *saop = reinterpret_cast<ScalarArrayOpExpr *>(clause);
			int			alength = estimate_array_length(static_cast<Node *>(list_nth(saop->args, 1)));

			// A length of 0 or 1 leaves the factor alone, so num_sa_scans never falls below 1 and
			// can be a divisor. Arrays of 3 and 4 elements mean 12 scans.
			if (alength > 1)
				num_sa_scans *= alength;
		}
	}

	Selectivity indexSelectivity = clauselist_selectivity(root, selectivityQuals,
														  static_cast<int>(index->owner_rel->relid), JOIN_INNER,
														  nullptr);
	double		numIndexTuples = costs->index_tuples;

	// The selectivity covers all array scans together, so the count is divided to give one scan:
	// 0.01 of 100000 rows over 5 scans is 200.
	if (numIndexTuples <= 0.0)
		numIndexTuples = vq_rint(indexSelectivity * index->owner_rel->tuples / num_sa_scans);
	// The row count comes from the table, and a partial index can hold fewer. The lower bound
	// comes second, so even an empty index is charged one tuple.
	if (numIndexTuples > index->tuples)
		numIndexTuples = index->tuples;
	if (numIndexTuples < 1.0)
		numIndexTuples = 1.0;

	double		numIndexPages;

	// Pages are taken in proportion to tuples: 5000 of 100000 tuples in a 300-page index read 15
	// pages. An index with at most one page or tuple counts as one page, which also avoids a zero
	// divisor.
	if (index->pages > 1 && index->tuples > 1)
		numIndexPages = std::ceil(numIndexTuples * index->pages / index->tuples);
	else
		numIndexPages = 1.0;

	double		spc_random_page_cost;

	get_tablespace_page_costs(index->index_tablespace, &spc_random_page_cost, nullptr);

	double		num_scans = num_sa_scans * loop_count;
	Cost		indexTotalCost;

	// Repeated scans find some pages cached. Three array elements and 10 loops make 30 scans; at
	// 15 pages each, index_pages_fetched gets 450 and the result is shared among the 10 loops, not
	// the 30 scans.
	if (num_scans > 1)
	{
		double		pages_fetched = index_pages_fetched(numIndexPages * num_scans, index->pages,
														static_cast<double>(index->pages), root);

		indexTotalCost = (pages_fetched * spc_random_page_cost) / loop_count;
	}
	else
		indexTotalCost = numIndexPages * spc_random_page_cost;

	Cost		qual_op_cost;
	Cost		qual_arg_cost = index_qual_arg_cost(root, indexQuals, indexOrderBys, &qual_op_cost);

	costs->startup_cost = qual_arg_cost;
	indexTotalCost += qual_arg_cost;
	// numIndexTuples is for one array scan, so it is multiplied back up here to charge CPU for all
	// of them.
	indexTotalCost += numIndexTuples * num_sa_scans * (cpu_index_tuple_cost + qual_op_cost);
	costs->total_cost = indexTotalCost;
	costs->selectivity = indexSelectivity;
	// Zero stands for no known ordering. btcostestimate replaces it only if it finds statistics,
	// so that step must follow this call.
	costs->correlation = 0.0;
	costs->index_pages = numIndexPages;
	costs->index_tuples = numIndexTuples;
	costs->random_page_cost = spc_random_page_cost;
	costs->array_scans = num_sa_scans;
}

/* The "less than" operator of the index's first column, whose correlation slot the statistics may hold. */
static Oid
first_column_sort_operator(const IndexOptInfo *index)
{
	return get_opfamily_member(index->key_opfamilies[0], index->key_input_types[0], index->key_input_types[0],
							   BTREE_LESS);
}

/* The index's correlation from its first column's: reversed for a descending column, damped for more columns. */
static void
set_correlation(const IndexOptInfo *index, double column_correlation, IndexCostEstimate *costs)
{
	// A correlation of 0.8 becomes -0.8 for a descending column, and -0.6 if the index has more
	// columns.
	if (index->sort_descending[0])
		column_correlation = -column_correlation;
	costs->correlation = index->ncolumns > 1 ? column_correlation * 0.75 : column_correlation;
}

// Only the leading qualifiers limit how much of a B-tree is read, so this finds them first and
// hands their tuple count to generic_index_cost. Descent charges and the correlation follow, since
// both build on that result.
Datum
btcostestimate(VQ_FUNCTION_ARGS)
{
	CostCall	call(fcinfo);
	PlannerInfo *root = call.root;
	IndexOptInfo *index = call.path->indexinfo;
	List	   *indexBoundQuals = NIL;
	int			indexcol = 0;
	bool		eqQualHere = false;
	bool		found_saop = false;
	bool		found_is_null_op = false;
	double		num_sa_scans = 1;
	ListElement *lcc = list_head(call.path->indexquals);
	ListElement *lci = list_head(call.path->indexqualcols);

	// Walks qualifiers and their column numbers in step, relying on the qualifiers being in index
	// column order. On columns (a, b, c), a = 1 AND b > 5 AND c = 3 is bounded by a and b only, as
	// b has no equality.
	for (; lcc && lci; lcc = lnext(lcc), lci = lnext(lci))
	{
		Node	   *qual = static_cast<Node *>(lfirst(lcc));
		int			qualcol = lfirst_int(lci);

		if (indexcol != qualcol)
		{
			// A later column narrows the range only if the one before it is fixed by equality.
			if (!eqQualHere)
				break;
			eqQualHere = false;
			indexcol++;
			// A column without a qualifier ends the range too: a = 1 AND c = 3 stops at b. Both
			// breaks leave eqQualHere false, so the unique-index rule below cannot apply.
			if (indexcol != qualcol)
				break;
		}

		Node	   *clause = clause_of(qual);
		Node	   *leftop;
		Oid			clause_op;
		bool		is_saop = false;

		if (IsA(clause, OpExpr))
		{
			leftop = get_leftop(reinterpret_cast<Expr *>(clause));
			clause_op = reinterpret_cast<OpExpr *>(clause)->opno;
		}
		else if (IsA(clause, RowCompareExpr))
		{
			RowCompareExpr *rc = reinterpret_cast<RowCompareExpr *>(clause);

			// A row comparison is judged by its first column alone.
			leftop = static_cast<Node *>(list_nth(rc->largs, 0));
			clause_op = list_nth_oid(rc->opnos, 0);
		}
		else if (IsA(clause, ScalarArrayOpExpr))
		{
			ScalarArrayOpExpr *saop = reinterpret_cast<ScalarArrayOpExpr *>(clause);

			leftop = static_cast<Node *>(list_nth(saop->args, 0));
			clause_op = saop->opno;
			found_saop = true;
			is_saop = true;
		}
		else if (IsA(clause, NullTest))
		{
			NullTest   *nt = reinterpret_cast<NullTest *>(clause);

			leftop = reinterpret_cast<Node *>(nt->arg);
			clause_op = InvalidOid;
			// IS NULL fixes the column like an equality, so the walk may go on, but it is
			// remembered because a unique index may hold many nulls. IS NOT NULL bounds the range
			// without counting as equality.
			if (nt->nulltesttype == IS_NULL)
			{
				found_is_null_op = true;
				eqQualHere = true;
			}
		}
		else
		{
			elog(ERROR, "unsupported indexqual type: %d", static_cast<int>(nodeTag(clause)));
			__builtin_unreachable();
		}

		// Null tests carry no operator and skip the strategy lookup.
		if (clause_op != InvalidOid)
		{
			// If the index column is not the left operand, the commutator is looked up, as the
			// strategy is defined with the column on the left.
			if (!match_index_to_operand(leftop, indexcol, index))
				clause_op = get_commutator(clause_op);
			if (get_op_opfamily_strategy(clause_op, index->key_opfamilies[indexcol]) == BTREE_EQUAL)
				eqQualHere = true;
			// Only arrays among the bounding qualifiers count here, whereas generic_index_cost
			// counts those in all index qualifiers.
			if (is_saop)
			{
				int			alength = estimate_array_length(
					static_cast<Node *>(list_nth(reinterpret_cast<ScalarArrayOpExpr *>(clause)->args, 1)));

				if (alength > 1)
					num_sa_scans *= alength;
			}
		}
		indexBoundQuals = lappend(indexBoundQuals, qual);
	}

	IndexCostEstimate costs{};

	// Equality on all columns of a unique index finds at most one row, so no selectivity is
	// needed. An array may find one row per element, and nulls may repeat, so either rules this
	// out.
	if (index->unique && indexcol == index->ncolumns - 1 && eqQualHere && !found_saop && !found_is_null_op)
		costs.index_tuples = 1.0;
	else
	{
		Selectivity btreeSelectivity = clauselist_selectivity(root, add_index_predicate(index, indexBoundQuals),
															  static_cast<int>(index->owner_rel->relid),
															  JOIN_INNER, nullptr);

		// Rows are divided among the array scans because generic_index_cost expects the count for
		// a single scan.
		costs.index_tuples = vq_rint(btreeSelectivity * index->owner_rel->tuples / num_sa_scans);
	}

	generic_index_cost(root, call.path, call.loop_count, &costs);

	// A binary search over the tuples: one million need 20 comparisons.
	if (index->tuples > 1)
		add_descent_costs(&costs, std::ceil(std::log(index->tuples) / kLn2) * cpu_operator_cost);
	add_descent_costs(&costs, (index->tree_height + 1) * 50.0 * cpu_operator_cost);

	/* Correlation of the first column's order with the table's physical order. */
	VariableStats vardata{};
	// Column number 0 means the first key is an expression. Its statistics are then looked up
	// under the index itself, column 1, instead of under the table.
	int			colnum = index->key_columns[0];
	RangeTblEntry *rte = colnum != 0 ? root->range_entry_array[index->owner_rel->relid] : nullptr;
	bool		has_row = false;

	// The short way applies only without a hook, which may supply other statistics, and without
	// inheritance. When it applies, stats_row stays null and the block further down is skipped;
	// has_row false leaves the correlation at 0.
	if (colnum != 0 && get_relation_stats_hook == nullptr && !rte->inh &&
		vq_kept_column_statistics(rte->relid, static_cast<int16>(colnum), &has_row))
	{
		/* what is kept of the table's statistics answers without its row */
		float		number;

		if (has_row)
		{
			Oid			sortop = first_column_sort_operator(index);

			if (OidIsValid(sortop) && vq_kept_correlation(rte->relid, static_cast<int16>(colnum), sortop, &number))
				set_correlation(index, number, &costs);
		}
	}
	else if (colnum != 0)
	{
		if (get_relation_stats_hook && (*get_relation_stats_hook) (root, rte, static_cast<AttrNumber>(colnum),
																   &vardata))
		{
			// A row from a hook must bring its release function, as release_variable_stats is
			// called on it below.
			if (vardata.stats_row && !vardata.release_stats)
				elog(ERROR, "no function provided to release variable stats with");
		}
		else
		{
			vardata.stats_row = vq_column_statistics_row(rte->relid, static_cast<int16>(colnum), rte->inh);
			vardata.release_stats = release_syscache_row;
		}
	}
	else
	{
		if (get_index_stats_hook && (*get_index_stats_hook) (root, index->indexoid, 1, &vardata))
		{
			if (vardata.stats_row && !vardata.release_stats)
				elog(ERROR, "no function provided to release variable stats with");
		}
		else
		{
			vardata.stats_row = vq_column_statistics_row(index->indexoid, 1, false);
			vardata.release_stats = release_syscache_row;
		}
	}

	if (vardata.stats_row)
	{
		Oid			sortop = first_column_sort_operator(index);
		float	   *numbers = nullptr;
		int			nnumbers = 0;

		// Statistics computed for a different sort order say nothing of this index, so the slot
		// must match the operator. Otherwise the correlation stays 0.
		if (OidIsValid(sortop) &&
			get_attstatsslot(vardata.stats_row, InvalidOid, 0, STATS_SLOT_CORRELATION, sortop, nullptr, nullptr,
							 nullptr, &numbers, &nnumbers))
		{
			set_correlation(index, numbers[0], &costs);
			free_attstatsslot(InvalidOid, nullptr, 0, numbers, nnumbers);
		}
		// The row is released only after the numbers taken from it have been used and freed.
		release_variable_stats(&vardata);
	}

	call.put(costs);
	VQ_RETURN_VOID();
}

// Hash indexes get the generic estimate unchanged, with no descent charge. The zeroed costs ask
// generic_index_cost to derive the tuple count itself.
Datum
hashcostestimate(VQ_FUNCTION_ARGS)
{
	CostCall	call(fcinfo);
	IndexCostEstimate costs{};

	generic_index_cost(call.root, call.path, call.loop_count, &costs);
	call.put(costs);
	VQ_RETURN_VOID();
}

Datum
gistcostestimate(VQ_FUNCTION_ARGS)
{
	tree_index_cost(fcinfo);
	VQ_RETURN_VOID();
}

Datum
spgcostestimate(VQ_FUNCTION_ARGS)
{
	tree_index_cost(fcinfo);
	VQ_RETURN_VOID();
}
