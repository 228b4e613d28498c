/*
 * tuplesort.cpp
 *	  Sorts of index tuples for index builds, and of single values of one
 *	  type.  Each sort keeps copies of its input in a memory context of its
 *	  own, sorts them once input ends and hands them out in order;
 *	  tuplesort_end frees them together.
 */
#include "vortaq.h"

#include <algorithm>
#include <cstring>

#include "access/genam.h"
#include "access/nbtree.h"
#include "utils/datum.h"
#include "utils/elog.h"
#include "utils/lsyscache_ops.h"
#include "utils/lsyscache_types.h"
#include "utils/memutils.h"
#include "utils/relcache.h"
#include "utils/tuplesort.h"

namespace
{

enum class SortKind
{
	btree,
	hash,
	datum
};

/* One value of a value sort: a by-reference value is the sort's own copy. */
struct SortedValue
{
	Datum		value;
	bool		isnull;
};

}							/* namespace */

struct TupleSorter
{
	SortKind	kind;
	MemoryContext context;		/* holds this record, the array and every copy */
	Relation	heapRel;
	Relation	indexRel;
	bool		enforceUnique;
	bool		randomAccess;
	uint32		hashMask;
	ScanKey		keys;			/* B-tree: one comparison key per column */
	SortSupportData *fast;		/* B-tree: per column, the comparator of its sort support (null none) */
	IndexTuple *tuples;
	/* Value sorts: the values, their type and ordering. */
	SortedValue *values;
	int16		datumTypeLen;
	bool		datumTypeByVal;
	bool		nullsFirst;
	bool		reverse;		/* the ordering operator sorts descending */
	Oid			sortCollation;
	SortSupportData sortSupport;	/* the comparator, when the type has a sort-support routine */
	FunctionLookupInfo sortFunction;	/* else the comparison function */
	int64		count;
	int64		capacity;
	int64		next;			/* the output cursor: the next forward tuple */
	bool		sorted;
};

namespace
{

/*
 * The hash code a hash index tuple holds: the u32 at its data offset,
 * whatever type the index's descriptor names for the column.
 */
uint32
masked_hash(const TupleSorter *state, IndexTuple t)
{
	uint32		code;

	memcpy(&code, reinterpret_cast<const char *>(t) + IndexInfoFindDataOffset(t->t_info), sizeof(code));
	return code & state->hashMask;
}

TupleSorter *
begin_sort(SortKind kind, Relation heapRel, Relation indexRel, bool randomAccess)
{
	MemoryContext context = AllocSetContextCreate(CurrentMemoryContext, "TupleSort", ALLOCSET_DEFAULT_SIZES);
	TupleSorter *state = static_cast<TupleSorter *>(MemoryContextAllocZero(context, sizeof(TupleSorter)));

	state->kind = kind;
	state->context = context;
	state->heapRel = heapRel;
	state->indexRel = indexRel;
	state->randomAccess = randomAccess;
	state->capacity = 1024;
	state->tuples = static_cast<IndexTuple *>(MemoryContextAlloc(context, state->capacity * sizeof(IndexTuple)));
	return state;
}

/* The order of two non-null values under the sort's operator. */
int
compare_values(TupleSorter *state, Datum a, Datum b)
{
	int			r;

	if (state->sortSupport.comparator != nullptr)
		r = state->sortSupport.comparator(a, b, &state->sortSupport);
	else
	{
		const Datum result = FunctionCall2Coll(&state->sortFunction, state->sortCollation, a, b);

		r = DatumGetInt32(result);
	}
	return state->reverse ? -r : r;
}

/*
 * Moves the output cursor one item in the direction asked and gives the
 * item's position, or -1 past either end.  The cursor is the next forward
 * position; past the end a backward step returns the last item.
 */
int64
next_position(TupleSorter *state, bool forward)
{
	if (forward)
	{
		if (state->next >= state->count)
		{
			state->next = state->count + 1;
			return -1;
		}
		return state->next++;
	}
	if (!state->randomAccess)
		elog(ERROR, "backward fetch from a sort without random access");
	if (state->next <= 1)
	{
		state->next = 0;
		return -1;
	}
	/* next - 1 was returned last; the one before it comes now. */
	state->next--;
	return state->next - 1;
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

}							/* namespace */

TupleSorter *
tuplesort_begin_index_btree(Relation heapRel, Relation indexRel, bool enforceUnique, int workMem, bool randomAccess)
{
	/*
	 * Every tuple stays in memory whatever the budget; runs on temporary
	 * files are missing.
	 * stand-in [external-sort] until the executor's external sort
	 */
	(void) workMem;
	TupleSorter *state = begin_sort(SortKind::btree, heapRel, indexRel, randomAccess);
	MemoryContext old = SwitchToMemoryContext(state->context);

	state->enforceUnique = enforceUnique;
	state->keys = _bt_mkscankey_nodata(indexRel);

	/* Columns whose operator class has a sort-support procedure compare without the function manager. */
	int			columns = RelationGetDescr(indexRel)->natts;

	state->fast = static_cast<SortSupportData *>(palloc0(columns * sizeof(SortSupportData)));
	for (int i = 0; i < columns; i++)
	{
		Oid			proc = index_getprocid(indexRel, static_cast<AttrNumber>(i + 1), BTREE_SORTSUPPORT_PROC);

		if (proc != InvalidOid)
			(void) OidFunctionCall1Coll(proc, InvalidOid, PointerGetDatum(&state->fast[i]));
	}
	SwitchToMemoryContext(old);
	return state;
}

TupleSorter *
tuplesort_begin_index_hash(Relation heapRel, Relation indexRel, uint32 hashMask, int workMem, bool randomAccess)
{
	/* stand-in [external-sort] until the executor's external sort */
	(void) workMem;
	TupleSorter *state = begin_sort(SortKind::hash, heapRel, indexRel, randomAccess);

	state->hashMask = hashMask;
	return state;
}

void
tuplesort_putindextuple(TupleSorter *state, IndexTuple tuple)
{
	Assert(!state->sorted);
	if (state->count == state->capacity)
	{
		state->capacity *= 2;
		state->tuples = static_cast<IndexTuple *>(repalloc(state->tuples, state->capacity * sizeof(IndexTuple)));
	}

	Size		size = IndexTupleSize(tuple);
	IndexTuple	copy = static_cast<IndexTuple>(MemoryContextAlloc(state->context, size));

	memcpy(copy, tuple, size);
	state->tuples[state->count++] = copy;
}

void
tuplesort_performsort(TupleSorter *state)
{
	IndexTuple *first = state->tuples;
	IndexTuple *last = state->tuples + state->count;

	if (state->kind == SortKind::datum)
		std::stable_sort(state->values, state->values + state->count,
						 [state](const SortedValue &a, const SortedValue &b) {
							 if (a.isnull || b.isnull)
								 return a.isnull != b.isnull && a.isnull == state->nullsFirst;
							 return compare_values(state, a.value, b.value) < 0;
						 });
	else if (state->kind == SortKind::hash)
		std::sort(first, last, [state](IndexTuple a, IndexTuple b) {
			uint32		ha = masked_hash(state, a);
			uint32		hb = masked_hash(state, b);

			if (ha != hb)
				return ha < hb;
			return ItemPointerCompare(&a->t_tid, &b->t_tid) < 0;
		});
	else
	{
		std::sort(first, last, [state](IndexTuple a, IndexTuple b) {
			bool		sawNull;
			int32		r = vq_bt_compare_tuples(state->indexRel, state->keys, state->fast, a, b, &sawNull);

			if (r != 0)
				return r < 0;
			return ItemPointerCompare(&a->t_tid, &b->t_tid) < 0;
		});

		/* Equal keys are neighbours now; one pair without a null is a duplicate. */
		if (state->enforceUnique)
			for (int64 i = 1; i < state->count; i++)
			{
				bool		sawNull;

				if (vq_bt_compare_tuples(state->indexRel, state->keys, state->fast, state->tuples[i - 1],
										 state->tuples[i], &sawNull) == 0 && !sawNull)
					report_duplicate(state, state->tuples[i]);
			}
	}
	state->sorted = true;
	state->next = 0;
}

IndexTuple
tuplesort_getindextuple(TupleSorter *state, bool forward, bool *shouldFree)
{
	Assert(state->sorted);
	*shouldFree = false;		/* the copies go with the sort */

	const int64 i = next_position(state, forward);

	return i < 0 ? nullptr : state->tuples[i];
}

void
tuplesort_end(TupleSorter *state)
{
	MemoryContextDelete(state->context);
}

TupleSorter *
tuplesort_begin_datum(Oid datumType, Oid sortOperator, Oid sortCollation, bool nullsFirstFlag, int workMem,
					  bool randomAccess)
{
	/* stand-in [external-sort] until the executor's external sort */
	(void) workMem;
	TupleSorter *state = begin_sort(SortKind::datum, nullptr, nullptr, randomAccess);
	MemoryContext old = SwitchToMemoryContext(state->context);

	state->values = static_cast<SortedValue *>(palloc(state->capacity * sizeof(SortedValue)));
	get_typlenbyval(datumType, &state->datumTypeLen, &state->datumTypeByVal);
	state->nullsFirst = nullsFirstFlag;
	state->sortCollation = sortCollation;

	Oid			sortFunction;
	bool		isSortSupport;

	if (!get_sort_function_for_ordering_op(sortOperator, &sortFunction, &isSortSupport, &state->reverse))
		elog(ERROR, "operator %u is not a valid ordering operator", sortOperator);
	if (isSortSupport)
		(void) OidFunctionCall1Coll(sortFunction, InvalidOid, PointerGetDatum(&state->sortSupport));
	else
		fmgr_info_cxt(sortFunction, &state->sortFunction, state->context);
	SwitchToMemoryContext(old);
	return state;
}

void
tuplesort_putdatum(TupleSorter *state, Datum val, bool isNull)
{
	Assert(state->kind == SortKind::datum && !state->sorted);
	MemoryContext old = SwitchToMemoryContext(state->context);

	if (state->count == state->capacity)
	{
		state->capacity *= 2;
		state->values = static_cast<SortedValue *>(repalloc(state->values, state->capacity * sizeof(SortedValue)));
	}
	/* Nulls and by-value types are kept as they are; other values are copied in. */
	SortedValue &item = state->values[state->count++];

	item.isnull = isNull;
	item.value = isNull ? 0 : state->datumTypeByVal ? val : datumCopy(val, false, state->datumTypeLen);
	SwitchToMemoryContext(old);
}

bool
tuplesort_getdatum(TupleSorter *state, bool forward, Datum *val, bool *isNull)
{
	Assert(state->kind == SortKind::datum && state->sorted);

	const int64 i = next_position(state, forward);

	if (i < 0)
		return false;

	const SortedValue *item = &state->values[i];

	*isNull = item->isnull;
	/* The sort keeps its copies until it ends: the caller gets one of its own. */
	*val = item->isnull || state->datumTypeByVal ? item->value
		: datumCopy(item->value, false, state->datumTypeLen);
	return true;
}

/*
 * Runs a merge may read at once within allowedMem bytes: each input tape
 * costs three 8192-byte blocks of buffer overhead plus 32 blocks of merge
 * buffer; never fewer than six.
 */
int
tuplesort_merge_order(int64 allowedMem)
{
	constexpr int64 kTapeOverhead = 3 * BLCKSZ;
	constexpr int64 kMergeBuffer = 32 * BLCKSZ;
	int64		mOrder = (allowedMem - kTapeOverhead) / (kMergeBuffer + kTapeOverhead);

	return static_cast<int>(std::max<int64>(mOrder, 6));
}
