/*
 * tuplesort.cpp
 *	  The general sort: rows, index tuples of B-tree and hash builds, and
 *	  single values, within a memory budget.
 *
 * Items are collected in an array of SortItem entries, each carrying its
 * leading key so that most comparisons never touch the tuple.  A leading
 * key of eight bytes passed by reference (float8, int8, a timestamp) of a
 * row, of a B-tree index tuple or of a table row sorted in an index's
 * order is carried by value: the item holds the eight bytes and the
 * comparator is handed their address in the item, so that a comparison
 * reads no tuple at all (the heap of an external sort spans the whole
 * budget, and a load through each item's pointer missed the cache twice
 * a comparison).  While the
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

// A sort goes from initial to sorted_in_memory, directly or through bounded, or else through
// building_runs to sorted_on_tape or final_merge. puttuple_common accepts items in the first three
// states, tuplesort_performsort ends them, and tuplesort_gettuple_common reads in the last three.
enum class SortStatus
{
	initial,					/* collecting items unsorted in the array */
	bounded,					/* the array is a heap of the best items, reversed */
	building_runs,				/* items pass through a run-numbered heap onto tapes */
	sorted_in_memory,
	sorted_on_tape,				/* the whole result is one frozen tape */
	// No stored result exists in this state: items are used up as they are returned, so there is
	// no backward read, rescan or mark. merge_runs picks it only for a sort without random access.
	final_merge,				/* the last merge runs while the caller reads */
};

/*
 * One item: the sort's own copy (null for a null or by-value value) and its
 * leading key: the key's Datum, or for a row sort whose leading_inline is
 * set the key's eight bytes themselves (leading_key gives the Datum).
 */
struct SortItem
{
	// Owned by the sort and charged to its budget while it stays in the array. For a by-reference
	// value it points at the same bytes as leading, and it is there so that free_item has
	// something to free.
	void	   *tuple;
	// Unless leading_inline is set, a by-reference key points into the tuple and is valid no
	// longer than the tuple is.
	Datum		leading;
	bool		leading_null;
	// One field can serve these uses because an item is in the run heap, in the merge heap or on a
	// slot list at any one time. On a list, 0 means no further slot, so slot 0 must stay off the
	// lists.
	int32		index_word;		/* run number, source tape, or next slot of a list */
};

constexpr int kInitialItems = 1024;
constexpr int kReadAhead = 8;		/* items whose tuples a forward read of a sorted array asks for early */
constexpr int64 kTapeBufferOverhead = 3 * BLCKSZ;
constexpr int64 kMergeBufferSize = 32 * BLCKSZ;
// puttuple_common compares the item count with bound * 2 in int arithmetic; this limit keeps the
// product from overflowing.
constexpr int64 kMaxBound = INT_MAX / 2;
// The length word counts itself, so even an item with an empty body is written as 4 and cannot be
// mistaken for the zero word that ends a run.
constexpr uint32 kLengthWord = sizeof(uint32);
/* A minimal tuple's tape body starts at its infomask2 field. */
constexpr uint32 kMinimalBodyOffset = offsetof(MinimalTupleData, t_infomask2);

}								/* namespace */

// The whole state of one sort. It is allocated in sort_memory itself, so deleting that context in
// tuplesort_end frees it too. The begin functions fill in the operation pointers and the key
// fields, and the engine then reads, writes and copies every kind of item through those pointers.
struct TupleSorter
{
	SortStatus	status;
	int			key_count;
	bool		random_access;
	bool		bounded;
	bool		bound_used;
	int32		bound;
	// use_mem lowers it and free_mem raises it, so allowed minus available is what has been spent;
	// grow_items and tuplesort_get_stats both work from that difference.
	int64		available;		/* may go negative: lacking memory */
	int64		allowed;
	int			max_tapes;
	// The number of input tapes of a merge, one less than max_tapes. Used as an index into the
	// arrays per logical tape, it names the output tape.
	int			tape_range;
	MemoryContext sort_memory;
	TapeSetHandle *tape_set;

	/* The operations of the kind of item. */
	int			(*compare) (const SortItem *a, const SortItem *b, TupleSorter *state);
	void		(*copy_item_in) (TupleSorter *state, SortItem *stup, void *tup);
	void		(*write_item) (TupleSorter *state, int tapenum, SortItem *stup);
	// The caller has already consumed the length word and passes it as len. The routine reads the
	// body and any trailing word, charges the copy it makes, and sets every field of the item but
	// index_word.
	void		(*read_item) (TupleSorter *state, SortItem *stup, int tapenum, uint32 len);
	// A bounded sort calls this twice, before its heap is built and after the heap is taken apart,
	// so that compare ends up in its original order.
	void		(*reverse_direction) (TupleSorter *state);

	SortItem   *items;
	int			count;
	int			size;
	// Nothing sets this back to true once it is false. A full array then sends the sort to tapes,
	// unless a bound has turned it into a heap first.
	bool		may_grow;

	// The run being written, counted from 0. After the last dump it equals the number of runs
	// written, which is how merge_runs recognizes a single run.
	int			current_run;

	/* Merge bookkeeping, per physical tape. */
	bool	   *tape_active;
	int		   *preread_head;	/* slot indexes; 0 = empty list */
	int		   *preread_tail;
	int		   *slots_left;
	// Each tape's own share of the budget. preread_tape puts it in the place of available while it
	// reads, so that lack_mem judges this tape alone.
	int64	   *memory_left;
	// Slots given back by refill_heap_from, chained through index_word; preread_tape takes from
	// here before it advances first_unused_slot.
	int			free_slot_head;
	int			first_unused_slot;

	/* Algorithm D, per logical tape index. */
	int			level;
	// The logical tape that takes the next run; it must go through physical_tape before it can be
	// used as a tape number.
	int			dest_index;
	int		   *target_runs;		/* Knuth's A */
	int		   *real_runs;
	int		   *dummy_runs;		/* Knuth's D */
	int		   *physical_tape;		/* Knuth's TAPE */
	int			active_tapes;

	int			result_tape;

	/* Read position and mark. */
	int			read_index;
	bool		end_reached;
	int32		mark_block;
	int			mark_offset;		/* in memory: the array index */
	bool		mark_end_reached;

	/* Per kind. */
	TupleDesc	row_desc;
	SortSupport row_keys;
	// Set for value sorts and for row sorts on one column; sort_in_memory then compares without
	// opening a tuple.
	SortSupport only_key;		/* set when the leading key decides the whole order */
	bool		leading_inline;	/* the items hold their leading key's eight bytes */
	Relation	heap_rel;
	Relation	index_rel;
	ScanKey		scan_keys;
	SortSupportData *direct_keys;	/* B-tree: per column its direct comparator, when it has one */
	bool		enforce_unique;
	uint32		hash_mask;
	Oid			value_type;
	int16		value_len;
	bool		value_by_val;
	IndexInfo  *index_info;		/* clustering: the index's key columns and expressions */
	ExecutorState *key_state;		/* clustering by an expression index: computes the keys */

	VqResourceUsage trace_start;
};

namespace
{

/* ---- memory accounting ---- */

inline void
use_mem(TupleSorter *state, void *chunk)
{
	// The charge is the chunk's size as the allocator sees it, which can be more than was asked
	// for. Each charge needs its matching free_mem on the same chunk, or the balance drifts.
	state->available -= static_cast<int64>(GetMemoryChunkSpace(chunk));
}

inline void
free_mem(TupleSorter *state, void *chunk)
{
	// Must run before the chunk is freed or reallocated, because the allocator is asked about the
	// chunk itself.
	state->available += static_cast<int64>(GetMemoryChunkSpace(chunk));
}

inline bool
lack_mem(const TupleSorter *state)
{
	// A balance of exactly zero is still enough. The test comes after the charge, so the budget is
	// overrun by an allocation before the sort reacts.
	return state->available < 0;
}

/* Frees an item's copy and returns its charge. */
void
free_item(TupleSorter *state, SortItem *stup)
{
	if (stup->tuple != nullptr)
	{
		// The order matters, since the charge is read from the chunk. Setting the pointer to null
		// makes a second call do nothing, but leading is left alone and may still point into the
		// freed tuple.
		free_mem(state, stup->tuple);
		pfree(stup->tuple);
		stup->tuple = nullptr;
	}
}

/* Switches to the sort's context for the life of one operation. */
class SortContextScope
{
public:
	// Whatever is allocated while the object lives, item copies above all, lands in sort_memory;
	// the destructor gives the caller its context back on each return path.
	explicit SortContextScope(TupleSorter *state) : saved_(SwitchToMemoryContext(state->sort_memory)) {}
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
	LogicalTapeWrite(state->tape_set, tapenum, ptr, size);
}

void
tape_read_exact(TupleSorter *state, int tapenum, void *ptr, size_t size)
{
	if (LogicalTapeRead(state->tape_set, tapenum, ptr, size) != size)
		elog(ERROR, "unexpected end of data");
}

/* The length word of the next item; 0 ends a run (an error unless eofOK). */
uint32
getlen(TupleSorter *state, int tapenum, bool eofOK)
{
	uint32		len;

	// A short read here means that the tape stops without a zero word, which is an error even when
	// eofOK is set.
	if (LogicalTapeRead(state->tape_set, tapenum, &len, sizeof(len)) != sizeof(len))
		elog(ERROR, "unexpected end of tape");
	if (len == 0 && !eofOK)
		elog(ERROR, "unexpected end of data");
	return len;
}

void
write_run_end(TupleSorter *state, int tapenum)
{
	const uint32 zero = 0;

	tape_write(state, tapenum, &zero, sizeof(zero));
}

/* Writes one item: its length word, body and, with random access, the trailing word. */
void
write_framed(TupleSorter *state, int tapenum, const void *body, uint32 bodylen)
{
	// With random access a body of 40 bytes takes 48 bytes on tape: the word 44, the body, and 44
	// again. The second word lets read_from_tape find the start of an item from its end.
	const uint32 len = bodylen + kLengthWord;

	tape_write(state, tapenum, &len, sizeof(len));
	if (bodylen > 0)
		tape_write(state, tapenum, body, bodylen);
	if (state->random_access)
		tape_write(state, tapenum, &len, sizeof(len));
}

void
read_trailing_word(TupleSorter *state, int tapenum)
{
	// The value is not used; it is read to move past it. If it were left, the next getlen would
	// take it for the length of the following item.
	if (state->random_access)
	{
		uint32		trailing;

		tape_read_exact(state, tapenum, &trailing, sizeof(trailing));
	}
}

/* ---- the heap ---- */

inline int
heap_compare(TupleSorter *state, const SortItem *a, const SortItem *b, bool checkIndex)
{
	// Run numbers come before keys, so items held back for the next run stay below those of the
	// current one whatever their keys are. The merge passes checkIndex as false, because
	// index_word then holds a tape number that must not influence the order.
	if (checkIndex && a->index_word != b->index_word)
		return a->index_word < b->index_word ? -1 : 1;
	return state->compare(a, b, state);
}

// The item is passed by value because callers hand in elements of state->items, which the shifting
// below may overwrite. With the copy, build_bounded_heap and inittapes can turn the array into a
// heap in place, as the heap never grows past the element just read.
void
heap_insert(TupleSorter *state, SortItem item, int32 index_word, bool checkIndex)
{
	InterruptCheck();
	item.index_word = index_word;
	Assert(state->count < state->size);

	int			j = state->count++;

	// Larger parents move down one place and the item is stored once at the end, which saves a
	// swap per level. An equal parent stops the climb.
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
	// The old top is not compared with anything here, so its tuple may already have been freed, as
	// it is after write_item. A caller that still wants the item must copy it first.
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

		// The smaller child must be the one to move up; the larger one would end up above its
		// sibling and break the heap.
		if (j + 1 < n && heap_compare(state, &items[j], &items[j + 1], checkIndex) > 0)
			j++;
		if (heap_compare(state, &moving, &items[j], checkIndex) <= 0)
			break;
		items[i] = items[j];
		i = j;
	}
	// The moved item came from index n, just past the shrunken heap. That slot is now spare, and
	// bounded_heap_to_sorted relies on it.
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

// Returns the address of the middle item and moves nothing; it takes two or three comparisons.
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
	// This heap has its largest item on top, the opposite of the one heap_insert keeps, because
	// each pass below moves the top to the end of a shrinking range and so leaves ascending order.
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

	// Items from n / 2 on have no children and are heaps already. Testing before the decrement
	// lets the unsigned index reach 0 without wrapping around.
	for (size_t i = n / 2; i-- > 0;)
		sift_down(i, n);
	// n - 1 would wrap for an empty range; quicksort_items calls this with at least 7 items.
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
	// The loop takes the place of recursion into the larger part: a and n are reset and the next
	// pass begins. As a recursive call gets at most half of the items, the stack depth stays
	// logarithmic whatever the input.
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

		// The check is made for each part, not just once, so sorted input costs n - 1 comparisons
		// and a part that partitioning left in order ends here. Equal neighbours count as in
		// order.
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
		// The budget is passed by value, so a recursive call and the continuing loop each count
		// down their own copy, by one per partitioning.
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
				// For 80 items d is 10, and the nine samples are at 0, 10, 20, then 30, 40, 50,
				// then 59, 69, 79. Each group gives its median, and the median of those three
				// becomes the pivot.
				const size_t d = n / 8;

				pl = median_of_three(pl, pl + d, pl + 2 * d, cmp);
				pm = median_of_three(pm - d, pm, pm + d, cmp);
				pn = median_of_three(pn - 2 * d, pn - d, pn, cmp);
			}
			pm = median_of_three(pl, pm, pn, cmp);
		}
		// The pivot is parked in the first place, where the scans below compare with it; it must
		// not move until partitioning is finished, so the pointers start one item further on.
		swap_items(a, pm);

		SortItem   *pa = a + 1;
		SortItem   *pb = a + 1;
		SortItem   *pc = a + n - 1;
		SortItem   *pd = a + n - 1;

		// At the start of each pass the items from a up to pa equal the pivot, those from pa up to
		// pb are smaller, those after pc through pd are larger, and those after pd are equal
		// again. What lies from pb through pc is still unexamined, and the scans stop when that
		// gap is closed.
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
		// Brings the equal items from the left end to the middle. Exchanging the shorter of the
		// two stretches is enough: with 3 equal and 5 smaller items, three swaps leave the 5
		// smaller ones in front. The order among smaller items changes, so the sort is not stable.
		size_t		d1 = std::min<size_t>(static_cast<size_t>(pa - a), static_cast<size_t>(pb - pa));

		swap_ranges(a, pb - d1, d1);
		d1 = std::min<size_t>(static_cast<size_t>(pd - pc), static_cast<size_t>(pn - pd - 1));
		swap_ranges(pb, pn - d1, d1);

		// The items equal to the pivot are now in their final place and belong to neither part, so
		// many duplicates make the remaining work smaller.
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

/* Whether the items carry a leading key of this column by value (see leading_inline). */
inline bool
eight_bytes_by_reference(const AttributeRecord *attr)
{
	// Length and passing convention decide, not the type. A type of this length that is passed by
	// value is left out, because its Datum already is the value.
	return attr->attlen == static_cast<int16>(sizeof(Datum)) && !attr->attbyval;
}

/* The Datum of an item's leading key (its address in the item when the item holds the bytes). */
inline Datum
leading_key(const TupleSorter *state, const SortItem *item)
{
	// With leading_inline the result is an address inside the item, so it must be fetched anew for
	// each comparison and not kept across a move of the item.
	return state->leading_inline ? PointerGetDatum(&item->leading) : item->leading;
}

int			comparetup_index_btree(const SortItem *a, const SortItem *b, TupleSorter *state);
int			compare_index_after_leading(const SortItem *a, const SortItem *b, TupleSorter *state);

void
sort_in_memory(TupleSorter *state)
{
	const size_t n = static_cast<size_t>(state->count);
	int			depthBudget = 0;

	// Allows two partitionings for each halving of n: 1000 items give 9 halvings before 1 is
	// reached, and so a budget of 18.
	for (size_t m = n; m > 1; m >>= 1)
		depthBudget += 2;

	/* One comparator per form of the leading key, made by make_cmp(datum_of), so the loop tests neither. */
	auto		by_leading = [&](auto make_cmp) {
		if (state->leading_inline)
		{
			auto		cmp = make_cmp([](const SortItem *item) { return PointerGetDatum(&item->leading); });

			quicksort_items(state->items, n, cmp, depthBudget);
		}
		else
		{
			auto		cmp = make_cmp([](const SortItem *item) { return item->leading; });

			quicksort_items(state->items, n, cmp, depthBudget);
		}
	};

	if (state->only_key != nullptr)
	{
		// A single key decides the whole order, so no tuple is touched, and items with equal keys
		// may come out in any order.
		SortSupport key = state->only_key;

		by_leading([key](auto datum_of) {
			return [key, datum_of](const SortItem *a, const SortItem *b) {
				return vq_apply_sort_key(datum_of(a), a->leading_null, datum_of(b), b->leading_null, key);
			};
		});
	}
	else if (state->compare == comparetup_index_btree && state->direct_keys[0].comparator != nullptr)
	{
		/* An index build: the leading column by its direct comparator here, the rest only on a tie. */
		SortSupportData *fast = &state->direct_keys[0];
		// The comparator's own record knows nothing of the direction, which for an index lives in
		// the scan key's flags. The sign of the result is therefore turned below, in the same way
		// as apply_index_key does it.
		const bool	descending = (state->scan_keys[0].sk_flags & VQ_SK_BT_DESC) != 0;

		by_leading([state, fast, descending](auto datum_of) {
			return [state, fast, descending, datum_of](const SortItem *a, const SortItem *b) {
				// A null has no value to give to the direct comparator; the full comparison places
				// it by the scan key's flags.
				if (a->leading_null || b->leading_null)
					return comparetup_index_btree(a, b, state);

				const int	r = fast->comparator(datum_of(a), datum_of(b), fast);

				if (r != 0)
					return descending ? (r > 0 ? -1 : 1) : r;
				return compare_index_after_leading(a, b, state);
			};
		});
	}
	else
	{
		// The other kinds, such as rows with several keys, clustering and hash builds, pay for an
		// indirect call per comparison.
		auto		cmp = [state](const SortItem *a, const SortItem *b) { return state->compare(a, b, state); };

		quicksort_items(state->items, n, cmp, depthBudget);
	}
}

/* ---- the engine ---- */

TupleSorter *
begin_common(int workMem, bool random_access)
{
	MemoryContext sort_memory = AllocSetContextCreate(CurrentMemoryContext, "TupleSort", ALLOCSET_DEFAULT_SIZES);
	MemoryContext old = SwitchToMemoryContext(sort_memory);
	TupleSorter *state = palloc0_object<TupleSorter>();

	if (trace_sort)
		vq_rusage_init(&state->trace_start);
	state->status = SortStatus::initial;
	state->random_access = random_access;
	// workMem is in kilobytes, so 4096 allows 4194304 bytes; the cast makes the multiplication 64
	// bits wide.
	state->allowed = static_cast<int64>(workMem) * 1024;
	state->available = state->allowed;
	state->sort_memory = sort_memory;
	state->size = kInitialItems;
	state->may_grow = true;
	state->items = palloc_array<SortItem>(kInitialItems);
	// The array counts against the budget like the items do, so a workMem that cannot even hold
	// the initial array is refused at once.
	use_mem(state, state->items);
	if (lack_mem(state))
		elog(ERROR, "insufficient memory allowed for sort");
	state->result_tape = -1;
	SwitchToMemoryContext(old);
	return state;
}

/* Tries to enlarge the item array; false when it stays as it is. */
bool
grow_items(TupleSorter *state)
{
	if (!state->may_grow)
		return false;

	const int64 memNowUsed = state->allowed - state->available;
	int64		newsize;

	if (state->available < memNowUsed)
	{
		/* More than half the budget is spent: one last growth by the ratio that is left. */
		const double ratio = static_cast<double>(state->allowed) / static_cast<double>(memNowUsed);

		// With 1000 units allowed, 600 used and 1024 slots, the array grows to 1706 slots. The
		// ratio assumes that the tuples to come need about as much memory per slot as those
		// already stored.
		newsize = static_cast<int64>(static_cast<double>(state->size) * ratio);
		state->may_grow = false;
	}
	else
		newsize = static_cast<int64>(state->size) * 2;

	if (newsize <= state->size)
	{
		state->may_grow = false;
		return false;
	}

	const int64 maxsize = static_cast<int64>(MaxAllocRequest / sizeof(SortItem));

	if (newsize >= maxsize)
	{
		newsize = maxsize;
		state->may_grow = false;
		if (newsize <= state->size)
			return false;
	}
	// The additional slots must fit into what is left; otherwise the charge below would make the
	// balance negative and end the sort with an error where going to tapes would do.
	if (state->available < (newsize - state->size) * static_cast<int64>(sizeof(SortItem)))
	{
		state->may_grow = false;
		return false;
	}

	// The old charge is returned while the old chunk still exists, and the new chunk is charged
	// after repalloc. The array may have moved, so no pointer into it survives this call.
	free_mem(state, state->items);
	state->items = static_cast<SortItem *>(repalloc(state->items, static_cast<size_t>(newsize) * sizeof(SortItem)));
	state->size = static_cast<int>(newsize);
	use_mem(state, state->items);
	if (lack_mem(state))
		elog(ERROR, "unexpected out-of-memory situation in tuplesort");
	return true;
}

// Turns the unsorted array into a heap of the best items in place. After the reversal the top is
// the item that sorts last among those kept. With a bound of 3 and the ascending input 9, 4, 7, 1,
// the heap holds 9, 4, 7 with 9 on top; then 1 goes in and 9 is freed.
void
build_bounded_heap(TupleSorter *state)
{
	const int	tupcount = state->count;

	state->reverse_direction(state);
	state->count = 0;
	for (int i = 0; i < tupcount; i++)
	{
		// Once the heap holds bound items, one that sorts level with the worst of them or after it
		// cannot improve the result and is dropped after one comparison.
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

// Each removal leaves a spare slot just past the heap, and the removed top, the worst item
// remaining, goes there. The array fills from the back and ends in ascending order without extra
// space: a heap of 9, 4, 7 becomes 4, 7, 9.
void
bounded_heap_to_sorted(TupleSorter *state)
{
	const int	tupcount = state->count;

	while (state->count > 1)
	{
		const SortItem top = state->items[0];

		heap_remove_top(state, false);
		state->items[state->count] = top;
	}
	// The removals counted this down, so the full number is put back for the reader.
	state->count = tupcount;
	// The order may be turned back only after the last removal, because heap_remove_top still
	// compares in the reversed order.
	state->reverse_direction(state);
	state->status = SortStatus::sorted_in_memory;
	state->bound_used = true;
}

void
allocate_tape_arrays(TupleSorter *state)
{
	const size_t n = static_cast<size_t>(state->max_tapes);

	state->tape_active = palloc0_array<bool>(n);
	state->preread_head = palloc0_array<int>(n);
	state->preread_tail = palloc0_array<int>(n);
	state->slots_left = palloc0_array<int>(n);
	state->memory_left = palloc0_array<int64>(n);
	state->target_runs = palloc0_array<int>(n);
	state->real_runs = palloc0_array<int>(n);
	state->dummy_runs = palloc0_array<int>(n);
	state->physical_tape = palloc0_array<int>(n);
}

void
inittapes(TupleSorter *state)
{
	int			max_tapes = tuplesort_merge_order(state->allowed) + 1;

	// Limiting the tapes to half of the slots makes sure that in begin_merge each input tape gets
	// at least one slot for reading ahead besides its place in the heap.
	max_tapes = std::min(max_tapes, state->size / 2);
	state->max_tapes = max_tapes;
	state->tape_range = max_tapes - 1;
	if (trace_sort)
		elog(LOG, "switching to external sort with %d tapes: %s", max_tapes, vq_rusage_show(&state->trace_start));

	const int64 tapeSpace = static_cast<int64>(max_tapes) * kTapeBufferOverhead;

	// The tape buffers are charged only when array and buffers together fit the budget. Charged
	// regardless, they could keep the balance negative, and dumptuples would then drain the heap
	// to one item each time and make very short runs.
	if (tapeSpace + static_cast<int64>(GetMemoryChunkSpace(state->items)) < state->allowed)
		state->available -= tapeSpace;

	PrepareTempTablespaces();
	state->tape_set = LogicalTapeSetCreate(max_tapes);
	allocate_tape_arrays(state);

	const int	ntuples = state->count;

	state->count = 0;
	// Builds the heap in place. All items start in run 0, so the run numbers need no comparison
	// yet.
	for (int j = 0; j < ntuples; j++)
		heap_insert(state, state->items[j], 0, false);

	state->current_run = 0;
	for (int j = 0; j < max_tapes; j++)
	{
		// Level 1 of the distribution plans one run for each input tape. None is written yet, so
		// each counts as a dummy for now.
		state->target_runs[j] = 1;
		state->real_runs[j] = 0;
		state->dummy_runs[j] = 1;
		state->physical_tape[j] = j;
	}
	// The output tape takes no initial runs. Its dummy count of zero also keeps select_next_tape,
	// which looks one entry ahead, from stepping onto it.
	state->target_runs[state->tape_range] = 0;
	state->dummy_runs[state->tape_range] = 0;
	state->level = 1;
	state->dest_index = 0;
	state->status = SortStatus::building_runs;
}

/* Steps D3 and D4: the tape the next run goes to. */
void
select_next_tape(TupleSorter *state)
{
	// With three input tapes the first three runs go to tapes 0, 1 and 2. All dummy counts are
	// then 0, so the level rises to 2, the targets become 2, 2, 1 and the dummies 1, 1, 0: two
	// more runs complete that level.
	if (state->dummy_runs[state->dest_index] < state->dummy_runs[state->dest_index + 1])
	{
		state->dest_index++;
		return;
	}
	if (state->dummy_runs[state->dest_index] != 0)
	{
		state->dest_index = 0;
		return;
	}

	state->level++;

	const int	a = state->target_runs[0];

	for (int j = 0; j < state->tape_range; j++)
	{
		// This has to come before the next line, which overwrites the old target it subtracts. The
		// entry at j + 1 is still the old one because j ascends, and the old first entry was saved
		// in a.
		state->dummy_runs[j] = a + state->target_runs[j + 1] - state->target_runs[j];
		state->target_runs[j] = a + state->target_runs[j + 1];
	}
	state->dest_index = 0;
}

// Writes from the top of the heap until the budget holds again and the array has a free slot, or
// with alltuples until nothing is left. Under memory pressure one item stays behind, because
// puttuple_common compares each newcomer with items[0].
void
dumptuples(TupleSorter *state, bool alltuples)
{
	while (state->count > 0 &&
		   (alltuples || (lack_mem(state) && state->count > 1) || state->count >= state->size))
	{
		const int	tape = state->physical_tape[state->dest_index];

		// For an item with a copy of its own this frees the copy and returns its charge, which is
		// what lets the loop end under memory pressure.
		state->write_item(state, tape, &state->items[0]);
		heap_remove_top(state, true);

		// Lower run numbers rise to the top first, so a top with a different number shows that no
		// item of the current run is left.
		if (state->count == 0 || state->current_run != state->items[0].index_word)
		{
			write_run_end(state, tape);
			state->current_run++;
			state->real_runs[state->dest_index]++;
			// The run just written takes the place of one that the distribution had counted as a
			// dummy.
			state->dummy_runs[state->dest_index]--;
			if (trace_sort)
				elog(LOG, "finished writing%s run %d to tape %d: %s", state->count == 0 ? " final" : "",
					 state->current_run, state->dest_index, vq_rusage_show(&state->trace_start));
			// Stopping before the next tape is chosen matters: when there was a single run,
			// merge_runs finds its tape through dest_index.
			if (state->count == 0)
				break;
			select_next_tape(state);
		}
	}
}

void
puttuple_common(TupleSorter *state, SortItem *tuple)
{
	switch (state->status)
	{
		// Growth is tried while one slot is still free, so the item can be stored even if growth
		// is refused. The array is then full, and the tests below decide how to go on.
		case SortStatus::initial:
			if (state->count >= state->size - 1)
				(void) grow_items(state);
			state->items[state->count++] = *tuple;
			// Waiting for twice the bound avoids the heap for input not much longer than the
			// bound. When memory is short, one item beyond the bound is reason enough, since
			// dropping the surplus may keep the sort off the tapes.
			if (state->bounded &&
				(state->count > state->bound * 2 || (state->count > state->bound && lack_mem(state))))
			{
				if (trace_sort)
					elog(LOG, "switching to bounded heapsort at %d tuples: %s", state->count,
						 vq_rusage_show(&state->trace_start));
				build_bounded_heap(state);
				return;
			}
			if (state->count < state->size && !lack_mem(state))
				return;
			inittapes(state);
			dumptuples(state, false);
			break;
		case SortStatus::bounded:
			// The order is still reversed here, so this rejects a newcomer that sorts level with
			// the worst item kept or after it. Otherwise the worst item leaves before the newcomer
			// enters, and the heap keeps its size.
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
			// What the current run already holds sorts no later than the top of the heap, so an
			// item level with the top or after it can still join that run, while a smaller one
			// must wait for the next. With 20 on top, 25 joins the current run and 15 is held
			// back.
			const int32 run = state->compare(tuple, &state->items[0], state) >= 0 ? state->current_run
				: state->current_run + 1;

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
preread_tape(TupleSorter *state, int srcTape)
{
	if (!state->tape_active[srcTape])
		return;

	const int64 priorAvail = state->available;

	// The tape's share stands in for the whole balance, so the charges made inside read_item count
	// against this tape. If a share of 1000 pays for 400, memory_left becomes 600 and a total of
	// 3000 ends at 2600.
	state->available = state->memory_left[srcTape];
	// The second condition reads at least one item even with no slots or memory left. An empty
	// list is taken to mean that the run has ended, so without it the rest of the run would be
	// left out of the merge.
	while ((state->slots_left[srcTape] > 0 && !lack_mem(state)) || state->preread_head[srcTape] == 0)
	{
		const uint32 len = getlen(state, srcTape, true);

		// The zero word ends this tape's part in the present merge. Later runs on the tape stay
		// unread until begin_merge marks the tape active again.
		if (len == 0)
		{
			state->tape_active[srcTape] = false;
			break;
		}

		SortItem	stup;

		state->read_item(state, &stup, srcTape, len);

		int			slot = state->free_slot_head;

		if (slot != 0)
			state->free_slot_head = state->items[slot].index_word;
		else
		{
			slot = state->first_unused_slot++;
			Assert(slot < state->size);
		}
		state->slots_left[srcTape]--;
		// The new item ends the list; the former tail, if there is one, is linked to it below.
		stup.index_word = 0;
		state->items[slot] = stup;
		if (state->preread_tail[srcTape] != 0)
			state->items[state->preread_tail[srcTape]].index_word = slot;
		else
			state->preread_head[srcTape] = slot;
		state->preread_tail[srcTape] = slot;
	}

	const int64 spaceUsed = state->memory_left[srcTape] - state->available;

	state->memory_left[srcTape] = state->available;
	state->available = priorAvail - spaceUsed;
}

void
preread_all(TupleSorter *state)
{
	for (int tapenum = 0; tapenum < state->max_tapes; tapenum++)
		preread_tape(state, tapenum);
}

/* Moves the head of srcTape's preread list into the heap; false when the list is empty. */
bool
refill_heap_from(TupleSorter *state, int srcTape)
{
	const int	slot = state->preread_head[srcTape];

	if (slot == 0)
		return false;

	// The copy keeps the link to the next slot at hand, while heap_insert replaces index_word with
	// the tape number in its own copy of the item.
	SortItem	next = state->items[slot];

	state->preread_head[srcTape] = next.index_word;
	if (state->preread_head[srcTape] == 0)
		state->preread_tail[srcTape] = 0;
	// The tape number travels with the item, so that its removal from the heap shows which list
	// has to supply the next one.
	heap_insert(state, next, srcTape, false);
	state->items[slot].index_word = state->free_slot_head;
	state->free_slot_head = slot;
	state->slots_left[srcTape]++;
	return true;
}

// Prepares to merge the next run of each input tape. The first active_tapes slots belong to the
// heap, which holds at most one item per tape, and the others to the preread lists; slot 0 is thus
// never on a list and can stand for an empty one. With 1024 slots and 7 tapes, each tape gets 145
// slots.
void
begin_merge(TupleSorter *state)
{
	Assert(state->count == 0);
	std::fill(state->tape_active, state->tape_active + state->max_tapes, false);

	int			active_tapes = 0;

	for (int j = 0; j < state->tape_range; j++)
	{
		// A dummy run is an empty one: it is used up by counting, and its tape takes no part in
		// this merge and gets no slots or memory.
		if (state->dummy_runs[j] > 0)
			state->dummy_runs[j]--;
		else
		{
			Assert(state->real_runs[j] > 0);
			state->real_runs[j]--;
			state->tape_active[state->physical_tape[j]] = true;
			active_tapes++;
		}
	}
	Assert(active_tapes > 0);
	state->active_tapes = active_tapes;

	std::fill(state->preread_head, state->preread_head + state->max_tapes, 0);
	std::fill(state->preread_tail, state->preread_tail + state->max_tapes, 0);
	state->free_slot_head = 0;
	state->first_unused_slot = active_tapes;

	const int	slotsPerTape = (state->size - active_tapes) / active_tapes;
	const int64 spacePerTape = state->available / active_tapes;

	for (int tapenum = 0; tapenum < state->max_tapes; tapenum++)
		if (state->tape_active[tapenum])
		{
			state->slots_left[tapenum] = slotsPerTape;
			state->memory_left[tapenum] = spacePerTape;
		}

	// The lists must be filled before the heap, which takes their heads. For an inactive tape the
	// list stays empty and refill_heap_from does nothing.
	preread_all(state);
	for (int tapenum = 0; tapenum < state->max_tapes; tapenum++)
		(void) refill_heap_from(state, tapenum);
}

void
mergeonerun(TupleSorter *state)
{
	// This is a physical tape number, unlike state->dest_index, which is a logical one.
	const int	dest_index = state->physical_tape[state->tape_range];

	begin_merge(state);
	while (state->count > 0)
	{
		const int	srcTape = state->items[0].index_word;
		const int64 priorAvail = state->available;

		state->write_item(state, dest_index, &state->items[0]);
		// Writing freed the tuple, and the space goes back to the share of the tape it was read
		// from. Without this the share would run out, and the tape would be read one item at a
		// time.
		state->memory_left[srcTape] += state->available - priorAvail;
		heap_remove_top(state, false);
		// One empty list is the signal to top up all active tapes, so that reading from each comes
		// in batches; the final merge refills just the tape that ran dry.
		if (state->preread_head[srcTape] == 0)
			preread_all(state);
		(void) refill_heap_from(state, srcTape);
	}
	write_run_end(state, dest_index);
	state->real_runs[state->tape_range]++;
	if (trace_sort)
		elog(LOG, "finished %d-way merge step: %s", state->active_tapes, vq_rusage_show(&state->trace_start));
}

void
merge_runs(TupleSorter *state)
{
	Assert(state->status == SortStatus::building_runs && state->count == 0);

	// A single run is the complete result already, so its tape is frozen without any merge.
	if (state->current_run == 1)
	{
		state->result_tape = state->physical_tape[state->dest_index];
		LogicalTapeFreeze(state->tape_set, state->result_tape);
		state->status = SortStatus::sorted_on_tape;
		return;
	}

	const int	tape_range = state->tape_range;

	// Logical and physical numbers are still the same before the first rotation, so tapenum can go
	// to the tape layer directly. The output tape is left out because it is about to be written.
	for (int tapenum = 0; tapenum < tape_range; tapenum++)
		LogicalTapeRewind(state->tape_set, tapenum, false);

	for (;;)
	{
		if (!state->random_access)
		{
			// Dummies count as runs here; a tape with just a dummy stays inactive in the final
			// merge. With random access the merge has to go on, since only a finished tape can be
			// read backward or again.
			bool		allOneRun = true;

			for (int j = 0; j < tape_range && allOneRun; j++)
				allOneRun = state->real_runs[j] + state->dummy_runs[j] == 1;
			if (allOneRun)
			{
				// Nothing is written from here on, so the tape set need not keep track of the
				// blocks that reading sets free.
				LogicalTapeSetForgetFreeSpace(state->tape_set);
				begin_merge(state);
				state->status = SortStatus::final_merge;
				return;
			}
		}

		/* Step D5. */
		while (state->real_runs[tape_range - 1] != 0 || state->dummy_runs[tape_range - 1] != 0)
		{
			bool		allDummy = true;

			for (int j = 0; j < tape_range && allDummy; j++)
				allDummy = state->dummy_runs[j] != 0;
			if (allDummy)
			{
				// If each input tape has a dummy run next, merging them gives a dummy run on the
				// output tape, which takes some counting and no reading or writing.
				state->dummy_runs[tape_range]++;
				for (int j = 0; j < tape_range; j++)
					state->dummy_runs[j]--;
			}
			else
				mergeonerun(state);
		}

		/* Step D6. */
		if (--state->level == 0)
			break;
		// The output tape now holds runs to be read, and the last input tape, which the loop above
		// has emptied of runs, becomes the next output. Rewinding it for writing drops its index,
		// so this must wait until its runs are used up.
		LogicalTapeRewind(state->tape_set, state->physical_tape[tape_range], false);
		LogicalTapeRewind(state->tape_set, state->physical_tape[tape_range - 1], true);
		state->real_runs[tape_range - 1] = 0;

		// Rotates the roles by one place: the old output becomes logical tape 0, and the emptied
		// tape moves from tape_range - 1 to the output place. target_runs is not moved along,
		// because nothing reads it once the runs are distributed.
		const int	svTape = state->physical_tape[tape_range];
		const int	svDummy = state->dummy_runs[tape_range];
		const int	svRuns = state->real_runs[tape_range];

		for (int j = tape_range; j > 0; j--)
		{
			state->physical_tape[j] = state->physical_tape[j - 1];
			state->dummy_runs[j] = state->dummy_runs[j - 1];
			state->real_runs[j] = state->real_runs[j - 1];
		}
		state->physical_tape[0] = svTape;
		state->dummy_runs[0] = svDummy;
		state->real_runs[0] = svRuns;
	}

	// The loop ends before another rotation, so the one remaining run is on the output tape, which
	// is still in its writing phase as LogicalTapeFreeze requires.
	state->result_tape = state->physical_tape[tape_range];
	LogicalTapeFreeze(state->tape_set, state->result_tape);
	state->status = SortStatus::sorted_on_tape;
}

/* ---- reading ---- */

bool
read_from_tape(TupleSorter *state, bool forward, SortItem *stup)
{
	const int	tape = state->result_tape;

	if (forward)
	{
		if (state->end_reached)
			return false;

		const uint32 len = getlen(state, tape, true);

		if (len == 0)
		{
			// The position is now behind the zero word. The flag keeps a further forward fetch
			// from reading on, and tells a backward fetch that there is one more word to step
			// over.
			state->end_reached = true;
			return false;
		}
		state->read_item(state, stup, tape, len);
		return true;
	}

	if (!state->random_access)
		elog(ERROR, "backward fetch from a sort without random access");
	if (state->end_reached)
	{
		/* Over the end marker and the last item's trailing word. */
		if (!LogicalTapeBackspace(state->tape_set, tape, 2 * kLengthWord))
			return false;
		state->end_reached = false;
	}
	else
	{
		// The position is just behind the trailing word of the item returned last. A step back
		// that would pass the start of the tape fails and leaves the position where it was.
		if (!LogicalTapeBackspace(state->tape_set, tape, kLengthWord))
			return false;

		const uint32 len = getlen(state, tape, false);

		// Passes over the whole item returned last to reach the trailing word of the one before.
		// With two items of 40 body bytes the word says 44 and the position is 96; stepping back
		// 52 bytes gives 44, where the first item's trailing word starts.
		if (!LogicalTapeBackspace(state->tape_set, tape, len + 2 * kLengthWord))
		{
			/* The item returned last was the first: leave it to be read forward again. */
			if (!LogicalTapeBackspace(state->tape_set, tape, len + kLengthWord))
				elog(ERROR, "bogus tuple length in backward scan");
			return false;
		}
	}

	const uint32 len = getlen(state, tape, false);

	// len covers the body and one length word, so going back that far from behind the trailing
	// word lands on the first byte of the body. read_item then ends behind the trailing word
	// again, which is where the next fetch in either direction expects to start.
	if (!LogicalTapeBackspace(state->tape_set, tape, len))
		elog(ERROR, "bogus tuple length in backward scan");
	state->read_item(state, stup, tape, len);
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
		// The tuple now belongs to the caller, so its charge is taken off here although nothing is
		// freed. It goes to the source tape's share as well, or that tape would soon be down to
		// reading one item at a time.
		const int64 space = static_cast<int64>(GetMemoryChunkSpace(stup->tuple));

		state->available += space;
		state->memory_left[srcTape] += space;
	}
	heap_remove_top(state, false);
	if (state->preread_head[srcTape] == 0)
		preread_tape(state, srcTape);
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
				if (state->read_index < state->count)
				{
					/*
					 * The items' tuples lie in the order they came in: the one
					 * read a few calls ahead is asked for now, so that the
					 * caller does not wait for memory at each.
					 */
					if (state->read_index + kReadAhead < state->count)
						__builtin_prefetch(state->items[state->read_index + kReadAhead].tuple);
					*stup = state->items[state->read_index++];
					return true;
				}
				state->end_reached = true;
				// A bounded sort may have dropped what lies beyond its bound, so asking for more
				// is reported as an error and not as the end of the data.
				if (state->bounded && state->read_index >= state->bound)
					elog(ERROR, "retrieved too many tuples in a bounded sort");
				return false;
			}
			if (!state->random_access)
				elog(ERROR, "backward fetch from a sort without random access");
			if (state->read_index <= 0)
				return false;
			// After three items and the fetch that reported the end, the first step back returns
			// the third item again. Without having met the end, it returns the second, the one
			// before the item last handed out.
			if (state->end_reached)
				state->end_reached = false;
			else
			{
				state->read_index--;
				if (state->read_index <= 0)
					return false;
			}
			*stup = state->items[state->read_index - 1];
			return true;
		// Items read from tape are new copies that the sort has no further use for, hence the
		// caller's. They are still allocated in the sort's context, so they last no longer than
		// until tuplesort_end.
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

	// A minimal tuple lacks the front part of a heap tuple. A data pointer set that far before it
	// puts the fields that do exist at the offsets heap_getattr expects; the bytes in front are
	// not part of the tuple and must not be read.
	htup.t_len = mtup->t_len + MINIMAL_TUPLE_OFFSET;
	htup.t_data = reinterpret_cast<HeapTupleHeader>(reinterpret_cast<char *>(mtup) - MINIMAL_TUPLE_OFFSET);
	return heap_getattr(&htup, attno, desc, isnull);
}

void
set_heap_leading(TupleSorter *state, SortItem *stup)
{
	stup->leading = minimal_getattr(stup->tuple, state->row_keys[0].attno, state->row_desc, &stup->leading_null);
	// The fetched Datum points into the tuple, and the eight bytes found there take its place in
	// the item. A null has nothing to copy.
	if (state->leading_inline && !stup->leading_null)
		memcpy(&stup->leading, DatumGetPointer(stup->leading), sizeof(Datum));
}

int
compare_rows(const SortItem *a, const SortItem *b, TupleSorter *state)
{
	SortSupport keys = state->row_keys;
	int			r = vq_apply_sort_key(leading_key(state, a), a->leading_null, leading_key(state, b), b->leading_null,
									  &keys[0]);

	if (r != 0)
		return r;
	// Only rows that tie on the leading key get here, where the tuples themselves have to be
	// opened.
	for (int k = 1; k < state->key_count; k++)
	{
		bool		anull;
		bool		bnull;
		const Datum av = minimal_getattr(a->tuple, keys[k].attno, state->row_desc, &anull);
		const Datum bv = minimal_getattr(b->tuple, keys[k].attno, state->row_desc, &bnull);

		r = vq_apply_sort_key(av, anull, bv, bnull, &keys[k]);
		if (r != 0)
			return r;
	}
	return 0;
}

void
copy_in_row(TupleSorter *state, SortItem *stup, void *tup)
{
	// The copy lands in the sort's context, which the entry point has made current, and is charged
	// at once so that puttuple_common decides on an up-to-date balance.
	stup->tuple = ExecCopySlotMinimalTuple(static_cast<TupleTableSlot *>(tup));
	use_mem(state, stup->tuple);
	set_heap_leading(state, stup);
}

void
write_row(TupleSorter *state, int tapenum, SortItem *stup)
{
	MinimalTuple tuple = static_cast<MinimalTuple>(stup->tuple);

	// The t_len field is left out, since readtup_heap can work it out from the length word.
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
reverse_rows(TupleSorter *state)
{
	// Both flags have to flip, because turning an order round also moves the nulls to the other
	// end; a second call restores the original order.
	for (int k = 0; k < state->key_count; k++)
	{
		state->row_keys[k].reverse = !state->row_keys[k].reverse;
		state->row_keys[k].nulls_first = !state->row_keys[k].nulls_first;
	}
}

/* ---- index tuples ---- */

void
set_index_leading(TupleSorter *state, SortItem *stup)
{
	IndexTuple	tuple = static_cast<IndexTuple>(stup->tuple);

	// Only a hash build has no scan keys, so their absence selects this branch.
	if (state->scan_keys == nullptr)
	{
		/* A hash build's column 1 is the 32-bit hash code, whatever type the descriptor names. */
		uint32		code;

		memcpy(&code, reinterpret_cast<const char *>(tuple) + IndexInfoFindDataOffset(tuple->t_info), sizeof(code));
		stup->leading = UInt32GetDatum(code);
		stup->leading_null = false;
		return;
	}
	stup->leading = index_getattr(tuple, 1, RelationGetDescr(state->index_rel), &stup->leading_null);
	if (state->leading_inline && !stup->leading_null)
		memcpy(&stup->leading, DatumGetPointer(stup->leading), sizeof(Datum));
}

/* One index column of two tuples under its scan key (and direct comparator, when it has one). */
int
apply_index_key(TupleSorter *state, int col, Datum a, bool anull, Datum b, bool bnull)
{
	ScanKey		key = &state->scan_keys[col];

	if (anull || bnull)
	{
		if (anull && bnull)
			return 0;

		const bool	nullsFirst = (key->sk_flags & VQ_SK_BT_NULLS_FIRST) != 0;

		// With nulls first, a null on the left gives -1; with nulls last it gives 1. DESC is not
		// consulted for nulls, since the nulls-first flag alone says at which end they go.
		return anull == nullsFirst ? -1 : 1;
	}

	const SortSupportData *fast = &state->direct_keys[col];
	const int32 r = fast->comparator != nullptr
		? fast->comparator(a, b, const_cast<SortSupportData *>(fast))
		: DatumGetInt32(FunctionCall2Coll(&key->sk_func, key->sk_collation, a, b));

	if ((key->sk_flags & VQ_SK_BT_DESC) == 0)
		return r;
	// The result is rebuilt from its sign and not negated, because a comparison may return the
	// smallest integer, whose negation overflows.
	return r > 0 ? -1 : (r < 0 ? 1 : 0);
}

// Breaks ties by block and then by offset, so entries with equal keys come out in the physical
// order of the table however the sort was carried out.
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

	index_deform_tuple(tuple, RelationGetDescr(state->index_rel), values, isnull);

	char	   *keyDesc = BuildIndexValueDescription(state->index_rel, values, isnull);

	ereport(ERROR,
			(errcode(ERRCODE_UNIQUE_VIOLATION),
			 errmsg("could not create unique index \"%s\"", RelationGetRelationName(state->index_rel)),
			 keyDesc != nullptr ? errdetail("Key %s is duplicated.", keyDesc) : errdetail("Duplicate keys exist."),
			 errtableconstraint(state->heap_rel, RelationGetRelationName(state->index_rel))));
	__builtin_unreachable();
}

/* Two index tuples whose leading keys are equal: the other columns, then the heap locators. */
int
compare_index_after_leading(const SortItem *a, const SortItem *b, TupleSorter *state)
{
	int			r;
	bool		equalHasNull = a->leading_null;
	IndexTuple	ta = static_cast<IndexTuple>(a->tuple);
	IndexTuple	tb = static_cast<IndexTuple>(b->tuple);
	TupleDesc	desc = RelationGetDescr(state->index_rel);

	for (int col = 1; col < state->key_count; col++)
	{
		bool		anull;
		bool		bnull;
		const Datum av = index_getattr(ta, col + 1, desc, &anull);
		const Datum bv = index_getattr(tb, col + 1, desc, &bnull);

		r = apply_index_key(state, col, av, anull, bv, bnull);
		if (r != 0)
			return r;
		// Looking at one side is enough, because the columns have just compared equal and a null
		// equals only another null here. One null anywhere in the key exempts the pair from the
		// uniqueness check.
		equalHasNull = equalHasNull || anull;
	}

	/* Every pair of equal keys meets in some comparison of any sort, so none goes unnoticed. */
	if (state->enforce_unique && !equalHasNull)
		report_duplicate(state, ta);
	return compare_heap_locators(a, b);
}

int
comparetup_index_btree(const SortItem *a, const SortItem *b, TupleSorter *state)
{
	const int	r = apply_index_key(state, 0, leading_key(state, a), a->leading_null, leading_key(state, b),
										b->leading_null);

	return r != 0 ? r : compare_index_after_leading(a, b, state);
}

int
compare_hash_entries(const SortItem *a, const SortItem *b, TupleSorter *state)
{
	// Only the masked bits decide: under the mask 0x7 the codes 0x1a and 0x0b compare as 2 and 3.
	// Entries that agree in these bits are ordered by locator, even if their full codes differ.
	const uint32 ha = DatumGetUInt32(a->leading) & state->hash_mask;
	const uint32 hb = DatumGetUInt32(b->leading) & state->hash_mask;

	if (ha != hb)
		return ha < hb ? -1 : 1;
	return compare_heap_locators(a, b);
}

void
copy_in_index_tuple(TupleSorter *state, SortItem *stup, void *tup)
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
write_index_tuple(TupleSorter *state, int tapenum, SortItem *stup)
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
reverse_index_keys(TupleSorter *state)
{
	// The exclusive-or turns both flags over, and a second call turns them back. The direct
	// comparators need no change, because the direction is applied to their results from these
	// flags.
	for (int col = 0; col < state->key_count; col++)
		state->scan_keys[col].sk_flags ^= VQ_SK_BT_DESC | VQ_SK_BT_NULLS_FIRST;
}

void
reversedirection_index_hash(TupleSorter *)
{
	elog(ERROR, "reversedirection_index_hash is not implemented");
}

TupleSorter *
begin_index(Relation heap_rel, Relation index_rel, int workMem, bool random_access)
{
	TupleSorter *state = begin_common(workMem, random_access);

	state->heap_rel = heap_rel;
	state->index_rel = index_rel;
	state->copy_item_in = copy_in_index_tuple;
	state->write_item = write_index_tuple;
	state->read_item = readtup_index;
	return state;
}

/* One scan key per index column; columns whose operator class has a sort-support procedure compare directly. */
void
prepare_index_keys(TupleSorter *state)
{
	state->scan_keys = _bt_mkscankey_nodata(state->index_rel);
	// key_count must be set before this function is called. The records start zeroed, so a column
	// without a sort-support procedure keeps a null comparator, and apply_index_key calls the
	// key's function for it.
	state->direct_keys = palloc0_array<SortSupportData>(static_cast<size_t>(state->key_count));
	for (int i = 0; i < state->key_count; i++)
	{
		const Oid	proc = index_getprocid(state->index_rel, static_cast<AttrNumber>(i + 1), BTREE_SORTSUPPORT_PROC);

		state->direct_keys[i].context = CurrentMemoryContext;
		state->direct_keys[i].collation = state->scan_keys[i].sk_collation;
		if (proc != InvalidOid)
			(void) OidFunctionCall1Coll(proc, InvalidOid, PointerGetDatum(&state->direct_keys[i]));
	}
}

/* ---- heap tuples in the order of a B-tree index (clustering) ---- */

void
set_cluster_leading(TupleSorter *state, SortItem *stup)
{
	const AttrNumber first = state->index_info->keyAttrs[0];

	// An attribute number of 0 stands for an expression column. Its value is not in the row, so
	// leading stays at a placeholder 0 that compare_table_rows does not use.
	stup->leading = 0;
	stup->leading_null = false;
	if (first != 0)
		stup->leading = heap_getattr(static_cast<HeapTuple>(stup->tuple), first, state->row_desc, &stup->leading_null);
	if (state->leading_inline && !stup->leading_null)
		memcpy(&stup->leading, DatumGetPointer(stup->leading), sizeof(Datum));
}

int
compare_table_rows(const SortItem *a, const SortItem *b, TupleSorter *state)
{
	const IndexInfo *info = state->index_info;
	HeapTuple	ta = static_cast<HeapTuple>(a->tuple);
	HeapTuple	tb = static_cast<HeapTuple>(b->tuple);
	int			nkey = 0;

	if (info->keyAttrs[0] != 0)
	{
		const int	r = apply_index_key(state, 0, leading_key(state, a), a->leading_null, leading_key(state, b),
										b->leading_null);

		// With a single key the leading value has decided everything, so neither row needs to be
		// opened, and equal rows have no fixed order.
		if (r != 0 || state->key_count == 1)
			return r;
		nkey = 1;
	}

	if (info->expressions == NIL)
	{
		for (; nkey < state->key_count; nkey++)
		{
			bool		anull;
			bool		bnull;
			const Datum av = heap_getattr(ta, info->keyAttrs[nkey], state->row_desc, &anull);
			const Datum bv = heap_getattr(tb, info->keyAttrs[nkey], state->row_desc, &bnull);
			const int	r = apply_index_key(state, nkey, av, anull, bv, bnull);

			if (r != 0)
				return r;
		}
		return 0;
	}

	/* Expression columns: every key of both rows, computed in per-row memory. */
	ExprContext *econtext = state->key_state->per_tuple_context;
	Datum		avalues[INDEX_MAX_KEYS];
	bool		anulls[INDEX_MAX_KEYS];
	Datum		bvalues[INDEX_MAX_KEYS];
	bool		bnulls[INDEX_MAX_KEYS];

	// The memory is reset once per pair and not between the rows, because the first row's keys may
	// lie in it until both are compared. Without the reset it would grow with each comparison.
	vq_reset_per_tuple_memory(econtext);
	ExecStoreTuple(ta, econtext->scan_tuple, InvalidBuffer, false);
	FormIndexDatum(state->index_info, econtext->scan_tuple, state->key_state, avalues, anulls);
	ExecStoreTuple(tb, econtext->scan_tuple, InvalidBuffer, false);
	FormIndexDatum(state->index_info, econtext->scan_tuple, state->key_state, bvalues, bnulls);
	for (; nkey < state->key_count; nkey++)
	{
		const int	r = apply_index_key(state, nkey, avalues[nkey], anulls[nkey], bvalues[nkey], bnulls[nkey]);

		if (r != 0)
			return r;
	}
	return 0;
}

void
copy_in_table_row(TupleSorter *state, SortItem *stup, void *tup)
{
	stup->tuple = heap_copytuple(static_cast<HeapTuple>(tup));
	use_mem(state, stup->tuple);
	set_cluster_leading(state, stup);
}

/* Body: the tuple's own locator, then its header and data. */
void
write_table_row(TupleSorter *state, int tapenum, SortItem *stup)
{
	HeapTuple	tuple = static_cast<HeapTuple>(stup->tuple);
	// The framing of write_framed is repeated here because the body comes from two places in
	// memory, the locator in the handle and the tuple data.
	const uint32 len = tuple->t_len + sizeof(ItemPointerData) + kLengthWord;

	tape_write(state, tapenum, &len, sizeof(len));
	tape_write(state, tapenum, &tuple->t_self, sizeof(ItemPointerData));
	tape_write(state, tapenum, tuple->t_data, tuple->t_len);
	if (state->random_access)
		tape_write(state, tapenum, &len, sizeof(len));
	free_item(state, stup);
}

void
readtup_cluster(TupleSorter *state, SortItem *stup, int tapenum, uint32 len)
{
	const uint32 t_len = len - sizeof(ItemPointerData) - kLengthWord;
	// One chunk holds the handle and, right behind it, the tuple data, so the single pfree in
	// free_item releases both.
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
compare_values(const SortItem *a, const SortItem *b, TupleSorter *state)
{
	return vq_apply_sort_key(a->leading, a->leading_null, b->leading, b->leading_null, state->only_key);
}

void
copytup_datum(TupleSorter *, SortItem *, void *)
{
	elog(ERROR, "copytup_datum() should not be called");
}

void
write_value(TupleSorter *state, int tapenum, SortItem *stup)
{
	// A null is written as an empty body, so its length word is 4. readtup_datum recognizes it by
	// a body length of zero.
	if (stup->leading_null)
		write_framed(state, tapenum, nullptr, 0);
	else if (state->value_by_val)
		write_framed(state, tapenum, &stup->leading, sizeof(Datum));
	else
		write_framed(state, tapenum, DatumGetPointer(stup->leading),
					 static_cast<uint32>(datumGetSize(stup->leading, false, state->value_len)));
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
	else if (state->value_by_val)
	{
		// A by-value item is written as one whole Datum, so any other length means that the tape
		// does not hold what was written.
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
reverse_value(TupleSorter *state)
{
	state->only_key->reverse = !state->only_key->reverse;
	state->only_key->nulls_first = !state->only_key->nulls_first;
}

}								/* namespace */

/* ---- entry points ---- */

TupleSorter *
tuplesort_begin_heap(TupleDesc row_desc, int nkeys, const AttrNumber *attNums, const Oid *sortOperators,
					 const Oid *sortCollations, const bool *nullsFirstFlags, int workMem, bool random_access)
{
	TupleSorter *state = begin_common(workMem, random_access);
	SortContextScope scope(state);

	Assert(nkeys > 0);
	if (trace_sort)
		elog(LOG, "begin tuple sort: nkeys = %d, workMem = %d, randomAccess = %c", nkeys, workMem,
			 *flag_text(random_access));
	state->key_count = nkeys;
	state->compare = compare_rows;
	state->copy_item_in = copy_in_row;
	state->write_item = write_row;
	state->read_item = readtup_heap;
	state->reverse_direction = reverse_rows;
	state->row_desc = row_desc;
	state->row_keys = palloc0_array<SortSupportData>(static_cast<size_t>(nkeys));
	for (int i = 0; i < nkeys; i++)
	{
		SortSupport key = &state->row_keys[i];

		Assert(attNums[i] != 0 && sortOperators[i] != InvalidOid);
		key->context = CurrentMemoryContext;
		key->collation = sortCollations[i];
		key->nulls_first = nullsFirstFlags[i];
		key->attno = attNums[i];
		// Context and collation have to be in place before this call, because the comparison shim
		// allocates in the one and puts the other into its call frame.
		PrepareSortSupportFromOrderingOp(sortOperators[i], key);
	}
	if (nkeys == 1)
		state->only_key = state->row_keys;

	// System columns have numbers below 1 and no entry in attrs, so a sort on one of them keeps
	// the plain Datum.
	if (attNums[0] > 0)
		state->leading_inline = eight_bytes_by_reference(row_desc->attrs[attNums[0] - 1]);
	return state;
}

TupleSorter *
tuplesort_begin_cluster(TupleDesc row_desc, Relation index_rel, int workMem, bool random_access)
{
	TupleSorter *state = begin_common(workMem, random_access);
	SortContextScope scope(state);

	state->key_count = RelationGetDescr(index_rel)->natts;
	if (trace_sort)
		elog(LOG, "begin tuple sort: nkeys = %d, workMem = %d, randomAccess = %c", state->key_count, workMem,
			 *flag_text(random_access));
	state->compare = compare_table_rows;
	state->copy_item_in = copy_in_table_row;
	state->write_item = write_table_row;
	state->read_item = readtup_cluster;
	state->reverse_direction = reverse_index_keys;
	state->row_desc = row_desc;
	state->index_rel = index_rel;
	state->index_info = BuildIndexInfo(index_rel);
	if (state->index_info->keyAttrs[0] > 0)
		state->leading_inline = eight_bytes_by_reference(row_desc->attrs[state->index_info->keyAttrs[0] - 1]);
	prepare_index_keys(state);
	if (state->index_info->expressions != NIL)
	{
		/* The rows go through a slot of the table's row type when the keys are computed. */
		state->key_state = CreateExecutorState();

		ExprContext *econtext = MakePerTupleExprContext(state->key_state);

		econtext->scan_tuple = MakeSingleTupleTableSlot(row_desc);
	}
	return state;
}

TupleSorter *
tuplesort_begin_index_btree(Relation heap_rel, Relation index_rel, bool enforce_unique, int workMem, bool random_access)
{
	TupleSorter *state = begin_index(heap_rel, index_rel, workMem, random_access);
	SortContextScope scope(state);

	if (trace_sort)
		elog(LOG, "begin index sort: unique = %c, workMem = %d, randomAccess = %c", *flag_text(enforce_unique),
			 workMem, *flag_text(random_access));
	state->key_count = RelationGetDescr(index_rel)->natts;
	state->compare = comparetup_index_btree;
	state->reverse_direction = reverse_index_keys;
	state->enforce_unique = enforce_unique;
	// This has to be settled before the first item is put in: the code that stores the leading key
	// and the code that compares it must agree on its form.
	state->leading_inline = eight_bytes_by_reference(RelationGetDescr(index_rel)->attrs[0]);
	prepare_index_keys(state);
	return state;
}

TupleSorter *
tuplesort_begin_index_hash(Relation heap_rel, Relation index_rel, uint32 hash_mask, int workMem, bool random_access)
{
	TupleSorter *state = begin_index(heap_rel, index_rel, workMem, random_access);
	SortContextScope scope(state);

	if (trace_sort)
		elog(LOG, "begin index sort: hash_mask = 0x%x, workMem = %d, randomAccess = %c", hash_mask, workMem,
			 *flag_text(random_access));
	state->key_count = 1;
	state->compare = compare_hash_entries;
	state->reverse_direction = reversedirection_index_hash;
	state->hash_mask = hash_mask;
	return state;
}

TupleSorter *
tuplesort_begin_datum(Oid value_type, Oid sortOperator, Oid sortCollation, bool nullsFirstFlag, int workMem,
					  bool random_access)
{
	TupleSorter *state = begin_common(workMem, random_access);
	SortContextScope scope(state);

	if (trace_sort)
		elog(LOG, "begin datum sort: workMem = %d, randomAccess = %c", workMem, *flag_text(random_access));
	state->key_count = 1;
	state->compare = compare_values;
	state->copy_item_in = copytup_datum;
	state->write_item = write_value;
	state->read_item = readtup_datum;
	state->reverse_direction = reverse_value;
	state->value_type = value_type;
	get_typlenbyval(value_type, &state->value_len, &state->value_by_val);

	SortSupport key = palloc0_object<SortSupportData>();

	key->context = CurrentMemoryContext;
	key->collation = sortCollation;
	key->nulls_first = nullsFirstFlag;
	PrepareSortSupportFromOrderingOp(sortOperator, key);
	// leading_inline stays false for value sorts, so by-reference values are compared through
	// their pointers.
	state->only_key = key;
	return state;
}

void
tuplesort_set_bound(TupleSorter *state, int64 bound)
{
	Assert(state->status == SortStatus::initial && state->count == 0);
	// A bound outside the range is ignored, and the sort then keeps and orders all of its input.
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
	state->copy_item_in(state, &stup, slot);
	puttuple_common(state, &stup);
}

void
tuplesort_putheaptuple(TupleSorter *state, HeapTuple tuple)
{
	SortContextScope scope(state);
	SortItem	stup;

	stup.index_word = 0;
	state->copy_item_in(state, &stup, tuple);
	puttuple_common(state, &stup);
}

void
tuplesort_putindextuple(TupleSorter *state, IndexTuple tuple)
{
	SortContextScope scope(state);
	SortItem	stup;

	stup.index_word = 0;
	state->copy_item_in(state, &stup, tuple);
	puttuple_common(state, &stup);
}

void
tuplesort_putdatum(TupleSorter *state, Datum val, bool isNull)
{
	SortContextScope scope(state);
	SortItem	stup;

	stup.index_word = 0;
	stup.leading_null = isNull;
	if (isNull || state->value_by_val)
	{
		// The 0 only gives a null's item a defined content; comparisons go by leading_null.
		stup.leading = isNull ? 0 : val;
		stup.tuple = nullptr;
	}
	else
	{
		stup.leading = datumCopy(val, false, state->value_len);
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
		elog(LOG, "performsort starting: %s", vq_rusage_show(&state->trace_start));
	switch (state->status)
	{
		case SortStatus::initial:
			// A bounded sort that never switched to its heap ends here as well, with all items
			// kept and sorted. Zero or one item needs no sorting.
			if (state->count > 1)
				sort_in_memory(state);
			state->status = SortStatus::sorted_in_memory;
			break;
		case SortStatus::bounded:
			bounded_heap_to_sorted(state);
			break;
		case SortStatus::building_runs:
			// The rest of the heap has to be written out first, because the merge uses the whole
			// array for its own heap and lists.
			dumptuples(state, true);
			merge_runs(state);
			break;
		default:
			elog(ERROR, "invalid tuplesort state");
	}
	state->read_index = 0;
	state->end_reached = false;
	state->mark_block = 0;
	state->mark_offset = 0;
	state->mark_end_reached = false;
	if (trace_sort)
	{
		if (state->status == SortStatus::final_merge)
			elog(LOG, "performsort done (except %d-way final merge): %s", state->active_tapes,
				 vq_rusage_show(&state->trace_start));
		else
			elog(LOG, "performsort done: %s", vq_rusage_show(&state->trace_start));
	}
}

bool
tuplesort_gettupleslot(TupleSorter *state, bool forward, TupleTableSlot *slot)
{
	SortItem	stup;
	bool		shouldFree;
	bool		found;

	{
		// The block ends the sort's context before the slot is touched, so anything allocated for
		// the slot comes from the caller's context.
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
	// An item from tape already belongs to the caller, so just a by-reference value still held in
	// the array is copied. The scope above has ended by now, which puts the copy into the caller's
	// context.
	if (stup.leading_null || state->value_by_val || shouldFree)
		*val = stup.leading;
	else
		*val = datumCopy(stup.leading, false, state->value_len);	/* the caller's own copy */
	return true;
}

void
tuplesort_rescan(TupleSorter *state)
{
	SortContextScope scope(state);

	Assert(state->random_access);
	switch (state->status)
	{
		case SortStatus::sorted_in_memory:
			state->read_index = 0;
			break;
		case SortStatus::sorted_on_tape:
			LogicalTapeRewind(state->tape_set, state->result_tape, false);
			break;
		default:
			elog(ERROR, "invalid tuplesort state");
	}
	state->end_reached = false;
	state->mark_block = 0;
	state->mark_offset = 0;
	state->mark_end_reached = false;
}

void
tuplesort_markpos(TupleSorter *state)
{
	SortContextScope scope(state);

	Assert(state->random_access);
	switch (state->status)
	{
		case SortStatus::sorted_in_memory:
			// In memory the position is a single array index and mark_block stays unused. Until a
			// mark is set, both fields are zero, which means the first item.
			state->mark_offset = state->read_index;
			break;
		case SortStatus::sorted_on_tape:
			LogicalTapeTell(state->tape_set, state->result_tape, &state->mark_block, &state->mark_offset);
			break;
		default:
			elog(ERROR, "invalid tuplesort state");
	}
	// The flag is part of the position: in memory the read index is the same before and after the
	// end has been reported, yet a backward fetch returns a different item.
	state->mark_end_reached = state->end_reached;
}

void
tuplesort_restorepos(TupleSorter *state)
{
	SortContextScope scope(state);

	Assert(state->random_access);
	switch (state->status)
	{
		case SortStatus::sorted_in_memory:
			// The mark is not used up, so the same position can be restored again.
			state->read_index = state->mark_offset;
			break;
		case SortStatus::sorted_on_tape:
			if (!LogicalTapeSeek(state->tape_set, state->result_tape, state->mark_block, state->mark_offset))
				elog(ERROR, "tuplesort_restorepos failed");
			break;
		default:
			elog(ERROR, "invalid tuplesort state");
	}
	state->end_reached = state->mark_end_reached;
}

void
tuplesort_get_stats(TupleSorter *state, const char **sortMethod, const char **spaceType, long *spaceUsed)
{
	// The block count of the temporary file does not fall when blocks are released for reuse, so
	// the figure for an external sort is the largest extent the file had.
	if (state->tape_set != nullptr)
	{
		*spaceType = "Disk";
		*spaceUsed = static_cast<long>(LogicalTapeSetBlocks(state->tape_set)) * (BLCKSZ / 1024);
	}
	else
	{
		*spaceType = "Memory";
		*spaceUsed = static_cast<long>((state->allowed - state->available + 1023) / 1024);
	}
	switch (state->status)
	{
		case SortStatus::sorted_in_memory:
			*sortMethod = state->bound_used ? "top-N heapsort" : "quicksort";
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
	// Saved in a local variable, because state lies inside this context and must not be read after
	// the deletion.
	MemoryContext sort_memory = state->sort_memory;
	MemoryContext old = SwitchToMemoryContext(sort_memory);
	const bool	external = state->tape_set != nullptr;
	// Taken before the tape set is closed, since closing it frees the counter. Memory is rounded
	// up to whole kilobytes, so 1025 bytes count as 2.
	const long	spaceUsed = external ? static_cast<long>(LogicalTapeSetBlocks(state->tape_set))
		: static_cast<long>((state->allowed - state->available + 1023) / 1024);

	if (external)
		LogicalTapeSetClose(state->tape_set);
	if (state->key_state != nullptr)
	{
		// The slot hangs on a context of the executor state, so it has to be dropped first.
		ExecDropSingleTupleTableSlot(state->key_state->per_tuple_context->scan_tuple);
		FreeExecutorState(state->key_state);
	}
	// The report comes before the context is deleted, because it reads trace_start out of state.
	if (trace_sort)
	{
		if (external)
			elog(LOG, "external sort ended, %ld disk blocks used: %s", spaceUsed, vq_rusage_show(&state->trace_start));
		else
			elog(LOG, "internal sort ended, %ld KB used: %s", spaceUsed, vq_rusage_show(&state->trace_start));
	}
	SwitchToMemoryContext(old);
	MemoryContextDelete(sort_memory);
}

/*
 * Runs a merge may read at once within allowed bytes: each input tape
 * costs three 8192-byte blocks of buffer overhead plus 32 blocks of merge
 * buffer; never fewer than six.
 */
int
tuplesort_merge_order(int64 allowed)
{
	// An allowance of 4194304 bytes gives 4169728 / 286720, which is 14. With 1048576 bytes the
	// quotient is 3, and with very little memory it can be zero or negative; the minimum then
	// applies.
	const int64 mOrder = (allowed - kTapeBufferOverhead) / (kMergeBufferSize + kTapeBufferOverhead);

	return static_cast<int>(std::max<int64>(mOrder, 6));
}
