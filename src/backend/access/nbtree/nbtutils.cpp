/*
 * nbtutils.cpp
 *	  B-tree scan keys and their checks: insertion keys from entries, the
 *	  = ANY(array) conditions expanded into sorted value lists a scan visits
 *	  one after another, the reduction of a scan's conditions to the fewest
 *	  that bound it (with contradictions found before any page is read), the
 *	  per-entry check with its early stop, killed-entry hints, and the shared
 *	  table of vacuum cycle ids.
 */
#include "vortaq.h"

#include <algorithm>
#include <ctime>

#include "access/nbtree.h"
#include "access/reloptions.h"
#include "miscadmin.h"
#include "storage/backendid.h"
#include "storage/bufmgr.h"
#include "storage/ipc.h"
#include "storage/lwlock.h"
#include "storage/shmem.h"
#include "utils/array.h"
#include "utils/lsyscache_ops.h"
#include "utils/lsyscache_types.h"
#include "utils/memutils.h"

namespace
{

// Points into shared memory once BTreeShmemInit has run, which must happen before the cycle id
// functions below are called. What it points to is read and changed under BTreeVacuumLWLock.
BTreeVacuumTable *vacuum_table = nullptr;

inline BTreeScanState *
scan_state(IndexScanDescriptor scan)
{
	return static_cast<BTreeScanState *>(scan->methodState);
}

// Returns the column's index options shifted into the flag bits where VQ_SK_BT_DESC and
// VQ_SK_BT_NULLS_FIRST are tested; column counts from 1. An index without options gives 0.
inline int
column_option_flags(Relation rel, AttrNumber column)
{
	int16		option = rel->indexOptions != nullptr ? rel->indexOptions[column - 1] : 0;

	// The cast through uint16 keeps a negative option value from spreading its sign bit over the
	// higher flag bits.
	return static_cast<int>(static_cast<uint16>(option)) << VQ_SK_BT_OPTION_SHIFT;
}

inline Oid
column_input_type(Relation rel, AttrNumber column)
{
	return rel->opcInputTypes[column - 1];
}

// Mirrors a strategy around equality: with the five B-tree strategies, < (1) becomes > (5), <= (2)
// becomes >= (4) and = (3) stays. Applying it twice gives back the original.
inline StrategyNumber
commuted(StrategyNumber strategy)
{
	return static_cast<StrategyNumber>(BTREE_STRATEGY_COUNT + 1 - strategy);
}

[[noreturn]] void
unrecognized_strategy(int strategy)
{
	elog(ERROR, "unrecognized StrategyNumber: %d", strategy);
	__builtin_unreachable();
}

}							/* namespace */

/* ---------------------------------------------------------------------
 * Insertion keys and paths
 * ---------------------------------------------------------------------
 */

ScanKey
_bt_mkscankey(Relation rel, IndexTuple itup)
{
	// The keys carry the three-way comparison procedure and no strategy, so they order entries
	// rather than answer true or false. By-reference values may point into itup, which therefore
	// has to outlive the keys.
	TupleDesc	desc = RelationGetDescr(rel);
	int			natts = desc->natts;
	ScanKey		skey = palloc_array<ScanKeyData>(natts);

	for (int i = 0; i < natts; i++)
	{
		AttrNumber	column = static_cast<AttrNumber>(i + 1);
		FunctionLookupInfo *proc = index_getprocinfo(rel, column, BTREE_COMPARE_PROC);
		bool		isnull;
		Datum		value = index_getattr(itup, column, desc, &isnull);
		int			flags = (isnull ? SK_ISNULL : 0) | column_option_flags(rel, column);

		ScanKeyEntryInitializeWithInfo(&skey[i], flags, column, InvalidStrategy, InvalidOid,
									   rel->indexCollations[i], proc, value);
	}
	return skey;
}

// Same keys as _bt_mkscankey but without an entry: each argument is marked null, and only the
// procedure, collation and column options mean anything.
ScanKey
_bt_mkscankey_nodata(Relation rel)
{
	int			natts = RelationGetDescr(rel)->natts;
	ScanKey		skey = palloc_array<ScanKeyData>(natts);

	for (int i = 0; i < natts; i++)
	{
		AttrNumber	column = static_cast<AttrNumber>(i + 1);
		FunctionLookupInfo *proc = index_getprocinfo(rel, column, BTREE_COMPARE_PROC);

		ScanKeyEntryInitializeWithInfo(&skey[i], SK_ISNULL | column_option_flags(rel, column), column,
									   InvalidStrategy, InvalidOid, rel->indexCollations[i], proc, (Datum) 0);
	}
	return skey;
}

// Frees the key array alone; values the arguments point to belong to whoever supplied them.
void
_bt_freeskey(ScanKey skey)
{
	pfree(skey);
}

void
_bt_freestack(BTreeParentStack stack)
{
	while (stack != nullptr)
	{
		// The link is read before the entry that holds it is freed. Every entry must have been
		// palloc'd, and a null stack is simply done.
		BTreeParentStackEntry *parent = stack->parent;

		pfree(stack);
		stack = parent;
	}
}

/* ---------------------------------------------------------------------
 * Array keys
 * ---------------------------------------------------------------------
 */

namespace
{

/* The element of the array that is largest (strategy >) or smallest (strategy <) under the family's operator. */
Datum
find_extreme_element(IndexScanDescriptor scan, ScanKey skey, StrategyNumber strategy, const Datum *elems,
					 int nelems)
{
	// Needs at least one element and no nulls, because elems[0] is the starting candidate. Both
	// operands have the element type, so the operator is looked up with that type on both sides,
	// not with the column's type.
	Relation	rel = scan->indexRelation;
	Oid			elemtype = skey->sk_subtype != InvalidOid ? skey->sk_subtype : column_input_type(rel, skey->sk_attno);
	Oid			family = rel->opFamilies[skey->sk_attno - 1];
	Oid			op = get_opfamily_member(family, elemtype, elemtype, static_cast<int16>(strategy));

	if (op == InvalidOid)
		elog(ERROR, "missing operator %d(%u,%u) in opfamily %u", strategy, elemtype, elemtype, family);
	Oid			code = get_opcode(op);

	if (code == InvalidOid)
		elog(ERROR, "missing oprcode for operator %u", op);

	FunctionLookupInfo flinfo;

	fmgr_info(code, &flinfo);
	Datum		extreme = elems[0];

	for (int i = 1; i < nelems; i++)
		if (DatumGetBool(FunctionCall2Coll(&flinfo, skey->sk_collation, elems[i], extreme)))
			extreme = elems[i];
	return extreme;
}

/* Sorts the elements with the family's comparison (descending when asked) and drops duplicates; the new count. */
int
sort_array_elements(IndexScanDescriptor scan, ScanKey skey, bool descending, Datum *elems, int nelems)
{
	// Zero or one element needs neither sorting nor a comparison procedure, so the family lookup
	// is skipped.
	if (nelems <= 1)
		return nelems;

	Relation	rel = scan->indexRelation;
	Oid			elemtype = skey->sk_subtype != InvalidOid ? skey->sk_subtype : column_input_type(rel, skey->sk_attno);
	Oid			family = rel->opFamilies[skey->sk_attno - 1];
	Oid			proc = get_opfamily_proc(family, elemtype, elemtype, BTREE_COMPARE_PROC);

	if (proc == InvalidOid)
		elog(ERROR, "missing support function %d(%u,%u) in opfamily %u", BTREE_COMPARE_PROC, elemtype, elemtype,
			 family);

	FunctionLookupInfo flinfo;

	fmgr_info(proc, &flinfo);
	Oid			collation = skey->sk_collation;
	auto		compare = [&](Datum a, Datum b) {
		return DatumGetInt32(FunctionCall2Coll(&flinfo, collation, a, b));
	};

	std::stable_sort(elems, elems + nelems, [&](Datum a, Datum b) {
		int32		r = compare(a, b);

		return descending ? r > 0 : r < 0;
	});

	// Duplicates are adjacent after the sort, so comparing with the last kept element is enough.
	// For {5,3,5,1} the sorted list is {1,3,5,5}, and 1, 3 and 5 stay with a count of 3.
	int			kept = 1;

	for (int i = 1; i < nelems; i++)
		if (compare(elems[kept - 1], elems[i]) != 0)
			elems[kept++] = elems[i];
	return kept;
}

}							/* namespace */

// Works on a private copy of the scan's keys, leaving scan->keys as given. The outcome is in
// arrayKeyCount: -1 when some array can never match, 0 when no list has to be stepped through,
// otherwise the number of = ANY lists. Equality keys still hold the whole array as their argument
// until _bt_start_array_keys puts in an element, so that call has to come before
// _bt_preprocess_keys.
void
_bt_preprocess_array_keys(IndexScanDescriptor scan)
{
	BTreeScanState *so = scan_state(scan);
	Relation	rel = scan->indexRelation;
	int			nkeys = scan->keyCount;
	int			narrays = 0;

	for (int i = 0; i < nkeys; i++)
	{
		const ScanKeyData &key = scan->keys[i];

		if (key.sk_flags & VQ_SK_SEARCH_ARRAY)
		{
			narrays++;
			if (key.sk_flags & SK_ISNULL)
			{
				// A null array makes the condition unable to hold, and as the conditions are ANDed
				// the whole scan is empty.
				so->arrayKeyCount = -1;
				so->arrayKeyData = nullptr;
				return;
			}
		}
	}
	if (narrays == 0)
	{
		so->arrayKeyCount = 0;
		// A null arrayKeyData tells _bt_preprocess_keys to read scan->keys directly.
		so->arrayKeyData = nullptr;
		return;
	}

	// The copied keys and the element lists live in one context that is reset on a repeated call,
	// so rescans do not pile up memory. Pointers into the earlier lists are dead after the reset.
	if (so->arrayContext == nullptr)
		so->arrayContext = AllocSetContextCreate(CurrentMemoryContext, "BTree Array Context", ALLOCSET_SMALL_MINSIZE,
												 ALLOCSET_SMALL_INITSIZE, ALLOCSET_SMALL_MAXSIZE);
	else
		MemoryContextReset(so->arrayContext);

	MemoryContext old = SwitchToMemoryContext(so->arrayContext);

	so->arrayKeyData = palloc_array<ScanKeyData>(nkeys);
	memcpy(so->arrayKeyData, scan->keys, sizeof(ScanKeyData) * nkeys);
	// narrays is an upper bound: arrays under an inequality are folded into a single value below
	// and take no entry here.
	so->arrayKeys = palloc0_array<BTreeArrayKey>(narrays);

	int			recorded = 0;

	for (int i = 0; i < nkeys; i++)
	{
		ScanKey		cur = &so->arrayKeyData[i];

		if (!(cur->sk_flags & VQ_SK_SEARCH_ARRAY))
			continue;

		ArrayHeader *array = reinterpret_cast<ArrayHeader *>(vq_detoast_datum(reinterpret_cast<varlena *>(
			DatumGetPointer(cur->sk_argument))));
		Oid			elemtype = array->element_oid;
		int16		elmlen;
		bool		elmbyval;
		char		elmalign;
		Datum	   *elems;
		bool	   *nulls;
		int			nelems;

		get_typlenbyvalalign(elemtype, &elmlen, &elmbyval, &elmalign);
		deconstruct_array(array, elemtype, elmlen, elmbyval, elmalign, &elems, &nulls, &nelems);

		// Nulls are squeezed out in place, which works because the write position never passes the
		// read position. A null element can't make an ANY condition true; if nothing else is left,
		// the scan has no matches.
		int			nonnull = 0;

		for (int j = 0; j < nelems; j++)
			if (!nulls[j])
				elems[nonnull++] = elems[j];
		if (nonnull == 0)
		{
			so->arrayKeyCount = -1;
			SwitchToMemoryContext(old);
			return;
		}

		// An inequality against ANY element is as loose as its loosest element, so the array
		// shrinks to one value and the key becomes an ordinary one. For x < ANY({3,9,5}) the
		// largest element is kept, giving x < 9; for x > ANY({3,9,5}) the smallest, giving x > 3.
		switch (cur->sk_strategy)
		{
			case BTREE_LESS:
			case BTREE_LESS_EQUAL:
				cur->sk_argument = find_extreme_element(scan, cur, BTREE_GREATER, elems, nonnull);
				cur->sk_flags &= ~VQ_SK_SEARCH_ARRAY;
				continue;
			case BTREE_GREATER_EQUAL:
			case BTREE_GREATER:
				cur->sk_argument = find_extreme_element(scan, cur, BTREE_LESS, elems, nonnull);
				cur->sk_flags &= ~VQ_SK_SEARCH_ARRAY;
				continue;
			case BTREE_EQUAL:
				break;
			default:
				unrecognized_strategy(cur->sk_strategy);
		}

		// On a descending column the list is sorted descending as well, so that stepping through
		// it visits the values in index order.
		bool		descending = (column_option_flags(rel, cur->sk_attno) & VQ_SK_BT_DESC) != 0;
		int			count = sort_array_elements(scan, cur, descending, elems, nonnull);
		BTreeArrayKey *ak = &so->arrayKeys[recorded++];

		// keyIndex is the position in arrayKeyData, not among the arrays, since plain keys may lie
		// between them.
		ak->keyIndex = i;
		ak->elementCount = count;
		ak->elements = elems;
		ak->currentElement = 0;
		ak->markedElement = 0;
	}

	SwitchToMemoryContext(old);
	// This can be 0 even though arrayKeyData is set, when all arrays were inequalities;
	// _bt_preprocess_keys then still reads the reduced copies.
	so->arrayKeyCount = recorded;
}

void
_bt_start_array_keys(IndexScanDescriptor scan, ScanOrder dir)
{
	BTreeScanState *so = scan_state(scan);

	for (int i = 0; i < so->arrayKeyCount; i++)
	{
		BTreeArrayKey *ak = &so->arrayKeys[i];

		// Every recorded list has at least one element, so both ends exist. A backward scan starts
		// from the last one.
		ak->currentElement = dir == BackwardScanDirection ? ak->elementCount - 1 : 0;
		so->arrayKeyData[ak->keyIndex].sk_argument = ak->elements[ak->currentElement];
	}
}

// Steps the lists like an odometer, the last one turning fastest. With lists {1,2} and {5,6} a
// forward scan sees (1,5), (1,6), (2,5), (2,6); the next call wraps both back to (1,5) and returns
// false. After true the caller has to run _bt_preprocess_keys again, because so->keys holds copies
// with the previous values.
bool
_bt_advance_array_keys(IndexScanDescriptor scan, ScanOrder dir)
{
	BTreeScanState *so = scan_state(scan);

	for (int i = so->arrayKeyCount - 1; i >= 0; i--)
	{
		BTreeArrayKey *ak = &so->arrayKeys[i];
		int			element = ak->currentElement;
		bool		wrapped;

		if (dir == BackwardScanDirection)
		{
			wrapped = --element < 0;
			if (wrapped)
				element = ak->elementCount - 1;
		}
		else
		{
			wrapped = ++element >= ak->elementCount;
			if (wrapped)
				element = 0;
		}
		ak->currentElement = element;
		so->arrayKeyData[ak->keyIndex].sk_argument = ak->elements[element];
		// Only a list that wrapped carries over into the one before it.
		if (!wrapped)
			return true;
	}
	return false;
}

// Saves positions only; _bt_restore_array_keys recovers the values from the element lists, so
// these must not be rebuilt in between.
void
_bt_mark_array_keys(IndexScanDescriptor scan)
{
	BTreeScanState *so = scan_state(scan);

	for (int i = 0; i < so->arrayKeyCount; i++)
		so->arrayKeys[i].markedElement = so->arrayKeys[i].currentElement;
}

void
_bt_restore_array_keys(IndexScanDescriptor scan)
{
	BTreeScanState *so = scan_state(scan);
	bool		changed = false;

	for (int i = 0; i < so->arrayKeyCount; i++)
	{
		BTreeArrayKey *ak = &so->arrayKeys[i];

		if (ak->currentElement != ak->markedElement)
		{
			ak->currentElement = ak->markedElement;
			so->arrayKeyData[ak->keyIndex].sk_argument = ak->elements[ak->markedElement];
			changed = true;
		}
	}
	// The reduced keys in so->keys were built from the other elements and are rebuilt; when no
	// list moved they are still right and the work is saved.
	if (changed)
		_bt_preprocess_keys(scan);
}

/* ---------------------------------------------------------------------
 * Key preprocessing
 * ---------------------------------------------------------------------
 */

namespace
{

/*
 * Adapts a key to the index's column options: null tests become ordinary
 * strategies, comparisons on descending columns are commuted (once).  False
 * when the key can never be true.
 */
bool
fix_scankey(Relation rel, ScanKey skey)
{
	int			addflags = column_option_flags(rel, skey->sk_attno);

	if (skey->sk_flags & SK_ISNULL)
	{
		skey->sk_flags |= addflags;
		// With nulls last a null counts as the largest value, so "is not null" acts as "< null";
		// with nulls first it acts as "> null". The key thus bounds the scan at the end where the
		// nulls lie.
		if (skey->sk_flags & VQ_SK_SEARCH_NULL)
			skey->sk_strategy = BTREE_EQUAL;
		else if (skey->sk_flags & VQ_SK_SEARCH_NOT_NULL)
			skey->sk_strategy = (skey->sk_flags & VQ_SK_BT_NULLS_FIRST) ? BTREE_GREATER : BTREE_LESS;
		else
			return false;		/* a comparison with null */
		skey->sk_subtype = InvalidOid;
		skey->sk_collation = InvalidOid;
		return true;
	}

	// The flag on the key records that it was already commuted. Preprocessing runs again over the
	// same keys for each new array element, and without this test the second run would turn the
	// strategy back.
	if ((addflags & VQ_SK_BT_DESC) && !(skey->sk_flags & VQ_SK_BT_DESC))
		skey->sk_strategy = commuted(skey->sk_strategy);
	skey->sk_flags |= addflags;

	if (skey->sk_flags & VQ_SK_ROW_HEADER)
	{
		// The members are reached through a pointer and changed in place, so copies of the header
		// share them. Each member carries its own flag against a second commuting, and the walk
		// relies on VQ_SK_ROW_END to stop.
		ScanKey		member = reinterpret_cast<ScanKey>(DatumGetPointer(skey->sk_argument));

		for (;; member++)
		{
			int			memberflags = column_option_flags(rel, member->sk_attno);

			if ((memberflags & VQ_SK_BT_DESC) && !(member->sk_flags & VQ_SK_BT_DESC))
				member->sk_strategy = commuted(member->sk_strategy);
			member->sk_flags |= memberflags;
			if (member->sk_flags & VQ_SK_ROW_END)
				break;
		}
	}
	return true;
}

// Marks the scan directions in which a failure of this key ends the scan. Going forward values
// grow in index order, so once x < 5 fails it fails for the rest; x > 5 behaves so going backward,
// and equality in both directions. The strategy must already be in index order, that is, after
// fix_scankey.
void
mark_scankey_required(ScanKey skey)
{
	int			bits;

	switch (skey->sk_strategy)
	{
		case BTREE_LESS:
		case BTREE_LESS_EQUAL:
			bits = VQ_SK_BT_REQUIRED_FORWARD;
			break;
		case BTREE_EQUAL:
			bits = VQ_SK_BT_REQUIRED_FORWARD | VQ_SK_BT_REQUIRED_BACKWARD;
			break;
		case BTREE_GREATER_EQUAL:
		case BTREE_GREATER:
			bits = VQ_SK_BT_REQUIRED_BACKWARD;
			break;
		default:
			unrecognized_strategy(skey->sk_strategy);
	}
	skey->sk_flags |= bits;
	// Only the first member of a row gets the marks. A failure decided by a later member says
	// nothing about entries with a different leading value, so it must not end the scan.
	if (skey->sk_flags & VQ_SK_ROW_HEADER)
		reinterpret_cast<ScanKey>(DatumGetPointer(skey->sk_argument))->sk_flags |= bits;
}

/*
 * Whether left's value op right's value holds, under op's operator; false
 * when that cannot be told (no operator for the types).
 */
bool
compare_scankey_args(Relation rel, const ScanKeyData *op, const ScanKeyData *left, const ScanKeyData *right,
					 bool *result)
{
	if ((left->sk_flags | right->sk_flags) & SK_ISNULL)
	{
		/* A null sorts after every value; on a nulls-first column the operator is seen commuted. */
		bool		leftnull = (left->sk_flags & SK_ISNULL) != 0;
		bool		rightnull = (right->sk_flags & SK_ISNULL) != 0;
		StrategyNumber strategy = op->sk_strategy;

		if (op->sk_flags & VQ_SK_BT_NULLS_FIRST)
			strategy = commuted(strategy);
		// Null flags compare as 0 and 1. Take x < 5 and "is not null" on a nulls-last column, both
		// under <: 5 against null gives 0 < 1, true, so x < 5 wins; the other way round 1 < 0 is
		// false and x < 5 again stays.
		switch (strategy)
		{
			case BTREE_LESS:
				*result = leftnull < rightnull;
				break;
			case BTREE_LESS_EQUAL:
				*result = leftnull <= rightnull;
				break;
			case BTREE_EQUAL:
				*result = leftnull == rightnull;
				break;
			case BTREE_GREATER_EQUAL:
				*result = leftnull >= rightnull;
				break;
			case BTREE_GREATER:
				*result = leftnull > rightnull;
				break;
			default:
				unrecognized_strategy(strategy);
		}
		return true;
	}

	// A key without a subtype has an argument of the column's own input type.
	Oid			inputType = column_input_type(rel, op->sk_attno);
	Oid			lefttype = left->sk_subtype != InvalidOid ? left->sk_subtype : inputType;
	Oid			righttype = right->sk_subtype != InvalidOid ? right->sk_subtype : inputType;
	Oid			optype = op->sk_subtype != InvalidOid ? op->sk_subtype : inputType;

	// The operand types are those op's own function takes, so it is called directly and no catalog
	// lookup is needed.
	if (lefttype == inputType && righttype == optype)
	{
		*result = DatumGetBool(FunctionCall2Coll(const_cast<FunctionLookupInfo *>(&op->sk_func), op->sk_collation,
												 left->sk_argument, right->sk_argument));
		return true;
	}

	StrategyNumber strategy = op->sk_strategy;

	// The key's strategy was commuted to index order on a descending column, while the operator
	// family knows the plain order. It is turned back before the lookup.
	if (op->sk_flags & VQ_SK_BT_DESC)
		strategy = commuted(strategy);

	Oid			cmpop = get_opfamily_member(rel->opFamilies[op->sk_attno - 1], lefttype, righttype,
											static_cast<int16>(strategy));

	// Not being able to tell isn't an error: callers then keep both keys, which costs an extra
	// check per entry but loses no condition.
	if (cmpop == InvalidOid)
		return false;
	Oid			code = get_opcode(cmpop);

	if (code == InvalidOid)
		return false;
	*result = DatumGetBool(OidFunctionCall2Coll(code, op->sk_collation, left->sk_argument, right->sk_argument));
	return true;
}

}							/* namespace */

// Reads the keys in column order, gathers those of one column into a slot per strategy, and on
// reaching the next column writes the survivors to so->keys. If two conditions contradict each
// other, satisfiable is false and keyCount 0. The input keys are adjusted in place by fix_scankey,
// and the output holds copies.
void
_bt_preprocess_keys(IndexScanDescriptor scan)
{
	Relation	rel = scan->indexRelation;
	BTreeScanState *so = scan_state(scan);
	int			nkeys = scan->keyCount;
	ScanKey		inkeys = so->arrayKeyData != nullptr ? so->arrayKeyData : scan->keys;
	ScanKey		outkeys = so->keys;
	int			nout = 0;

	so->satisfiable = true;
	so->keyCount = 0;
	if (nkeys < 1)
		return;

	if (nkeys == 1)
	{
		if (!fix_scankey(rel, &inkeys[0]))
		{
			so->satisfiable = false;
			return;
		}
		outkeys[0] = inkeys[0];
		// A single key needs no reduction. It can bound the scan only on the first column, as
		// entries are ordered by a later column just within equal earlier ones.
		if (outkeys[0].sk_attno == 1)
			mark_scankey_required(&outkeys[0]);
		so->keyCount = 1;
		return;
	}

	// One slot per strategy, indexed by strategy minus 1; the slots point into the input keys and
	// are cleared for each new column.
	ScanKey		slots[BTREE_STRATEGY_COUNT] = {};
	int			equalColumns = 0;
	AttrNumber	column = 1;

	auto		emit = [&](const ScanKeyData *key) {
		outkeys[nout] = *key;
		// A key may stop the scan only if every earlier column has an equality. For a = 1, b > 2,
		// c < 3, the keys on a and b are marked; at c equalColumns is still 1 while column - 1 is
		// 2, so c is only checked.
		if (equalColumns == column - 1)
			mark_scankey_required(&outkeys[nout]);
		nout++;
	};
	auto		unsatisfiable = [&]() {
		so->satisfiable = false;
		so->keyCount = 0;
	};

	// Runs one round past the last key, with cur null, so that the final column is reduced and
	// written too.
	for (int i = 0;; i++)
	{
		ScanKey		cur = i < nkeys ? &inkeys[i] : nullptr;

		if (cur != nullptr)
		{
			if (!fix_scankey(rel, cur))
				return unsatisfiable();
			if (cur->sk_attno < column)
				elog(ERROR, "btree index keys must be ordered by attribute");
		}

		if (cur == nullptr || cur->sk_attno != column)
		{
			/* The keys of this column are gathered: reduce them and emit what remains. */
			ScanKey		eq = slots[BTREE_EQUAL - 1];

			if (eq != nullptr)
			{
				for (int j = 0; j < BTREE_STRATEGY_COUNT; j++)
				{
					ScanKey		other = slots[j];
					bool		holds;

					if (j == BTREE_EQUAL - 1 || other == nullptr)
						continue;
					// No other condition on the column can hold for a null, so "is null" beside
					// any of them leaves nothing to find.
					if (eq->sk_flags & VQ_SK_SEARCH_NULL)
						return unsatisfiable();
					// The equality's value is put to the other condition. With x = 5, x < 9 holds
					// and is dropped as redundant, whereas x < 3 fails and makes the scan empty.
					// If the types have no common operator, both keys stay.
					if (compare_scankey_args(rel, other, eq, other, &holds))
					{
						if (!holds)
							return unsatisfiable();
						slots[j] = nullptr;
					}
				}
			}

			ScanKey    &lt = slots[BTREE_LESS - 1];
			ScanKey    &le = slots[BTREE_LESS_EQUAL - 1];
			ScanKey    &ge = slots[BTREE_GREATER_EQUAL - 1];
			ScanKey    &gt = slots[BTREE_GREATER - 1];
			bool		holds;

			// The tighter of the two upper bounds survives. For x < 5 and x <= 7 the test 5 <= 7
			// holds and x <= 7 goes; for x <= 3 it fails and x < 5 goes. On equal values the
			// strict bound is kept.
			if (lt != nullptr && le != nullptr && compare_scankey_args(rel, le, lt, le, &holds))
			{
				if (holds)
					le = nullptr;
				else
					lt = nullptr;
			}
			// Lower bounds mirror this: for x > 5 and x >= 5 the test 5 >= 5 holds, leaving x > 5.
			if (gt != nullptr && ge != nullptr && compare_scankey_args(rel, ge, gt, ge, &holds))
			{
				if (holds)
					ge = nullptr;
				else
					gt = nullptr;
			}

			for (int j = BTREE_STRATEGY_COUNT - 1; j >= 0; j--)
				if (slots[j] != nullptr)
					emit(slots[j]);
			// Rises only for a column with an equality, so after the first column without one, or
			// one with no keys, it stays behind and no later key is marked as required.
			if (eq != nullptr)
				equalColumns++;

			if (cur == nullptr)
				break;
			column = cur->sk_attno;
			std::fill(std::begin(slots), std::end(slots), nullptr);
		}

		// Row comparisons span several columns and are not weighed against the single-column keys;
		// they go straight to the output.
		if (cur->sk_flags & VQ_SK_ROW_HEADER)
		{
			emit(cur);
			continue;
		}

		if (cur->sk_strategy < 1 || cur->sk_strategy > BTREE_STRATEGY_COUNT)
			unrecognized_strategy(cur->sk_strategy);

		ScanKey    &slot = slots[cur->sk_strategy - 1];
		bool		holds;

		// Two keys of the same strategy: the new one replaces the old if it is at least as tight,
		// so x < 5 followed by x < 3 leaves x < 3 because 3 < 5 holds. Two different equalities
		// can't both be true and end the search. When the values can't be compared, the new key is
		// written out beside the old.
		if (slot == nullptr)
			slot = cur;
		else if (compare_scankey_args(rel, cur, cur, slot, &holds))
		{
			if (holds)
				slot = cur;
			else if (cur->sk_strategy == BTREE_EQUAL)
				return unsatisfiable();
		}
		else
			emit(cur);
	}

	so->keyCount = nout;
}

/* ---------------------------------------------------------------------
 * Entry checks
 * ---------------------------------------------------------------------
 */

namespace
{

inline bool
required_in(const ScanKeyData *key, ScanOrder dir)
{
	return ((key->sk_flags & VQ_SK_BT_REQUIRED_FORWARD) && dir == ForwardScanDirection) ||
		((key->sk_flags & VQ_SK_BT_REQUIRED_BACKWARD) && dir == BackwardScanDirection);
}

/* A null column ends a scan bound by the key when the scan runs towards the nulls. */
inline void
stop_at_null(const ScanKeyData *key, ScanOrder dir, bool *continuescan)
{
	// Either mark will do, not just the one for the scan's direction: nulls lie together at one
	// end, so a scan that meets them on its way there has passed all values for this column. In
	// the other direction the values are still to come.
	if (!(key->sk_flags & (VQ_SK_BT_REQUIRED_FORWARD | VQ_SK_BT_REQUIRED_BACKWARD)))
		return;
	bool		nullsFirst = (key->sk_flags & VQ_SK_BT_NULLS_FIRST) != 0;

	if ((nullsFirst && dir == BackwardScanDirection) || (!nullsFirst && dir == ForwardScanDirection))
		*continuescan = false;
}

// Compares member by member until one differs or the row ends, and that member's strategy decides.
// For (a,b) < (5,3): entry (4,9) passes on a; (5,4) fails on b, which is unmarked, so the scan
// goes on; (6,0) fails on a and ends a forward scan.
bool
check_rowcompare(const ScanKeyData *header, IndexTuple tuple, TupleDesc desc, ScanOrder dir, bool *continuescan)
{
	ScanKey		member = reinterpret_cast<ScanKey>(DatumGetPointer(header->sk_argument));
	int32		r = 0;

	for (;; member++)
	{
		bool		isnull;
		Datum		value = index_getattr(tuple, member->sk_attno, desc, &isnull);

		if (isnull)
		{
			stop_at_null(member, dir, continuescan);
			return false;
		}
		if (member->sk_flags & SK_ISNULL)
		{
			// A null member can never compare true. Getting here means the members before it were
			// equal to the entry, so the mark of the preceding member, or of this one if it is the
			// first, tells whether the scan is over.
			const ScanKeyData *previous =
				member == reinterpret_cast<ScanKey>(DatumGetPointer(header->sk_argument)) ? member : member - 1;

			if (required_in(previous, dir))
				*continuescan = false;
			return false;
		}
		r = DatumGetInt32(FunctionCall2Coll(&member->sk_func, member->sk_collation, value, member->sk_argument));
		// The procedure compares in plain order while the strategy was commuted to index order, so
		// the sign is flipped to agree with it. For x < 5 on a descending column, 3 gives -1,
		// flipped to 1, which passes the commuted >.
		if (member->sk_flags & VQ_SK_BT_DESC)
			r = -r;
		if (r != 0 || (member->sk_flags & VQ_SK_ROW_END))
			break;
	}

	bool		passes;

	switch (member->sk_strategy)
	{
		case BTREE_LESS:
			passes = r < 0;
			break;
		case BTREE_LESS_EQUAL:
			passes = r <= 0;
			break;
		case BTREE_GREATER_EQUAL:
			passes = r >= 0;
			break;
		case BTREE_GREATER:
			passes = r > 0;
			break;
		default:
			elog(ERROR, "unrecognized RowCompareType: %d", static_cast<int>(member->sk_strategy));
			__builtin_unreachable();
	}
	if (!passes && required_in(member, dir))
		*continuescan = false;
	return passes;
}

}							/* namespace */

// Returns the entry if it satisfies all keys, otherwise null. Separately, continuescan turns false
// when no entry further in this direction can match; callers must look at it even when null comes
// back.
IndexTuple
_bt_checkkeys(IndexScanDescriptor scan, Page page, OffsetNumber offnum, ScanOrder dir, bool *continuescan)
{
	BTreeScanState *so = scan_state(scan);
	TupleDesc	desc = RelationGetDescr(scan->indexRelation);
	ItemId		iid = PageGetItemId(page, offnum);
	bool		alive = true;

	*continuescan = true;

	if (scan->ignoreKilledTuples && ItemIdIsDead(iid))
	{
		/* Only the last entry in the scan's direction is still tested: it may end the scan here. */
		if (dir == BackwardScanDirection)
		{
			if (offnum > vq_bt_first_data_offset(vq_bt_special(page)))
				return nullptr;
		}
		else if (offnum < PageGetMaxOffsetNumber(page))
			return nullptr;
		// The dead entry runs through the keys for its effect on continuescan alone and is never
		// returned. Ending the scan here can save reading the next page.
		alive = false;
	}

	IndexTuple	tuple = reinterpret_cast<IndexTuple>(PageGetItem(page, iid));

	for (int k = 0; k < so->keyCount; k++)
	{
		const ScanKeyData *key = &so->keys[k];

		if (key->sk_flags & VQ_SK_ROW_HEADER)
		{
			if (!check_rowcompare(key, tuple, desc, dir, continuescan))
				return nullptr;
			continue;
		}

		bool		isnull;
		Datum		value = index_getattr(tuple, key->sk_attno, desc, &isnull);

		if (key->sk_flags & SK_ISNULL)
		{
			// An "is null" key wants a null, "is not null" a value; other comparisons with null
			// were rejected in fix_scankey.
			if ((key->sk_flags & VQ_SK_SEARCH_NULL) ? isnull : !isnull)
				continue;
			if (required_in(key, dir))
				*continuescan = false;
			return nullptr;
		}
		if (isnull)
		{
			stop_at_null(key, dir, continuescan);
			return nullptr;
		}
		// The key's function is the operator as given, which commuting the strategy leaves alone,
		// so the result needs no adjusting on descending columns.
		if (!DatumGetBool(FunctionCall2Coll(const_cast<FunctionLookupInfo *>(&key->sk_func), key->sk_collation,
											value, key->sk_argument)))
		{
			if (required_in(key, dir))
				*continuescan = false;
			return nullptr;
		}
	}
	return alive ? tuple : nullptr;
}

// Hints the recorded entries as dead on the current page, which must still be in pos.buffer. The
// caller either holds a lock on it or has it taken and released here.
void
_bt_killitems(IndexScanDescriptor scan, bool haveLock)
{
	BTreeScanState *so = scan_state(scan);
	BTreeScanPosition &pos = so->currentPos;
	Page		page = BufferGetPage(pos.buffer);
	bool		marked = false;

	if (!haveLock)
		LockBuffer(pos.buffer, BTREE_READ);

	const BTreePageSpecial *special = vq_bt_special(page);
	OffsetNumber minoff = vq_bt_first_data_offset(special);
	OffsetNumber maxoff = PageGetMaxOffsetNumber(page);

	for (int i = 0; i < so->killedCount; i++)
	{
		const BTreeScanPosEntry &entry = pos.entries[so->killedItems[i]];

		if (entry.pageOffset < minoff)
			continue;
		// Inserts may have shifted the entry to the right since its offset was noted, so the
		// search goes from there to the page's end and matches on the heap pointer. An entry no
		// longer found is left unmarked, which loses only a hint.
		for (OffsetNumber off = entry.pageOffset; off <= maxoff; off++)
		{
			ItemId		iid = PageGetItemId(page, off);
			IndexTuple	tuple = reinterpret_cast<IndexTuple>(PageGetItem(page, iid));

			if (ItemPointerEquals(&tuple->t_tid, const_cast<ItemPointerData *>(&entry.heapTid)))
			{
				/* Dead but keeps its storage: searches still step over the entry's key. */
				ItemIdSet(iid, LP_DEAD, ItemIdGetOffset(iid), ItemIdGetLength(iid));
				marked = true;
				break;
			}
		}
	}

	if (marked)
	{
		vq_bt_special(page)->flags |= BTREE_PAGE_HAS_GARBAGE;
		MarkBufferDirtyHint(pos.buffer, true);
	}
	if (!haveLock)
		LockBuffer(pos.buffer, BUFFER_LOCK_UNLOCK);
	// The list is emptied even for entries not found, so they aren't tried again on the next page.
	so->killedCount = 0;
}

/* ---------------------------------------------------------------------
 * Vacuum cycle ids
 * ---------------------------------------------------------------------
 */

namespace
{

/* The table's entry of the index, or -1; the caller holds the lock. */
int
find_vacuum_entry(const LockRelId &id)
{
	for (int i = 0; i < vacuum_table->activeCount; i++)
	{
		const LockRelId &r = vacuum_table->entries[i].relation;

		if (r.relId == id.relId && r.dbId == id.dbId)
			return i;
	}
	return -1;
}

}							/* namespace */

// Gives the id of the vacuum running on this index, or 0 when there is none. _bt_split stamps both
// halves with it, and compares it with the right sibling's to decide on BTREE_PAGE_SPLIT_END.
uint16
_bt_vacuum_cycleid(Relation rel)
{
	LWLockAcquire(BTreeVacuumLWLock, LW_SHARED);
	int			i = find_vacuum_entry(rel->lockInfo.lockRelId);
	uint16		cycle = i >= 0 ? vacuum_table->entries[i].cycleId : 0;

	LWLockRelease(BTreeVacuumLWLock);
	return cycle;
}

// Registers the index and returns its new cycle id; _bt_end_vacuum has to follow, or the entry
// stays and a later vacuum of the same index fails as a duplicate.
uint16
_bt_start_vacuum(Relation rel)
{
	const LockRelId &id = rel->lockInfo.lockRelId;

	LWLockAcquire(BTreeVacuumLWLock, LW_EXCLUSIVE);

	uint16		cycle = static_cast<uint16>(vacuum_table->lastCycleId + 1);

	// Ids run from 1 to BTREE_MAX_CYCLE_ID and then start over; 0 is kept out because it means no
	// vacuum. The test also covers a clock-derived seed above the maximum.
	if (cycle == 0 || cycle > BTREE_MAX_CYCLE_ID)
		cycle = 1;
	vacuum_table->lastCycleId = cycle;

	if (find_vacuum_entry(id) >= 0)
	{
		LWLockRelease(BTreeVacuumLWLock);
		elog(ERROR, "multiple active vacuums for index \"%s\"", RelationGetRelationName(rel));
	}
	if (vacuum_table->activeCount >= vacuum_table->capacity)
	{
		LWLockRelease(BTreeVacuumLWLock);
		elog(ERROR, "out of btvacinfo slots");
	}

	BTreeVacuumEntry &entry = vacuum_table->entries[vacuum_table->activeCount++];

	entry.relation = id;
	entry.cycleId = cycle;
	LWLockRelease(BTreeVacuumLWLock);
	return cycle;
}

void
_bt_end_vacuum(Relation rel)
{
	LWLockAcquire(BTreeVacuumLWLock, LW_EXCLUSIVE);
	int			i = find_vacuum_entry(rel->lockInfo.lockRelId);

	// The last entry fills the gap, as order in the table doesn't matter. An index without an
	// entry is no error, so calling this twice does no harm.
	if (i >= 0)
		vacuum_table->entries[i] = vacuum_table->entries[--vacuum_table->activeCount];
	LWLockRelease(BTreeVacuumLWLock);
}

// Adapter for the exit-callback signature: arg carries the Relation pointer, which has to stay
// valid until the callback has run.
void
_bt_end_vacuum_callback(int code, Datum arg)
{
	(void) code;
	_bt_end_vacuum(reinterpret_cast<Relation>(DatumGetPointer(arg)));
}

// Room for one entry per backend behind the fixed part, matching the capacity set in
// BTreeShmemInit.
Size
BTreeShmemSize(void)
{
	return add_size(offsetof(BTreeVacuumTable, entries), mul_size(MaxBackends, sizeof(BTreeVacuumEntry)));
}

void
BTreeShmemInit(void)
{
	bool		found;

	vacuum_table = static_cast<BTreeVacuumTable *>(ShmemInitStruct("BTree Vacuum State", BTreeShmemSize(), &found));
	// Only the process that creates the table fills it in; others just attach, since resetting it
	// would drop the entries of running vacuums.
	if (!IsUnderVqmaster && !found)
	{
		/* Seeded from the clock so that ids left on pages by an earlier run are unlikely to match. */
		vacuum_table->lastCycleId = static_cast<uint16>(time(nullptr) & 0xFFFF);
		vacuum_table->activeCount = 0;
		vacuum_table->capacity = MaxBackends;
	}
}
