/*
 * rangetypes_selfuncs.cpp
 *	  The restriction estimator of the range operators, rangesel: the
 *	  fraction of a range column's rows that meet a range operator against
 *	  a constant, from the column's null and empty fractions and its two
 *	  histograms (bounds and lengths), with a fixed default per operator
 *	  when the statistics or the constant do not allow better.
 *
 * Positions are read off the bounds histogram by binary search and
 * interpolated inside a bin with the subtype-difference function; the
 * containment estimates also integrate over the length histogram, one
 * trapezoid per length bin.
 */
#include "vortaq.h"

#include <cmath>

#include "catalog/vq_operator_oids.h"
#include "fmgr.h"
#include "nodes/nodetags.h"
#include "nodes/primnodes.h"
#include "utils/float.h"
#include "utils/lsyscache_ops.h"
#include "utils/lsyscache_stats.h"
#include "utils/rangetypes.h"
#include "utils/selfuncs.h"
#include "utils/typcache.h"

namespace
{

double
default_range_selectivity(Oid oper)
{
	switch (oper)
	{
		case operator_oid::range_overlaps:
			return 0.01;
		case operator_oid::range_contains:
		case operator_oid::range_contained_by:
		case operator_oid::range_contains_elem:
		case operator_oid::elem_contained_by_range:
			return 0.005;
		case operator_oid::range_lt:
		case operator_oid::range_le:
		case operator_oid::range_gt:
		case operator_oid::range_ge:
		case operator_oid::range_before:
		case operator_oid::range_after:
		case operator_oid::range_overleft:
		case operator_oid::range_overright:
			return EST_INEQ_DEFAULT;
		default:
			return 0.01;
	}
}

/* The histograms of the column as the estimates read them. */
struct RangeHistograms
{
	TypeCacheRecord *typcache;
	RangeBoundValue *lowers;
	RangeBoundValue *uppers;
	int			n;				/* entries of the bounds histogram */
	double	   *lengths;
	int			m;				/* entries of the length histogram */
};

double
subdiff(TypeCacheRecord *typcache, Datum a, Datum b)
{
	return DatumGetFloat8(FunctionCall2Coll(&typcache->rng_subdiff_finfo, typcache->rng_collation, a, b));
}

bool
has_subdiff(const TypeCacheRecord *typcache)
{
	return OidIsValid(typcache->rng_subdiff_finfo.fn_oid);
}

/* The last histogram entry below x (not above x with eq), -1 when none. */
int
bound_search(TypeCacheRecord *typcache, const RangeBoundValue *x, const RangeBoundValue *hist, int n, bool eq)
{
	int			lo = -1;
	int			hi = n - 1;

	while (lo < hi)
	{
		int			mid = (lo + hi + 1) / 2;
		int			cmp = range_cmp_bounds(typcache, &hist[mid], x);

		if (cmp < 0 || (eq && cmp == 0))
			lo = mid;
		else
			hi = mid - 1;
	}
	return lo;
}

/* Where v lies between the bin bounds h1 and h2, from 0 to 1. */
double
bin_position(TypeCacheRecord *typcache, const RangeBoundValue *v, const RangeBoundValue *h1,
			 const RangeBoundValue *h2)
{
	if (!h1->infinite && !h2->infinite)
	{
		if (v->infinite || !has_subdiff(typcache))
			return 0.5;

		double		width = subdiff(typcache, h2->val, h1->val);

		if (width <= 0.0)
			return 0.5;

		double		p = subdiff(typcache, v->val, h1->val) / width;

		if (!(p > 0.0))
			return 0.0;
		return p >= 1.0 ? 1.0 : p;
	}
	if (h1->infinite && !h2->infinite)
		return (v->infinite && v->lower) ? 0.0 : 1.0;
	if (!h1->infinite && h2->infinite)
		return (v->infinite && !v->lower) ? 1.0 : 0.0;
	return 0.5;
}

/* The fraction of histogram bounds below x (not above x with eq), interpolated within its bin. */
double
scalar_fraction(TypeCacheRecord *typcache, const RangeBoundValue *x, const RangeBoundValue *hist, int n, bool eq)
{
	int			i = bound_search(typcache, x, hist, n, eq);
	double		s = static_cast<double>(i > 0 ? i : 0) / (n - 1);

	if (i >= 0 && i < n - 1)
		s += bin_position(typcache, x, &hist[i], &hist[i + 1]) / (n - 1);
	return s;
}

/* The length from b1 to b2. */
double
bound_distance(TypeCacheRecord *typcache, const RangeBoundValue *b1, const RangeBoundValue *b2)
{
	if (!b1->infinite && !b2->infinite)
		return has_subdiff(typcache) ? subdiff(typcache, b2->val, b1->val) : 1.0;
	if (b1->infinite && b2->infinite)
		return b1->lower == b2->lower ? 0.0 : get_float8_infinity();
	return get_float8_infinity();
}

int
length_search(const RangeHistograms &h, double x, bool eq)
{
	int			lo = -1;
	int			hi = h.m - 1;

	while (lo < hi)
	{
		int			mid = (lo + hi + 1) / 2;

		if (h.lengths[mid] < x || (eq && h.lengths[mid] <= x))
			lo = mid;
		else
			hi = mid - 1;
	}
	return lo;
}

double
length_position(double x, double h1, double h2)
{
	if (!std::isinf(h1) && !std::isinf(h2))
	{
		if (std::isinf(x))
			return 0.5;
		return 1.0 - (h2 - x) / (h2 - h1);
	}
	if (std::isinf(h1) && !std::isinf(h2))
		return 1.0;
	if (std::isinf(h1) && std::isinf(h2))
		return 0.0;
	return 0.5;
}

/*
 * The average, over lengths from len1 to len2, of the fraction of sampled
 * lengths below the length (not above it with eq): the area under the
 * length histogram's distribution, one trapezoid per bin, over the width.
 */
double
length_fraction(const RangeHistograms &h, double len1, double len2, bool eq)
{
	const int	m = h.m;
	const double *v = h.lengths;

	if (len2 < 0.0)
		return 0.0;
	if (std::isinf(len2) && eq)
		return 1.0;

	int			i = length_search(h, len1, eq);
	double		pos;

	if (i >= m - 1)
		return 1.0;
	if (i < 0)
	{
		i = 0;
		pos = 0.0;
	}
	else
		pos = length_position(len1, v[i], v[i + 1]);

	double		PB = (i + pos) / (m - 1);
	double		B = len1;

	if (len2 == len1)
		return PB;

	double		area = 0.0;
	double		A;
	double		PA;

	while (i < m - 1 && (v[i + 1] < len2 || (eq && v[i + 1] <= len2)))
	{
		A = B;
		PA = PB;
		B = v[i + 1];
		PB = static_cast<double>(i) / (m - 1);
		if (PA > 0 || PB > 0)
			area += 0.5 * (PB + PA) * (B - A);
		i++;
	}

	A = B;
	PA = PB;
	B = len2;
	pos = (i >= m - 1 || v[i] == v[i + 1]) ? 0.0 : length_position(len2, v[i], v[i + 1]);
	PB = (i + pos) / (m - 1);
	if (PA > 0 || PB > 0)
		area += 0.5 * (PB + PA) * (B - A);

	if (std::isinf(area) && std::isinf(len2))
		return 0.5;
	return area / (len2 - len1);
}

/* Rows whose range contains [cl, cu]. */
double
contains_estimate(const RangeHistograms &h, const RangeBoundValue *cl, const RangeBoundValue *cu)
{
	const int	n = h.n;
	const int	i0 = bound_search(h.typcache, cl, h.lowers, n, true);
	double		width = (i0 >= 0 && i0 < n - 1) ? bin_position(h.typcache, cl, &h.lowers[i0], &h.lowers[i0 + 1]) : 0.0;
	double		prev = bound_distance(h.typcache, cl, cu);
	double		sum = 0.0;

	for (int i = i0; i >= 0; i--)
	{
		double		dist = bound_distance(h.typcache, &h.lowers[i], cu);

		sum += (1.0 - length_fraction(h, prev, dist, false)) * width / (n - 1);
		width = 1.0;
		prev = dist;
	}
	return sum;
}

/* Rows whose range is contained by [cl, cu], both finite. */
double
contained_estimate(const RangeHistograms &h, const RangeBoundValue *cl, const RangeBoundValue *cu)
{
	const int	n = h.n;
	RangeBoundValue upper = *cu;

	/* as a lower bound: the first lower bound that lies beyond the constant */
	upper.inclusive = !upper.inclusive;
	upper.lower = true;

	const int	i0 = bound_search(h.typcache, &upper, h.lowers, n, false);
	double		width =
		(i0 >= 0 && i0 < n - 1) ? bin_position(h.typcache, &upper, &h.lowers[i0], &h.lowers[i0 + 1]) : 0.0;
	double		prev = 0.0;
	double		sum = 0.0;

	for (int i = i0; i >= 0; i--)
	{
		double		dist;
		bool		final_bin = false;

		if (range_cmp_bounds(h.typcache, &h.lowers[i], cl) < 0)
		{
			dist = bound_distance(h.typcache, cl, &upper);
			if (i + 1 < n)
				width -= bin_position(h.typcache, cl, &h.lowers[i], &h.lowers[i + 1]);
			if (width < 0.0)
				width = 0.0;
			final_bin = true;
		}
		else
			dist = bound_distance(h.typcache, &h.lowers[i], &upper);
		sum += length_fraction(h, prev, dist, true) * width / (n - 1);
		if (final_bin)
			break;
		width = 1.0;
		prev = dist;
	}
	return sum;
}

/* The histogram estimate for a non-empty constant range, -1 when the histograms do not allow one. */
double
calc_hist_selectivity(TypeCacheRecord *typcache, VariableStats *vardata, const RangeValue *constval, Oid oper)
{
	Datum	   *values;
	int			nvalues;

	if (vardata->stats_row == nullptr ||
		!get_attstatsslot(vardata->stats_row, vardata->column_type, vardata->column_typmod,
						  STATS_SLOT_BOUNDS_HISTOGRAM, InvalidOid, nullptr, &values, &nvalues, nullptr, nullptr))
		return -1.0;
	/* A single entry has no bins to interpolate in; ANALYZE never writes one. */
	if (nvalues < 2)
		return -1.0;

	RangeHistograms h{typcache, palloc_array<RangeBoundValue>(nvalues), palloc_array<RangeBoundValue>(nvalues),
					  nvalues, nullptr, 0};

	for (int i = 0; i < nvalues; i++)
	{
		bool		empty;

		range_deserialize(typcache, DatumGetRangeValue(values[i]), &h.lowers[i], &h.uppers[i], &empty);
		if (empty)
			elog(ERROR, "bounds histogram contains an empty range");
	}

	if (oper == operator_oid::range_contains || oper == operator_oid::range_contained_by)
	{
		Datum	   *lengths;
		int			nlengths;

		if (!get_attstatsslot(vardata->stats_row, vardata->column_type, vardata->column_typmod,
							  STATS_SLOT_RANGE_LENGTH_HISTOGRAM, InvalidOid, nullptr, &lengths, &nlengths, nullptr,
							  nullptr) ||
			nlengths < 2)
			return -1.0;
		h.lengths = palloc_array<double>(nlengths);
		h.m = nlengths;
		for (int i = 0; i < nlengths; i++)
			h.lengths[i] = DatumGetFloat8(lengths[i]);
	}

	RangeBoundValue cl;
	RangeBoundValue cu;
	bool		empty;

	range_deserialize(typcache, constval, &cl, &cu, &empty);

	const int	n = h.n;

	switch (oper)
	{
		case operator_oid::range_lt:
			return scalar_fraction(typcache, &cl, h.lowers, n, false);
		case operator_oid::range_le:
			return scalar_fraction(typcache, &cl, h.lowers, n, true);
		case operator_oid::range_gt:
			return 1.0 - scalar_fraction(typcache, &cl, h.lowers, n, false);
		case operator_oid::range_ge:
			return 1.0 - scalar_fraction(typcache, &cl, h.lowers, n, true);
		case operator_oid::range_before:
			return scalar_fraction(typcache, &cl, h.uppers, n, false);
		case operator_oid::range_after:
			return 1.0 - scalar_fraction(typcache, &cu, h.lowers, n, true);
		case operator_oid::range_overright:
			return 1.0 - scalar_fraction(typcache, &cl, h.lowers, n, false);
		case operator_oid::range_overleft:
			return scalar_fraction(typcache, &cu, h.uppers, n, true);
		case operator_oid::range_overlaps:
		case operator_oid::range_contains_elem:
			/* neither entirely before nor entirely after the constant */
			return 1.0 - (scalar_fraction(typcache, &cl, h.uppers, n, false) +
						  (1.0 - scalar_fraction(typcache, &cu, h.lowers, n, true)));
		case operator_oid::range_contains:
			return contains_estimate(h, &cl, &cu);
		case operator_oid::range_contained_by:
			if (cl.infinite)
				return scalar_fraction(typcache, &cu, h.uppers, n, true);
			if (cu.infinite)
				return 1.0 - scalar_fraction(typcache, &cl, h.lowers, n, false);
			return contained_estimate(h, &cl, &cu);
		default:
			elog(ERROR, "unknown range operator %u", oper);
			__builtin_unreachable();
	}
}

/* The estimate for a constant range: null and empty fractions combined with the histogram estimate. */
double
calc_rangesel(TypeCacheRecord *typcache, VariableStats *vardata, const RangeValue *constval, Oid oper)
{
	double		null_frac = 0.0;
	double		empty_frac = 0.0;

	if (vardata->stats_row != nullptr)
	{
		float	   *numbers;
		int			nnumbers;

		null_frac = stats_null_fraction(vardata);
		if (get_attstatsslot(vardata->stats_row, vardata->column_type, vardata->column_typmod,
							 STATS_SLOT_RANGE_LENGTH_HISTOGRAM, InvalidOid, nullptr, nullptr, nullptr, &numbers,
							 &nnumbers))
		{
			if (nnumbers != 1)
				elog(ERROR, "invalid empty fraction statistic");
			empty_frac = numbers[0];
		}
	}

	double		selec;

	if (range_get_flags(constval) & RV_EMPTY)
	{
		switch (oper)
		{
			case operator_oid::range_overlaps:
			case operator_oid::range_overleft:
			case operator_oid::range_overright:
			case operator_oid::range_before:
			case operator_oid::range_after:
			case operator_oid::range_lt:
				selec = 0.0;
				break;
			case operator_oid::range_contained_by:
			case operator_oid::range_le:
				selec = empty_frac;
				break;
			case operator_oid::range_contains:
			case operator_oid::range_ge:
				selec = 1.0;
				break;
			case operator_oid::range_gt:
				selec = 1.0 - empty_frac;
				break;
			default:
				elog(ERROR, "unexpected operator %u", oper);
				__builtin_unreachable();
		}
	}
	else
	{
		double		hist_selec = calc_hist_selectivity(typcache, vardata, constval, oper);

		if (hist_selec < 0.0)
			hist_selec = default_range_selectivity(oper);
		if (oper == operator_oid::range_contained_by)
			selec = (1.0 - empty_frac) * hist_selec + empty_frac;
		else
			selec = (1.0 - empty_frac) * hist_selec;
	}
	return clamp_fraction(selec * (1.0 - null_frac));
}

}								/* namespace */

Datum
rangesel(VQ_FUNCTION_ARGS)
{
	auto	   *root = reinterpret_cast<PlannerInfo *>(VQ_GETARG_POINTER(0));
	Oid			oper = VQ_GETARG_OID(1);
	auto	   *args = reinterpret_cast<List *>(VQ_GETARG_POINTER(2));
	int			varRelid = VQ_GETARG_INT32(3);
	VariableStats vardata;
	Node	   *other;
	bool		varonleft;

	if (!get_restriction_variable(root, args, varRelid, &vardata, &other, &varonleft))
		VQ_RETURN_FLOAT8(default_range_selectivity(oper));
	if (!IsA(other, Const))
	{
		release_variable_stats(&vardata);
		VQ_RETURN_FLOAT8(default_range_selectivity(oper));
	}

	auto	   *constant = reinterpret_cast<Const *>(other);

	if (constant->constisnull)
	{
		release_variable_stats(&vardata);
		VQ_RETURN_FLOAT8(0.0);
	}
	if (!varonleft)
	{
		oper = get_commutator(oper);
		if (!OidIsValid(oper))
		{
			release_variable_stats(&vardata);
			VQ_RETURN_FLOAT8(0.01);
		}
	}

	TypeCacheRecord *typcache = nullptr;
	RangeValue *constrange = nullptr;

	if (oper == operator_oid::range_contains_elem)
	{
		/* the element as the one-point range [c, c] */
		typcache = range_get_typcache(fcinfo, vardata.expr_type);
		if (constant->consttype == typcache->rngelemtype->type_id)
		{
			RangeBoundValue lower = {constant->constvalue, false, true, true};
			RangeBoundValue upper = {constant->constvalue, false, true, false};

			constrange = range_serialize(typcache, &lower, &upper, false);
		}
	}
	else if (oper != operator_oid::elem_contained_by_range && constant->consttype == vardata.expr_type)
	{
		typcache = range_get_typcache(fcinfo, vardata.expr_type);
		constrange = DatumGetRangeValue(constant->constvalue);
	}

	double		selec = constrange != nullptr ? calc_rangesel(typcache, &vardata, constrange, oper)
		: default_range_selectivity(oper);

	release_variable_stats(&vardata);
	VQ_RETURN_FLOAT8(clamp_fraction(selec));
}
