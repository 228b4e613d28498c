/*
 * hash_parallel.cpp
 *	  Weak definitions of the routines hash_parallel.h declares, so the
 *	  hash index and its tests link until their own areas land.
 */
#include "vortaq.h"

#include <algorithm>
#include <vector>

#include "hash_parallel.h"
#include "miscadmin.h"

/* weak: written in parallel (the in-memory index sort), deleted at merge */
struct TupleSorter
{
	uint32		mask;
	std::vector<IndexTuple> tuples;
	size_t		next;
};

/* weak: written in parallel (the in-memory index sort), deleted at merge */
__attribute__((weak)) TupleSorter *
tuplesort_begin_index_hash(Relation heapRel, Relation indexRel, uint32 hash_mask, int workMem, bool randomAccess)
{
	(void) heapRel;
	(void) indexRel;
	(void) workMem;
	(void) randomAccess;
	return new TupleSorter{hash_mask, {}, 0};
}

/* weak: written in parallel (the in-memory index sort), deleted at merge */
__attribute__((weak)) void
tuplesort_putindextuple(TupleSorter *state, IndexTuple tuple)
{
	state->tuples.push_back(CopyIndexTuple(tuple));
}

/* weak: written in parallel (the in-memory index sort), deleted at merge */
__attribute__((weak)) void
tuplesort_performsort(TupleSorter *state)
{
	uint32		mask = state->mask;

	std::stable_sort(state->tuples.begin(), state->tuples.end(), [mask](IndexTuple a, IndexTuple b) {
		uint32		ha = _hash_get_indextuple_hashkey(a) & mask;
		uint32		hb = _hash_get_indextuple_hashkey(b) & mask;

		if (ha != hb)
			return ha < hb;
		return ItemPointerCompare(&a->t_tid, &b->t_tid) < 0;
	});
}

/* weak: written in parallel (the in-memory index sort), deleted at merge */
__attribute__((weak)) IndexTuple
tuplesort_getindextuple(TupleSorter *state, bool forward, bool *should_free)
{
	(void) forward;
	*should_free = true;
	return state->next < state->tuples.size() ? state->tuples[state->next++] : nullptr;
}

/* weak: written in parallel (the in-memory index sort), deleted at merge */
__attribute__((weak)) void
tuplesort_end(TupleSorter *state)
{
	for (size_t i = state->next; i < state->tuples.size(); i++)
		pfree(state->tuples[i]);
	delete state;
}

/* weak: written in parallel (the planner's table size estimate), deleted at merge */
__attribute__((weak)) void
estimate_rel_size(Relation rel, int32 *attr_widths, BlockNumber *pages, double *tuples, double *allvisfrac)
{
	(void) attr_widths;
	*pages = RelationGetNumberOfBlocks(rel);
	/* A row of about 32 bytes of data, with its header and line pointer. */
	*tuples = static_cast<double>(*pages) * ((BLCKSZ - SizeOfPageHeaderData) / (32 + 24 + 4));
	*allvisfrac = 0;
}

/* weak: written in parallel (the vacuum delay point), deleted at merge */
__attribute__((weak)) void
vacuum_delay_point(void)
{
	InterruptCheck();
}
