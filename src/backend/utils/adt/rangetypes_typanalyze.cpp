/*
 * rangetypes_typanalyze.cpp
 *	  ANALYZE of range columns: a histogram of bounds (the i-th value made
 *	  of the i-th lower and the i-th upper bound, each sorted on its own),
 *	  a histogram of range lengths and the fraction of empty ranges, which
 *	  the range selectivity estimator reads.
 *
 * range_typanalyze installs its own computing routine: the standard one's
 * equality-based statistics say nothing useful about ranges.  Bounds are
 * sorted with range_cmp_bounds and lengths with a comparison that puts a
 * NaN after everything, through the system's own sorts, never std::sort:
 * that comparison is no strict weak order, and std::sort may run past the
 * array on one.
 */
#include "vortaq.h"

#include "catalog/vq_attribute.h"
#include "catalog/vq_type_oids.h"
#include "commands/vacuum.h"
#include "fmgr.h"
#include "port/vq_qsort.h"
#include "utils/float.h"
#include "utils/guc.h"
#include "utils/lsyscache_types.h"
#include "utils/memutils.h"
#include "utils/rangetypes.h"
#include "utils/selfuncs.h"
#include "utils/typcache.h"

namespace
{

int
bound_sort_cmp(const void *a1, const void *a2, void *arg)
{
	return range_cmp_bounds(static_cast<TypeCacheRecord *>(arg), static_cast<const RangeBoundValue *>(a1),
							static_cast<const RangeBoundValue *>(a2));
}

/* -1 below, 0 equal, +1 otherwise: any comparison with a NaN gives +1. */
int
length_sort_cmp(const void *a1, const void *a2, void *)
{
	const double a = *static_cast<const double *>(a1);
	const double b = *static_cast<const double *>(a2);

	if (a < b)
		return -1;
	if (a == b)
		return 0;
	return 1;
}

/*
 * The positions of h evenly spaced entries of a sorted array of c, the
 * first and the last included (h >= 2).
 */
template <typename Pick>
void
pick_evenly(int c, int h, Pick pick)
{
	const int	delta = (c - 1) / (h - 1);
	const int	deltafrac = (c - 1) % (h - 1);
	int			pos = 0;
	int			posfrac = 0;

	for (int i = 0; i < h; i++)
	{
		pick(i, pos);
		pos += delta;
		posfrac += deltafrac;
		if (posfrac >= h - 1)
		{
			pos++;
			posfrac -= h - 1;
		}
	}
}

/* The sampled non-empty ranges of a column: bounds and lengths, one entry per range. */
struct RangeSample
{
	RangeBoundValue *lowers;
	RangeBoundValue *uppers;
	double	   *lengths;
	int			non_empty = 0;
	int			empty = 0;
	int			nulls = 0;
	int			non_null = 0;
	double		total_width = 0;
};

/* The length of a non-empty range: infinite with an infinite bound, else the subtype difference (or 1). */
double
range_length(TypeCacheRecord *typcache, const RangeBoundValue &lower, const RangeBoundValue &upper)
{
	if (lower.infinite || upper.infinite)
		return get_float8_infinity();
	if (!OidIsValid(typcache->rng_subdiff_finfo.fn_oid))
		return 1.0;
	return DatumGetFloat8(FunctionCall2Coll(&typcache->rng_subdiff_finfo, typcache->rng_collation, upper.val,
											lower.val));
}

RangeSample
read_sample(AnalyzeColumnStats *stats, TypeCacheRecord *typcache, AnalyzeFetchRoutine fetch, int samplerows)
{
	RangeSample s;

	s.lowers = palloc_array<RangeBoundValue>(samplerows);
	s.uppers = palloc_array<RangeBoundValue>(samplerows);
	s.lengths = palloc_array<double>(samplerows);
	for (int row = 0; row < samplerows; row++)
	{
		bool		isnull;

		vacuum_delay_point();

		Datum		value = fetch(stats, row, &isnull);

		if (isnull)
		{
			s.nulls++;
			continue;
		}
		s.total_width += VARSIZE_ANY(DatumGetPointer(value));

		RangeValue *range = DatumGetRangeValue(value);
		RangeBoundValue lower;
		RangeBoundValue upper;
		bool		empty;

		range_deserialize(typcache, range, &lower, &upper, &empty);
		if (empty)
			s.empty++;
		else
		{
			s.lowers[s.non_empty] = lower;
			s.uppers[s.non_empty] = upper;
			s.lengths[s.non_empty] = range_length(typcache, lower, upper);
			s.non_empty++;
		}
		s.non_null++;
	}
	return s;
}

int
first_free_slot(const AnalyzeColumnStats *stats)
{
	int			slot = 0;

	while (slot < STATISTIC_NUM_SLOTS && stats->slot_kinds[slot] != 0)
		slot++;
	if (slot >= STATISTIC_NUM_SLOTS)
		elog(ERROR, "insufficient vq_statistic slots for range stats");
	return slot;
}

/* Slot kind 7: h ranges of the i-th lower and i-th upper bound, both sorted (not canonicalised). */
void
write_bounds_histogram(AnalyzeColumnStats *stats, TypeCacheRecord *typcache, RangeSample &s, int h)
{
	qsort_arg(s.lowers, s.non_empty, sizeof(RangeBoundValue), bound_sort_cmp, typcache);
	qsort_arg(s.uppers, s.non_empty, sizeof(RangeBoundValue), bound_sort_cmp, typcache);

	Datum	   *values = palloc_array<Datum>(h);

	pick_evenly(s.non_empty, h, [&](int i, int pos) {
		values[i] = RangeValueGetDatum(range_serialize(typcache, &s.lowers[pos], &s.uppers[pos], false));
	});

	const int	slot = first_free_slot(stats);

	stats->slot_kinds[slot] = STATS_SLOT_BOUNDS_HISTOGRAM;
	stats->slot_values[slot] = values;
	stats->slot_value_counts[slot] = h;
	stats->slot_value_types[slot] = typcache->type_id;
	stats->slot_value_lengths[slot] = typcache->typlen;
	stats->slot_values_by_value[slot] = typcache->typbyval;
	stats->slot_value_alignments[slot] = typcache->typalign;
}

/* Slot kind 6: h sorted lengths (none below two non-empty ranges) and the empty fraction. */
void
write_length_histogram(AnalyzeColumnStats *stats, RangeSample &s, int h)
{
	Datum	   *values = palloc_array<Datum>(h > 0 ? h : 1);

	if (h > 0)
	{
		qsort_arg(s.lengths, s.non_empty, sizeof(double), length_sort_cmp, nullptr);
		pick_evenly(s.non_empty, h, [&](int i, int pos) { values[i] = Float8GetDatum(s.lengths[pos]); });
	}

	float	   *empty_fraction = palloc_object<float>();

	*empty_fraction = static_cast<float>(static_cast<double>(s.empty) / s.non_null);

	const TypeCacheRecord *float8_entry = lookup_type_cache(type_oid::float8, TYPECACHE_LT_OPR);
	const int	slot = first_free_slot(stats);

	stats->slot_kinds[slot] = STATS_SLOT_RANGE_LENGTH_HISTOGRAM;
	stats->slot_operators[slot] = float8_entry->lt_opr;
	stats->slot_numbers[slot] = empty_fraction;
	stats->slot_number_counts[slot] = 1;
	stats->slot_values[slot] = values;
	stats->slot_value_counts[slot] = h;
	stats->slot_value_types[slot] = type_oid::float8;
	stats->slot_value_lengths[slot] = float8_entry->typlen;
	stats->slot_values_by_value[slot] = float8_entry->typbyval;
	stats->slot_value_alignments[slot] = float8_entry->typalign;
}

void
compute_range_histograms(AnalyzeColumnStats *stats, AnalyzeFetchRoutine fetch, int samplerows, double totalrows)
{
	(void) totalrows;
	auto	   *typcache = static_cast<TypeCacheRecord *>(stats->type_private_data);
	RangeSample s = read_sample(stats, typcache, fetch, samplerows);

	if (s.non_null == 0)
	{
		if (s.nulls > 0)
		{
			stats->statistics_ready = true;
			stats->null_fraction = 1.0;
			stats->average_width = 0;
			stats->distinct_estimate = 0.0;
		}
		return;
	}

	stats->statistics_ready = true;
	stats->null_fraction = static_cast<float>(static_cast<double>(s.nulls) / samplerows);
	stats->average_width = static_cast<int32>(s.total_width / s.non_null);
	stats->distinct_estimate = -1.0;

	const int	target = stats->column_row->attstattarget;
	int			h = 0;

	if (s.non_empty >= 2)
		h = s.non_empty > target ? target + 1 : s.non_empty;

	MemoryContext old = SwitchToMemoryContext(stats->analyze_memory);

	if (h > 0)
		write_bounds_histogram(stats, typcache, s, h);
	write_length_histogram(stats, s, h);
	SwitchToMemoryContext(old);
}

}								/* namespace */

Datum
range_typanalyze(VQ_FUNCTION_ARGS)
{
	auto	   *stats = reinterpret_cast<AnalyzeColumnStats *>(VQ_GETARG_POINTER(0));
	TypeCacheRecord *typcache = range_get_typcache(fcinfo, getBaseType(stats->data_type));

	if (stats->column_row->attstattarget < 0)
		stats->column_row->attstattarget = default_statistics_target;
	stats->type_private_data = typcache;
	stats->compute_routine = compute_range_histograms;
	stats->rows_wanted = 300 * stats->column_row->attstattarget;
	VQ_RETURN_BOOL(true);
}
