/*
 * tuplesort.cpp
 *	  The general sort: rows, index tuples of B-tree and hash builds, and
 *	  single values, within a memory budget.
 *
 * Items are collected in an array of SortItem entries, each carrying its
 * leading key so that most comparisons never touch the tuple.  While the
 * items fit the budget the array is sorted in memory by quicksort.  With a
 * bound the array becomes a heap of the best N (in reversed order, so the
 * worst of them is on top and most newcomers are rejected by one
 * comparison).  When the budget runs out the sort goes external: items
 * pass through a heap whose entries carry run numbers onto sorted runs on
 * logical tapes (replacement selection), the runs are distributed over the
 * tapes by the polyphase merge of Knuth's Algorithm D with horizontal
 * distribution of dummy runs, and merged down to one frozen tape when the
 * caller needs random access, or else down to one run per tape, whose last
 * merge is done while the caller reads.
 *
 * Every allocation holding sorted data (the array and each item) is
 * charged by the space the allocator gives it; "lacking memory" is a
 * negative balance.  Everything lives in the sort's own memory context, so
 * an error that abandons the sort loses nothing; the tape file belongs to
 * the resource owner current at the switch to tapes, whose release at the
 * end of the statement or transaction deletes it.
 *
 * Run format: per item a native 32-bit length word L counting itself and
 * the body, the body, and with random access a trailing copy of L; a zero
 * word ends a run.
 */
#include "vortaq.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "access/genam.h"
#include "access/htup.h"
#include "access/nbtree.h"
#include "catalog/index.h"
#include "commands/tablespace.h"
#include "executor/execstate.h"
#include "executor/tupleslot.h"
#include "miscadmin.h"
#include "nodes/execnodes.h"
#include "nodes/memnodes.h"
#include "storage/bufpage.h"
#include "utils/datum.h"
#include "utils/elog.h"
#include "utils/guc.h"
#include "utils/logtape.h"
#include "utils/lsyscache_types.h"
#include "utils/memutils.h"
#include "utils/relcache.h"
#include "utils/sortsupport.h"
#include "utils/tuplesort.h"
#include "utils/vq_rusage.h"

namespace
{

enum class SortStatus
{
	initial,					/* collecting items unsorted in the array */
	bounded,					/* the array is a heap of the best items, reversed */
	building_runs,				/* items pass through a run-numbered heap onto tapes */
	sorted_in_memory,
	sorted_on_tape,				/* the whole result is one frozen tape */
	final_merge,				/* the last merge runs while the caller reads */
};

/* One item: the sort's own copy (null for a null or by-value value) and its leading key. */
struct SortItem
{
	void	   *tuple;
	Datum		leading;
	bool		leading_null;
	int32		index_word;		/* run number, source tape, or next slot of a list */
};

constexpr int kInitialItems = 1024;
constexpr int64 kTapeBufferOverhead = 3 * BLCKSZ;
constexpr int64 kMergeBufferSize = 32 * BLCKSZ;
constexpr int64 kMaxBound = INT_MAX / 2;
constexpr uint32 kLengthWord = sizeof(uint32);
/* A minimal tuple's tape body starts at its infomask2 field. */
constexpr uint32 kMinimalBodyOffset = offsetof(MinimalTupleData, t_infomask2);

}								/* namespace */

struct TupleSorter
{
	SortStatus	status;
	int			nKeys;
	bool		randomAccess;
	bool		bounded;
	bool		boundUsed;
	int32		bound;
	int64		availMem;		/* may go negative: lacking memory */
	int64		allowedMem;
	int			maxTapes;
	int			tapeRange;
	MemoryContext sortcontext;
	TapeSetHandle *tapeset;

	/* The operations of the kind of item. */
	int			(*compare) (const SortItem *a, const SortItem *b, TupleSorter *state);
	void		(*copy_in) (TupleSorter *state, SortItem *stup, void *tup);
	void		(*write_out) (TupleSorter *state, int tapenum, SortItem *stup);
	void		(*read_in) (TupleSorter *state, SortItem *stup, int tapenum, uint32 len);
	void		(*reverse_direction) (TupleSorter *state);

	SortItem   *items;
	int			count;
	int			size;
	bool		growAllowed;

	int			currentRun;

	/* Merge bookkeeping, per physical tape. */
	bool	   *tapeActive;
	int		   *prereadHead;	/* slot indexes; 0 = empty list */
	int		   *prereadTail;
	int		   *slotsLeft;
	int64	   *memLeft;
	int			freeSlotHead;
	int			firstUnusedSlot;

	/* Algorithm D, per logical tape index. */
	int			level;
	int			destTape;
	int		   *targetRuns;		/* Knuth's A */
	int		   *realRuns;
	int		   *dummyRuns;		/* Knuth's D */
	int		   *physTape;		/* Knuth's TAPE */
	int			activeTapes;

	int			resultTape;

	/* Read position and mark. */
	int			readIndex;
	bool		endReached;
	int32		markBlock;
	int			markOffset;		/* in memory: the array index */
	bool		markEndReached;

	/* Per kind. */
	TupleDesc	tupDesc;
	SortSupport sortKeys;
	SortSupport onlyKey;		/* set when the leading key decides the whole order */
	Relation	heapRel;
	Relation	indexRel;
	ScanKey		scanKeys;
	SortSupportData *fastKeys;	/* B-tree: per column its direct comparator, when it has one */
	bool		enforceUnique;
	uint32		hashMask;
	Oid			datumType;
	int16		datumTypeLen;
	bool		datumTypeByVal;
	IndexInfo  *indexInfo;		/* clustering: the index's key columns and expressions */
	ExecutorState *estate;		/* clustering by an expression index: computes the keys */

	VqResourceUsage ruStart;
};

namespace
{

/* ---- memory accounting ---- */

inline void
use_mem(TupleSorter *state, void *chunk)
{
	state->availMem -= static_cast<int64>(GetMemoryChunkSpace(chunk));
}

inline void
free_mem(TupleSorter *state, void *chunk)
{
	state->availMem += static_cast<int64>(GetMemoryChunkSpace(chunk));
}

inline bool
lack_mem(const TupleSorter *state)
{
	return state->availMem < 0;
}

/* Frees an item's copy and returns its charge. */
void
free_item(TupleSorter *state, SortItem *stup)
{
	if (stup->tuple != nullptr)
	{
		free_mem(state, stup->tuple);
		pfree(stup->tuple);
		stup->tuple = nullptr;
	}
}

/* Switches to the sort's context for the life of one operation. */
class SortContextScope
{
public:
	explicit SortContextScope(TupleSorter *state) : saved_(SwitchToMemoryContext(state->sortcontext)) {}
	~SortContextScope() { SwitchToMemoryContext(saved_); }
	SortContextScope(const SortContextScope &) = delete;
	SortContextScope &operator=(const SortContextScope &) = delete;

private:
	MemoryContext saved_;
};

const char *
flag_text(bool flag)
{
	return flag ? "t" : "f";
}

/* ---- tape words ---- */

void
tape_write(TupleSorter *state, int tapenum, const void *ptr, size_t size)
{
	LogicalTapeWrite(state->tapeset, tapenum, ptr, size);
}

void
tape_read_exact(TupleSorter *state, int tapenum, void *ptr, size_t size)
{
	if (LogicalTapeRead(state->tapeset, tapenum, ptr, size) != size)
		elog(ERROR, "unexpected end of data");
}

/* The length word of the next item; 0 ends a run (an error unless eofOK). */
uint32
getlen(TupleSorter *state, int tapenum, bool eofOK)
{
	uint32		len;

	if (LogicalTapeRead(state->tapeset, tapenum, &len, sizeof(len)) != sizeof(len))
		elog(ERROR, "unexpected end of tape");
	if (len == 0 && !eofOK)
		elog(ERROR, "unexpected end of data");
	return len;
}

void
markrunend(TupleSorter *state, int tapenum)
{
	const uint32 zero = 0;

	tape_write(state, tapenum, &zero, sizeof(zero));
}

/* Writes one item: its length word, body and, with random access, the trailing word. */
void
write_framed(TupleSorter *state, int tapenum, const void *body, uint32 bodylen)
{
	const uint32 len = bodylen + kLengthWord;

	tape_write(state, tapenum, &len, sizeof(len));
	if (bodylen > 0)
		tape_write(state, tapenum, body, bodylen);
	if (state->randomAccess)
		tape_write(state, tapenum, &len, sizeof(len));
}

void
read_trailing_word(TupleSorter *state, int tapenum)
{
	if (state->randomAccess)
	{
		uint32		trailing;

		tape_read_exact(state, tapenum, &trailing, sizeof(trailing));
	}
}

/* ---- the heap ---- */

inline int
heap_compare(TupleSorter *state, const SortItem *a, const SortItem *b, bool checkIndex)
{
	if (checkIndex && a->index_word != b->index_word)
		return a->index_word < b->index_word ? -1 : 1;
	return state->compare(a, b, state);
}

void
heap_insert(TupleSorter *state, SortItem item, int32 index_word, bool checkIndex)
{
	InterruptCheck();
	item.index_word = index_word;
	Assert(state->count < state->size);

	int			j = state->count++;

	while (j > 0)
	{
		const int	i = (j - 1) / 2;

		if (heap_compare(state, &item, &state->items[i], checkIndex) >= 0)
			break;
		state->items[j] = state->items[i];
		j = i;
	}
	state->items[j] = item;
}

/* Removes the top; the former last item sinks from the root. */
void
heap_remove_top(TupleSorter *state, bool checkIndex)
{
	InterruptCheck();
	if (--state->count <= 0)
		return;

	SortItem   *items = state->items;
	const SortItem moving = items[state->count];
	const int	n = state->count;
	int			i = 0;

	for (;;)
	{
		int			j = 2 * i + 1;

		if (j >= n)
			break;
		if (j + 1 < n && heap_compare(state, &items[j], &items[j + 1], checkIndex) > 0)
			j++;
		if (heap_compare(state, &moving, &items[j], checkIndex) <= 0)
			break;
		items[i] = items[j];
		i = j;
	}
	items[i] = moving;
}

/* ---- the in-memory sort ---- */

inline void
swap_items(SortItem *a, SortItem *b)
{
	std::swap(*a, *b);
}

inline void
swap_ranges(SortItem *a, SortItem *b, size_t n)
{
	for (size_t i = 0; i < n; i++)
		swap_items(a + i, b + i);
}

template<typename Cmp>
SortItem *
median_of_three(SortItem *a, SortItem *b, SortItem *c, Cmp &cmp)
{
	return cmp(a, b) < 0 ? (cmp(b, c) < 0 ? b : (cmp(a, c) < 0 ? c : a))
		: (cmp(b, c) > 0 ? b : (cmp(a, c) < 0 ? a : c));
}

/* The fallback of a part that partitioned too deeply: every input stays O(n log n). */
template<typename Cmp>
void
heapsort_items(SortItem *a, size_t n, Cmp &cmp)
{
	auto sift_down = [&](size_t root, size_t end) {
		for (;;)
		{
			size_t		child = 2 * root + 1;

			if (child >= end)
				return;
			if (child + 1 < end && cmp(a + child, a + child + 1) < 0)
				child++;
			if (cmp(a + root, a + child) >= 0)
				return;
			swap_items(a + root, a + child);
			root = child;
		}
	};

	for (size_t i = n / 2; i-- > 0;)
		sift_down(i, n);
	for (size_t end = n - 1; end > 0; end--)
	{
		InterruptCheck();
		swap_items(a, a + end);
		sift_down(0, end);
	}
}

/*
 * Bentley and McIlroy's quicksort: insertion sort below 7 items, a
 * presorted check, a median-of-three (of nine above 40) pivot, three-way
 * partitioning, recursion into the smaller part only.
 */
template<typename Cmp>
void
quicksort_items(SortItem *a, size_t n, Cmp &cmp, int depthBudget)
{
	for (;;)
	{
		InterruptCheck();
		if (n < 7)
		{
			for (SortItem *pm = a + 1; pm < a + n; pm++)
				for (SortItem *pl = pm; pl > a && cmp(pl - 1, pl) > 0; pl--)
					swap_items(pl, pl - 1);
			return;
		}

		bool		presorted = true;

		for (SortItem *pm = a + 1; pm < a + n; pm++)
		{
			InterruptCheck();
			if (cmp(pm - 1, pm) > 0)
			{
				presorted = false;
				break;
			}
		}
		if (presorted)
			return;
		if (depthBudget-- <= 0)
		{
			heapsort_items(a, n, cmp);
			return;
		}

		SortItem   *pm = a + n / 2;

		if (n > 7)
		{
			SortItem   *pl = a;
			SortItem   *pn = a + n - 1;

			if (n > 40)
			{
				const size_t d = n / 8;

				pl = median_of_three(pl, pl + d, pl + 2 * d, cmp);
				pm = median_of_three(pm - d, pm, pm + d, cmp);
				pn = median_of_three(pn - 2 * d, pn - d, pn, cmp);
			}
			pm = median_of_three(pl, pm, pn, cmp);
		}
		swap_items(a, pm);

		SortItem   *pa = a + 1;
		SortItem   *pb = a + 1;
		SortItem   *pc = a + n - 1;
		SortItem   *pd = a + n - 1;

		for (;;)
		{
			int			r;

			while (pb <= pc && (r = cmp(pb, a)) <= 0)
			{
				if (r == 0)
					swap_items(pa++, pb);
				pb++;
				InterruptCheck();
			}
			while (pb <= pc && (r = cmp(pc, a)) >= 0)
			{
				if (r == 0)
					swap_items(pc, pd--);
				pc--;
				InterruptCheck();
			}
			if (pb > pc)
				break;
			swap_items(pb++, pc--);
		}

		SortItem   *pn = a + n;
		size_t		d1 = std::min<size_t>(static_cast<size_t>(pa - a), static_cast<size_t>(pb - pa));

		swap_ranges(a, pb - d1, d1);
		d1 = std::min<size_t>(static_cast<size_t>(pd - pc), static_cast<size_t>(pn - pd - 1));
		swap_ranges(pb, pn - d1, d1);

		const size_t below = static_cast<size_t>(pb - pa);
		const size_t above = static_cast<size_t>(pd - pc);

		if (below <= above)
		{
			if (below > 1)
				quicksort_items(a, below, cmp, depthBudget);
			if (above <= 1)
				return;
			a = pn - above;
			n = above;
		}
		else
		{
			if (above > 1)
				quicksort_items(pn - above, above, cmp, depthBudget);
			if (below <= 1)
				return;
			n = below;
		}
	}
}

void
sort_in_memory(TupleSorter *state)
{
	const size_t n = static_cast<size_t>(state->count);
	int			depthBudget = 0;

	for (size_t m = n; m > 1; m >>= 1)
		depthBudget += 2;

	if (state->onlyKey != nullptr)
	{
		SortSupport key = state->onlyKey;
		auto		cmp = [key](const SortItem *a, const SortItem *b) {
			return vq_apply_sort_key(a->leading, a->leading_null, b->leading, b->leading_null, key);
		};

		quicksort_items(state->items, n, cmp, depthBudget);
	}
	else
	{
		auto		cmp = [state](const SortItem *a, const SortItem *b) { return state->compare(a, b, state); };

		quicksort_items(state->items, n, cmp, depthBudget);
	}
}

/* ---- the engine ---- */

TupleSorter *
begin_common(int workMem, bool randomAccess)
{
	MemoryContext sortcontext = AllocSetContextCreate(CurrentMemoryContext, "TupleSort", ALLOCSET_DEFAULT_SIZES);
	MemoryContext old = SwitchToMemoryContext(sortcontext);
	TupleSorter *state = palloc0_object<TupleSorter>();

	if (trace_sort)
		vq_rusage_init(&state->ruStart);
	state->status = SortStatus::initial;
	state->randomAccess = randomAccess;
	state->allowedMem = static_cast<int64>(workMem) * 1024;
	state->availMem = state->allowedMem;
	state->sortcontext = sortcontext;
	state->size = kInitialItems;
	state->growAllowed = true;
	state->items = palloc_array<SortItem>(kInitialItems);
	use_mem(state, state->items);
	if (lack_mem(state))
		elog(ERROR, "insufficient memory allowed for sort");
	state->resultTape = -1;
	SwitchToMemoryContext(old);
	return state;
}

/* Tries to enlarge the item array; false when it stays as it is. */
bool
grow_items(TupleSorter *state)
{
	if (!state->growAllowed)
		return false;

	const int64 memNowUsed = state->allowedMem - state->availMem;
	int64		newsize;

	if (state->availMem < memNowUsed)
	{
		/* More than half the budget is spent: one last growth by the ratio that is left. */
		const double ratio = static_cast<double>(state->allowedMem) / static_cast<double>(memNowUsed);

		newsize = static_cast<int64>(static_cast<double>(state->size) * ratio);
		state->growAllowed = false;
	}
	else
		newsize = static_cast<int64>(state->size) * 2;

	if (newsize <= state->size)
	{
		state->growAllowed = false;
		return false;
	}

	const int64 maxsize = static_cast<int64>(MaxAllocRequest / sizeof(SortItem));

	if (newsize >= maxsize)
	{
		newsize = maxsize;
		state->growAllowed = false;
		if (newsize <= state->size)
			return false;
	}
	if (state->availMem < (newsize - state->size) * static_cast<int64>(sizeof(SortItem)))
	{
		state->growAllowed = false;
		return false;
	}

	free_mem(state, state->items);
	state->items = static_cast<SortItem *>(repalloc(state->items, static_cast<size_t>(newsize) * sizeof(SortItem)));
	state->size = static_cast<int>(newsize);
	use_mem(state, state->items);
	if (lack_mem(state))
		elog(ERROR, "unexpected out-of-memory situation in tuplesort");
	return true;
}

void
make_bounded_heap(TupleSorter *state)
{
	const int	tupcount = state->count;

	state->reverse_direction(state);
	state->count = 0;
	for (int i = 0; i < tupcount; i++)
	{
		if (state->count >= state->bound && state->compare(&state->items[i], &state->items[0], state) <= 0)
		{
			free_item(state, &state->items[i]);
			InterruptCheck();
			continue;
		}
		heap_insert(state, state->items[i], 0, false);
		if (state->count > state->bound)
		{
			free_item(state, &state->items[0]);
			heap_remove_top(state, false);
		}
	}
	state->status = SortStatus::bounded;
}

void
sort_bounded_heap(TupleSorter *state)
{
	const int	tupcount = state->count;

	while (state->count > 1)
	{
		const SortItem top = state->items[0];

		heap_remove_top(state, false);
		state->items[state->count] = top;
	}
	state->count = tupcount;
	state->reverse_direction(state);
	state->status = SortStatus::sorted_in_memory;
	state->boundUsed = true;
}

void
allocate_tape_arrays(TupleSorter *state)
{
	const size_t n = static_cast<size_t>(state->maxTapes);

	state->tapeActive = palloc0_array<bool>(n);
	state->prereadHead = palloc0_array<int>(n);
	state->prereadTail = palloc0_array<int>(n);
	state->slotsLeft = palloc0_array<int>(n);
	state->memLeft = palloc0_array<int64>(n);
	state->targetRuns = palloc0_array<int>(n);
	state->realRuns = palloc0_array<int>(n);
	state->dummyRuns = palloc0_array<int>(n);
	state->physTape = palloc0_array<int>(n);
}

void
inittapes(TupleSorter *state)
{
	int			maxTapes = tuplesort_merge_order(state->allowedMem) + 1;

	maxTapes = std::min(maxTapes, state->size / 2);
	state->maxTapes = maxTapes;
	state->tapeRange = maxTapes - 1;
	if (trace_sort)
		elog(LOG, "switching to external sort with %d tapes: %s", maxTapes, vq_rusage_show(&state->ruStart));

	const int64 tapeSpace = static_cast<int64>(maxTapes) * kTapeBufferOverhead;

	if (tapeSpace + static_cast<int64>(GetMemoryChunkSpace(state->items)) < state->allowedMem)
		state->availMem -= tapeSpace;

	PrepareTempTablespaces();
	state->tapeset = LogicalTapeSetCreate(maxTapes);
	allocate_tape_arrays(state);

	const int	ntuples = state->count;

	state->count = 0;
	for (int j = 0; j < ntuples; j++)
		heap_insert(state, state->items[j], 0, false);

	state->currentRun = 0;
	for (int j = 0; j < maxTapes; j++)
	{
		state->targetRuns[j] = 1;
		state->realRuns[j] = 0;
		state->dummyRuns[j] = 1;
		state->physTape[j] = j;
	}
	state->targetRuns[state->tapeRange] = 0;
	state->dummyRuns[state->tapeRange] = 0;
	state->level = 1;
	state->destTape = 0;
	state->status = SortStatus::building_runs;
}

/* Steps D3 and D4: the tape the next run goes to. */
void
selectnewtape(TupleSorter *state)
{
	if (state->dummyRuns[state->destTape] < state->dummyRuns[state->destTape + 1])
	{
		state->destTape++;
		return;
	}
	if (state->dummyRuns[state->destTape] != 0)
	{
		state->destTape = 0;
		return;
	}

	state->level++;

	const int	a = state->targetRuns[0];

	for (int j = 0; j < state->tapeRange; j++)
	{
		state->dummyRuns[j] = a + state->targetRuns[j + 1] - state->targetRuns[j];
		state->targetRuns[j] = a + state->targetRuns[j + 1];
	}
	state->destTape = 0;
}

void
dumptuples(TupleSorter *state, bool alltuples)
{
	while (state->count > 0 &&
		   (alltuples || (lack_mem(state) && state->count > 1) || state->count >= state->size))
	{
		const int	tape = state->physTape[state->destTape];

		state->write_out(state, tape, &state->items[0]);
		heap_remove_top(state, true);

		if (state->count == 0 || state->currentRun != state->items[0].index_word)
		{
			markrunend(state, tape);
			state->currentRun++;
			state->realRuns[state->destTape]++;
			state->dummyRuns[state->destTape]--;
			if (trace_sort)
				elog(LOG, "finished writing%s run %d to tape %d: %s", state->count == 0 ? " final" : "",
					 state->currentRun, state->destTape, vq_rusage_show(&state->ruStart));
			if (state->count == 0)
				break;
			selectnewtape(state);
		}
	}
}

void
puttuple_common(TupleSorter *state, SortItem *tuple)
{
	switch (state->status)
	{
		case SortStatus::initial:
			if (state->count >= state->size - 1)
				(void) grow_items(state);
			state->items[state->count++] = *tuple;
			if (state->bounded &&
				(state->count > state->bound * 2 || (state->count > state->bound && lack_mem(state))))
			{
				if (trace_sort)
					elog(LOG, "switching to bounded heapsort at %d tuples: %s", state->count,
						 vq_rusage_show(&state->ruStart));
				make_bounded_heap(state);
				return;
			}
			if (state->count < state->size && !lack_mem(state))
				return;
			inittapes(state);
			dumptuples(state, false);
			break;
		case SortStatus::bounded:
			if (state->compare(tuple, &state->items[0], state) <= 0)
			{
				free_item(state, tuple);
				InterruptCheck();
			}
			else
			{
				free_item(state, &state->items[0]);
				heap_remove_top(state, false);
				heap_insert(state, *tuple, 0, false);
			}
			break;
		case SortStatus::building_runs:
		{
			const int32 run = state->compare(tuple, &state->items[0], state) >= 0 ? state->currentRun
				: state->currentRun + 1;

			heap_insert(state, *tuple, run, true);
			dumptuples(state, false);
			break;
		}
		default:
			elog(ERROR, "invalid tuplesort state");
	}
}

/* ---- merging ---- */

void
prereadone(TupleSorter *state, int srcTape)
{
	if (!state->tapeActive[srcTape])
		return;

	const int64 priorAvail = state->availMem;

	state->availMem = state->memLeft[srcTape];
	while ((state->slotsLeft[srcTape] > 0 && !lack_mem(state)) || state->prereadHead[srcTape] == 0)
	{
		const uint32 len = getlen(state, srcTape, true);

		if (len == 0)
		{
			state->tapeActive[srcTape] = false;
			break;
		}

		SortItem	stup;

		state->read_in(state, &stup, srcTape, len);

		int			slot = state->freeSlotHead;

		if (slot != 0)
			state->freeSlotHead = state->items[slot].index_word;
		else
		{
			slot = state->firstUnusedSlot++;
			Assert(slot < state->size);
		}
		state->slotsLeft[srcTape]--;
		stup.index_word = 0;
		state->items[slot] = stup;
		if (state->prereadTail[srcTape] != 0)
			state->items[state->prereadTail[srcTape]].index_word = slot;
		else
			state->prereadHead[srcTape] = slot;
		state->prereadTail[srcTape] = slot;
	}

	const int64 spaceUsed = state->memLeft[srcTape] - state->availMem;

	state->memLeft[srcTape] = state->availMem;
	state->availMem = priorAvail - spaceUsed;
}

void
preread_all(TupleSorter *state)
{
	for (int tapenum = 0; tapenum < state->maxTapes; tapenum++)
		prereadone(state, tapenum);
}

/* Moves the head of srcTape's preread list into the heap; false when the list is empty. */
bool
refill_heap_from(TupleSorter *state, int srcTape)
{
	const int	slot = state->prereadHead[srcTape];

	if (slot == 0)
		return false;

	SortItem	next = state->items[slot];

	state->prereadHead[srcTape] = next.index_word;
	if (state->prereadHead[srcTape] == 0)
		state->prereadTail[srcTape] = 0;
	heap_insert(state, next, srcTape, false);
	state->items[slot].index_word = state->freeSlotHead;
	state->freeSlotHead = slot;
	state->slotsLeft[srcTape]++;
	return true;
}

void
beginmerge(TupleSorter *state)
{
	Assert(state->count == 0);
	std::fill(state->tapeActive, state->tapeActive + state->maxTapes, false);

	int			activeTapes = 0;

	for (int j = 0; j < state->tapeRange; j++)
	{
		if (state->dummyRuns[j] > 0)
			state->dummyRuns[j]--;
		else
		{
			Assert(state->realRuns[j] > 0);
			state->realRuns[j]--;
			state->tapeActive[state->physTape[j]] = true;
			activeTapes++;
		}
	}
	Assert(activeTapes > 0);
	state->activeTapes = activeTapes;

	std::fill(state->prereadHead, state->prereadHead + state->maxTapes, 0);
	std::fill(state->prereadTail, state->prereadTail + state->maxTapes, 0);
	state->freeSlotHead = 0;
	state->firstUnusedSlot = activeTapes;

	const int	slotsPerTape = (state->size - activeTapes) / activeTapes;
	const int64 spacePerTape = state->availMem / activeTapes;

	for (int tapenum = 0; tapenum < state->maxTapes; tapenum++)
		if (state->tapeActive[tapenum])
		{
			state->slotsLeft[tapenum] = slotsPerTape;
			state->memLeft[tapenum] = spacePerTape;
		}

	preread_all(state);
	for (int tapenum = 0; tapenum < state->maxTapes; tapenum++)
		(void) refill_heap_from(state, tapenum);
}

void
mergeonerun(TupleSorter *state)
{
	const int	destTape = state->physTape[state->tapeRange];

	beginmerge(state);
	while (state->count > 0)
	{
		const int	srcTape = state->items[0].index_word;
		const int64 priorAvail = state->availMem;

		state->write_out(state, destTape, &state->items[0]);
		state->memLeft[srcTape] += state->availMem - priorAvail;
		heap_remove_top(state, false);
		if (state->prereadHead[srcTape] == 0)
			preread_all(state);
		(void) refill_heap_from(state, srcTape);
	}
	markrunend(state, destTape);
	state->realRuns[state->tapeRange]++;
	if (trace_sort)
		elog(LOG, "finished %d-way merge step: %s", state->activeTapes, vq_rusage_show(&state->ruStart));
}

void
mergeruns(TupleSorter *state)
{
	Assert(state->status == SortStatus::building_runs && state->count == 0);

	if (state->currentRun == 1)
	{
		state->resultTape = state->physTape[state->destTape];
		LogicalTapeFreeze(state->tapeset, state->resultTape);
		state->status = SortStatus::sorted_on_tape;
		return;
	}

	const int	tapeRange = state->tapeRange;

	for (int tapenum = 0; tapenum < tapeRange; tapenum++)
		LogicalTapeRewind(state->tapeset, tapenum, false);

	for (;;)
	{
		if (!state->randomAccess)
		{
			bool		allOneRun = true;

			for (int j = 0; j < tapeRange && allOneRun; j++)
				allOneRun = state->realRuns[j] + state->dummyRuns[j] == 1;
			if (allOneRun)
			{
				LogicalTapeSetForgetFreeSpace(state->tapeset);
				beginmerge(state);
				state->status = SortStatus::final_merge;
				return;
			}
		}

		/* Step D5. */
		while (state->realRuns[tapeRange - 1] != 0 || state->dummyRuns[tapeRange - 1] != 0)
		{
			bool		allDummy = true;

			for (int j = 0; j < tapeRange && allDummy; j++)
				allDummy = state->dummyRuns[j] != 0;
			if (allDummy)
			{
				state->dummyRuns[tapeRange]++;
				for (int j = 0; j < tapeRange; j++)
					state->dummyRuns[j]--;
			}
			else
				mergeonerun(state);
		}

		/* Step D6. */
		if (--state->level == 0)
			break;
		LogicalTapeRewind(state->tapeset, state->physTape[tapeRange], false);
		LogicalTapeRewind(state->tapeset, state->physTape[tapeRange - 1], true);
		state->realRuns[tapeRange - 1] = 0;

		const int	svTape = state->physTape[tapeRange];
		const int	svDummy = state->dummyRuns[tapeRange];
		const int	svRuns = state->realRuns[tapeRange];

		for (int j = tapeRange; j > 0; j--)
		{
			state->physTape[j] = state->physTape[j - 1];
			state->dummyRuns[j] = state->dummyRuns[j - 1];
			state->realRuns[j] = state->realRuns[j - 1];
		}
		state->physTape[0] = svTape;
		state->dummyRuns[0] = svDummy;
		state->realRuns[0] = svRuns;
	}

	state->resultTape = state->physTape[tapeRange];
	LogicalTapeFreeze(state->tapeset, state->resultTape);
	state->status = SortStatus::sorted_on_tape;
}

/* ---- reading ---- */

bool
read_from_tape(TupleSorter *state, bool forward, SortItem *stup)
{
	const int	tape = state->resultTape;

	if (forward)
	{
		if (state->endReached)
			return false;

		const uint32 len = getlen(state, tape, true);

		if (len == 0)
		{
			state->endReached = true;
			return false;
		}
		state->read_in(state, stup, tape, len);
		return true;
	}

	if (!state->randomAccess)
		elog(ERROR, "backward fetch from a sort without random access");
	if (state->endReached)
	{
		/* Over the end marker and the last item's trailing word. */
		if (!LogicalTapeBackspace(state->tapeset, tape, 2 * kLengthWord))
			return false;
		state->endReached = false;
	}
	else
	{
		if (!LogicalTapeBackspace(state->tapeset, tape, kLengthWord))
			return false;

		const uint32 len = getlen(state, tape, false);

		if (!LogicalTapeBackspace(state->tapeset, tape, len + 2 * kLengthWord))
		{
			/* The item returned last was the first: leave it to be read forward again. */
			if (!LogicalTapeBackspace(state->tapeset, tape, len + kLengthWord))
				elog(ERROR, "bogus tuple length in backward scan");
			return false;
		}
	}

	const uint32 len = getlen(state, tape, false);

	if (!LogicalTapeBackspace(state->tapeset, tape, len))
		elog(ERROR, "bogus tuple length in backward scan");
	state->read_in(state, stup, tape, len);
	return true;
}

bool
read_from_final_merge(TupleSorter *state, SortItem *stup)
{
	if (state->count == 0)
		return false;

	*stup = state->items[0];

	const int	srcTape = stup->index_word;

	if (stup->tuple != nullptr)
	{
		const int64 space = static_cast<int64>(GetMemoryChunkSpace(stup->tuple));

		state->availMem += space;
		state->memLeft[srcTape] += space;
	}
	heap_remove_top(state, false);
	if (state->prereadHead[srcTape] == 0)
		prereadone(state, srcTape);
	(void) refill_heap_from(state, srcTape);
	return true;
}

/* The next item; *shouldFree tells whether it is now the caller's. */
bool
tuplesort_gettuple_common(TupleSorter *state, bool forward, SortItem *stup, bool *shouldFree)
{
	switch (state->status)
	{
		case SortStatus::sorted_in_memory:
			*shouldFree = false;
			if (forward)
			{
				if (state->readIndex < state->count)
				{
					*stup = state->items[state->readIndex++];
					return true;
				}
				state->endReached = true;
				if (state->bounded && state->readIndex >= state->bound)
					elog(ERROR, "retrieved too many tuples in a bounded sort");
				return false;
			}
			if (!state->randomAccess)
				elog(ERROR, "backward fetch from a sort without random access");
			if (state->readIndex <= 0)
				return false;
			if (state->endReached)
				state->endReached = false;
			else
			{
				state->readIndex--;
				if (state->readIndex <= 0)
					return false;
			}
			*stup = state->items[state->readIndex - 1];
			return true;
		case SortStatus::sorted_on_tape:
			*shouldFree = true;
			return read_from_tape(state, forward, stup);
		case SortStatus::final_merge:
			Assert(forward);
			*shouldFree = true;
			return read_from_final_merge(state, stup);
		default:
			elog(ERROR, "invalid tuplesort state");
			__builtin_unreachable();
	}
}

/* ---- rows ---- */

/* A minimal tuple seen through a heap-tuple handle, for column fetches. */
inline Datum
minimal_getattr(void *tuple, int attno, TupleDesc desc, bool *isnull)
{
	MinimalTuple mtup = static_cast<MinimalTuple>(tuple);
	HeapTupleData htup;

	htup.t_len = mtup->t_len + MINIMAL_TUPLE_OFFSET;
	htup.t_data = reinterpret_cast<HeapTupleHeader>(reinterpret_cast<char *>(mtup) - MINIMAL_TUPLE_OFFSET);
	return heap_getattr(&htup, attno, desc, isnull);
}

void
set_heap_leading(TupleSorter *state, SortItem *stup)
{
	stup->leading = minimal_getattr(stup->tuple, state->sortKeys[0].attno, state->tupDesc, &stup->leading_null);
}

int
comparetup_heap(const SortItem *a, const SortItem *b, TupleSorter *state)
{
	SortSupport keys = state->sortKeys;
	int			r = vq_apply_sort_key(a->leading, a->leading_null, b->leading, b->leading_null, &keys[0]);

	if (r != 0)
		return r;
	for (int k = 1; k < state->nKeys; k++)
	{
		bool		anull;
		bool		bnull;
		const Datum av = minimal_getattr(a->tuple, keys[k].attno, state->tupDesc, &anull);
		const Datum bv = minimal_getattr(b->tuple, keys[k].attno, state->tupDesc, &bnull);

		r = vq_apply_sort_key(av, anull, bv, bnull, &keys[k]);
		if (r != 0)
			return r;
	}
	return 0;
}

void
copytup_heap(TupleSorter *state, SortItem *stup, void *tup)
{
	stup->tuple = ExecCopySlotMinimalTuple(static_cast<TupleTableSlot *>(tup));
	use_mem(state, stup->tuple);
	set_heap_leading(state, stup);
}

void
writetup_heap(TupleSorter *state, int tapenum, SortItem *stup)
{
	MinimalTuple tuple = static_cast<MinimalTuple>(stup->tuple);

	write_framed(state, tapenum, reinterpret_cast<char *>(tuple) + kMinimalBodyOffset,
				 tuple->t_len - kMinimalBodyOffset);
	free_item(state, stup);
}

void
readtup_heap(TupleSorter *state, SortItem *stup, int tapenum, uint32 len)
{
	const uint32 bodylen = len - kLengthWord;
	MinimalTuple tuple = static_cast<MinimalTuple>(palloc(bodylen + kMinimalBodyOffset));

	use_mem(state, tuple);
	tuple->t_len = bodylen + kMinimalBodyOffset;
	tape_read_exact(state, tapenum, reinterpret_cast<char *>(tuple) + kMinimalBodyOffset, bodylen);
	read_trailing_word(state, tapenum);
	stup->tuple = tuple;
	set_heap_leading(state, stup);
}

void
reversedirection_heap(TupleSorter *state)
{
	for (int k = 0; k < state->nKeys; k++)
	{
		state->sortKeys[k].reverse = !state->sortKeys[k].reverse;
		state->sortKeys[k].nulls_first = !state->sortKeys[k].nulls_first;
	}
}

/* ---- index tuples ---- */

void
set_index_leading(TupleSorter *state, SortItem *stup)
{
	IndexTuple	tuple = static_cast<IndexTuple>(stup->tuple);

	if (state->scanKeys == nullptr)
	{
		/* A hash build's column 1 is the 32-bit hash code, whatever type the descriptor names. */
		uint32		code;

		memcpy(&code, reinterpret_cast<const char *>(tuple) + IndexInfoFindDataOffset(tuple->t_info), sizeof(code));
		stup->leading = UInt32GetDatum(code);
		stup->leading_null = false;
		return;
	}
	stup->leading = index_getattr(tuple, 1, RelationGetDescr(state->indexRel), &stup->leading_null);
}

/* One index column of two tuples under its scan key (and direct comparator, when it has one). */
int
apply_index_key(TupleSorter *state, int col, Datum a, bool anull, Datum b, bool bnull)
{
	ScanKey		key = &state->scanKeys[col];

	if (anull || bnull)
	{
		if (anull && bnull)
			return 0;

		const bool	nullsFirst = (key->sk_flags & VQ_SK_BT_NULLS_FIRST) != 0;

		return anull == nullsFirst ? -1 : 1;
	}

	const SortSupportData *fast = &state->fastKeys[col];
	const int32 r = fast->comparator != nullptr
		? fast->comparator(a, b, const_cast<SortSupportData *>(fast))
		: DatumGetInt32(FunctionCall2Coll(&key->sk_func, key->sk_collation, a, b));

	if ((key->sk_flags & VQ_SK_BT_DESC) == 0)
		return r;
	return r > 0 ? -1 : (r < 0 ? 1 : 0);
}

int
compare_heap_locators(const SortItem *a, const SortItem *b)
{
	const ItemPointerData *pa = &static_cast<IndexTuple>(a->tuple)->t_tid;
	const ItemPointerData *pb = &static_cast<IndexTuple>(b->tuple)->t_tid;
	const BlockNumber ba = ItemPointerGetBlockNumber(pa);
	const BlockNumber bb = ItemPointerGetBlockNumber(pb);

	if (ba != bb)
		return ba < bb ? -1 : 1;

	const OffsetNumber oa = ItemPointerGetOffsetNumber(pa);
	const OffsetNumber ob = ItemPointerGetOffsetNumber(pb);

	if (oa != ob)
		return oa < ob ? -1 : 1;
	return 0;
}

[[noreturn]] void
report_duplicate(const TupleSorter *state, IndexTuple tuple)
{
	Datum		values[INDEX_MAX_KEYS];
	bool		isnull[INDEX_MAX_KEYS];

	index_deform_tuple(tuple, RelationGetDescr(state->indexRel), values, isnull);

	char	   *keyDesc = BuildIndexValueDescription(state->indexRel, values, isnull);

	ereport(ERROR,
			(errcode(ERRCODE_UNIQUE_VIOLATION),
			 errmsg("could not create unique index \"%s\"", RelationGetRelationName(state->indexRel)),
			 keyDesc != nullptr ? errdetail("Key %s is duplicated.", keyDesc) : errdetail("Duplicate keys exist."),
			 errtableconstraint(state->heapRel, RelationGetRelationName(state->indexRel))));
	__builtin_unreachable();
}

int
comparetup_index_btree(const SortItem *a, const SortItem *b, TupleSorter *state)
{
	int			r = apply_index_key(state, 0, a->leading, a->leading_null, b->leading, b->leading_null);

	if (r != 0)
		return r;

	bool		equalHasNull = a->leading_null;
	IndexTuple	ta = static_cast<IndexTuple>(a->tuple);
	IndexTuple	tb = static_cast<IndexTuple>(b->tuple);
	TupleDesc	desc = RelationGetDescr(state->indexRel);

	for (int col = 1; col < state->nKeys; col++)
	{
		bool		anull;
		bool		bnull;
		const Datum av = index_getattr(ta, col + 1, desc, &anull);
		const Datum bv = index_getattr(tb, col + 1, desc, &bnull);

		r = apply_index_key(state, col, av, anull, bv, bnull);
		if (r != 0)
			return r;
		equalHasNull = equalHasNull || anull;
	}

	/* Every pair of equal keys meets in some comparison of any sort, so none goes unnoticed. */
	if (state->enforceUnique && !equalHasNull)
		report_duplicate(state, ta);
	return compare_heap_locators(a, b);
}

int
comparetup_index_hash(const SortItem *a, const SortItem *b, TupleSorter *state)
{
	const uint32 ha = DatumGetUInt32(a->leading) & state->hashMask;
	const uint32 hb = DatumGetUInt32(b->leading) & state->hashMask;

	if (ha != hb)
		return ha < hb ? -1 : 1;
	return compare_heap_locators(a, b);
}

void
copytup_index(TupleSorter *state, SortItem *stup, void *tup)
{
	const IndexTuple tuple = static_cast<IndexTuple>(tup);
	const Size	size = IndexTupleSize(tuple);
	void	   *copy = palloc(size);

	memcpy(copy, tuple, size);
	use_mem(state, copy);
	stup->tuple = copy;
	set_index_leading(state, stup);
}

void
writetup_index(TupleSorter *state, int tapenum, SortItem *stup)
{
	const IndexTuple tuple = static_cast<IndexTuple>(stup->tuple);

	write_framed(state, tapenum, tuple, static_cast<uint32>(IndexTupleSize(tuple)));
	free_item(state, stup);
}

void
readtup_index(TupleSorter *state, SortItem *stup, int tapenum, uint32 len)
{
	const uint32 tuplen = len - kLengthWord;
	void	   *tuple = palloc(tuplen);

	use_mem(state, tuple);
	tape_read_exact(state, tapenum, tuple, tuplen);
	read_trailing_word(state, tapenum);
	stup->tuple = tuple;
	set_index_leading(state, stup);
}

void
reversedirection_index_btree(TupleSorter *state)
{
	for (int col = 0; col < state->nKeys; col++)
		state->scanKeys[col].sk_flags ^= VQ_SK_BT_DESC | VQ_SK_BT_NULLS_FIRST;
}

void
reversedirection_index_hash(TupleSorter *)
{
	elog(ERROR, "reversedirection_index_hash is not implemented");
}

TupleSorter *
begin_index(Relation heapRel, Relation indexRel, int workMem, bool randomAccess)
{
	TupleSorter *state = begin_common(workMem, randomAccess);

	state->heapRel = heapRel;
	state->indexRel = indexRel;
	state->copy_in = copytup_index;
	state->write_out = writetup_index;
	state->read_in = readtup_index;
	return state;
}

/* One scan key per index column; columns whose operator class has a sort-support procedure compare directly. */
void
prepare_index_keys(TupleSorter *state)
{
	state->scanKeys = _bt_mkscankey_nodata(state->indexRel);
	state->fastKeys = palloc0_array<SortSupportData>(static_cast<size_t>(state->nKeys));
	for (int i = 0; i < state->nKeys; i++)
	{
		const Oid	proc = index_getprocid(state->indexRel, static_cast<AttrNumber>(i + 1), BTREE_SORTSUPPORT_PROC);

		state->fastKeys[i].context = CurrentMemoryContext;
		state->fastKeys[i].collation = state->scanKeys[i].sk_collation;
		if (proc != InvalidOid)
			(void) OidFunctionCall1Coll(proc, InvalidOid, PointerGetDatum(&state->fastKeys[i]));
	}
}

/* ---- heap tuples in the order of a B-tree index (clustering) ---- */

void
set_cluster_leading(TupleSorter *state, SortItem *stup)
{
	const AttrNumber first = state->indexInfo->keyAttrs[0];

	stup->leading = 0;
	stup->leading_null = false;
	if (first != 0)
		stup->leading = heap_getattr(static_cast<HeapTuple>(stup->tuple), first, state->tupDesc, &stup->leading_null);
}

int
comparetup_cluster(const SortItem *a, const SortItem *b, TupleSorter *state)
{
	const IndexInfo *info = state->indexInfo;
	HeapTuple	ta = static_cast<HeapTuple>(a->tuple);
	HeapTuple	tb = static_cast<HeapTuple>(b->tuple);
	int			nkey = 0;

	if (info->keyAttrs[0] != 0)
	{
		const int	r = apply_index_key(state, 0, a->leading, a->leading_null, b->leading, b->leading_null);

		if (r != 0 || state->nKeys == 1)
			return r;
		nkey = 1;
	}

	if (info->expressions == NIL)
	{
		for (; nkey < state->nKeys; nkey++)
		{
			bool		anull;
			bool		bnull;
			const Datum av = heap_getattr(ta, info->keyAttrs[nkey], state->tupDesc, &anull);
			const Datum bv = heap_getattr(tb, info->keyAttrs[nkey], state->tupDesc, &bnull);
			const int	r = apply_index_key(state, nkey, av, anull, bv, bnull);

			if (r != 0)
				return r;
		}
		return 0;
	}

	/* Expression columns: every key of both rows, computed in per-row memory. */
	ExprContext *econtext = state->estate->per_tuple_context;
	Datum		avalues[INDEX_MAX_KEYS];
	bool		anulls[INDEX_MAX_KEYS];
	Datum		bvalues[INDEX_MAX_KEYS];
	bool		bnulls[INDEX_MAX_KEYS];

	MemoryContextReset(econtext->per_tuple_memory);
	ExecStoreTuple(ta, econtext->scan_tuple, InvalidBuffer, false);
	FormIndexDatum(state->indexInfo, econtext->scan_tuple, state->estate, avalues, anulls);
	ExecStoreTuple(tb, econtext->scan_tuple, InvalidBuffer, false);
	FormIndexDatum(state->indexInfo, econtext->scan_tuple, state->estate, bvalues, bnulls);
	for (; nkey < state->nKeys; nkey++)
	{
		const int	r = apply_index_key(state, nkey, avalues[nkey], anulls[nkey], bvalues[nkey], bnulls[nkey]);

		if (r != 0)
			return r;
	}
	return 0;
}

void
copytup_cluster(TupleSorter *state, SortItem *stup, void *tup)
{
	stup->tuple = heap_copytuple(static_cast<HeapTuple>(tup));
	use_mem(state, stup->tuple);
	set_cluster_leading(state, stup);
}

/* Body: the tuple's own locator, then its header and data. */
void
writetup_cluster(TupleSorter *state, int tapenum, SortItem *stup)
{
	HeapTuple	tuple = static_cast<HeapTuple>(stup->tuple);
	const uint32 len = tuple->t_len + sizeof(ItemPointerData) + kLengthWord;

	tape_write(state, tapenum, &len, sizeof(len));
	tape_write(state, tapenum, &tuple->t_self, sizeof(ItemPointerData));
	tape_write(state, tapenum, tuple->t_data, tuple->t_len);
	if (state->randomAccess)
		tape_write(state, tapenum, &len, sizeof(len));
	free_item(state, stup);
}

void
readtup_cluster(TupleSorter *state, SortItem *stup, int tapenum, uint32 len)
{
	const uint32 t_len = len - sizeof(ItemPointerData) - kLengthWord;
	HeapTuple	tuple = static_cast<HeapTuple>(palloc(HEAPTUPLESIZE + t_len));

	use_mem(state, tuple);
	tuple->t_len = t_len;
	tuple->t_data = reinterpret_cast<HeapTupleHeader>(reinterpret_cast<char *>(tuple) + HEAPTUPLESIZE);
	tape_read_exact(state, tapenum, &tuple->t_self, sizeof(ItemPointerData));
	tuple->t_tableOid = InvalidOid;
	tape_read_exact(state, tapenum, tuple->t_data, t_len);
	read_trailing_word(state, tapenum);
	stup->tuple = tuple;
	set_cluster_leading(state, stup);
}

/* ---- values ---- */

int
comparetup_datum(const SortItem *a, const SortItem *b, TupleSorter *state)
{
	return vq_apply_sort_key(a->leading, a->leading_null, b->leading, b->leading_null, state->onlyKey);
}

void
copytup_datum(TupleSorter *, SortItem *, void *)
{
	elog(ERROR, "copytup_datum() should not be called");
}

void
writetup_datum(TupleSorter *state, int tapenum, SortItem *stup)
{
	if (stup->leading_null)
		write_framed(state, tapenum, nullptr, 0);
	else if (state->datumTypeByVal)
		write_framed(state, tapenum, &stup->leading, sizeof(Datum));
	else
		write_framed(state, tapenum, DatumGetPointer(stup->leading),
					 static_cast<uint32>(datumGetSize(stup->leading, false, state->datumTypeLen)));
	free_item(state, stup);
}

void
readtup_datum(TupleSorter *state, SortItem *stup, int tapenum, uint32 len)
{
	const uint32 bodylen = len - kLengthWord;

	stup->tuple = nullptr;
	stup->leading_null = false;
	if (bodylen == 0)
	{
		stup->leading = 0;
		stup->leading_null = true;
	}
	else if (state->datumTypeByVal)
	{
		if (bodylen != sizeof(Datum))
			elog(ERROR, "unexpected end of data");
		tape_read_exact(state, tapenum, &stup->leading, sizeof(Datum));
	}
	else
	{
		void	   *raw = palloc(bodylen);

		use_mem(state, raw);
		tape_read_exact(state, tapenum, raw, bodylen);
		stup->leading = PointerGetDatum(raw);
		stup->tuple = raw;
	}
	read_trailing_word(state, tapenum);
}

void
reversedirection_datum(TupleSorter *state)
{
	state->onlyKey->reverse = !state->onlyKey->reverse;
	state->onlyKey->nulls_first = !state->onlyKey->nulls_first;
}

}								/* namespace */

/* ---- entry points ---- */

TupleSorter *
tuplesort_begin_heap(TupleDesc tupDesc, int nkeys, const AttrNumber *attNums, const Oid *sortOperators,
					 const Oid *sortCollations, const bool *nullsFirstFlags, int workMem, bool randomAccess)
{
	TupleSorter *state = begin_common(workMem, randomAccess);
	SortContextScope scope(state);

	Assert(nkeys > 0);
	if (trace_sort)
		elog(LOG, "begin tuple sort: nkeys = %d, workMem = %d, randomAccess = %c", nkeys, workMem,
			 *flag_text(randomAccess));
	state->nKeys = nkeys;
	state->compare = comparetup_heap;
	state->copy_in = copytup_heap;
	state->write_out = writetup_heap;
	state->read_in = readtup_heap;
	state->reverse_direction = reversedirection_heap;
	state->tupDesc = tupDesc;
	state->sortKeys = palloc0_array<SortSupportData>(static_cast<size_t>(nkeys));
	for (int i = 0; i < nkeys; i++)
	{
		SortSupport key = &state->sortKeys[i];

		Assert(attNums[i] != 0 && sortOperators[i] != InvalidOid);
		key->context = CurrentMemoryContext;
		key->collation = sortCollations[i];
		key->nulls_first = nullsFirstFlags[i];
		key->attno = attNums[i];
		PrepareSortSupportFromOrderingOp(sortOperators[i], key);
	}
	if (nkeys == 1)
		state->onlyKey = state->sortKeys;
	return state;
}

TupleSorter *
tuplesort_begin_cluster(TupleDesc tupDesc, Relation indexRel, int workMem, bool randomAccess)
{
	TupleSorter *state = begin_common(workMem, randomAccess);
	SortContextScope scope(state);

	state->nKeys = RelationGetDescr(indexRel)->natts;
	if (trace_sort)
		elog(LOG, "begin tuple sort: nkeys = %d, workMem = %d, randomAccess = %c", state->nKeys, workMem,
			 *flag_text(randomAccess));
	state->compare = comparetup_cluster;
	state->copy_in = copytup_cluster;
	state->write_out = writetup_cluster;
	state->read_in = readtup_cluster;
	state->reverse_direction = reversedirection_index_btree;
	state->tupDesc = tupDesc;
	state->indexRel = indexRel;
	state->indexInfo = BuildIndexInfo(indexRel);
	prepare_index_keys(state);
	if (state->indexInfo->expressions != NIL)
	{
		/* The rows go through a slot of the table's row type when the keys are computed. */
		state->estate = CreateExecutorState();

		ExprContext *econtext = MakePerTupleExprContext(state->estate);

		econtext->scan_tuple = MakeSingleTupleTableSlot(tupDesc);
	}
	return state;
}

TupleSorter *
tuplesort_begin_index_btree(Relation heapRel, Relation indexRel, bool enforceUnique, int workMem, bool randomAccess)
{
	TupleSorter *state = begin_index(heapRel, indexRel, workMem, randomAccess);
	SortContextScope scope(state);

	if (trace_sort)
		elog(LOG, "begin index sort: unique = %c, workMem = %d, randomAccess = %c", *flag_text(enforceUnique),
			 workMem, *flag_text(randomAccess));
	state->nKeys = RelationGetDescr(indexRel)->natts;
	state->compare = comparetup_index_btree;
	state->reverse_direction = reversedirection_index_btree;
	state->enforceUnique = enforceUnique;
	prepare_index_keys(state);
	return state;
}

TupleSorter *
tuplesort_begin_index_hash(Relation heapRel, Relation indexRel, uint32 hashMask, int workMem, bool randomAccess)
{
	TupleSorter *state = begin_index(heapRel, indexRel, workMem, randomAccess);
	SortContextScope scope(state);

	if (trace_sort)
		elog(LOG, "begin index sort: hash_mask = 0x%x, workMem = %d, randomAccess = %c", hashMask, workMem,
			 *flag_text(randomAccess));
	state->nKeys = 1;
	state->compare = comparetup_index_hash;
	state->reverse_direction = reversedirection_index_hash;
	state->hashMask = hashMask;
	return state;
}

TupleSorter *
tuplesort_begin_datum(Oid datumType, Oid sortOperator, Oid sortCollation, bool nullsFirstFlag, int workMem,
					  bool randomAccess)
{
	TupleSorter *state = begin_common(workMem, randomAccess);
	SortContextScope scope(state);

	if (trace_sort)
		elog(LOG, "begin datum sort: workMem = %d, randomAccess = %c", workMem, *flag_text(randomAccess));
	state->nKeys = 1;
	state->compare = comparetup_datum;
	state->copy_in = copytup_datum;
	state->write_out = writetup_datum;
	state->read_in = readtup_datum;
	state->reverse_direction = reversedirection_datum;
	state->datumType = datumType;
	get_typlenbyval(datumType, &state->datumTypeLen, &state->datumTypeByVal);

	SortSupport key = palloc0_object<SortSupportData>();

	key->context = CurrentMemoryContext;
	key->collation = sortCollation;
	key->nulls_first = nullsFirstFlag;
	PrepareSortSupportFromOrderingOp(sortOperator, key);
	state->onlyKey = key;
	return state;
}

void
tuplesort_set_bound(TupleSorter *state, int64 bound)
{
	Assert(state->status == SortStatus::initial && state->count == 0);
	if (bound > kMaxBound || bound < 0)
		return;
	state->bounded = true;
	state->bound = static_cast<int32>(bound);
}

void
tuplesort_puttupleslot(TupleSorter *state, TupleTableSlot *slot)
{
	SortContextScope scope(state);
	SortItem	stup;

	stup.index_word = 0;
	state->copy_in(state, &stup, slot);
	puttuple_common(state, &stup);
}

void
tuplesort_putheaptuple(TupleSorter *state, HeapTuple tuple)
{
	SortContextScope scope(state);
	SortItem	stup;

	stup.index_word = 0;
	state->copy_in(state, &stup, tuple);
	puttuple_common(state, &stup);
}

void
tuplesort_putindextuple(TupleSorter *state, IndexTuple tuple)
{
	SortContextScope scope(state);
	SortItem	stup;

	stup.index_word = 0;
	state->copy_in(state, &stup, tuple);
	puttuple_common(state, &stup);
}

void
tuplesort_putdatum(TupleSorter *state, Datum val, bool isNull)
{
	SortContextScope scope(state);
	SortItem	stup;

	stup.index_word = 0;
	stup.leading_null = isNull;
	if (isNull || state->datumTypeByVal)
	{
		stup.leading = isNull ? 0 : val;
		stup.tuple = nullptr;
	}
	else
	{
		stup.leading = datumCopy(val, false, state->datumTypeLen);
		stup.tuple = DatumGetPointer(stup.leading);
		use_mem(state, stup.tuple);
	}
	puttuple_common(state, &stup);
}

void
tuplesort_performsort(TupleSorter *state)
{
	SortContextScope scope(state);

	if (trace_sort)
		elog(LOG, "performsort starting: %s", vq_rusage_show(&state->ruStart));
	switch (state->status)
	{
		case SortStatus::initial:
			if (state->count > 1)
				sort_in_memory(state);
			state->status = SortStatus::sorted_in_memory;
			break;
		case SortStatus::bounded:
			sort_bounded_heap(state);
			break;
		case SortStatus::building_runs:
			dumptuples(state, true);
			mergeruns(state);
			break;
		default:
			elog(ERROR, "invalid tuplesort state");
	}
	state->readIndex = 0;
	state->endReached = false;
	state->markBlock = 0;
	state->markOffset = 0;
	state->markEndReached = false;
	if (trace_sort)
	{
		if (state->status == SortStatus::final_merge)
			elog(LOG, "performsort done (except %d-way final merge): %s", state->activeTapes,
				 vq_rusage_show(&state->ruStart));
		else
			elog(LOG, "performsort done: %s", vq_rusage_show(&state->ruStart));
	}
}

bool
tuplesort_gettupleslot(TupleSorter *state, bool forward, TupleTableSlot *slot)
{
	SortItem	stup;
	bool		shouldFree;
	bool		found;

	{
		SortContextScope scope(state);

		found = tuplesort_gettuple_common(state, forward, &stup, &shouldFree);
	}
	if (!found)
	{
		ExecClearTuple(slot);
		return false;
	}
	ExecStoreMinimalTuple(static_cast<MinimalTuple>(stup.tuple), slot, shouldFree);
	return true;
}

HeapTuple
tuplesort_getheaptuple(TupleSorter *state, bool forward, bool *shouldFree)
{
	SortContextScope scope(state);
	SortItem	stup;

	if (!tuplesort_gettuple_common(state, forward, &stup, shouldFree))
		return nullptr;
	return static_cast<HeapTuple>(stup.tuple);
}

IndexTuple
tuplesort_getindextuple(TupleSorter *state, bool forward, bool *shouldFree)
{
	SortContextScope scope(state);
	SortItem	stup;

	if (!tuplesort_gettuple_common(state, forward, &stup, shouldFree))
		return nullptr;
	return static_cast<IndexTuple>(stup.tuple);
}

bool
tuplesort_getdatum(TupleSorter *state, bool forward, Datum *val, bool *isNull)
{
	SortItem	stup;
	bool		shouldFree;

	{
		SortContextScope scope(state);

		if (!tuplesort_gettuple_common(state, forward, &stup, &shouldFree))
			return false;
	}
	*isNull = stup.leading_null;
	if (stup.leading_null || state->datumTypeByVal || shouldFree)
		*val = stup.leading;
	else
		*val = datumCopy(stup.leading, false, state->datumTypeLen);	/* the caller's own copy */
	return true;
}

void
tuplesort_rescan(TupleSorter *state)
{
	SortContextScope scope(state);

	Assert(state->randomAccess);
	switch (state->status)
	{
		case SortStatus::sorted_in_memory:
			state->readIndex = 0;
			break;
		case SortStatus::sorted_on_tape:
			LogicalTapeRewind(state->tapeset, state->resultTape, false);
			break;
		default:
			elog(ERROR, "invalid tuplesort state");
	}
	state->endReached = false;
	state->markBlock = 0;
	state->markOffset = 0;
	state->markEndReached = false;
}

void
tuplesort_markpos(TupleSorter *state)
{
	SortContextScope scope(state);

	Assert(state->randomAccess);
	switch (state->status)
	{
		case SortStatus::sorted_in_memory:
			state->markOffset = state->readIndex;
			break;
		case SortStatus::sorted_on_tape:
			LogicalTapeTell(state->tapeset, state->resultTape, &state->markBlock, &state->markOffset);
			break;
		default:
			elog(ERROR, "invalid tuplesort state");
	}
	state->markEndReached = state->endReached;
}

void
tuplesort_restorepos(TupleSorter *state)
{
	SortContextScope scope(state);

	Assert(state->randomAccess);
	switch (state->status)
	{
		case SortStatus::sorted_in_memory:
			state->readIndex = state->markOffset;
			break;
		case SortStatus::sorted_on_tape:
			if (!LogicalTapeSeek(state->tapeset, state->resultTape, state->markBlock, state->markOffset))
				elog(ERROR, "tuplesort_restorepos failed");
			break;
		default:
			elog(ERROR, "invalid tuplesort state");
	}
	state->endReached = state->markEndReached;
}

void
tuplesort_get_stats(TupleSorter *state, const char **sortMethod, const char **spaceType, long *spaceUsed)
{
	if (state->tapeset != nullptr)
	{
		*spaceType = "Disk";
		*spaceUsed = static_cast<long>(LogicalTapeSetBlocks(state->tapeset)) * (BLCKSZ / 1024);
	}
	else
	{
		*spaceType = "Memory";
		*spaceUsed = static_cast<long>((state->allowedMem - state->availMem + 1023) / 1024);
	}
	switch (state->status)
	{
		case SortStatus::sorted_in_memory:
			*sortMethod = state->boundUsed ? "top-N heapsort" : "quicksort";
			break;
		case SortStatus::sorted_on_tape:
			*sortMethod = "external sort";
			break;
		case SortStatus::final_merge:
			*sortMethod = "external merge";
			break;
		default:
			*sortMethod = "still in progress";
			break;
	}
}

void
tuplesort_end(TupleSorter *state)
{
	MemoryContext sortcontext = state->sortcontext;
	MemoryContext old = SwitchToMemoryContext(sortcontext);
	const bool	external = state->tapeset != nullptr;
	const long	spaceUsed = external ? static_cast<long>(LogicalTapeSetBlocks(state->tapeset))
		: static_cast<long>((state->allowedMem - state->availMem + 1023) / 1024);

	if (external)
		LogicalTapeSetClose(state->tapeset);
	if (state->estate != nullptr)
	{
		ExecDropSingleTupleTableSlot(state->estate->per_tuple_context->scan_tuple);
		FreeExecutorState(state->estate);
	}
	if (trace_sort)
	{
		if (external)
			elog(LOG, "external sort ended, %ld disk blocks used: %s", spaceUsed, vq_rusage_show(&state->ruStart));
		else
			elog(LOG, "internal sort ended, %ld KB used: %s", spaceUsed, vq_rusage_show(&state->ruStart));
	}
	SwitchToMemoryContext(old);
	MemoryContextDelete(sortcontext);
}

/*
 * Runs a merge may read at once within allowedMem bytes: each input tape
 * costs three 8192-byte blocks of buffer overhead plus 32 blocks of merge
 * buffer; never fewer than six.
 */
int
tuplesort_merge_order(int64 allowedMem)
{
	const int64 mOrder = (allowedMem - kTapeBufferOverhead) / (kMergeBufferSize + kTapeBufferOverhead);

	return static_cast<int>(std::max<int64>(mOrder, 6));
}
