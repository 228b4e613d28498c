/*
 * selfuncs_join.cpp
 *	  Join selectivity (equality joins by their most-common values, semi
 *	  and anti joins), the fractions of each input a merge join reads, the
 *	  number of groups of a grouping list and the fraction of a hash join's
 *	  inner rows in one bucket.
 */
#include "vortaq.h"

#include <cmath>

#include "access/nbtree.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_type_oids.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "optimizer/clauses.h"
#include "optimizer/cost.h"
#include "optimizer/paths.h"
#include "optimizer/var.h"
#include "utils/lsyscache_ops.h"
#include "utils/lsyscache_stats.h"
#include "utils/selfuncs.h"

namespace
{

/* The most-common values and frequencies of a variable, or none. */
struct CommonValues
{
	Datum	   *values = nullptr;
	int			nvalues = 0;
	float	   *numbers = nullptr;
	int			nnumbers = 0;
	// Set only when the variable has a statistics row and get_attstatsslot reports a slot in it.
	// It decides whether the destructor frees the arrays, and the estimators test it before they
	// compare two lists.
	bool		present = false;
	Oid			type = InvalidOid;

	explicit CommonValues(const VariableStats *vardata)
	{
		type = vardata->column_type;
		if (vardata->stats_row)
			present = get_attstatsslot(vardata->stats_row, vardata->column_type, vardata->column_typmod,
									   STATS_SLOT_MOST_COMMON, InvalidOid, nullptr, &values, &nvalues, &numbers,
									   &nnumbers);
	}
	// The object owns the arrays and gives them back at scope exit. Pass it by reference: a
	// member-by-member copy would free the same arrays twice.
	~CommonValues()
	{
		if (present)
			free_attstatsslot(type, values, nvalues, numbers, nnumbers);
	}
	// The shorter of the two lengths, so an index below it is valid in both values and numbers.
	// Without a statistics row both lengths stay 0 and a loop over the list does nothing.
	int			count() const
	{
		return nvalues < nnumbers ? nvalues : nnumbers;
	}
};

/*
 * The pairs of equal common values of two lists, each value at most once
 * (the first count2 values of the second list only): which values found a
 * partner, how many pairs, and the summed frequency of the pairs.
 */
struct CommonValueMatches
{
	// One flag per entry of the first list; hasmatch2 has one per entry of the second list up to
	// count2. Both arrays are owned here and freed by the destructor.
	bool	   *hasmatch1;
	bool	   *hasmatch2;
	int			nmatches = 0;
	double		matchprodfreq = 0.0;

	// Calls the operator with the first list's value on the left, so opno must be valid and take
	// its operands in that order. Example: lists {A 0.5, B 0.2} and {A 0.4, C 0.3} give nmatches 1
	// and matchprodfreq 0.5 * 0.4 = 0.2.
	CommonValueMatches(Oid opno, const CommonValues &mcv1, const CommonValues &mcv2, int count2)
	{
		FunctionLookupInfo eqproc;

		// At least one element is requested, so an empty list still leaves the destructor a real
		// allocation to free.
		hasmatch1 = palloc0_array<bool>(mcv1.count() > 0 ? mcv1.count() : 1);
		hasmatch2 = palloc0_array<bool>(count2 > 0 ? count2 : 1);
		fmgr_info(get_opcode(opno), &eqproc);
		for (int i = 0; i < mcv1.count(); i++)
		{
			for (int j = 0; j < count2; j++)
			{
				// Skipping a paired value here and breaking after a match keeps the pairing one to
				// one. So nmatches never exceeds the length of either list, which the callers rely
				// on when they subtract it from a distinct count.
				if (hasmatch2[j])
					continue;
				if (DatumGetBool(FunctionCall2Coll(&eqproc, collation_oid::default_, mcv1.values[i],
												   mcv2.values[j])))
				{
					hasmatch1[i] = hasmatch2[j] = true;
					matchprodfreq += mcv1.numbers[i] * mcv2.numbers[j];
					nmatches++;
					break;
				}
			}
		}
	}
	~CommonValueMatches()
	{
		pfree(hasmatch1);
		pfree(hasmatch2);
	}
};

// With two common-value lists, the join fraction is the exact contribution of the paired values
// plus a uniform guess for the rest, worked out once from each side. Otherwise the non-null
// fractions are multiplied and divided by the larger distinct count, as if each value of the side
// with fewer values had a partner on the other.
double
eqjoin_inner_selectivity(Oid opno, VariableStats *vardata1, VariableStats *vardata2)
{
	bool		isdefault1, isdefault2;
	double		nd1 = get_variable_numdistinct(vardata1, &isdefault1);
	double		nd2 = get_variable_numdistinct(vardata2, &isdefault2);
	double		nullfrac1 = stats_null_fraction(vardata1);
	double		nullfrac2 = stats_null_fraction(vardata2);
	CommonValues mcv1(vardata1);
	CommonValues mcv2(vardata2);
	double		selec;

	if (mcv1.present && mcv2.present)
	{
		int			c1 = mcv1.count(), c2 = mcv2.count();
		CommonValueMatches m(opno, mcv1, mcv2, c2);
		int			nmatches = m.nmatches;
		double		matchprodfreq = clamp_fraction(m.matchprodfreq);
		double		matchfreq1 = 0.0, unmatchfreq1 = 0.0, matchfreq2 = 0.0, unmatchfreq2 = 0.0;

		for (int i = 0; i < c1; i++)
			(m.hasmatch1[i] ? matchfreq1 : unmatchfreq1) += mcv1.numbers[i];
		for (int j = 0; j < c2; j++)
			(m.hasmatch2[j] ? matchfreq2 : unmatchfreq2) += mcv2.numbers[j];
		matchfreq1 = clamp_fraction(matchfreq1);
		unmatchfreq1 = clamp_fraction(unmatchfreq1);
		matchfreq2 = clamp_fraction(matchfreq2);
		unmatchfreq2 = clamp_fraction(unmatchfreq2);

		// What remains after nulls and common values is the share of the rows whose values are not
		// listed. Clamping absorbs rounding in the stored frequencies that could push the
		// difference slightly below zero.
		double		otherfreq1 = clamp_fraction(1.0 - nullfrac1 - matchfreq1 - unmatchfreq1);
		double		otherfreq2 = clamp_fraction(1.0 - nullfrac2 - matchfreq2 - unmatchfreq2);
		double		totalsel1 = matchprodfreq;

		// Unmatched common values of side 1 can only meet unlisted values of side 2, spread over
		// nd2 - c2 values. Unlisted rows of side 1 can meet whatever is unpaired on side 2, over
		// nd2 - nmatches values. The tests also prevent division by zero or by a negative count.
		if (nd2 > c2)
			totalsel1 += unmatchfreq1 * otherfreq2 / (nd2 - c2);
		if (nd2 > nmatches)
			totalsel1 += otherfreq1 * (otherfreq2 + unmatchfreq2) / (nd2 - nmatches);

		double		totalsel2 = matchprodfreq;

		if (nd1 > c1)
			totalsel2 += unmatchfreq2 * otherfreq1 / (nd1 - c1);
		if (nd1 > nmatches)
			totalsel2 += otherfreq2 * (otherfreq1 + unmatchfreq1) / (nd1 - nmatches);

		// Continuing the lists above with no nulls, nd1 = 5 and nd2 = 11: side 1 gives 0.2 + 0.2 *
		// 0.3 / 9 + 0.3 * 0.6 / 10, about 0.225; side 2 gives 0.2 + 0.3 * 0.3 / 3 + 0.3 * 0.5 / 4,
		// about 0.268. The smaller, 0.225, is used.
		selec = totalsel1 < totalsel2 ? totalsel1 : totalsel2;
	}
	else
		selec = (1.0 - nullfrac1) * (1.0 - nullfrac2) / (nd1 > nd2 ? nd1 : nd2);
	return selec;
}

// Estimates the fraction of outer rows (vardata1) that have at least one partner inside. How often
// an inner value repeats does not matter, so only the frequencies of the outer side enter the
// result.
double
eqjoin_semi_selectivity(Oid opno, VariableStats *vardata1, VariableStats *vardata2, RelOptInfo *inner_rel)
{
	bool		isdefault1, isdefault2;
	double		nd1 = get_variable_numdistinct(vardata1, &isdefault1);
	double		nd2 = get_variable_numdistinct(vardata2, &isdefault2);
	double		nullfrac1 = stats_null_fraction(vardata1);
	double		selec;

	// The inner side cannot show more distinct values than it has rows left after filtering, so
	// nd2 is cut to the row estimates of its own relation and of the whole inner input.
	if (vardata2->rel && nd2 > vardata2->rel->rows)
		nd2 = vardata2->rel->rows;
	if (nd2 > inner_rel->rows)
		nd2 = inner_rel->rows;

	CommonValues mcv1(vardata1);
	CommonValues mcv2(vardata2);

	// The operator is checked because the reversed call passes the result of get_commutator, which
	// is invalid for an operator without a commutator. The estimate then falls back to distinct
	// counts.
	if (mcv1.present && mcv2.present && OidIsValid(opno))
	{
		int			c1 = mcv1.count();
		int			c2 = mcv2.count();

		// If fewer distinct values survive than the inner list holds, only its leading nd2 entries
		// are compared; the others are presumed filtered out.
		if (static_cast<double>(c2) > nd2)
			c2 = static_cast<int>(nd2);

		CommonValueMatches m(opno, mcv1, mcv2, c2);
		int			nmatches = m.nmatches;
		double		matchfreq1 = 0.0;

		for (int i = 0; i < c1; i++)
			if (m.hasmatch1[i])
				matchfreq1 += mcv1.numbers[i];
		matchfreq1 = clamp_fraction(matchfreq1);

		double		uncertainfrac;

		// The paired values are settled, so they leave both counts before the rest is compared.
		// With nd1 = 100, nd2 = 40 and 10 pairs, 30 / 90 or one third of the remaining outer
		// values are taken to have a partner. If either count is itself a default, a flat half is
		// used instead.
		if (!isdefault1 && !isdefault2)
		{
			nd1 -= nmatches;
			nd2 -= nmatches;
			if (nd1 <= nd2 || nd2 < 0)
				uncertainfrac = 1.0;
			else
				uncertainfrac = nd2 / nd1;
		}
		else
			uncertainfrac = 0.5;

		// Outer rows that are neither null nor in a paired common value. With matchfreq1 0.5 and
		// nullfrac1 0.1 this is 0.4, and the example above ends at 0.5 + 0.4 / 3, about 0.633.
		double		uncertain = clamp_fraction(1.0 - matchfreq1 - nullfrac1);

		selec = matchfreq1 + uncertainfrac * uncertain;
	}
	else
	{
		// Without usable lists, the same ratio applies to the non-null outer rows: nd1 = 100, nd2
		// = 25 and 20% nulls give 0.25 * 0.8 = 0.2.
		if (!isdefault1 && !isdefault2)
		{
			if (nd1 <= nd2 || nd2 < 0)
				selec = 1.0 - nullfrac1;
			else
				selec = (nd2 / nd1) * (1.0 - nullfrac1);
		}
		else
			selec = 0.5 * (1.0 - nullfrac1);
	}
	return selec;
}

}							/* namespace */

// Collects the statistics of both operands, picks the estimator by join type and clamps its
// answer. Both VariableStats stay filled until the estimator has returned, and each way out
// releases them.
Datum
eqjoinsel(VQ_FUNCTION_ARGS)
{
	PlannerInfo *root = reinterpret_cast<PlannerInfo *>(VQ_GETARG_POINTER(0));
	Oid			opno = VQ_GETARG_OID(1);
	List	   *args = reinterpret_cast<List *>(VQ_GETARG_POINTER(2));
	JoinType	jointype = static_cast<JoinType>(VQ_GETARG_INT16(3));
	SpecialJoinInfo *sjinfo = reinterpret_cast<SpecialJoinInfo *>(VQ_GETARG_POINTER(4));
	VariableStats vardata1, vardata2;
	bool		join_is_reversed;
	double		selec;

	get_join_variables(root, args, sjinfo, &vardata1, &vardata2, &join_is_reversed);

	switch (jointype)
	{
		case JOIN_INNER:
		case JOIN_LEFT:
		case JOIN_FULL:
			selec = eqjoin_inner_selectivity(opno, &vardata1, &vardata2);
			break;
		case JOIN_SEMI:
		case JOIN_ANTI:
		{
			RelOptInfo *inner_rel = find_join_input_rel(root, sjinfo->min_righthand);

			// The semi-join estimator wants the outer variable first. When the clause has its
			// operands the other way round, the variables are exchanged and the operator replaced
			// by its commutator, so that each argument still has the type the function expects.
			if (!join_is_reversed)
				selec = eqjoin_semi_selectivity(opno, &vardata1, &vardata2, inner_rel);
			else
				selec = eqjoin_semi_selectivity(get_commutator(opno), &vardata2, &vardata1, inner_rel);
			break;
		}
		default:
			// Released before the error is raised, because elog at ERROR level does not return to
			// the code below the switch.
			release_variable_stats(&vardata1);
			release_variable_stats(&vardata2);
			elog(ERROR, "unrecognized join type: %d", static_cast<int>(jointype));
			__builtin_unreachable();
	}
	release_variable_stats(&vardata1);
	release_variable_stats(&vardata2);
	VQ_RETURN_FLOAT8(clamp_fraction(selec));
}

// Runs eqjoinsel on the negator with the other arguments unchanged and takes the complement: an
// equality estimate of 0.01 becomes 0.99. Without a negator, EST_EQ_DEFAULT stands in for the
// equality estimate.
Datum
neqjoinsel(VQ_FUNCTION_ARGS)
{
	Oid			eqop = get_negator(VQ_GETARG_OID(1));
	double		result;

	if (eqop)
		result = DatumGetFloat8(DirectFunctionCall5Coll(eqjoinsel, VQ_GET_COLLATION(), VQ_GETARG_DATUM(0),
														ObjectIdGetDatum(eqop), VQ_GETARG_DATUM(2),
														VQ_GETARG_DATUM(3), VQ_GETARG_DATUM(4)));
	else
		result = EST_EQ_DEFAULT;
	VQ_RETURN_FLOAT8(clamp_fraction(1.0 - result));
}

// No argument is examined, so the result is the same constant for each clause and join type.
Datum
scalarltjoinsel(VQ_FUNCTION_ARGS)
{
	(void) fcinfo;
	VQ_RETURN_FLOAT8(EST_INEQ_DEFAULT);
}

Datum
scalargtjoinsel(VQ_FUNCTION_ARGS)
{
	(void) fcinfo;
	VQ_RETURN_FLOAT8(EST_INEQ_DEFAULT);
}

// Finds where a merge join can start and stop in each input by comparing each side's histogram
// with the extreme values of the other. The outputs are set to a full scan (0 to 1) first, so an
// early return for an unsuitable clause, operator or statistic leaves a valid answer.
void
mergejoinscansel(PlannerInfo *root, Node *clause, Oid opfamily, int strategy, bool nulls_first,
				 Selectivity *leftstart, Selectivity *leftend, Selectivity *rightstart, Selectivity *rightend)
{
	*leftstart = *rightstart = 0.0;
	*leftend = *rightend = 1.0;

	if (!clause || !IsA(clause, OpExpr))
		return;
	OpExpr	   *opexpr = reinterpret_cast<OpExpr *>(clause);

	if (list_length(opexpr->args) != 2)
		return;

	Oid			opno = opexpr->opno;
	Node	   *left = static_cast<Node *>(list_nth(opexpr->args, 0));
	Node	   *right = static_cast<Node *>(list_nth(opexpr->args, 1));
	VariableStats leftvar, rightvar;

	examine_variable(root, left, 0, &leftvar);
	examine_variable(root, right, 0, &rightvar);

	// Both variables have been examined by now, so each return from here on must call this first.
	auto		done = [&]() {
		release_variable_stats(&leftvar);
		release_variable_stats(&rightvar);
	};

	int			op_strategy;
	Oid			op_lefttype, op_righttype;

	// Only the operand types are used from this lookup. The sort direction comes from the strategy
	// argument, not from the operator's own strategy.
	get_op_opfamily_properties(opno, opfamily, false, &op_strategy, &op_lefttype, &op_righttype);
	(void) op_strategy;

	Oid			opno_lt, opno_le, lsortop, rsortop, lstatop, rstatop, revltop, revleop;
	bool		isgt;

	switch (strategy)
	{
		case BTREE_LESS:
			isgt = false;
			opno_lt = get_opfamily_member(opfamily, op_lefttype, op_righttype, BTREE_LESS);
			opno_le = get_opfamily_member(opfamily, op_lefttype, op_righttype, BTREE_LESS_EQUAL);
			// With equal operand types one operator serves both directions. With different types,
			// the comparisons of left with right, of right with left and within each type are
			// separate family members and are looked up one by one.
			if (op_lefttype == op_righttype)
			{
				lsortop = rsortop = lstatop = rstatop = revltop = opno_lt;
				revleop = opno_le;
			}
			else
			{
				lsortop = lstatop = get_opfamily_member(opfamily, op_lefttype, op_lefttype, BTREE_LESS);
				rsortop = rstatop = get_opfamily_member(opfamily, op_righttype, op_righttype, BTREE_LESS);
				revltop = get_opfamily_member(opfamily, op_righttype, op_lefttype, BTREE_LESS);
				revleop = get_opfamily_member(opfamily, op_righttype, op_lefttype, BTREE_LESS_EQUAL);
			}
			break;
		case BTREE_GREATER:
			isgt = true;
			opno_lt = get_opfamily_member(opfamily, op_lefttype, op_righttype, BTREE_GREATER);
			opno_le = get_opfamily_member(opfamily, op_lefttype, op_righttype, BTREE_GREATER_EQUAL);
			if (op_lefttype == op_righttype)
			{
				lsortop = rsortop = opno_lt;
				// The range lookup uses the ascending operator even for a descending merge. The
				// minimum and maximum it yields are exchanged further down to suit the scan
				// direction.
				lstatop = rstatop = get_opfamily_member(opfamily, op_lefttype, op_lefttype, BTREE_LESS);
				revltop = opno_lt;
				revleop = opno_le;
			}
			else
			{
				lsortop = get_opfamily_member(opfamily, op_lefttype, op_lefttype, BTREE_GREATER);
				rsortop = get_opfamily_member(opfamily, op_righttype, op_righttype, BTREE_GREATER);
				lstatop = get_opfamily_member(opfamily, op_lefttype, op_lefttype, BTREE_LESS);
				rstatop = get_opfamily_member(opfamily, op_righttype, op_righttype, BTREE_LESS);
				revltop = get_opfamily_member(opfamily, op_righttype, op_lefttype, BTREE_GREATER);
				revleop = get_opfamily_member(opfamily, op_righttype, op_lefttype, BTREE_GREATER_EQUAL);
			}
			break;
		default:
			done();
			return;
	}
	(void) lsortop;
	(void) rsortop;
	// A family may lack some cross-type members. One missing operator is enough to keep the
	// full-scan defaults.
	if (!OidIsValid(opno_lt) || !OidIsValid(opno_le) || !OidIsValid(lsortop) || !OidIsValid(rsortop) ||
		!OidIsValid(lstatop) || !OidIsValid(rstatop) || !OidIsValid(revltop) || !OidIsValid(revleop))
	{
		done();
		return;
	}

	Datum		leftmin, leftmax, rightmin, rightmax;

	if (!statistics_value_range(&leftvar, lstatop, &leftmin, &leftmax) ||
		!statistics_value_range(&rightvar, rstatop, &rightmin, &rightmax))
	{
		done();
		return;
	}
	// In a descending scan the largest value comes first. After the swap, the min variables hold
	// the value each side reads first and the max variables the one it reads last, so the code
	// below serves both directions.
	if (isgt)
	{
		std::swap(leftmin, leftmax);
		std::swap(rightmin, rightmax);
	}

	/* Ends: how far each side runs before the other side's largest value. */
	double		selec = scalar_ineq_selectivity(root, opno_le, isgt, &leftvar, rightmax, op_righttype);

	// A result equal to EST_INEQ_DEFAULT is taken as no information, and the default bound stays.
	if (selec != EST_INEQ_DEFAULT)
		*leftend = selec;
	selec = scalar_ineq_selectivity(root, revleop, isgt, &rightvar, leftmax, op_lefttype);
	if (selec != EST_INEQ_DEFAULT)
		*rightend = selec;
	// Only the side that outlasts the other can stop early, so the larger fraction goes back to 1.
	// With evenly spread values 1..100 on the left and 50..200 on the right, the left end is 1.0
	// and the right end about 0.33. Equal fractions say nothing about which input ends first, so
	// both become 1.
	if (*leftend > *rightend)
		*leftend = 1.0;
	else if (*leftend < *rightend)
		*rightend = 1.0;
	else
		*leftend = *rightend = 1.0;

	/* Starts: how much of each side lies below the other side's smallest value. */
	selec = scalar_ineq_selectivity(root, opno_lt, isgt, &leftvar, rightmin, op_righttype);
	if (selec != EST_INEQ_DEFAULT)
		*leftstart = selec;
	selec = scalar_ineq_selectivity(root, revltop, isgt, &rightvar, leftmin, op_lefttype);
	if (selec != EST_INEQ_DEFAULT)
		*rightstart = selec;
	// Likewise only one side can skip rows before the first possible match. In the same example
	// about 0.49 of the left lies below 50 and nothing on the right lies below 1, so the left
	// start stays 0.49 and the right start is 0.
	if (*leftstart < *rightstart)
		*leftstart = 0.0;
	else if (*leftstart > *rightstart)
		*rightstart = 0.0;
	else
		*leftstart = *rightstart = 0.0;

	// Nulls sorted first are passed before the first ordinary value, so they move start and end
	// alike: with 10% nulls, a start of 0.49 becomes 0.59.
	if (nulls_first)
	{
		double		nullfrac = stats_null_fraction(&leftvar);

		*leftstart = clamp_fraction(*leftstart + nullfrac);
		*leftend = clamp_fraction(*leftend + nullfrac);
		nullfrac = stats_null_fraction(&rightvar);
		*rightstart = clamp_fraction(*rightstart + nullfrac);
		*rightend = clamp_fraction(*rightend + nullfrac);
	}

	// Rounding or poor statistics can leave an empty or inverted range. That side then returns to
	// a full scan, so callers get a start below the end.
	if (*leftstart >= *leftend)
	{
		*leftstart = 0.0;
		*leftend = 1.0;
	}
	if (*rightstart >= *rightend)
	{
		*rightstart = 0.0;
		*rightend = 1.0;
	}
	done();
}

/* ---------- group counts and hash buckets ---------- */

namespace
{

// One distinct grouping variable. It keeps the distinct count and relation pointer after the
// VariableStats they came from has been released.
struct GroupVariable
{
	Node	   *expr;
	RelOptInfo *rel;
	double		ndistinct;
};

// Adds expr unless an entry already covers it, and returns the list, whose head may have changed;
// the caller must store the result.
List *
add_group_variable(PlannerInfo *root, List *varinfos, Node *expr, VariableStats *vardata)
{
	bool		isdefault;
	double		ndistinct = get_variable_numdistinct(vardata, &isdefault);
	ListElement *lc = list_head(varinfos);
	ListElement *prev = nullptr;

	while (lc)
	{
		GroupVariable *varinfo = static_cast<GroupVariable *>(lfirst(lc));
		ListElement *next = lnext(lc);

		if (equal(expr, varinfo->expr))
			return varinfos;
		// Variables of different relations that are known to be equal form the same groups, so
		// only the one with fewer distinct values stays. With a.x = b.y and counts 1000 and 50,
		// the 50 is kept whichever comes first.
		if (varinfo->rel != vardata->rel && exprs_known_equal(root, varinfo->expr, expr))
		{
			if (varinfo->ndistinct <= ndistinct)
				return varinfos;
			// The successor was saved before this deletion, and prev stays where it is because the
			// deleted cell can no longer be a predecessor.
			varinfos = list_delete_cell(varinfos, lc, prev);
		}
		else
			prev = lc;
		lc = next;
	}

	GroupVariable *varinfo = palloc_object<GroupVariable>();

	varinfo->expr = expr;
	varinfo->rel = vardata->rel;
	varinfo->ndistinct = ndistinct;
	return lappend(varinfos, varinfo);
}

}							/* namespace */

// Reduces the grouping list to distinct variables, multiplies their counts relation by relation
// with a cap for each relation, then multiplies the relations together. The answer lies between 1
// and the clamped input row count.
double
estimate_num_groups(PlannerInfo *root, List *groupExprs, double input_rows)
{
	input_rows = clamp_row_est(input_rows);
	if (groupExprs == NIL)
		return 1.0;

	double		numdistinct = 1.0;
	List	   *varinfos = NIL;
	ListElement *l;

	foreach(l, groupExprs)
	{
		Node	   *groupexpr = static_cast<Node *>(lfirst(l));

		// A boolean contributes a factor of two without a look at statistics and never enters the
		// variable list.
		if (exprType(groupexpr) == type_oid::bool_)
		{
			numdistinct *= 2.0;
			continue;
		}

		VariableStats vardata;

		examine_variable(root, groupexpr, 0, &vardata);
		// Statistics or uniqueness for the expression as a whole are used directly; otherwise it
		// is broken down into the variables it contains.
		if (vardata.stats_row || vardata.is_unique)
		{
			varinfos = add_group_variable(root, varinfos, groupexpr, &vardata);
			release_variable_stats(&vardata);
			continue;
		}
		release_variable_stats(&vardata);

		List	   *varshere = pull_var_clause(groupexpr, VAR_CLAUSE_AGGREGATES_SEARCH, VAR_CLAUSE_PLACEHOLDERS_SEARCH);

		if (varshere == NIL)
		{
			// Without variables, a volatile expression may differ in every row, so each row could
			// be its own group. Other such expressions are constant and add no groups.
			if (contain_volatile_functions(groupexpr))
				return input_rows;
			continue;
		}

		ListElement *l2;

		foreach(l2, varshere)
		{
			Node	   *var = static_cast<Node *>(lfirst(l2));

			examine_variable(root, var, 0, &vardata);
			varinfos = add_group_variable(root, varinfos, var, &vardata);
			release_variable_stats(&vardata);
		}
	}

	// The loop below reads the first list element before testing the list, so an empty list must
	// leave here.
	if (varinfos == NIL)
		return numdistinct < input_rows ? numdistinct : input_rows;

	do
	{
		GroupVariable *varinfo1 = static_cast<GroupVariable *>(list_nth(varinfos, 0));
		RelOptInfo *rel = varinfo1->rel;
		double		reldistinct = varinfo1->ndistinct;
		double		relmaxndistinct = reldistinct;
		int			relvarcount = 1;
		List	   *newvarinfos = NIL;
		ListElement *lc;

		// Gathers the entries that share the first entry's relation and carries the others over to
		// the next round. The head is never carried over, so the list shrinks each time and the
		// loop ends.
		for (lc = lnext(list_head(varinfos)); lc; lc = lnext(lc))
		{
			GroupVariable *varinfo2 = static_cast<GroupVariable *>(lfirst(lc));

			if (varinfo2->rel == varinfo1->rel)
			{
				reldistinct *= varinfo2->ndistinct;
				if (relmaxndistinct < varinfo2->ndistinct)
					relmaxndistinct = varinfo2->ndistinct;
				relvarcount++;
			}
			else
				newvarinfos = lcons(varinfo2, newvarinfos);
		}

		if (rel && rel->tuples > 0)
		{
			double		clamp = rel->tuples;

			if (relvarcount > 1)
			{
				// Several columns of one table are seldom independent, so their product is capped
				// at a tenth of the table, yet not below the largest single count. For 10000
				// tuples, counts 200 and 100 give 20000, cut to 1000; counts 3000 and 10 are cut
				// to 3000.
				clamp *= 0.1;
				if (clamp < relmaxndistinct)
				{
					clamp = relmaxndistinct;
					if (clamp > rel->tuples)
						clamp = rel->tuples;
				}
			}
			if (reldistinct > clamp)
				reldistinct = clamp;
			// Scales by the share of rows that pass the relation's filters: 1000 groups with 5000
			// of 10000 rows left become 500.
			reldistinct *= rel->rows / rel->tuples;
			numdistinct *= reldistinct;
		}
		varinfos = newvarinfos;
	} while (varinfos != NIL);

	numdistinct = std::ceil(numdistinct);
	if (numdistinct > input_rows)
		numdistinct = input_rows;
	if (numdistinct < 1.0)
		numdistinct = 1.0;
	return numdistinct;
}

// Starts from an even spread over buckets or distinct values, then raises it by how far the most
// common value exceeds the average, because the fullest bucket holds that value.
Selectivity
estimate_hash_bucketsize(PlannerInfo *root, Node *hashkey, double nbuckets)
{
	VariableStats vardata;
	bool		isdefault;

	examine_variable(root, hashkey, 0, &vardata);

	double		ndistinct = get_variable_numdistinct(&vardata, &isdefault);

	if (isdefault)
	{
		release_variable_stats(&vardata);
		return 0.1;
	}

	double		stanullfrac = stats_null_fraction(&vardata);
	// Taken before ndistinct is scaled for filters, because the common-value frequency it is
	// compared with also describes the whole column.
	double		avgfreq = (1.0 - stanullfrac) / ndistinct;

	if (vardata.rel && vardata.rel->tuples > 0)
		ndistinct *= vardata.rel->rows / vardata.rel->tuples;

	// With more values than buckets, each bucket gets about 1 / nbuckets of the rows; with fewer,
	// a value fills a bucket alone and the share is 1 / ndistinct.
	Selectivity estfract = ndistinct > nbuckets ? 1.0 / nbuckets : 1.0 / ndistinct;
	double		mcvfreq = 0.0;

	{
		// The inner scope frees the slot before the statistics row is released. The list is
		// ordered by falling frequency, so entry 0 is the most common value.
		CommonValues mcv(&vardata);

		if (mcv.present && mcv.nnumbers > 0)
			mcvfreq = mcv.numbers[0];
	}

	// Example: 5000 distinct values without nulls average 0.0002. A top frequency of 0.1 is 500
	// times that, so 1/1024 for 1024 buckets grows to about 0.49.
	if (avgfreq > 0.0 && mcvfreq > avgfreq)
		estfract *= mcvfreq / avgfreq;

	if (estfract < 1.0e-6)
		estfract = 1.0e-6;
	else if (estfract > 1.0)
		estfract = 1.0;

	release_variable_stats(&vardata);
	return estfract;
}
