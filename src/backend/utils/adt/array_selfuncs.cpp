/*
 * array_selfuncs.cpp
 *	  Selectivity of array containment (overlap, contains, contained by) and
 *	  of scalar = ANY/ALL (array) by the array's element statistics.
 *
 * Each row's array is modelled as a random set of elements: an element
 * among the most common ones occurs with its measured frequency, any other
 * with a small bound below the least measured one.  Contains multiplies
 * the probabilities of the constant's elements, overlap combines them as
 * independent events, and contained-by weighs the distribution of the
 * number of the row's elements found in the constant against the
 * histogram of distinct-element counts.  Without statistics the estimates
 * fall back to fixed defaults.  Probabilities are worked in float and
 * returned clamped to [0, 1].
 */
#include "vortaq.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_operator_oids.h"
#include "fmgr.h"
#include "nodes/nodetags.h"
#include "nodes/primnodes.h"
#include "port/vq_qsort.h"
#include "utils/array.h"
#include "utils/array_selfuncs.h"
#include "utils/fmgrprotos.h"
#include "utils/lsyscache_stats.h"
#include "utils/lsyscache_types.h"
#include "utils/selfuncs.h"
#include "utils/typcache.h"

namespace
{

/* Default selectivities; the contains default is also the bound of an element not among the most common. */
constexpr Selectivity kDefaultContainSel = 0.005;
constexpr Selectivity kDefaultOverlapSel = 0.01;
/* The minimum frequency assumed without element frequencies. */
constexpr float kDefaultMinFreq = 0.01f;
/* The contained-by estimate keeps u * (u + m) near this many times m. */
constexpr int kContainedEffort = 100;
/* The Poisson rest below which it is left out of the count distribution. */
constexpr double kNegligibleRest = 0.005;

Selectivity
default_selectivity(Oid operator_oid)
{
	return operator_oid == operator_oid::arrayoverlap ? kDefaultOverlapSel : kDefaultContainSel;
}

float
default_element_probability(float minfreq)
{
	return std::min(static_cast<float>(kDefaultContainSel), minfreq / 2);
}

/* Elements compare with the element type's comparison function under the default collation. */
int
element_compare(const void *key1, const void *key2, void *arg)
{
	auto	   *typentry = static_cast<TypeCacheRecord *>(arg);

	return DatumGetInt32(FunctionCall2Coll(&typentry->cmp_proc_finfo, collation_oid::default_,
										   *static_cast<const Datum *>(key1), *static_cast<const Datum *>(key2)));
}

int
datum_compare(Datum a, Datum b, TypeCacheRecord *typentry)
{
	return element_compare(&a, &b, typentry);
}

/* The element slots of a column's statistics row, released on every path by the destructor. */
struct ElementSlots
{
	Oid			elemtype;
	Datum	   *values = nullptr;
	int			nvalues = 0;
	float	   *numbers = nullptr;
	int			nnumbers = 0;
	float	   *hist = nullptr;
	int			nhist = 0;
	bool		have_mce = false;
	bool		have_hist = false;

	explicit ElementSlots(Oid elemtype_) : elemtype(elemtype_) {}
	ElementSlots(const ElementSlots &) = delete;
	ElementSlots &operator=(const ElementSlots &) = delete;

	void fetch(const VariableStats *vardata, bool want_hist)
	{
		have_mce = get_attstatsslot(vardata->stats_row, elemtype, -1, STATS_SLOT_MOST_COMMON_ELEMENTS, InvalidOid,
									nullptr, &values, &nvalues, &numbers, &nnumbers);
		if (have_mce && want_hist)
			have_hist = get_attstatsslot(vardata->stats_row, elemtype, -1, STATS_SLOT_DISTINCT_COUNT_HISTOGRAM,
										 InvalidOid, nullptr, nullptr, nullptr, &hist, &nhist);
	}

	~ElementSlots()
	{
		if (have_hist)
			free_attstatsslot(elemtype, nullptr, 0, hist, nhist);
		if (have_mce)
			free_attstatsslot(elemtype, values, nvalues, numbers, nnumbers);
	}
};

/* The variable's statistics row is given back on every path. */
struct VariableStatsGuard
{
	VariableStats *vardata;

	~VariableStatsGuard() { release_variable_stats(vardata); }
};

/*
 * Restriction selectivity of the variable against a constant array whose
 * base element type is elemtype.
 */
Selectivity
arraycontsel_with_stats(VariableStats *vardata, Datum constval, Oid elemtype, Oid operator_oid)
{
	TypeCacheRecord *typentry = lookup_type_cache(elemtype, TYPECACHE_CMP_PROC_FINFO);

	if (!OidIsValid(typentry->cmp_proc_finfo.fn_oid))
		return default_selectivity(operator_oid);

	auto	   *array = reinterpret_cast<ArrayHeader *>(VQ_DETOAST_DATUM(constval));
	Selectivity selec;

	if (vardata->stats_row != nullptr)
	{
		ElementSlots slots(elemtype);

		slots.fetch(vardata, operator_oid == operator_oid::arraycontained);
		selec = mcelem_array_selec(array, typentry, slots.values, slots.nvalues, slots.numbers, slots.nnumbers,
								   slots.hist, slots.nhist, operator_oid);
		selec *= 1.0 - stats_null_fraction(vardata);
	}
	else
		selec = mcelem_array_selec(array, typentry, nullptr, 0, nullptr, 0, nullptr, 0, operator_oid);

	if (array != reinterpret_cast<ArrayHeader *>(DatumGetPointer(constval)))
		pfree(array);
	return selec;
}

}								/* namespace */

int
log2_floor(uint32 n)
{
	if (n == 0)
		return -1;

	int			log = 0;

	while (n >>= 1)
		log++;
	return log;
}

bool
mce_bsearch(Datum *mcelem, int nmcelem, Datum value, int *index, TypeCacheRecord *typentry)
{
	int			l = *index;
	int			r = nmcelem - 1;

	while (l <= r)
	{
		const int	i = (l + r) / 2;
		const int	res = datum_compare(mcelem[i], value, typentry);

		if (res == 0)
		{
			*index = i;
			return true;
		}
		if (res < 0)
			l = i + 1;
		else
			r = i - 1;
	}
	*index = l;
	return false;
}

Selectivity
mce_contain_overlap_selec(Datum *mcelem, int nmcelem, float *numbers, int nnumbers, Datum *array_data, int nitems,
						  Oid operator_oid, TypeCacheRecord *typentry)
{
	float		minfreq = kDefaultMinFreq;

	if (numbers != nullptr && nnumbers == nmcelem + 3)
		minfreq = numbers[nmcelem];
	else
		numbers = nullptr;

	/* Binary search pays when the constant is much smaller than the element list. */
	const bool	use_bsearch = static_cast<int64>(nitems) * log2_floor(static_cast<uint32>(nmcelem)) <
		static_cast<int64>(nmcelem) + nitems;
	const bool	contains = operator_oid == operator_oid::arraycontains;
	float		selec = contains ? 1.0f : 0.0f;
	int			mcelem_index = 0;

	for (int i = 0; i < nitems; i++)
	{
		if (i > 0 && datum_compare(array_data[i - 1], array_data[i], typentry) == 0)
			continue;

		bool		match = false;

		if (use_bsearch)
			match = mce_bsearch(mcelem, nmcelem, array_data[i], &mcelem_index, typentry);
		else
			while (mcelem_index < nmcelem)
			{
				const int	cmp = datum_compare(mcelem[mcelem_index], array_data[i], typentry);

				if (cmp < 0)
					mcelem_index++;
				else
				{
					match = cmp == 0;
					break;
				}
			}

		float		elem_selec;

		if (match && numbers != nullptr)
			elem_selec = numbers[mcelem_index++];
		else
			elem_selec = default_element_probability(minfreq);

		if (contains)
			selec *= elem_selec;
		else
			selec = selec + elem_selec - selec * elem_selec;
		selec = static_cast<float>(clamp_fraction(selec));
	}
	return selec;
}

float *
count_distribution(float *p, int n, int m, float rest)
{
	float	   *row = palloc0_array<float>(m + 1);
	float	   *prev_row = palloc0_array<float>(m + 1);

	row[0] = 1.0f;
	for (int i = 1; i <= n; i++)
	{
		const float t = p[i - 1];

		std::swap(row, prev_row);
		for (int j = 0; j <= i && j <= m; j++)
		{
			float		val = 0.0f;

			if (j < i)
				val += prev_row[j] * (1.0f - t);
			if (j > 0)
				val += prev_row[j - 1] * t;
			row[j] = val;
		}
	}

	/* The elements not listed make a Poisson-distributed number of further occurrences. */
	if (rest > kNegligibleRest)
	{
		float	   *result = palloc0_array<float>(m + 1);
		float		t = std::exp(-rest);

		for (int i = 0; i <= m; i++)
		{
			for (int j = 0; j <= m - i; j++)
				result[j + i] += row[j] * t;
			t *= rest / (i + 1);
		}
		pfree(row);
		pfree(prev_row);
		return result;
	}
	pfree(prev_row);
	return row;
}

float *
dec_hist_probabilities(float *hist, int nhist, int n)
{
	float	   *hist_part = palloc_array<float>(n + 1);
	const float frac = 1.0f / (nhist - 1);
	float		prev_interval = 0;
	int			k = 0;

	for (int i = 0; i <= n; i++)
	{
		int			count = 0;

		while (k < nhist && hist[k] <= i)
		{
			count++;
			k++;
		}
		if (count > 0)
		{
			/* The bounds equal to i, and half of each interval next to them, spread evenly. */
			const float next_interval = k < nhist ? hist[k] - hist[k - 1] : 0;
			float		val = static_cast<float>(count - 1);

			if (next_interval > 0)
				val += 0.5f / next_interval;
			if (prev_interval > 0)
				val += 0.5f / prev_interval;
			hist_part[i] = frac * val;
			prev_interval = next_interval;
		}
		else
			hist_part[i] = prev_interval > 0 ? frac / prev_interval : 0.0f;
	}
	return hist_part;
}

Selectivity
mce_contained_selec(Datum *mcelem, int nmcelem, float *numbers, int nnumbers, Datum *array_data, int nitems,
					float *hist, int nhist, Oid operator_oid, TypeCacheRecord *typentry)
{
	(void) operator_oid;
	if (numbers == nullptr || nnumbers != nmcelem + 3 || hist == nullptr || nhist < 3)
		return kDefaultContainSel;

	const float avg_count = hist[nhist - 1];
	const float minfreq = numbers[nmcelem];
	const float nullelem_freq = numbers[nmcelem + 2];
	float	   *elem_selec = palloc_array<float>(Max(nitems, 1));
	int			unique_nitems = 0;
	int			mcelem_index = 0;
	float		mult = 1.0f;
	float		rest = avg_count;

	/* An element of the list that the constant lacks must be absent from the row. */
	auto		absent = [&](int idx) {
		mult *= 1.0f - numbers[idx];
		rest -= numbers[idx];
	};

	for (int i = 0; i < nitems; i++)
	{
		if (i > 0 && datum_compare(array_data[i - 1], array_data[i], typentry) == 0)
			continue;

		bool		match = false;

		while (mcelem_index < nmcelem)
		{
			const int	cmp = datum_compare(mcelem[mcelem_index], array_data[i], typentry);

			if (cmp < 0)
				absent(mcelem_index++);
			else
			{
				match = cmp == 0;
				break;
			}
		}
		if (match)
		{
			elem_selec[unique_nitems] = numbers[mcelem_index];
			rest -= numbers[mcelem_index];
			mcelem_index++;
		}
		else
			elem_selec[unique_nitems] = default_element_probability(minfreq);
		unique_nitems++;
	}
	while (mcelem_index < nmcelem)
		absent(mcelem_index++);

	/* No element outside the list may occur either. */
	mult *= std::exp(-rest);

	/* Keep the work near kContainedEffort * m: drop the least probable constant elements. */
	if (nmcelem + unique_nitems > 0 && unique_nitems > kContainedEffort * nmcelem / (nmcelem + unique_nitems))
	{
		const double b = nmcelem;
		const int	keep = static_cast<int>((std::sqrt(b * b + 4 * kContainedEffort * b) - b) / 2);

		std::sort(elem_selec, elem_selec + unique_nitems, std::greater<float>());
		unique_nitems = std::min(unique_nitems, keep);
	}

	float	   *dist = count_distribution(elem_selec, unique_nitems, unique_nitems, 0.0f);
	float	   *mcelem_dist = count_distribution(numbers, nmcelem, unique_nitems, rest);
	float	   *hist_part = dec_hist_probabilities(hist, nhist - 1, unique_nitems);
	float		selec = 0.0f;

	for (int i = 0; i <= unique_nitems; i++)
		if (mcelem_dist[i] > 0)
			selec += hist_part[i] * mult * dist[i] / mcelem_dist[i];

	pfree(dist);
	pfree(mcelem_dist);
	pfree(hist_part);
	pfree(elem_selec);

	selec *= 1.0f - nullelem_freq;
	return clamp_fraction(selec);
}

Selectivity
mcelem_array_selec(ArrayHeader *array, TypeCacheRecord *typentry, Datum *mcelem, int nmcelem, float *numbers,
				   int nnumbers, float *hist, int nhist, Oid operator_oid)
{
	Datum	   *elem_values;
	bool	   *elem_nulls;
	int			num_elems;

	deconstruct_array(array, typentry->type_id, typentry->typlen, typentry->typbyval, typentry->typalign,
					  &elem_values, &elem_nulls, &num_elems);

	int			nonnull_nitems = 0;
	bool		null_present = false;

	for (int i = 0; i < num_elems; i++)
	{
		if (elem_nulls[i])
			null_present = true;
		else
			elem_values[nonnull_nitems++] = elem_values[i];
	}

	/* No row's array contains a null element in the sense of @>. */
	if (null_present && operator_oid == operator_oid::arraycontains)
	{
		pfree(elem_values);
		pfree(elem_nulls);
		return 0.0;
	}

	qsort_arg(elem_values, nonnull_nitems, sizeof(Datum), element_compare, typentry);

	Selectivity selec;

	if (operator_oid == operator_oid::arraycontains || operator_oid == operator_oid::arrayoverlap)
		selec = mce_contain_overlap_selec(mcelem, nmcelem, numbers, nnumbers, elem_values, nonnull_nitems,
										  operator_oid, typentry);
	else if (operator_oid == operator_oid::arraycontained)
		selec = mce_contained_selec(mcelem, nmcelem, numbers, nnumbers, elem_values, nonnull_nitems, hist, nhist,
									operator_oid, typentry);
	else
	{
		elog(ERROR, "arraycontsel called for unrecognized operator %u", operator_oid);
		__builtin_unreachable();
	}

	pfree(elem_values);
	pfree(elem_nulls);
	return selec;
}

Selectivity
scalararraysel_containment(PlannerInfo *root, Node *leftop, Node *rightop, Oid elemtype, bool isEquality, bool useOr,
						   int varRelid)
{
	VariableStats vardata;

	examine_variable(root, rightop, varRelid, &vardata);

	VariableStatsGuard guard{&vardata};

	if (vardata.rel == nullptr)
		return -1.0;
	if (!IsA(leftop, Const))
		return -1.0;

	const Const *constant = reinterpret_cast<const Const *>(leftop);

	if (constant->constisnull)
		return 0.0;

	TypeCacheRecord *typentry = lookup_type_cache(elemtype, TYPECACHE_CMP_PROC_FINFO);

	if (!OidIsValid(typentry->cmp_proc_finfo.fn_oid))
		return -1.0;

	Datum		constval = constant->constvalue;

	/* x <> ANY is NOT (x = ALL), and x <> ALL is NOT (x = ANY): estimated as the other and inverted below. */
	if (!isEquality)
		useOr = !useOr;

	Selectivity selec;
	ElementSlots slots(elemtype);

	if (vardata.stats_row != nullptr)
		slots.fetch(&vardata, !useOr);
	if (useOr)
		selec = mce_contain_overlap_selec(slots.values, slots.nvalues, slots.numbers, slots.nnumbers, &constval, 1,
										  operator_oid::arraycontains, typentry);
	else
		selec = mce_contained_selec(slots.values, slots.nvalues, slots.numbers, slots.nnumbers, &constval, 1,
									slots.hist, slots.nhist, operator_oid::arraycontained, typentry);
	if (vardata.stats_row != nullptr)
		selec *= 1.0 - stats_null_fraction(&vardata);

	if (!isEquality)
		selec = 1.0 - selec;
	return clamp_fraction(selec);
}

Datum
arraycontsel(VQ_FUNCTION_ARGS)
{
	auto	   *root = reinterpret_cast<PlannerInfo *>(VQ_GETARG_POINTER(0));
	Oid			operator_oid = VQ_GETARG_OID(1);
	auto	   *args = reinterpret_cast<List *>(VQ_GETARG_POINTER(2));
	int			varRelid = VQ_GETARG_INT32(3);
	VariableStats vardata;
	Node	   *other;
	bool		varonleft;

	if (!get_restriction_variable(root, args, varRelid, &vardata, &other, &varonleft))
		VQ_RETURN_FLOAT8(default_selectivity(operator_oid));

	VariableStatsGuard guard{&vardata};

	if (!IsA(other, Const))
		VQ_RETURN_FLOAT8(default_selectivity(operator_oid));

	const Const *constant = reinterpret_cast<const Const *>(other);

	if (constant->constisnull)
		VQ_RETURN_FLOAT8(0.0);

	/* With the variable on the right, contains and contained-by exchange places. */
	if (!varonleft)
	{
		if (operator_oid == operator_oid::arraycontains)
			operator_oid = operator_oid::arraycontained;
		else if (operator_oid == operator_oid::arraycontained)
			operator_oid = operator_oid::arraycontains;
	}

	Oid			element_typeid = get_base_element_type(constant->consttype);
	Selectivity selec;

	if (OidIsValid(element_typeid) && element_typeid == get_base_element_type(vardata.expr_type))
		selec = arraycontsel_with_stats(&vardata, constant->constvalue, element_typeid, operator_oid);
	else
		selec = default_selectivity(operator_oid);
	VQ_RETURN_FLOAT8(clamp_fraction(selec));
}

Datum
arraycontjoinsel(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_FLOAT8(default_selectivity(VQ_GETARG_OID(1)));
}
