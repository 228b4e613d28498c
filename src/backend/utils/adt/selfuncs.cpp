/*
 * selfuncs.cpp
 *	  Estimation variables and statistics lookup, and the restriction
 *	  selectivity estimators: equality, inequality and range comparisons
 *	  against the most-common values and the histogram, null and boolean
 *	  tests, scalar-op-ANY/ALL (array) and row comparisons.
 */
#include "vortaq.h"

#include <cmath>

#include "access/genam.h"
#include "access/heapam.h"
#include "access/nbtree.h"
#include "access/relscan.h"
#include "access/skey.h"
#include "catalog/index.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_statistic.h"
#include "catalog/vq_type_oids.h"
#include "executor/execstate.h"
#include "executor/tupleslot.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "optimizer/clauses.h"
#include "optimizer/cost.h"
#include "optimizer/pathnode.h"
#include "optimizer/paths.h"
#include "optimizer/plancat.h"
#include "optimizer/var.h"
#include "parser/parse_clause.h"
#include "parser/parse_relation.h"
#include "storage/lock.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/datum.h"
#include "utils/fmgroids.h"
#include "utils/lsyscache_ops.h"
#include "utils/lsyscache_stats.h"
#include "utils/lsyscache_types.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/selfuncs.h"
#include "utils/syscache.h"
#include "utils/tqual.h"
#include "utils/typcache.h"

// A hook that returns true has supplied the answer, and the catalog lookup is skipped. While these
// are null the catalog is used directly.
get_relation_stats_hook_type get_relation_stats_hook = nullptr;
get_index_stats_hook_type get_index_stats_hook = nullptr;

namespace
{

/* The fixed part of a statistics row. */
const FormData_vq_statistic *
stats_form(HeapTuple row)
{
	// The columns start t_hoff bytes into the tuple, behind the header and any null bitmap.
	return reinterpret_cast<const FormData_vq_statistic *>(reinterpret_cast<const char *>(row->t_data) +
															row->t_data->t_hoff);
}

// Removes a single relabelling, so that a column cast to a binary-compatible type is still
// recognised as that column.
Node *
strip_relabel(Node *node)
{
	if (node && IsA(node, RelabelType))
		return reinterpret_cast<Node *>(reinterpret_cast<RelabelType *>(node)->arg);
	return node;
}

void
release_syscache_row(HeapTuple row)
{
	ReleaseSysCache(row);
}

/* What a statistics hook handed over: a row needs its release routine. */
void
check_hook_release(const VariableStats *vardata)
{
	// The row is held until release_variable_stats gives it back, which takes a routine that
	// matches the way the hook obtained it.
	if (vardata->stats_row && !vardata->release_stats)
		elog(ERROR, "no function provided to release variable stats with");
}

/* A slot of the variable's statistics row; false without row or slot. */
struct StatsSlot
{
	// For the most-common-value slot values[i] and numbers[i] belong together. An array that was
	// not asked for stays null with a count of 0, so loops over it do nothing.
	Datum	   *values = nullptr;
	int			nvalues = 0;
	float	   *numbers = nullptr;
	int			nnumbers = 0;
	// The operator stored with the slot; for a histogram it is the one that sorts the values.
	Oid			op = InvalidOid;
	Oid			column_type = InvalidOid;
	bool		present = false;

	// Callers pass InvalidOid as wanted_op when a slot with any operator will do. After a
	// successful fetch the caller has to call release, as the struct has no destructor.
	bool fetch(const VariableStats *vardata, int kind, Oid wanted_op, bool want_values, bool want_numbers)
	{
		column_type = vardata->column_type;
		if (!vardata->stats_row)
			return false;
		present = get_attstatsslot(vardata->stats_row, vardata->column_type, vardata->column_typmod, kind,
								   wanted_op, &op, want_values ? &values : nullptr,
								   want_values ? &nvalues : nullptr, want_numbers ? &numbers : nullptr,
								   want_numbers ? &nnumbers : nullptr);
		return present;
	}

	// Does nothing harmful after a failed fetch or a second time, because present guards the
	// freeing. Some callers rely on this and release without looking at the result of fetch.
	void release()
	{
		if (present)
			free_attstatsslot(column_type, values, nvalues, numbers, nnumbers);
		values = nullptr;
		numbers = nullptr;
		nvalues = nnumbers = 0;
		present = false;
	}
};

// Comparisons with statistics values run under the default collation, not under the collation of
// the clause being estimated.
bool
call_bool(FunctionLookupInfo *proc, Datum a, Datum b)
{
	return DatumGetBool(FunctionCall2Coll(proc, collation_oid::default_, a, b));
}

}							/* namespace */

/* ---------- estimation variables ---------- */

double
stats_null_fraction(const VariableStats *vardata)
{
	return vardata->stats_row ? stats_form(vardata->stats_row)->stanullfrac : 0.0;
}

// Fills vardata for one operand. A rel left null tells the callers that the expression counts as a
// constant here. Otherwise rel is the relation whose row count applies, and stats_row is set if
// statistics were found. The caller ends its use with release_variable_stats.
void
examine_variable(PlannerInfo *root, Node *node, int varRelid, VariableStats *vardata)
{
	*vardata = VariableStats{};
	vardata->expr_type = exprType(node);

	/* Without a planner record nothing can be tied to a relation: the expression counts as a constant. */
	if (root == nullptr)
	{
		vardata->expr = node;
		vardata->column_type = vardata->expr_type;
		vardata->column_typmod = exprTypmod(node);
		return;
	}

	Node	   *basenode = strip_relabel(node);

	// With a nonzero varRelid only columns of that relation are variables, and those of other
	// relations count as constants, as on the inner side of a parameterised scan.
	if (basenode && IsA(basenode, Var) &&
		(varRelid == 0 || static_cast<uint32>(varRelid) == reinterpret_cast<Var *>(basenode)->varno))
	{
		Var		   *var = reinterpret_cast<Var *>(basenode);

		vardata->expr = basenode;
		vardata->rel = find_base_rel(root, static_cast<int>(var->varno));
		vardata->column_type = var->vartype;
		vardata->column_typmod = var->vartypmod;
		vardata->is_unique = has_unique_index(vardata->rel, var->varattno);
		examine_simple_variable(root, var, vardata);
		return;
	}

	Relids		varnos = pull_varnos(basenode);
	RelOptInfo *onerel = nullptr;

	vardata->expr = node;
	switch (bms_membership(varnos))
	{
		case BMS_EMPTY_SET:
			break;
		case BMS_SINGLETON:
			// Only this case sets onerel, and with it the search through index expressions further
			// down.
			if (varRelid == 0 || bms_is_member(varRelid, varnos))
			{
				onerel = find_base_rel(root, varRelid ? varRelid : bms_singleton_member(varnos));
				vardata->rel = onerel;
				node = basenode;
			}
			break;
		case BMS_MULTIPLE:
			if (varRelid == 0)
			{
				vardata->rel = find_join_rel(root, varnos);
				node = basenode;
			}
			else if (bms_is_member(varRelid, varnos))
			{
				// Columns of the other relations act as constants here. onerel stays null, since
				// an index expression of one relation cannot equal an expression over several.
				vardata->rel = find_base_rel(root, varRelid);
				node = basenode;
			}
			break;
	}
	bms_free(varnos);

	vardata->expr = node;
	vardata->column_type = exprType(node);
	vardata->column_typmod = exprTypmod(node);

	if (!onerel)
		return;

	/* An index expression equal to the expression may carry statistics of its own. */
	ListElement *ilist;

	foreach(ilist, onerel->indexlist)
	{
		IndexOptInfo *index = static_cast<IndexOptInfo *>(lfirst(ilist));
		// key_expressions holds entries only for the index columns whose key_columns value is 0.
		// For an index on (a, lower(b), c, d + 1) its two items belong to positions 1 and 3, so
		// the list advances only at those positions.
		ListElement *indexpr_item = list_head(index->key_expressions);

		if (indexpr_item == nullptr)
			continue;
		for (int pos = 0; pos < index->ncolumns; pos++)
		{
			if (index->key_columns[pos] != 0)
				continue;
			if (indexpr_item == nullptr)
			{
				elog(ERROR, "too few entries in indexprs list");
				__builtin_unreachable();
			}
			Node	   *indexkey = strip_relabel(static_cast<Node *>(lfirst(indexpr_item)));

			// The step comes before the comparison, because the continue after a mismatch would
			// otherwise leave the list one entry behind.
			indexpr_item = lnext(indexpr_item);
			if (!equal(node, indexkey))
				continue;

			// Uniqueness holds for the expression alone only in a single-column index, and a
			// partial index proves it only when the query implies the predicate.
			if (index->unique && index->ncolumns == 1 && (index->indpred == NIL || index->predOK))
				vardata->is_unique = true;

			if (get_index_stats_hook &&
				(*get_index_stats_hook) (root, index->indexoid, static_cast<AttrNumber>(pos + 1), vardata))
				check_hook_release(vardata);
			else if (index->indpred == NIL)
			{
				// Statistics of a partial index describe only the rows it covers, so they are not
				// used. Index columns are numbered from 1, hence pos + 1.
				vardata->stats_row = vq_column_statistics_row(index->indexoid, static_cast<int16>(pos + 1), false);
				vardata->release_stats = release_syscache_row;
			}
			// Without a statistics row the search goes on, as another index on the same expression
			// may have one.
			if (vardata->stats_row)
				return;
		}
	}
}

// Looks up a plain column's statistics. For a subquery's output column it follows the target list
// down, calling itself with the subquery's own planner record until it reaches a table column or
// has to give up. Giving up just leaves stats_row unset.
void
examine_simple_variable(PlannerInfo *root, Var *var, VariableStats *vardata)
{
	RangeTblEntry *rte = root->range_entry_array[var->varno];

	if (get_relation_stats_hook && (*get_relation_stats_hook) (root, rte, var->varattno, vardata))
	{
		check_hook_release(vardata);
		return;
	}

	if (rte->rtekind == RTE_RELATION)
	{
		// rte->inh selects the statistics gathered over the whole inheritance tree instead of
		// those of the parent table alone.
		vardata->stats_row = vq_column_statistics_row(rte->relid, var->varattno, rte->inh);
		vardata->release_stats = release_syscache_row;
		return;
	}
	if (rte->rtekind != RTE_SUBQUERY || rte->inh)
		return;

	Query	   *subquery = rte->subquery;

	// Set operations and grouping change how often a value occurs, so the source column's
	// statistics would not fit the output. Attribute 0 is the whole row, for which there is no
	// single target entry.
	if (var->varattno == 0 || subquery->setOperations || subquery->groupClause)
		return;

	RelOptInfo *rel = find_base_rel(root, static_cast<int>(var->varno));

	if (rel->subroot == nullptr)
		return;
	// The planner may have changed the query, so the version belonging to subroot is used; its
	// Vars match subroot's range table.
	subquery = rel->subroot->parse;

	TargetEntry *ste = get_tle_by_resno(subquery->targetList, var->varattno);

	if (ste == nullptr || ste->resjunk)
	{
		elog(ERROR, "subquery %s does not have attribute %d", rte->eref->aliasname, var->varattno);
		__builtin_unreachable();
	}

	// DISTINCT over this one column makes it unique, while DISTINCT over (a, b) says nothing about
	// a alone. The underlying statistics are not used in either case, since they count duplicates
	// that DISTINCT removes.
	if (subquery->distinctClause)
	{
		if (list_length(subquery->distinctClause) == 1 &&
			targetIsInSortList(ste, InvalidOid, subquery->distinctClause))
			vardata->is_unique = true;
		return;
	}
	// Statistics from beneath a security barrier are not used. The DISTINCT test comes first
	// because it draws only on the form of the query.
	if (rte->security_barrier)
		return;

	Node	   *expr = reinterpret_cast<Node *>(ste->expr);

	// A Var with varlevelsup above 0 belongs to an outer query and would be looked up in the wrong
	// range table.
	if (expr && IsA(expr, Var) && reinterpret_cast<Var *>(expr)->varlevelsup == 0)
		examine_simple_variable(rel->subroot, reinterpret_cast<Var *>(expr), vardata);
}

// Succeeds only when exactly one of the two operands is tied to a relation. On true the caller
// owns vardata and must release it. On false both sides are already released, and other and
// varonleft are not set.
bool
get_restriction_variable(PlannerInfo *root, List *args, int varRelid, VariableStats *vardata, Node **other,
						 bool *varonleft)
{
	if (list_length(args) != 2)
		return false;

	VariableStats rdata;

	examine_variable(root, static_cast<Node *>(list_nth(args, 0)), varRelid, vardata);
	examine_variable(root, static_cast<Node *>(list_nth(args, 1)), varRelid, &rdata);

	// The side without a relation holds no statistics row, so it needs no release. Folding it may
	// turn an expression such as 2 + 3 into a Const, which the estimators can compare with the
	// statistics.
	if (vardata->rel && rdata.rel == nullptr)
	{
		*varonleft = true;
		*other = estimate_expression_value(root, rdata.expr);
		return true;
	}
	// The other operand's expression must be read before vardata is overwritten. The copy also
	// hands over the duty to release the right side's statistics row.
	if (vardata->rel == nullptr && rdata.rel)
	{
		*varonleft = false;
		*other = estimate_expression_value(root, vardata->expr);
		*vardata = rdata;
		return true;
	}
	release_variable_stats(vardata);
	release_variable_stats(&rdata);
	return false;
}

// Passes varRelid 0 so that columns of either input count as variables. The caller releases both
// results.
void
get_join_variables(PlannerInfo *root, List *args, SpecialJoinInfo *sjinfo, VariableStats *vardata1,
				   VariableStats *vardata2, bool *join_is_reversed)
{
	if (list_length(args) != 2)
	{
		elog(ERROR, "join operator should take two arguments");
		__builtin_unreachable();
	}
	examine_variable(root, static_cast<Node *>(list_nth(args, 0)), 0, vardata1);
	examine_variable(root, static_cast<Node *>(list_nth(args, 1)), 0, vardata2);

	*join_is_reversed = false;
	if (sjinfo == nullptr)
		return;
	// The operands are reversed when the left one lies wholly in the right-hand side of the
	// special join, or the right one in its left-hand side. If neither can be shown, the written
	// order is assumed.
	if (vardata1->rel && bms_is_subset(vardata1->rel->relids, sjinfo->syn_righthand))
		*join_is_reversed = true;
	else if (vardata2->rel && bms_is_subset(vardata2->rel->relids, sjinfo->syn_lefthand))
		*join_is_reversed = true;
}

RelOptInfo *
find_join_input_rel(PlannerInfo *root, Relids relids)
{
	RelOptInfo *rel = nullptr;

	switch (bms_membership(relids))
	{
		case BMS_EMPTY_SET:
			break;
		case BMS_SINGLETON:
			rel = find_base_rel(root, bms_singleton_member(relids));
			break;
		case BMS_MULTIPLE:
			rel = find_join_rel(root, relids);
			break;
	}
	if (rel == nullptr)
	{
		elog(ERROR, "could not find RelOptInfo for given relids");
		__builtin_unreachable();
	}
	return rel;
}

// A positive stadistinct is a count, a negative one a fraction of the row count, and 0 means
// unknown. With -0.5 and 10000 rows the result is 5000. isdefault tells the caller that the number
// is a mere guess.
double
get_variable_numdistinct(VariableStats *vardata, bool *isdefault)
{
	double		stadistinct;

	*isdefault = false;
	if (vardata->stats_row)
		stadistinct = stats_form(vardata->stats_row)->stadistinct;
	else if (vardata->expr_type == type_oid::bool_)
		stadistinct = 2.0;
	else
	{
		stadistinct = 0.0;
		if (vardata->expr && IsA(vardata->expr, Var))
		{
			// System columns have no statistics, but ctid and oid differ in each row, and tableoid
			// is the same throughout one table.
			switch (reinterpret_cast<Var *>(vardata->expr)->varattno)
			{
				case -1:		/* ctid */
				case -2:		/* oid */
					stadistinct = -1.0;
					break;
				case -7:		/* tableoid */
					stadistinct = 1.0;
					break;
				default:
					break;
			}
		}
	}

	// Proven uniqueness overrides the statistics, which may be out of date or describe the column
	// before a DISTINCT.
	if (vardata->is_unique)
		stadistinct = -1.0;

	if (stadistinct > 0.0)
		return clamp_row_est(stadistinct);

	double		ntuples = vardata->rel ? vardata->rel->tuples : 0.0;

	if (ntuples <= 0.0)
	{
		*isdefault = true;
		return EST_DISTINCT_DEFAULT;
	}
	if (stadistinct < 0.0)
		return clamp_row_est(-stadistinct * ntuples);
	// A small table of unknown distribution is taken to hold a different value in each row. This
	// is not reported as a default.
	if (ntuples < EST_DISTINCT_DEFAULT)
		return clamp_row_est(ntuples);
	*isdefault = true;
	return EST_DISTINCT_DEFAULT;
}

// Finds the smallest and largest value under sortop from the statistics alone. The histogram
// leaves out the most common values, so its ends are widened by them: ends 10 and 90 with common
// values 5, 50 and 95 give 5 and 95.
bool
statistics_value_range(VariableStats *vardata, Oid sortop, Datum *min, Datum *max)
{
	if (!vardata->stats_row)
		return false;

	bool		have_data = false;
	int16		typlen;
	bool		typbyval;
	Datum		tmin = 0, tmax = 0;

	get_typlenbyval(vardata->column_type, &typlen, &typbyval);

	StatsSlot	hist;

	if (hist.fetch(vardata, STATS_SLOT_HISTOGRAM, sortop, true, false))
	{
		if (hist.nvalues > 0)
		{
			// The values are copied because release frees the array they come from.
			tmin = datumCopy(hist.values[0], typbyval, typlen);
			tmax = datumCopy(hist.values[hist.nvalues - 1], typbyval, typlen);
			have_data = true;
		}
		hist.release();
	}
	else
	{
		StatsSlot	other;

		// A histogram sorted by another operator shows that there are values beyond the common
		// ones, whose range under sortop is unknown. A range from the common values alone could
		// then be too narrow, so the function fails.
		if (other.fetch(vardata, STATS_SLOT_HISTOGRAM, InvalidOid, false, false))
		{
			other.release();
			return false;
		}
	}

	StatsSlot	mcv;

	if (mcv.fetch(vardata, STATS_SLOT_MOST_COMMON, InvalidOid, true, false))
	{
		FunctionLookupInfo opproc;

		fmgr_info(get_opcode(sortop), &opproc);
		for (int i = 0; i < mcv.nvalues; i++)
		{
			// Without a histogram the first common value serves as both ends, and the later ones
			// widen the range.
			if (!have_data)
			{
				tmin = datumCopy(mcv.values[i], typbyval, typlen);
				tmax = datumCopy(mcv.values[i], typbyval, typlen);
				have_data = true;
				continue;
			}
			if (call_bool(&opproc, mcv.values[i], tmin))
				tmin = datumCopy(mcv.values[i], typbyval, typlen);
			if (call_bool(&opproc, tmax, mcv.values[i]))
				tmax = datumCopy(mcv.values[i], typbyval, typlen);
		}
		mcv.release();
	}

	*min = tmin;
	*max = tmax;
	return have_data;
}

// Reads the current extremes from the ends of a btree index, where statistics may be stale. Either
// of min and max may be null if it is not wanted. The first suitable index decides the result,
// even if it yields no row.
bool
get_actual_variable_range(PlannerInfo *root, VariableStats *vardata, Oid sortop, Datum *min, Datum *max)
{
	RelOptInfo *rel = vardata->rel;

	if (rel == nullptr || rel->indexlist == NIL)
		return false;

	ListElement *lc;

	foreach(lc, rel->indexlist)
	{
		IndexOptInfo *index = static_cast<IndexOptInfo *>(lfirst(lc));

		// A partial index may lack the extreme rows, and a hypothetical index has no contents to
		// read.
		if (index->relam != access_method_oid::btree || index->indpred != NIL || index->hypothetical)
			continue;
		// Only the leading column is ordered across the whole index, so the variable has to match
		// position 0.
		if (!match_index_to_operand(vardata->expr, 0, index))
			continue;

		ScanOrder	indexscandir;

		// Picks the direction that meets the minimum under sortop first. For a less-than operator
		// that is forward, or backward if the column is stored descending; a greater-than operator
		// turns both around.
		switch (get_op_opfamily_strategy(sortop, index->sort_opfamilies[0]))
		{
			case BTREE_LESS:
				indexscandir = index->sort_descending[0] ? BackwardScanDirection : ForwardScanDirection;
				break;
			case BTREE_GREATER:
				indexscandir = index->sort_descending[0] ? ForwardScanDirection : BackwardScanDirection;
				break;
			default:
				continue;
		}

		bool		have_data = false;
		ExecutorState *estate = CreateExecutorState();
		ExprContext *econtext = MakePerTupleExprContext(estate);
		// Scratch data goes to the per-tuple context, which disappears with the executor state at
		// the end.
		MemoryContext tmpcontext = vq_per_tuple_memory(econtext);
		MemoryContext oldcontext = SwitchToMemoryContext(tmpcontext);

		// The table is opened without taking a lock, so the caller must already hold one; the
		// index is locked here.
		Relation	heapRel = heap_open(root->range_entry_array[rel->relid]->relid, NoLock);
		Relation	indexRel = index_open(index->indexoid, AccessShareLock);
		IndexInfo  *indexInfo = BuildIndexInfo(indexRel);
		TupleTableSlot *slot = MakeSingleTupleTableSlot(RelationGetDescr(heapRel));

		/* An expression column of the index is computed from the row in this slot. */
		econtext->scan_tuple = slot;

		// A dirty snapshot also accepts rows of transactions still in progress. The end found may
		// thus not be committed yet, which is good enough for an estimate.
		SnapshotData dirty = {HeapTupleSatisfiesDirty};
		ScanKeyData scankeys[1];
		Datum		values[INDEX_MAX_KEYS];
		bool		isnull[INDEX_MAX_KEYS];
		int16		typlen;
		bool		typbyval;

		get_typlenbyval(vardata->column_type, &typlen, &typbyval);
		// Nulls are stored together at one end of a btree. This key makes the scan skip them, so
		// that it stops at a real value, and a null that still turns up is an error.
		ScanKeyEntryInitialize(&scankeys[0], SK_ISNULL | VQ_SK_SEARCH_NOT_NULL, 1, static_cast<StrategyNumber>(0), InvalidOid,
							   InvalidOid, InvalidOid, static_cast<Datum>(0));

		bool		ok = true;

		auto		read_end = [&](ScanOrder direction, Datum *out) {
			IndexScanDescriptor scan = index_beginscan(heapRel, indexRel, &dirty, 1, 0);

			index_rescan(scan, scankeys, 1, nullptr, 0);
			HeapTuple	tup = index_getnext(scan, direction);

			if (tup)
			{
				// The row belongs to the scan, so the index value has to be computed and copied
				// before index_endscan.
				ExecStoreTuple(tup, slot, InvalidBuffer, false);
				FormIndexDatum(indexInfo, slot, estate, values, isnull);
				if (isnull[0])
				{
					elog(ERROR, "found unexpected null value in index \"%s\"", RelationGetRelationName(indexRel));
					__builtin_unreachable();
				}
				// The copy is made in the caller's context, because the per-tuple context is gone
				// by the time the caller reads it.
				SwitchToMemoryContext(oldcontext);
				*out = datumCopy(values[0], typbyval, typlen);
				SwitchToMemoryContext(tmpcontext);
				have_data = true;
			}
			else
				ok = false;
			index_endscan(scan);
		};

		if (min)
			read_end(indexscandir, min);
		// If the first end found no row the second scan is skipped, as it would find none either.
		if (max && ok)
			read_end(indexscandir == ForwardScanDirection ? BackwardScanDirection : ForwardScanDirection, max);
		// Both requested ends must be found. On false, min may already have been overwritten.
		if (!ok)
			have_data = false;

		ExecDropSingleTupleTableSlot(slot);
		index_close(indexRel, AccessShareLock);
		relation_close(heapRel, NoLock);
		SwitchToMemoryContext(oldcontext);
		FreeExecutorState(estate);
		return have_data;
	}
	return false;
}

/* ---------- restriction estimators ---------- */

double
mcv_selectivity(VariableStats *vardata, FunctionLookupInfo *opproc, Datum constval, bool varonleft,
				double *sumcommonp)
{
	// Returns the summed frequency of the common values that satisfy the operator, and through
	// sumcommonp the frequency of all of them. With 0.3, 0.2 and 0.1, of which the first and last
	// match, that is 0.4 and 0.6. Without a slot both are 0.
	double		mcv_selec = 0.0;
	double		sumcommon = 0.0;
	StatsSlot	mcv;

	if (mcv.fetch(vardata, STATS_SLOT_MOST_COMMON, InvalidOid, true, true))
	{
		for (int i = 0; i < mcv.nvalues && i < mcv.nnumbers; i++)
		{
			// The operands keep the order of the clause, since the operator need not be
			// commutative.
			bool		match = varonleft ? call_bool(opproc, mcv.values[i], constval)
				: call_bool(opproc, constval, mcv.values[i]);

			if (match)
				mcv_selec += mcv.numbers[i];
			sumcommon += mcv.numbers[i];
		}
		mcv.release();
	}
	*sumcommonp = sumcommon;
	return mcv_selec;
}

// Applies the operator to the histogram entries and returns the matching share, or -1 if there is
// no histogram or it is too small. n_skip leaves out entries at each end, which may be outliers:
// 101 entries with n_skip 1 and 33 matches give 33 / 99. min_hist_size must exceed twice n_skip,
// or nothing is left to divide by.
double
histogram_selectivity(VariableStats *vardata, FunctionLookupInfo *opproc, Datum constval, bool varonleft,
					  int min_hist_size, int n_skip, int *hist_size)
{
	double		result = -1.0;
	StatsSlot	hist;

	*hist_size = 0;
	if (hist.fetch(vardata, STATS_SLOT_HISTOGRAM, InvalidOid, true, false))
	{
		*hist_size = hist.nvalues;
		if (hist.nvalues >= min_hist_size)
		{
			int			nmatch = 0;

			for (int i = n_skip; i < hist.nvalues - n_skip; i++)
			{
				bool		match = varonleft ? call_bool(opproc, hist.values[i], constval)
					: call_bool(opproc, constval, hist.values[i]);

				if (match)
					nmatch++;
			}
			result = static_cast<double>(nmatch) / (hist.nvalues - 2 * n_skip);
		}
		hist.release();
	}
	return result;
}

double
eq_const_selectivity(VariableStats *vardata, Oid opno, Datum constval, bool constisnull, bool varonleft)
{
	double		selec;

	// An equality operator is taken to be strict, so comparing with null selects no rows.
	if (constisnull)
		return 0.0;

	// In a unique column at most one row can match, whatever the common values say.
	if (vardata->is_unique && vardata->rel && vardata->rel->tuples >= 1.0)
		return clamp_fraction(1.0 / vardata->rel->tuples);

	bool		isdefault;

	if (vardata->stats_row)
	{
		StatsSlot	mcv;
		bool		match = false;
		int			i = 0;

		if (mcv.fetch(vardata, STATS_SLOT_MOST_COMMON, InvalidOid, true, true))
		{
			FunctionLookupInfo eqproc;

			fmgr_info(get_opcode(opno), &eqproc);
			for (i = 0; i < mcv.nvalues; i++)
			{
				match = varonleft ? call_bool(&eqproc, mcv.values[i], constval)
					: call_bool(&eqproc, constval, mcv.values[i]);
				if (match)
					break;
			}
		}

		if (match && i < mcv.nnumbers)
			selec = mcv.numbers[i];
		else
		{
			double		sumcommon = 0.0;

			for (int j = 0; j < mcv.nnumbers; j++)
				sumcommon += mcv.numbers[j];
			// The constant is none of the common values, so it shares what they and the nulls
			// leave over. With frequencies 0.3 and 0.2, a null fraction of 0.1 and 12 distinct
			// values, 0.4 is spread over 10 values and gives 0.04.
			selec = clamp_fraction(1.0 - sumcommon - stats_null_fraction(vardata));

			double		otherdistinct = get_variable_numdistinct(vardata, &isdefault) - mcv.nnumbers;

			if (otherdistinct > 1)
				selec /= otherdistinct;
			// A value missing from the list cannot be more frequent than the list's last entry,
			// because the frequencies are stored in descending order.
			if (mcv.nnumbers > 0 && selec > mcv.numbers[mcv.nnumbers - 1])
				selec = mcv.numbers[mcv.nnumbers - 1];
		}
		mcv.release();
	}
	else
		selec = 1.0 / get_variable_numdistinct(vardata, &isdefault);

	return clamp_fraction(selec);
}

// The compared value is unknown at planning time, so the estimate is the average over all distinct
// values: with a null fraction of 0.1 and 9 distinct values, 0.9 / 9 = 0.1.
double
eq_nonconst_selectivity(VariableStats *vardata, Oid opno, Node *other, bool varonleft)
{
	(void) opno;
	(void) other;
	(void) varonleft;
	double		selec;
	bool		isdefault;

	if (vardata->is_unique && vardata->rel && vardata->rel->tuples >= 1.0)
		return clamp_fraction(1.0 / vardata->rel->tuples);

	if (vardata->stats_row)
	{
		StatsSlot	mcv;

		selec = 1.0 - stats_null_fraction(vardata);

		double		ndistinct = get_variable_numdistinct(vardata, &isdefault);

		if (ndistinct > 1)
			selec /= ndistinct;
		if (mcv.fetch(vardata, STATS_SLOT_MOST_COMMON, InvalidOid, false, true))
		{
			// No value is more frequent than the first common one, so the average is capped there.
			if (mcv.nnumbers > 0 && selec > mcv.numbers[0])
				selec = mcv.numbers[0];
			mcv.release();
		}
	}
	else
		selec = 1.0 / get_variable_numdistinct(vardata, &isdefault);

	return clamp_fraction(selec);
}

Datum
eqsel(VQ_FUNCTION_ARGS)
{
	PlannerInfo *root = reinterpret_cast<PlannerInfo *>(VQ_GETARG_POINTER(0));
	Oid			opno = VQ_GETARG_OID(1);
	List	   *args = reinterpret_cast<List *>(VQ_GETARG_POINTER(2));
	int			varRelid = VQ_GETARG_INT32(3);
	VariableStats vardata;
	Node	   *other;
	bool		varonleft;
	double		selec;

	if (!get_restriction_variable(root, args, varRelid, &vardata, &other, &varonleft))
		VQ_RETURN_FLOAT8(EST_EQ_DEFAULT);

	// Only a Const has a value to look up among the statistics; parameters and other expressions
	// get the average estimate.
	if (IsA(other, Const))
		selec = eq_const_selectivity(&vardata, opno, reinterpret_cast<Const *>(other)->constvalue,
									 reinterpret_cast<Const *>(other)->constisnull, varonleft);
	else
		selec = eq_nonconst_selectivity(&vardata, opno, other, varonleft);
	release_variable_stats(&vardata);
	VQ_RETURN_FLOAT8(selec);
}

// Calls eqsel with the negator, the matching equality operator, in place of opno and takes the
// complement. Without a negator the default equality estimate is used.
Datum
neqsel(VQ_FUNCTION_ARGS)
{
	Oid			opno = VQ_GETARG_OID(1);
	Oid			eqop = get_negator(opno);
	double		result;

	if (eqop)
		result = DatumGetFloat8(DirectFunctionCall4Coll(eqsel, VQ_GET_COLLATION(), VQ_GETARG_DATUM(0),
														ObjectIdGetDatum(eqop), VQ_GETARG_DATUM(2),
														VQ_GETARG_DATUM(3)));
	else
		result = EST_EQ_DEFAULT;
	VQ_RETURN_FLOAT8(clamp_fraction(1.0 - result));
}

// Estimates which share of the values covered by the histogram satisfies the comparison. Common
// values and nulls are not included; scalar_ineq_selectivity adds them. The result is -1 if there
// is no histogram or it has fewer than two entries.
double
histogram_ineq_fraction(PlannerInfo *root, VariableStats *vardata, FunctionLookupInfo *opproc, bool isgt,
						Datum constval, Oid consttype)
{
	double		hist_selec = -1.0;
	StatsSlot	hist;

	if (!hist.fetch(vardata, STATS_SLOT_HISTOGRAM, InvalidOid, true, false))
		return -1.0;

	if (hist.nvalues > 1)
	{
		bool		have_end = false;
		int			nvalues = hist.nvalues;

		// With two entries both are ends, so both are refreshed at once instead of one at a time
		// in the search.
		if (nvalues == 2)
			have_end = get_actual_variable_range(root, vardata, hist.op, &hist.values[0], &hist.values[1]);

		int			lobound = 0;
		int			hibound = nvalues;

		// Binary search for the number of entries below the constant. For 0, 10, 20, 30, 40 and
		// the constant 25 it probes entries 2, 4 and 3 and ends with lobound 3, so the constant
		// lies between entries 2 and 3.
		while (lobound < hibound)
		{
			int			probe = (lobound + hibound) / 2;

			// The table may have grown past the histogram since the statistics were gathered. An
			// end entry is replaced by the current extreme from an index, but only when the search
			// reaches it, which spares the index scan in other cases.
			if (probe == 0 && nvalues > 2)
				have_end = get_actual_variable_range(root, vardata, hist.op, &hist.values[0], nullptr);
			else if (probe == nvalues - 1 && nvalues > 2)
				have_end = get_actual_variable_range(root, vardata, hist.op, nullptr, &hist.values[probe]);

			bool		ltcmp = call_bool(opproc, hist.values[probe], constval);

			// For a greater-than operator the answer is turned around, so that the search can move
			// in the same direction for both kinds.
			if (isgt)
				ltcmp = !ltcmp;
			if (ltcmp)
				lobound = probe + 1;
			else
				hibound = probe;
		}

		if (lobound <= 0)
			hist_selec = 0.0;
		else if (lobound >= nvalues)
			hist_selec = 1.0;
		else
		{
			double		val, low, high, binfrac;

			// Within the bin the values are taken as evenly spread, and the constant's place is
			// found by interpolation on a numeric scale. Types that cannot be converted are placed
			// in the middle of the bin.
			if (convert_value_to_scalar(constval, consttype, &val, hist.values[lobound - 1],
										hist.values[lobound], vardata->expr_type, &low, &high))
			{
				if (high <= low)
					binfrac = 0.5;
				else if (val <= low)
					binfrac = 0.0;
				else if (val >= high)
					binfrac = 1.0;
				else
				{
					binfrac = (val - low) / (high - low);
					// Infinite bounds can make the quotient not a number, which would otherwise
					// spread into the result.
					if (std::isnan(binfrac) || binfrac < 0.0 || binfrac > 1.0)
						binfrac = 0.5;
				}
			}
			else
				binfrac = 0.5;
			// Each bin holds an equal share of the rows. In the example above two full bins and
			// half of the third give 2.5 / 4 = 0.625.
			hist_selec = ((lobound - 1) + binfrac) / static_cast<double>(nvalues - 1);
		}

		// Up to here the fraction is that of the values below the constant, so a greater-than
		// comparison takes the complement, 0.375 in the example.
		if (isgt)
			hist_selec = 1.0 - hist_selec;

		// A histogram comes from a sample, so it cannot prove that no row, or every row,
		// qualifies. Only with a real end from the index may the result reach 0 or 1.
		if (have_end)
			hist_selec = clamp_fraction(hist_selec);
		else
		{
			if (hist_selec < 0.0001)
				hist_selec = 0.0001;
			else if (hist_selec > 0.9999)
				hist_selec = 0.9999;
		}
	}
	hist.release();
	return hist_selec;
}

// Treats the rows as three groups: nulls, which do not match, common values, which are tested one
// by one, and the rest, estimated from the histogram. With a null fraction of 0.1, common values
// of 0.3 of which 0.2 match, and a histogram share of 0.5, the result is 0.6 * 0.5 + 0.2 = 0.5.
// The variable must be on the left of opno.
double
scalar_ineq_selectivity(PlannerInfo *root, Oid opno, bool isgt, VariableStats *vardata, Datum constval,
						Oid consttype)
{
	if (!vardata->stats_row)
		return EST_INEQ_DEFAULT;

	FunctionLookupInfo opproc;
	double		sumcommon;

	fmgr_info(get_opcode(opno), &opproc);

	double		mcv_selec = mcv_selectivity(vardata, &opproc, constval, true, &sumcommon);
	double		hist_selec = histogram_ineq_fraction(root, vardata, &opproc, isgt, constval, consttype);
	double		selec = 1.0 - stats_null_fraction(vardata) - sumcommon;

	// A negative value means that the histogram gave no answer; half of the remaining rows are
	// then assumed to match.
	if (hist_selec >= 0.0)
		selec *= hist_selec;
	else
		selec *= 0.5;
	selec += mcv_selec;
	return clamp_fraction(selec);
}

namespace
{
/* scalarltsel and scalargtsel: the variable on the left of a range comparison with a constant. */
double
scalar_range_sel(FunctionCallFrame *fcinfo, bool is_lt)
{
	PlannerInfo *root = reinterpret_cast<PlannerInfo *>(VQ_GETARG_POINTER(0));
	Oid			opno = VQ_GETARG_OID(1);
	List	   *args = reinterpret_cast<List *>(VQ_GETARG_POINTER(2));
	int			varRelid = VQ_GETARG_INT32(3);
	VariableStats vardata;
	Node	   *other;
	bool		varonleft;

	if (!get_restriction_variable(root, args, varRelid, &vardata, &other, &varonleft))
		return EST_INEQ_DEFAULT;
	if (!IsA(other, Const))
	{
		release_variable_stats(&vardata);
		return EST_INEQ_DEFAULT;
	}

	Const	   *con = reinterpret_cast<Const *>(other);

	if (con->constisnull)
	{
		release_variable_stats(&vardata);
		return 0.0;
	}

	bool		isgt;

	if (varonleft)
		isgt = !is_lt;
	else
	{
		// Puts the variable on the left, as scalar_ineq_selectivity requires: 5 < x becomes x > 5.
		// The comparison thereby changes direction, so isgt equals is_lt in this branch. Without a
		// commutator the clause cannot be turned.
		opno = get_commutator(opno);
		if (!opno)
		{
			release_variable_stats(&vardata);
			return EST_INEQ_DEFAULT;
		}
		isgt = is_lt;
	}

	double		selec = scalar_ineq_selectivity(root, opno, isgt, &vardata, con->constvalue, con->consttype);

	release_variable_stats(&vardata);
	return selec;
}
}							/* namespace */

Datum
scalarltsel(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_FLOAT8(scalar_range_sel(fcinfo, true));
}

Datum
scalargtsel(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_FLOAT8(scalar_range_sel(fcinfo, false));
}

Selectivity
booltestsel(PlannerInfo *root, BoolTestType booltesttype, Node *arg, int varRelid, JoinType jointype,
			SpecialJoinInfo *sjinfo)
{
	// The range test relies on IS_TRUE and IS_NOT_UNKNOWN being the first and last value of the
	// enumeration.
	if (booltesttype < IS_TRUE || booltesttype > IS_NOT_UNKNOWN)
	{
		elog(ERROR, "unrecognized booltesttype: %d", static_cast<int>(booltesttype));
		__builtin_unreachable();
	}

	VariableStats vardata;
	double		freq_true, freq_false, freq_unknown, freq_not_unknown;

	examine_variable(root, arg, varRelid, &vardata);
	if (vardata.stats_row)
	{
		StatsSlot	mcv;

		freq_unknown = stats_null_fraction(&vardata);
		freq_not_unknown = 1.0 - freq_unknown;
		if (mcv.fetch(&vardata, STATS_SLOT_MOST_COMMON, InvalidOid, true, true) && mcv.nnumbers > 0)
		{
			// A boolean has only two values besides null, so the first common value is enough and
			// the rest follows. If true has 0.7 and null 0.1, false gets 0.2; if the first entry
			// is false with 0.7, true gets 0.2.
			if (mcv.nvalues > 0 && DatumGetBool(mcv.values[0]))
				freq_true = mcv.numbers[0];
			else
				freq_true = 1.0 - mcv.numbers[0] - freq_unknown;
			freq_false = 1.0 - freq_true - freq_unknown;
		}
		else
		{
			/* No common values: true and false share the non-null rows. */
			freq_true = freq_false = (1.0 - freq_unknown) / 2.0;
		}
		mcv.release();
	}
	else
	{
		freq_unknown = EST_UNKNOWN_DEFAULT;
		freq_not_unknown = EST_NOT_UNKNOWN_DEFAULT;
		/* IS [NOT] TRUE and FALSE: the value itself as a clause. */
		freq_true = booltesttype == IS_UNKNOWN || booltesttype == IS_NOT_UNKNOWN
			? 0.0 : clause_selectivity(root, arg, varRelid, jointype, sjinfo);
		freq_false = 1.0 - freq_true;
	}
	release_variable_stats(&vardata);

	double		selec = 0.0;

	switch (booltesttype)
	{
		case IS_TRUE:
			selec = freq_true;
			break;
		// The negated tests are also met by nulls, so they are complements of the whole and not of
		// the non-null rows. With true at 0.7 and null at 0.1, IS NOT TRUE gives 0.3, made up of
		// 0.2 false and 0.1 null.
		case IS_NOT_TRUE:
			selec = 1.0 - freq_true;
			break;
		case IS_FALSE:
			selec = freq_false;
			break;
		case IS_NOT_FALSE:
			selec = 1.0 - freq_false;
			break;
		case IS_UNKNOWN:
			selec = freq_unknown;
			break;
		case IS_NOT_UNKNOWN:
			selec = freq_not_unknown;
			break;
	}
	return clamp_fraction(selec);
}

Selectivity
nulltestsel(PlannerInfo *root, NullTestType nulltesttype, Node *arg, int varRelid, JoinType jointype,
			SpecialJoinInfo *sjinfo)
{
	(void) jointype;
	(void) sjinfo;
	VariableStats vardata;
	double		selec;

	examine_variable(root, arg, varRelid, &vardata);
	if (nulltesttype != IS_NULL && nulltesttype != IS_NOT_NULL)
	{
		// The release comes before the error report because elog does not return at this level.
		release_variable_stats(&vardata);
		elog(ERROR, "unrecognized nulltesttype: %d", static_cast<int>(nulltesttype));
		__builtin_unreachable();
	}
	if (vardata.stats_row)
	{
		double		nullfrac = stats_null_fraction(&vardata);

		selec = nulltesttype == IS_NULL ? nullfrac : 1.0 - nullfrac;
	}
	else
		selec = nulltesttype == IS_NULL ? EST_UNKNOWN_DEFAULT : EST_NOT_UNKNOWN_DEFAULT;
	release_variable_stats(&vardata);
	return clamp_fraction(selec);
}

namespace
{
/* Looks through element-wise array coercions without a function and relabellings. */
Node *
strip_array_coercion(Node *node)
{
	// Loops because the two node kinds may be nested in any order. A coercion with an element
	// function is kept, as it changes the element values.
	for (;;)
	{
		if (node && IsA(node, ArrayCoerceExpr) && reinterpret_cast<ArrayCoerceExpr *>(node)->elemfuncid == InvalidOid)
			node = reinterpret_cast<Node *>(reinterpret_cast<ArrayCoerceExpr *>(node)->arg);
		else if (node && IsA(node, RelabelType))
			node = reinterpret_cast<Node *>(reinterpret_cast<RelabelType *>(node)->arg);
		else
			break;
	}
	return node;
}

}							/* namespace */

// Estimates the operator for each array element and combines the results, as OR for ANY and as AND
// for ALL. Equality and inequality clauses that are not joins first go to
// scalararraysel_containment.
Selectivity
scalararraysel(PlannerInfo *root, ScalarArrayOpExpr *clause, bool is_join_clause, int varRelid,
			   JoinType jointype, SpecialJoinInfo *sjinfo)
{
	Oid			opno = clause->opno;
	bool		useOr = clause->useOr;
	bool		isEquality = false;
	bool		isInequality = false;
	Node	   *leftop = estimate_expression_value(root, static_cast<Node *>(list_nth(clause->args, 0)));
	Node	   *rightop = estimate_expression_value(root, static_cast<Node *>(list_nth(clause->args, 1)));
	// The element type and the collation are taken before the coercions are stripped, as the array
	// underneath may have a different element type from the one the operator works on.
	Oid			nominal_element_type = get_base_element_type(exprType(rightop));

	if (!OidIsValid(nominal_element_type))
		return 0.5;

	Oid			nominal_element_collation = exprCollation(rightop);

	rightop = strip_array_coercion(rightop);

	TypeCacheRecord *typentry = lookup_type_cache(nominal_element_type, TYPECACHE_EQ_OPR);

	if (OidIsValid(typentry->eq_opr))
	{
		if (opno == typentry->eq_opr)
			isEquality = true;
		else if (get_negator(typentry->eq_opr) == opno)
			isInequality = true;
	}

	if ((isEquality || isInequality) && !is_join_clause)
	{
		Selectivity s1 = scalararraysel_containment(root, leftop, rightop, nominal_element_type, isEquality,
													useOr, varRelid);

		// A negative result means that no containment estimate could be made, and the general
		// method below takes over.
		if (s1 >= 0.0)
			return s1;
	}

	RegProcedure oprsel = is_join_clause ? get_oprjoin(opno) : get_oprrest(opno);

	if (!oprsel)
		return 0.5;
	// An operator counts as equality or inequality here if it uses that estimator, even if it is
	// not the default operator of the type.
	if (oprsel == fn_oid::eqsel || oprsel == fn_oid::eqjoinsel)
		isEquality = true;
	else if (oprsel == fn_oid::neqsel || oprsel == fn_oid::neqjoinsel)
		isInequality = true;

	FunctionLookupInfo oprselproc;

	fmgr_info(oprsel, &oprselproc);

	// Estimates the clause as if it were the simple comparison of leftop with one element. Join
	// and restriction estimators take different trailing arguments, so the call depends on
	// is_join_clause.
	auto		element_estimate = [&](Node *elem) -> Selectivity {
		List	   *args = lappend(lappend(NIL, leftop), elem);
		Selectivity s2;

		if (is_join_clause)
			s2 = DatumGetFloat8(FunctionCall5Coll(&oprselproc, clause->inputcollid, PointerGetDatum(root),
												  ObjectIdGetDatum(opno), PointerGetDatum(args),
												  Int16GetDatum(static_cast<int16>(jointype)),
												  PointerGetDatum(sjinfo)));
		else
			s2 = DatumGetFloat8(FunctionCall4Coll(&oprselproc, clause->inputcollid, PointerGetDatum(root),
												  ObjectIdGetDatum(opno), PointerGetDatum(args),
												  Int32GetDatum(varRelid)));
		return s2;
	};

	// These are the neutral values, which make an empty array give 0 for ANY and 1 for ALL.
	Selectivity s1 = useOr ? 0.0 : 1.0;
	Selectivity s1disjoint = s1;

	auto		combine = [&](Selectivity s2) {
		if (useOr)
		{
			// s1 treats the elements as independent. For equality with different elements the
			// conditions exclude each other, so the plain sum is more accurate: three elements at
			// 0.1 give 0.271 as independent and 0.3 as disjoint.
			s1 = s1 + s2 - s1 * s2;
			if (isEquality)
				s1disjoint += s2;
		}
		else
		{
			// The same idea for ALL with inequality: each element takes away its own share of
			// rows. Three elements at 0.9 give 0.729 as independent and 0.7 as disjoint.
			s1 = s1 * s2;
			if (isInequality)
				s1disjoint += s2 - 1.0;
		}
	};

	if (rightop && IsA(rightop, Const))
	{
		Const	   *arraycon = reinterpret_cast<Const *>(rightop);

		if (arraycon->constisnull)
			return 0.0;

		ArrayHeader *arrayval = reinterpret_cast<ArrayHeader *>(VQ_DETOAST_DATUM(arraycon->constvalue));
		int16		elmlen;
		bool		elmbyval;
		char		elmalign;
		Datum	   *elem_values;
		bool	   *elem_nulls;
		int			num_elems;

		// Length, alignment and passing mode come from the element type stored in the array, which
		// describes the data actually there; the nominal type only labels the constants built
		// below.
		get_typlenbyvalalign(arrayval->element_oid, &elmlen, &elmbyval, &elmalign);
		deconstruct_array(arrayval, arrayval->element_oid, elmlen, elmbyval, elmalign, &elem_values, &elem_nulls,
						  &num_elems);
		for (int i = 0; i < num_elems; i++)
		{
			Const	   *elem = makeConst(nominal_element_type, -1, nominal_element_collation, elmlen, elem_values[i],
										 elem_nulls[i], elmbyval);

			combine(element_estimate(reinterpret_cast<Node *>(elem)));
		}
		// Repeated or overestimated elements can push the sum out of range. Four equality elements
		// at 0.3 add up to 1.2, so the independent estimate of about 0.76 is kept.
		if ((useOr ? isEquality : isInequality) && s1disjoint >= 0.0 && s1disjoint <= 1.0)
			s1 = s1disjoint;
	}
	else if (rightop && IsA(rightop, ArrayExpr) && !reinterpret_cast<ArrayExpr *>(rightop)->multidims)
	{
		ListElement *lc;

		foreach(lc, reinterpret_cast<ArrayExpr *>(rightop)->elements)
			combine(element_estimate(static_cast<Node *>(lfirst(lc))));
		if ((useOr ? isEquality : isInequality) && s1disjoint >= 0.0 && s1disjoint <= 1.0)
			s1 = s1disjoint;
	}
	else
	{
		// The elements are unknown, so a placeholder of the right type stands for one of them. It
		// is not a Const, which makes eqsel, for example, use its estimate for an unknown value.
		CaseTestExpr *dummyexpr = makeNode(CaseTestExpr);

		dummyexpr->typeId = nominal_element_type;
		dummyexpr->typeMod = -1;
		dummyexpr->collation = clause->inputcollid;

		Selectivity s2 = element_estimate(reinterpret_cast<Node *>(dummyexpr));

		// The same estimate is combined for an assumed number of elements. Only the independent
		// formula is used, as nothing is known about the elements being different.
		for (int i = 0; i < EST_ARRAY_LENGTH_DEFAULT; i++)
		{
			if (useOr)
				s1 = s1 + s2 - s1 * s2;
			else
				s1 = s1 * s2;
		}
	}
	return clamp_fraction(s1);
}

// Gives the element count that planning can assume: the true number for a constant or a
// one-dimensional ARRAY[...] expression, 0 for a null constant, and otherwise a default.
int
estimate_array_length(Node *arrayexpr)
{
	arrayexpr = strip_array_coercion(arrayexpr);
	if (arrayexpr && IsA(arrayexpr, Const))
	{
		Const	   *con = reinterpret_cast<Const *>(arrayexpr);

		if (con->constisnull)
			return 0;

		ArrayHeader *arrayval = reinterpret_cast<ArrayHeader *>(VQ_DETOAST_DATUM(con->constvalue));

		return ArrayGetNItems(arrayval->dim_count, ARR_DIMS(arrayval));
	}
	// In a multidimensional expression the list holds subarrays, so its length would not be the
	// number of elements.
	if (arrayexpr && IsA(arrayexpr, ArrayExpr) && !reinterpret_cast<ArrayExpr *>(arrayexpr)->multidims)
		return list_length(reinterpret_cast<ArrayExpr *>(arrayexpr)->elements);
	return EST_ARRAY_LENGTH_DEFAULT;
}

// Uses only the first pair of columns: (a, b) < (1, 2) is estimated as a < 1, since later columns
// matter only where the first ones are equal.
Selectivity
rowcomparesel(PlannerInfo *root, RowCompareExpr *clause, int varRelid, JoinType jointype,
			  SpecialJoinInfo *sjinfo)
{
	Oid			opno = list_nth_oid(clause->opnos, 0);
	Oid			inputcollid = list_nth_oid(clause->inputcollids, 0);
	List	   *opargs = lappend(lappend(NIL, list_nth(clause->largs, 0)), list_nth(clause->rargs, 0));
	// It is a join clause only if no single relation is singled out, a join is being estimated and
	// the first pair refers to more than one relation.
	bool		is_join_clause = varRelid == 0 && sjinfo != nullptr &&
		NumRelids(reinterpret_cast<Node *>(opargs)) > 1;

	if (is_join_clause)
		return join_selectivity(root, opno, opargs, inputcollid, jointype, sjinfo);
	return restriction_selectivity(root, opno, opargs, inputcollid, varRelid);
}
