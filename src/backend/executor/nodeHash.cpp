/*
 * nodeHash.cpp
 *	  The hash table of hash joins.  Sizing comes first: the planner costs a
 *	  hash join with the same bucket and batch counts the executor will use.
 *
 * The table aims at ten rows per bucket; when the inner rows do not fit in
 * work_mem they are split into a power-of-two number of batches, and a
 * small share of the memory is kept for the rows of the most common outer
 * values (the skew table).
 */
#include "vortaq.h"

#include <cmath>

#include "executor/nodeHash.h"
#include "utils/guc.h"

/* Rows per bucket the table is sized for. */
constexpr int kHashRowsPerBucket = 10;
/* Per-row overhead of a table entry, beyond the row's aligned width. */
constexpr int kHashEntryOverhead = 32;
/* Percentage of the budget the skew table may take. */
constexpr int64 kSkewMemPercent = 2;
/* Skew-table bytes per most common value, beyond the row itself. */
constexpr uint64 kSkewBytesPerValue = 84;
/* The bucket array never has fewer slots than this. */
constexpr int kHashMinBucketsLog2 = 10;

void
ExecChooseHashTableSize(double ntuples, int tupwidth, bool use_skew, int *numbuckets, int *numbatches,
						int *num_skew_mcvs)
{
	/* A missing estimate is taken as a thousand rows. */
	if (ntuples <= 0.0)
		ntuples = 1000.0;

	int			tupsize = static_cast<int>(MAXALIGN(tupwidth)) + kHashEntryOverhead;
	double		inner_rel_bytes = ntuples * tupsize;
	int64		hash_table_bytes = static_cast<int64>(work_mem) * 1024;

	if (use_skew)
	{
		int64		skew_table_bytes = hash_table_bytes * kSkewMemPercent / 100;

		*num_skew_mcvs = static_cast<int>(static_cast<uint64>(skew_table_bytes) /
										  (static_cast<uint64>(tupsize) + kSkewBytesPerValue));
		if (*num_skew_mcvs > 0)
			hash_table_bytes -= skew_table_bytes;
	}
	else
		*num_skew_mcvs = 0;

	/* The bucket array must stay below the allocation limit and the int range. */
	int64		max_pointers = static_cast<int64>(work_mem) * 1024 / 8;

	max_pointers = std::min<int64>(max_pointers, 134217727);
	int64		pow2 = 1;

	while (pow2 * 2 <= max_pointers)
		pow2 *= 2;
	max_pointers = std::min<int64>(max_pointers >= 1 ? pow2 : max_pointers, 1073741823);

	int			nbuckets;
	int			nbatch;

	if (inner_rel_bytes > static_cast<double>(hash_table_bytes))
	{
		int64		lbuckets = (hash_table_bytes / tupsize) / kHashRowsPerBucket;

		nbuckets = static_cast<int>(std::min(lbuckets, max_pointers));

		double		dbatch = std::ceil(inner_rel_bytes / static_cast<double>(hash_table_bytes));

		dbatch = std::min(dbatch, static_cast<double>(max_pointers));
		int			minbatch = static_cast<int>(dbatch);

		nbatch = 2;
		while (nbatch < minbatch)
			nbatch <<= 1;
	}
	else
	{
		double		dbuckets = std::ceil(ntuples / kHashRowsPerBucket);

		dbuckets = std::min(dbuckets, static_cast<double>(max_pointers));
		nbuckets = static_cast<int>(dbuckets);
		nbatch = 1;
	}

	/* A power of two, so that bucket and batch come from the hash bits. */
	int			log2_buckets = kHashMinBucketsLog2;

	while ((1 << log2_buckets) < nbuckets)
		log2_buckets++;
	*numbuckets = 1 << log2_buckets;
	*numbatches = nbatch;
}

TupleTableSlot *
ExecHash(HashExec *node)
{
	(void) node;
	elog(ERROR, "Hash node does not support ExecProcNode call convention");
	__builtin_unreachable();
}
