/*
 * array_typanalyze.cpp
 *	  ANALYZE of array columns: the standard statistics of the column, then
 *	  two slots about the arrays' elements that the array selectivity
 *	  estimators read: the most common elements with their frequencies, and
 *	  a histogram of the number of distinct elements per array.
 *
 * Element frequencies come from lossy counting over the sampled arrays, so
 * that the memory held is bounded by the statistics target, not by the
 * number of distinct elements: every bucket-width counted elements, the
 * tallies whose frequency plus possible miss no longer exceed the bucket
 * number are dropped.  An element counts at most once per array, so its
 * frequency is a fraction of arrays, not of occurrences.
 */
#include "vortaq.h"

#include "access/tuptoaster.h"
#include "catalog/vq_attribute.h"
#include "catalog/vq_builtin_oids.h"
#include "commands/vacuum.h"
#include "fmgr.h"
#include "port/vq_qsort.h"
#include "utils/array.h"
#include "utils/datum.h"
#include "utils/fmgrprotos.h"
#include "utils/hsearch.h"
#include "utils/lsyscache_types.h"
#include "utils/selfuncs.h"
#include "utils/typcache.h"

namespace
{

/* Arrays wider than this (uncompressed) are skipped to bound the cost of one sample row. */
constexpr Size kArrayWidthThreshold = 0x10000;

/* What array_typanalyze hands to compute_array_stats in the record's private data. */
struct ArrayAnalyzeContext
{
	Oid			type_id;		/* element type, domains stripped */
	Oid			eq_opr;
	bool		typbyval;
	int16		typlen;
	char		typalign;
	FunctionLookupInfo *cmp;	/* three-way comparison of the element type */
	FunctionLookupInfo *hash;
	/* the standard set-up's routine and private data, run first */
	AnalyzeComputeRoutine std_compute_stats;
	void	   *std_private_data;
};

/* A counted element of the lossy counting. */
struct ElementTally
{
	Datum		key;			/* a private copy when passed by reference */
	int32		frequency;		/* sampled arrays counted as containing it */
	int32		delta;			/* occurrences that may have been missed */
	int32		last_array;		/* last sampled array that counted it */
};

/* Number of sampled arrays with a given count of distinct non-null elements. */
struct DistinctCountTally
{
	int32		count;			/* the key */
	int32		frequency;
};

/* The element type of the run in progress, for the element table's hash and match routines. */
const ArrayAnalyzeContext *current_array_context = nullptr;

uint32
element_hash(const void *key, Size keysize)
{
	(void) keysize;
	Datum		d = *static_cast<const Datum *>(key);

	return DatumGetUInt32(FunctionCall1Coll(current_array_context->hash, collation_oid::default_, d));
}

int
element_compare(const Datum a, const Datum b)
{
	return DatumGetInt32(FunctionCall2Coll(current_array_context->cmp, collation_oid::default_, a, b));
}

int
element_match(const void *key1, const void *key2, Size keysize)
{
	(void) keysize;
	return element_compare(*static_cast<const Datum *>(key1), *static_cast<const Datum *>(key2));
}

int
compare_tallies_by_frequency_desc(const void *a, const void *b)
{
	const ElementTally *ta = *static_cast<const ElementTally *const *>(a);
	const ElementTally *tb = *static_cast<const ElementTally *const *>(b);

	return ta->frequency > tb->frequency ? -1 : ta->frequency < tb->frequency ? 1 : 0;
}

int
compare_tallies_by_value(const void *a, const void *b, void *arg)
{
	(void) arg;
	return element_compare((*static_cast<const ElementTally *const *>(a))->key,
						   (*static_cast<const ElementTally *const *>(b))->key);
}

int
compare_distinct_counts(const void *a, const void *b)
{
	const DistinctCountTally *ta = *static_cast<const DistinctCountTally *const *>(a);
	const DistinctCountTally *tb = *static_cast<const DistinctCountTally *const *>(b);

	return ta->count < tb->count ? -1 : ta->count > tb->count ? 1 : 0;
}

/* Drops every tally whose frequency plus possible miss is no more than bucket b. */
void
prune_element_hashtable(DynaHashTable *elements_tab, int32 b)
{
	DynaHashScan scan;
	ElementTally *item;

	hash_seq_init(&scan, elements_tab);
	while ((item = static_cast<ElementTally *>(hash_seq_search(&scan))) != nullptr)
	{
		if (item->frequency + item->delta > b)
			continue;

		Datum		value = item->key;

		if (hash_search(elements_tab, &item->key, HASH_ACTION_REMOVE, nullptr) == nullptr)
			elog(ERROR, "hash table corrupted");
		if (!current_array_context->typbyval)
			pfree(DatumGetPointer(value));
	}
}

/* What the pass over the sample found. */
struct ElementCounts
{
	DynaHashTable *elements;	/* of ElementTally */
	DynaHashTable *counts;		/* of DistinctCountTally */
	int64		element_no;		/* elements counted (N) */
	int32		analyzed_rows;
	int32		null_elem_arrays;	/* analyzed arrays holding a null element */
};

/* Step 3: lossy counting of the elements of every analyzed array, and the distinct-count table. */
ElementCounts
count_sample_elements(const ArrayAnalyzeContext *ctx, AnalyzeColumnStats *stats, AnalyzeFetchRoutine fetch,
					  int samplerows, int32 num_mcelem, int32 bucket_width)
{
	ElementCounts ec = {};
	DynaHashControl elem_hash_ctl = {};

	elem_hash_ctl.key_size = sizeof(Datum);
	elem_hash_ctl.entry_size = sizeof(ElementTally);
	elem_hash_ctl.hash = element_hash;
	elem_hash_ctl.match = element_match;
	elem_hash_ctl.context = CurrentMemoryContext;
	ec.elements = hash_create("Analyzed elements table", num_mcelem, &elem_hash_ctl,
							  DHC_ENTRY_SIZES | DHC_HASH_FUNCTION | DHC_COMPARE_FUNCTION | DHC_MEMORY_CONTEXT);

	DynaHashControl count_hash_ctl = {};

	count_hash_ctl.key_size = sizeof(int32);
	count_hash_ctl.entry_size = sizeof(DistinctCountTally);
	count_hash_ctl.hash = tag_hash;
	count_hash_ctl.context = CurrentMemoryContext;
	ec.counts = hash_create("Array distinct element count table", 64, &count_hash_ctl,
							DHC_ENTRY_SIZES | DHC_HASH_FUNCTION | DHC_MEMORY_CONTEXT);

	int32		b_current = 1;

	for (int array_no = 0; array_no < samplerows; array_no++)
	{
		vacuum_delay_point();

		bool		isnull;
		Datum		value = fetch(stats, array_no, &isnull);

		if (isnull || toast_raw_datum_size(value) > kArrayWidthThreshold)
			continue;
		ec.analyzed_rows++;

		auto	   *array = reinterpret_cast<ArrayHeader *>(VQ_DETOAST_DATUM(value));
		Datum	   *elem_values;
		bool	   *elem_nulls;
		int			num_elems;

		deconstruct_array(array, ctx->type_id, ctx->typlen, ctx->typbyval, ctx->typalign, &elem_values,
						  &elem_nulls, &num_elems);

		bool		null_present = false;
		int32		distinct_count = 0;

		for (int j = 0; j < num_elems; j++)
		{
			if (elem_nulls[j])
			{
				null_present = true;
				continue;
			}

			bool		found;
			auto	   *item = static_cast<ElementTally *>(
				hash_search(ec.elements, &elem_values[j], HASH_ACTION_ENTER, &found));

			if (found)
			{
				if (item->last_array == array_no)
					continue;
				item->frequency++;
				item->last_array = array_no;
			}
			else
			{
				item->key = datumCopy(elem_values[j], ctx->typbyval, ctx->typlen);
				item->frequency = 1;
				item->delta = b_current - 1;
				item->last_array = array_no;
			}
			distinct_count++;
			ec.element_no++;
			if (ec.element_no % bucket_width == 0)
			{
				prune_element_hashtable(ec.elements, b_current);
				b_current++;
			}
		}

		if (null_present)
			ec.null_elem_arrays++;

		bool		found;
		auto	   *count_item = static_cast<DistinctCountTally *>(
			hash_search(ec.counts, &distinct_count, HASH_ACTION_ENTER, &found));

		count_item->frequency = found ? count_item->frequency + 1 : 1;

		if (array != reinterpret_cast<ArrayHeader *>(DatumGetPointer(value)))
			pfree(array);
		pfree(elem_values);
		pfree(elem_nulls);
	}
	return ec;
}

/* Step 6: the most common elements slot; false when no element passed the cut-off. */
bool
write_most_common_elements(const ArrayAnalyzeContext *ctx, AnalyzeColumnStats *stats, const ElementCounts &ec,
						   int32 num_mcelem, int32 bucket_width, int slot_idx)
{
	const int64 cutoff_freq = 9 * ec.element_no / bucket_width;
	const int32 table_size = hash_get_num_entries(ec.elements);
	ElementTally **sort_table = palloc_array<ElementTally *>(Max(table_size, 1));
	int32		track_len = 0;
	int64		minfreq = ec.element_no;
	int64		maxfreq = 0;
	DynaHashScan scan;
	ElementTally *item;

	hash_seq_init(&scan, ec.elements);
	while ((item = static_cast<ElementTally *>(hash_seq_search(&scan))) != nullptr)
	{
		if (item->frequency <= cutoff_freq)
			continue;
		sort_table[track_len++] = item;
		minfreq = Min(minfreq, static_cast<int64>(item->frequency));
		maxfreq = Max(maxfreq, static_cast<int64>(item->frequency));
	}

	elog(DEBUG3,
		 "compute_array_stats: target # mces = %d, bucket width = %d, # elements = %lld, hashtable size = %d, "
		 "usable entries = %d",
		 num_mcelem, bucket_width, static_cast<long long>(ec.element_no), table_size, track_len);

	if (num_mcelem < track_len)
	{
		vq_qsort(sort_table, track_len, sizeof(ElementTally *), compare_tallies_by_frequency_desc);
		minfreq = sort_table[num_mcelem - 1]->frequency;
	}
	else
		num_mcelem = track_len;

	if (num_mcelem <= 0)
	{
		pfree(sort_table);
		return false;
	}

	qsort_arg(sort_table, num_mcelem, sizeof(ElementTally *), compare_tallies_by_value, nullptr);

	MemoryContext old = SwitchToMemoryContext(stats->analyze_memory);
	Datum	   *mcelem_values = palloc_array<Datum>(num_mcelem);
	float	   *mcelem_freqs = palloc_array<float>(num_mcelem + 3);
	const double rows = ec.analyzed_rows;

	for (int i = 0; i < num_mcelem; i++)
	{
		mcelem_values[i] = datumCopy(sort_table[i]->key, ctx->typbyval, ctx->typlen);
		mcelem_freqs[i] = static_cast<float>(sort_table[i]->frequency / rows);
	}
	mcelem_freqs[num_mcelem] = static_cast<float>(minfreq / rows);
	mcelem_freqs[num_mcelem + 1] = static_cast<float>(maxfreq / rows);
	mcelem_freqs[num_mcelem + 2] = static_cast<float>(ec.null_elem_arrays / rows);
	SwitchToMemoryContext(old);

	stats->slot_kinds[slot_idx] = STATS_SLOT_MOST_COMMON_ELEMENTS;
	stats->slot_operators[slot_idx] = ctx->eq_opr;
	stats->slot_numbers[slot_idx] = mcelem_freqs;
	stats->slot_number_counts[slot_idx] = num_mcelem + 3;
	stats->slot_values[slot_idx] = mcelem_values;
	stats->slot_value_counts[slot_idx] = num_mcelem;
	stats->slot_value_types[slot_idx] = ctx->type_id;
	stats->slot_value_lengths[slot_idx] = ctx->typlen;
	stats->slot_values_by_value[slot_idx] = ctx->typbyval;
	stats->slot_value_alignments[slot_idx] = ctx->typalign;
	pfree(sort_table);
	return true;
}

/*
 * Step 7: the distinct-count histogram.  Bound i is the count at position
 * i * (analyzed - 1) / (h - 1) of all analyzed rows' counts in order, found
 * from the run-length form of the sorted counts.
 */
void
write_distinct_count_histogram(const ArrayAnalyzeContext *ctx, AnalyzeColumnStats *stats, const ElementCounts &ec,
							   int slot_idx)
{
	const int32 count_items_count = hash_get_num_entries(ec.counts);

	if (count_items_count <= 0)
		return;

	const int	num_hist = Max(stats->column_row->attstattarget, 2);
	DistinctCountTally **sorted = palloc_array<DistinctCountTally *>(count_items_count);
	DynaHashScan scan;
	DistinctCountTally *item;
	int			n = 0;

	hash_seq_init(&scan, ec.counts);
	while ((item = static_cast<DistinctCountTally *>(hash_seq_search(&scan))) != nullptr)
		sorted[n++] = item;
	vq_qsort(sorted, count_items_count, sizeof(DistinctCountTally *), compare_distinct_counts);

	float	   *hist = static_cast<float *>(MemoryContextAlloc(stats->analyze_memory,
																  sizeof(float) * (num_hist + 1)));

	hist[num_hist] = static_cast<float>(static_cast<double>(ec.element_no) / ec.analyzed_rows);

	const int64 delta = ec.analyzed_rows - 1;
	int			j = 0;
	int64		frac = static_cast<int64>(sorted[0]->frequency) * (num_hist - 1);

	for (int i = 0; i < num_hist; i++)
	{
		while (frac <= 0)
		{
			j++;
			frac += static_cast<int64>(sorted[j]->frequency) * (num_hist - 1);
		}
		hist[i] = static_cast<float>(sorted[j]->count);
		frac -= delta;
	}

	stats->slot_kinds[slot_idx] = STATS_SLOT_DISTINCT_COUNT_HISTOGRAM;
	stats->slot_operators[slot_idx] = ctx->eq_opr;
	stats->slot_numbers[slot_idx] = hist;
	stats->slot_number_counts[slot_idx] = num_hist + 1;
	pfree(sorted);
}

void
compute_array_stats(AnalyzeColumnStats *stats, AnalyzeFetchRoutine fetch, int samplerows, double totalrows)
{
	auto	   *ctx = static_cast<ArrayAnalyzeContext *>(stats->type_private_data);

	/* The standard statistics first, with the standard set-up's own data in place. */
	stats->type_private_data = ctx->std_private_data;
	ctx->std_compute_stats(stats, fetch, samplerows, totalrows);
	stats->type_private_data = ctx;

	/* The element table's routines read the element type of this run; an error puts the outer one back. */
	struct ContextGuard
	{
		const ArrayAnalyzeContext *saved = current_array_context;
		~ContextGuard() { current_array_context = saved; }
	}			guard;

	current_array_context = ctx;

	const int32 num_mcelem = stats->column_row->attstattarget * 10;
	const int32 bucket_width = num_mcelem * 1000 / 7;
	ElementCounts ec = count_sample_elements(ctx, stats, fetch, samplerows, num_mcelem, bucket_width);
	int			slot_idx = 0;

	while (slot_idx < STATISTIC_NUM_SLOTS && stats->slot_kinds[slot_idx] != 0)
		slot_idx++;
	if (slot_idx > STATISTIC_NUM_SLOTS - 2)
		elog(ERROR, "insufficient vq_statistic slots for array stats");

	if (ec.analyzed_rows > 0)
	{
		if (write_most_common_elements(ctx, stats, ec, num_mcelem, bucket_width, slot_idx))
			slot_idx++;
		write_distinct_count_histogram(ctx, stats, ec, slot_idx);
	}
	hash_destroy(ec.counts);
	hash_destroy(ec.elements);
}

}								/* namespace */

Datum
array_typanalyze(VQ_FUNCTION_ARGS)
{
	auto	   *stats = reinterpret_cast<AnalyzeColumnStats *>(VQ_GETARG_POINTER(0));

	if (!std_typanalyze(stats))
		VQ_RETURN_BOOL(false);

	Oid			element_typeid = get_base_element_type(stats->data_type);

	if (!OidIsValid(element_typeid))
		elog(ERROR, "array_typanalyze was invoked for non-array type %u", stats->data_type);

	TypeCacheRecord *typentry =
		lookup_type_cache(element_typeid, TYPECACHE_EQ_OPR | TYPECACHE_CMP_PROC_FINFO | TYPECACHE_HASH_PROC_FINFO);

	/* Without equality, comparison and hashing of the elements: the standard statistics only. */
	if (!OidIsValid(typentry->eq_opr) || !OidIsValid(typentry->cmp_proc_finfo.fn_oid) ||
		!OidIsValid(typentry->hash_proc_finfo.fn_oid))
		VQ_RETURN_BOOL(true);

	ArrayAnalyzeContext *ctx = palloc_object<ArrayAnalyzeContext>();

	ctx->type_id = typentry->type_id;
	ctx->eq_opr = typentry->eq_opr;
	ctx->typbyval = typentry->typbyval;
	ctx->typlen = typentry->typlen;
	ctx->typalign = typentry->typalign;
	ctx->cmp = &typentry->cmp_proc_finfo;
	ctx->hash = &typentry->hash_proc_finfo;
	ctx->std_compute_stats = stats->compute_routine;
	ctx->std_private_data = stats->type_private_data;

	stats->compute_routine = compute_array_stats;
	stats->type_private_data = ctx;
	VQ_RETURN_BOOL(true);
}
