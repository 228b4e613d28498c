/*
 * analyze_standard.cpp
 *	  The standard statistics of one column, from ANALYZE's sample: null
 *	  fraction, average width, number of distinct values, most common values
 *	  with their frequencies, and for types with an ordering a histogram and
 *	  the correlation between value order and physical order.
 *	  std_typanalyze is the analyze function of every type that names none of
 *	  its own (the array types' function runs it first).
 */
#include "vortaq.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "access/tuptoaster.h"
#include "catalog/vq_attribute.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_type.h"
#include "commands/vacuum.h"
#include "fmgr.h"
#include "parser/parse_oper.h"
#include "port/vq_qsort.h"
#include "utils/datum.h"
#include "utils/guc.h"
#include "utils/lsyscache_ops.h"
#include "utils/memutils.h"
#include "utils/selfuncs.h"
#include "vq_varlena.h"

namespace
{

/* Sample rows wanted per unit of the statistics target. */
constexpr int kRowsPerTargetUnit = 300;

/* A varlena value above this many bytes unpacked is left out of the value statistics. */
constexpr Size kWidthThreshold = 1024;

/* The track list of compute_distinct_stats holds at least this many values. */
constexpr int kMinTrackedValues = 10;

/* A distinct count above this share of the rows is stored as a fraction. */
constexpr double kDistinctFractionThreshold = 0.1;

/* The most common values must be this much more common than average, and seen this often. */
constexpr double kMcvAboveAverage = 1.25;
constexpr double kMcvMinimumCount = 2;

/* One tracked value of compute_distinct_stats and its count. */
struct TrackedValue
{
	Datum		value;
	int			count;
};

/* One sample value of compute_ordered_stats and its row number. */
struct SortedValue
{
	Datum		value;
	int			tupno;
};

/* One group of duplicates of compute_ordered_stats: its size and first position in the sorted array. */
struct DuplicateGroup
{
	int			count;
	int			first;
};

/* What the sort of compute_ordered_stats compares with. */
struct SortContext
{
	FunctionLookupInfo *lt;
	int		   *tupnoLink;
};

/* The widths and values of a column's sample, with the rules for wide values. */
struct SampleReader
{
	AnalyzeColumnStats *stats;
	AnalyzeFetchRoutine fetch;
	bool		is_varlena;
	bool		is_varwidth;
	int			null_cnt = 0;
	int			nonnull_cnt = 0;
	int			toowide_cnt = 0;
	double		total_width = 0;

	SampleReader(AnalyzeColumnStats *s, AnalyzeFetchRoutine f) : stats(s), fetch(f)
	{
		is_varlena = !s->data_type_row->typbyval && s->data_type_row->typlen == -1;
		is_varwidth = !s->data_type_row->typbyval && s->data_type_row->typlen < 0;
	}

	/* Row i's value for the statistics; false for a null or a value too wide to use. */
	bool read(int i, Datum *value)
	{
		bool		isnull;

		vacuum_delay_point();
		*value = fetch(stats, i, &isnull);
		if (isnull)
		{
			null_cnt++;
			return false;
		}
		nonnull_cnt++;
		if (is_varlena)
		{
			total_width += VARSIZE_ANY(DatumGetPointer(*value));
			if (toast_raw_datum_size(*value) > kWidthThreshold)
			{
				toowide_cnt++;
				return false;
			}
			*value = PointerGetDatum(vq_detoast_datum(reinterpret_cast<varlena *>(DatumGetPointer(*value))));
		}
		else if (is_varwidth)
			total_width += strlen(DatumGetCString(*value)) + 1;
		return true;
	}

	/* Null fraction and average width into the record. */
	void finish(int samplerows) const
	{
		stats->statistics_ready = true;
		stats->null_fraction = static_cast<float>(static_cast<double>(null_cnt) / samplerows);
		if (is_varwidth)
			stats->average_width = nonnull_cnt > 0 ? static_cast<int32>(total_width / nonnull_cnt) : 0;
		else
			stats->average_width = stats->data_type_row->typlen;
	}
};

}							/* namespace */

double
vq_duj1_estimate(double samplerows, double totalrows, double f1, double d)
{
	const double numer = samplerows * d;
	const double denom = (samplerows - f1) + f1 * samplerows / totalrows;
	double		stadistinct = numer / denom;

	if (stadistinct < d)
		stadistinct = d;
	if (stadistinct > totalrows)
		stadistinct = totalrows;
	return floor(stadistinct + 0.5);
}

float
vq_stored_distinct(double stadistinct, double totalrows)
{
	if (stadistinct > kDistinctFractionThreshold * totalrows)
		stadistinct = -(stadistinct / totalrows);
	return static_cast<float>(stadistinct);
}

/* The smallest count of a most common value, for a column of about ndistinct values. */
static double
mcv_min_count(double stadistinct, double samplerows, double totalrows)
{
	const double ndistinct = stadistinct < 0 ? -stadistinct * totalrows : stadistinct;
	const double avgcount = samplerows / ndistinct;

	return Max(avgcount * kMcvAboveAverage, kMcvMinimumCount);
}

/* The most common values slot: values copied into the record's memory, frequencies per sample row. */
static void
store_mcv_slot(AnalyzeColumnStats *stats, int slot, Oid eqopr, const Datum *values, const int *counts, int num_mcv,
			   int samplerows)
{
	MemoryContext old = SwitchToMemoryContext(stats->analyze_memory);
	Datum	   *mcv_values = palloc_array<Datum>(num_mcv);
	float	   *mcv_freqs = palloc_array<float>(num_mcv);

	for (int i = 0; i < num_mcv; i++)
	{
		mcv_values[i] = datumCopy(values[i], stats->data_type_row->typbyval, stats->data_type_row->typlen);
		mcv_freqs[i] = static_cast<float>(static_cast<double>(counts[i]) / samplerows);
	}
	SwitchToMemoryContext(old);

	stats->slot_kinds[slot] = STATS_SLOT_MOST_COMMON;
	stats->slot_operators[slot] = eqopr;
	stats->slot_numbers[slot] = mcv_freqs;
	stats->slot_number_counts[slot] = num_mcv;
	stats->slot_values[slot] = mcv_values;
	stats->slot_value_counts[slot] = num_mcv;
}

void
compute_distinct_stats(AnalyzeColumnStats *stats, AnalyzeFetchRoutine fetch, int samplerows, double totalrows)
{
	const auto *info = static_cast<const StdAnalyzeInfo *>(stats->type_private_data);
	const int	target = stats->column_row->attstattarget;
	const int	track_max = Max(2 * target, kMinTrackedValues);
	TrackedValue *track = palloc_array<TrackedValue>(track_max);
	int			track_cnt = 0;
	FunctionLookupInfo f_cmpeq;
	SampleReader reader(stats, fetch);

	fmgr_info(info->eqfunc, &f_cmpeq);

	for (int i = 0; i < samplerows; i++)
	{
		Datum		value;

		if (!reader.read(i, &value))
			continue;

		/* Matched: one more; else in at the first count-1 entry, the last of those falling off. */
		bool		match = false;
		int			firstcount1 = track_cnt;
		int			j;

		for (j = 0; j < track_cnt; j++)
		{
			if (DatumGetBool(FunctionCall2Coll(&f_cmpeq, collation_oid::default_, value, track[j].value)))
			{
				match = true;
				break;
			}
			if (j < firstcount1 && track[j].count == 1)
				firstcount1 = j;
		}

		if (match)
		{
			track[j].count++;
			while (j > 0 && track[j].count > track[j - 1].count)
			{
				std::swap(track[j], track[j - 1]);
				j--;
			}
		}
		else
		{
			if (track_cnt < track_max)
				track_cnt++;
			for (j = track_cnt - 1; j > firstcount1; j--)
				track[j] = track[j - 1];
			if (firstcount1 < track_cnt)
			{
				track[firstcount1].value = value;
				track[firstcount1].count = 1;
			}
		}
	}

	if (reader.nonnull_cnt > 0)
	{
		reader.finish(samplerows);

		int			nmultiple = 0;
		int			summultiple = 0;

		for (nmultiple = 0; nmultiple < track_cnt; nmultiple++)
		{
			if (track[nmultiple].count == 1)
				break;
			summultiple += track[nmultiple].count;
		}

		double		stadistinct;

		if (nmultiple == 0)
			stadistinct = -1.0;
		else if (track_cnt < track_max && reader.toowide_cnt == 0 && nmultiple == track_cnt)
			stadistinct = track_cnt;
		else
		{
			const int	f1 = reader.nonnull_cnt - summultiple;

			stadistinct = vq_duj1_estimate(samplerows, totalrows, f1, f1 + nmultiple);
		}
		stats->distinct_estimate = vq_stored_distinct(stadistinct, totalrows);

		int			num_mcv = target;

		if (track_cnt < track_max && reader.toowide_cnt == 0 && stats->distinct_estimate > 0 && track_cnt <= num_mcv)
			num_mcv = track_cnt;
		else
		{
			const double mincount = mcv_min_count(stats->distinct_estimate, samplerows, totalrows);

			num_mcv = Min(num_mcv, track_cnt);
			for (int i = 0; i < num_mcv; i++)
			{
				if (track[i].count < mincount)
				{
					num_mcv = i;
					break;
				}
			}
		}

		if (num_mcv > 0)
		{
			Datum	   *values = palloc_array<Datum>(num_mcv);
			int		   *counts = palloc_array<int>(num_mcv);

			for (int i = 0; i < num_mcv; i++)
			{
				values[i] = track[i].value;
				counts[i] = track[i].count;
			}
			store_mcv_slot(stats, 0, info->eqopr, values, counts, num_mcv, samplerows);
		}
	}
	else if (reader.null_cnt > 0)
	{
		reader.finish(samplerows);
		stats->null_fraction = 1.0f;
		stats->distinct_estimate = 0.0f;
	}
}

/*
 * Orders sample values by "<", equal ones by row number; each equal pair
 * raises both rows' links to the later row, so that after the sort a row's
 * link is itself exactly when it is the last of its duplicates.
 */
static int
compare_sorted_values(const void *a, const void *b, void *arg)
{
	const auto *x = static_cast<const SortedValue *>(a);
	const auto *y = static_cast<const SortedValue *>(b);
	auto	   *cxt = static_cast<SortContext *>(arg);

	if (DatumGetBool(FunctionCall2Coll(cxt->lt, collation_oid::default_, x->value, y->value)))
		return -1;
	if (DatumGetBool(FunctionCall2Coll(cxt->lt, collation_oid::default_, y->value, x->value)))
		return 1;
	if (cxt->tupnoLink[x->tupno] < y->tupno)
		cxt->tupnoLink[x->tupno] = y->tupno;
	if (cxt->tupnoLink[y->tupno] < x->tupno)
		cxt->tupnoLink[y->tupno] = x->tupno;
	return x->tupno - y->tupno;
}

/* Orders most-common groups by their first position. */
static int
compare_mcv_positions(const void *a, const void *b)
{
	return static_cast<const DuplicateGroup *>(a)->first - static_cast<const DuplicateGroup *>(b)->first;
}

int
vq_histogram_position(int i, int nvals, int num_hist)
{
	return static_cast<int>(static_cast<int64>(i) * (nvals - 1) / (num_hist - 1));
}

/* The histogram of the values left once the most common ones are taken out (values is reordered). */
static void
store_histogram_slot(AnalyzeColumnStats *stats, int slot, Oid ltopr, SortedValue *values, int values_cnt,
					 DuplicateGroup *track, int num_mcv, int num_hist)
{
	int			nvals = values_cnt;

	if (num_mcv > 0)
	{
		qsort(track, num_mcv, sizeof(DuplicateGroup), compare_mcv_positions);

		int			src = 0;
		int			dest = 0;
		int			j = 0;

		while (src < nvals)
		{
			int			ncopy;

			if (j < num_mcv)
			{
				const int	first = track[j].first;

				if (src >= first)
				{
					src = first + track[j].count;
					j++;
					continue;
				}
				ncopy = first - src;
			}
			else
				ncopy = nvals - src;
			memmove(&values[dest], &values[src], ncopy * sizeof(SortedValue));
			src += ncopy;
			dest += ncopy;
		}
		nvals = dest;
	}

	MemoryContext old = SwitchToMemoryContext(stats->analyze_memory);
	Datum	   *hist_values = palloc_array<Datum>(num_hist);

	for (int i = 0; i < num_hist; i++)
		hist_values[i] = datumCopy(values[vq_histogram_position(i, nvals, num_hist)].value,
								   stats->data_type_row->typbyval, stats->data_type_row->typlen);
	SwitchToMemoryContext(old);

	stats->slot_kinds[slot] = STATS_SLOT_HISTOGRAM;
	stats->slot_operators[slot] = ltopr;
	stats->slot_values[slot] = hist_values;
	stats->slot_value_counts[slot] = num_hist;
}

void
compute_ordered_stats(AnalyzeColumnStats *stats, AnalyzeFetchRoutine fetch, int samplerows, double totalrows)
{
	const auto *info = static_cast<const StdAnalyzeInfo *>(stats->type_private_data);
	const int	num_bins = stats->column_row->attstattarget;
	SortedValue *values = palloc_array<SortedValue>(Max(samplerows, 1));
	int		   *tupnoLink = palloc_array<int>(Max(samplerows, 1));
	DuplicateGroup *track = palloc_array<DuplicateGroup>(Max(num_bins, 1));
	int			values_cnt = 0;
	SampleReader reader(stats, fetch);

	for (int i = 0; i < samplerows; i++)
	{
		Datum		value;

		if (!reader.read(i, &value))
			continue;
		values[values_cnt].value = value;
		values[values_cnt].tupno = values_cnt;
		tupnoLink[values_cnt] = values_cnt;
		values_cnt++;
	}

	if (values_cnt > 0)
	{
		FunctionLookupInfo f_lt;
		SortContext cxt{&f_lt, tupnoLink};

		fmgr_info(info->ltfunc, &f_lt);
		qsort_arg(values, values_cnt, sizeof(SortedValue), compare_sorted_values, &cxt);

		/* Groups of duplicates end where a row's link is itself; the largest groups are tracked. */
		int			ndistinct = 0;
		int			nmultiple = 0;
		int			dups_cnt = 0;
		int			track_cnt = 0;
		double		corr_xysum = 0;

		for (int i = 0; i < values_cnt; i++)
		{
			const int	tupno = values[i].tupno;

			corr_xysum += static_cast<double>(i) * static_cast<double>(tupno);
			dups_cnt++;
			if (tupnoLink[tupno] != tupno)
				continue;
			ndistinct++;
			if (dups_cnt > 1)
			{
				nmultiple++;
				if (track_cnt < num_bins || dups_cnt > track[track_cnt - 1].count)
				{
					int			j;

					if (track_cnt < num_bins)
						track_cnt++;
					for (j = track_cnt - 1; j > 0; j--)
					{
						if (dups_cnt <= track[j - 1].count)
							break;
						track[j] = track[j - 1];
					}
					track[j].count = dups_cnt;
					track[j].first = i - dups_cnt + 1;
				}
			}
			dups_cnt = 0;
		}

		reader.finish(samplerows);

		double		stadistinct;

		if (nmultiple == 0)
			stadistinct = -1.0;
		else if (reader.toowide_cnt == 0 && nmultiple == ndistinct)
			stadistinct = ndistinct;
		else
		{
			/* Too-wide values count as distinct values seen once. */
			const int	f1 = ndistinct - nmultiple + reader.toowide_cnt;

			stadistinct = vq_duj1_estimate(samplerows, totalrows, f1, f1 + nmultiple);
		}
		stats->distinct_estimate = vq_stored_distinct(stadistinct, totalrows);

		int			num_mcv = num_bins;

		if (track_cnt == ndistinct && reader.toowide_cnt == 0 && stats->distinct_estimate > 0 && track_cnt <= num_mcv)
			num_mcv = track_cnt;
		else
		{
			double		mincount = mcv_min_count(stats->distinct_estimate, samplerows, totalrows);
			const double maxmincount = static_cast<double>(samplerows) / num_bins;

			if (mincount > maxmincount)
				mincount = maxmincount;
			num_mcv = Min(num_mcv, track_cnt);
			for (int i = 0; i < num_mcv; i++)
			{
				if (track[i].count < mincount)
				{
					num_mcv = i;
					break;
				}
			}
		}

		int			slot = 0;

		if (num_mcv > 0)
		{
			Datum	   *mcv_values = palloc_array<Datum>(num_mcv);
			int		   *counts = palloc_array<int>(num_mcv);

			for (int i = 0; i < num_mcv; i++)
			{
				mcv_values[i] = values[track[i].first].value;
				counts[i] = track[i].count;
			}
			store_mcv_slot(stats, slot++, info->eqopr, mcv_values, counts, num_mcv, samplerows);
		}

		int			num_hist = ndistinct - num_mcv;

		if (num_hist > num_bins)
			num_hist = num_bins + 1;
		if (num_hist >= 2)
			store_histogram_slot(stats, slot++, info->ltopr, values, values_cnt, track, num_mcv, num_hist);

		if (values_cnt > 1)
		{
			const double n = values_cnt;
			const double corr_xsum = (n - 1) * n / 2.0;
			const double corr_x2sum = (n - 1) * n * (2 * n - 1) / 6.0;
			MemoryContext old = SwitchToMemoryContext(stats->analyze_memory);
			float	   *corrs = palloc_object<float>();

			SwitchToMemoryContext(old);
			corrs[0] = static_cast<float>((n * corr_xysum - corr_xsum * corr_xsum) /
										  (n * corr_x2sum - corr_xsum * corr_xsum));
			stats->slot_kinds[slot] = STATS_SLOT_CORRELATION;
			stats->slot_operators[slot] = info->ltopr;
			stats->slot_numbers[slot] = corrs;
			stats->slot_number_counts[slot] = 1;
		}
	}
	else if (reader.nonnull_cnt > 0)
	{
		/* Every value was too wide to use. */
		reader.finish(samplerows);
		stats->distinct_estimate = -1.0f;
	}
	else if (reader.null_cnt > 0)
	{
		reader.finish(samplerows);
		stats->null_fraction = 1.0f;
		stats->distinct_estimate = 0.0f;
	}
}

bool
std_typanalyze(AnalyzeColumnStats *stats)
{
	if (stats->column_row->attstattarget < 0)
		stats->column_row->attstattarget = default_statistics_target;

	Oid			ltopr = InvalidOid;
	Oid			eqopr = InvalidOid;

	get_sort_group_operators(stats->data_type, false, false, false, &ltopr, &eqopr, nullptr, nullptr);
	if (!OidIsValid(eqopr))
		return false;

	StdAnalyzeInfo *info = palloc0_object<StdAnalyzeInfo>();

	info->eqopr = eqopr;
	info->eqfunc = get_opcode(eqopr);
	info->ltopr = ltopr;
	info->ltfunc = OidIsValid(ltopr) ? get_opcode(ltopr) : InvalidOid;
	stats->type_private_data = info;
	stats->compute_routine = OidIsValid(ltopr) ? compute_ordered_stats : compute_distinct_stats;
	stats->rows_wanted = kRowsPerTargetUnit * stats->column_row->attstattarget;
	return true;
}
